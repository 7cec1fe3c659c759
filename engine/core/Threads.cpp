#include "engine/core/Threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Object.h"

namespace Engine {

struct OwnedThread::Entry {
    std::string name;
    std::stop_source stop;
    std::thread thread;
    std::mutex joinMutex;  // one joiner at a time: the handle or StopAll
    bool joined = false;   // under joinMutex
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;  // under doneMutex: the body has returned

    bool WaitDone(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(doneMutex);
        return doneCv.wait_until(lock, until, [this] { return done; });
    }
    void Join();
};

namespace {

// Never destroyed: an entry that outlived StopAll's bound keeps its joinable thread for the rest of the
// process, and a static's destructor would end the process on it.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<OwnedThread::Entry>> entries;
};
Registry& TheRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

thread_local bool tOwned = false;

// Starts left before an injected refusal; negative: none is refused.
std::atomic<int> gStartsBeforeFailure{-1};

void Forget(const OwnedThread::Entry* entry) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [entry](const auto& e) { return e.get() == entry; });
}

}  // namespace

void OwnedThread::Entry::Join() {
    {
        std::lock_guard lock(joinMutex);
        if (joined) return;
        if (thread.joinable()) {
            // A body that joins its own handle (it dropped the last reference to its owner) cannot wait for
            // itself; the thread is joined by whoever holds the entry last, StopAll at the latest.
            if (thread.get_id() == std::this_thread::get_id()) return;
            thread.join();
        }
        joined = true;
    }
    Forget(this);
}

OwnedThread& OwnedThread::operator=(OwnedThread&& o) noexcept {
    if (this != &o) {
        StopAndJoin();
        mEntry = std::move(o.mEntry);
    }
    return *this;
}

void OwnedThread::RequestStop() {
    if (mEntry) mEntry->stop.request_stop();
}

void OwnedThread::Join() {
    if (auto entry = std::move(mEntry)) entry->Join();
}

bool OwnedThread::finished() const {
    if (!mEntry) return true;
    std::lock_guard lock(mEntry->doneMutex);
    return mEntry->done;
}

const std::string& OwnedThread::name() const {
    static const std::string none;
    return mEntry ? mEntry->name : none;
}

OwnedThread Threads::StartBody(std::string name, Body body) {
    auto entry = std::make_shared<OwnedThread::Entry>();
    entry->name = std::move(name);
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        r.entries.push_back(entry);
    }
    // The thread holds the entry weakly: everything it needs is in the closure, and the entry's owner
    // (the handle, or the registry) decides when it goes.
    auto run = [raw = entry.get(), body = std::move(body), token = entry->stop.get_token()]() mutable {
        pthread_setname_np(pthread_self(), raw->name.substr(0, 15).c_str());
        tOwned = true;
        try {
            body(token);
        } catch (const std::exception& e) {
            Log::Error("thread " + raw->name + " ended with an error: " + e.what());
        } catch (...) {
            Log::Error("thread " + raw->name + " ended with an unknown error");
        }
        {
            std::lock_guard lock(raw->doneMutex);
            raw->done = true;
        }
        raw->doneCv.notify_all();
    };
    try {
        for (int left = gStartsBeforeFailure.load(); left >= 0;) {
            if (left == 0)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            if (gStartsBeforeFailure.compare_exchange_weak(left, left - 1)) break;
        }
        entry->thread = std::thread(std::move(run));
    } catch (const std::system_error& e) {
        Forget(entry.get());
        throw Error("cannot start the thread " + entry->name + ": " + e.what());
    }
    // Named from here as well, so the system's list shows the name as soon as Start returns (a new
    // thread carries its creator's name until it runs).
    pthread_setname_np(entry->thread.native_handle(), entry->name.substr(0, 15).c_str());
    OwnedThread handle;
    handle.mEntry = std::move(entry);
    return handle;
}

std::vector<std::string> Threads::Running() {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& e : r.entries) names.push_back(e->name);
    return names;
}

size_t Threads::Count() {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.entries.size();
}

bool Threads::OnOwnedThread() {
    return tOwned;
}

void Threads::FailStartsAfter(int n) {
    gStartsBeforeFailure = n < 0 ? -1 : n;
}

size_t Threads::StopAll(double boundSeconds) {
    std::vector<std::shared_ptr<OwnedThread::Entry>> entries;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        entries = r.entries;
    }
    for (auto& e : entries) e->stop.request_stop();
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(std::clamp(boundSeconds, 0.0, 3600.0)));
    size_t late = 0;
    for (auto& e : entries) {
        if (e->thread.get_id() == std::this_thread::get_id()) continue;
        if (!e->WaitDone(until)) {
            Log::Warning("shutdown: the thread " + e->name + " did not stop in time; left to the process exit");
            ++late;
            continue;
        }
        e->Join();
    }
    return late;
}

}  // namespace Engine
