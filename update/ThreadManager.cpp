#include "update/ThreadManager.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "engine/types/Value.h"
#include "update/Zip.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

// The size of the copy buffer of an "ExtractFile" job.
constexpr int32_t EXTRACT_BUFFER = 2048;
// How long the fixed-step clock waits for one job: an archive of the whole game unpacks well within it.
constexpr double kJobWaitSeconds = 120;

// The frame now, or -1 without a frame loop.
long CurrentFrame() {
    auto* rt = Engine::Runtime::TryCurrent();
    return rt ? rt->time().frameCount : -1;
}

std::string TypeNameOf(const std::any& value) {
    if (!value.has_value()) return "nothing";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(value.type().name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : value.type().name();
}

std::span<const uint8_t> BytesOf(const std::any& value) {
    using Bytes = ThreadManager::Bytes;
    if (auto* b = std::any_cast<Bytes>(&value)) return *b;
    if (auto* p = std::any_cast<std::shared_ptr<const Bytes>>(&value); p && *p) return **p;
    if (auto* p = std::any_cast<std::shared_ptr<Bytes>>(&value); p && *p) return **p;
    // A script's byte array is a Lua string.
    if (auto* v = std::any_cast<Engine::Value>(&value); v && v->kind() == Engine::ValueKind::String) {
        const std::string& s = v->Get<std::string>();
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }
    throw Engine::Error("ExtractFile: the first parameter must be a byte array, got " + TypeNameOf(value));
}

std::string TextOf(const std::any& value) {
    if (auto* s = std::any_cast<std::string>(&value)) return *s;
    if (auto* s = std::any_cast<const char*>(&value); s && *s) return *s;
    if (auto* s = std::any_cast<std::string_view>(&value)) return std::string(*s);
    if (auto* p = std::any_cast<std::filesystem::path>(&value)) return p->string();
    if (auto* v = std::any_cast<Engine::Value>(&value))
        return v->TryGet<std::string>() ? *v->TryGet<std::string>() : v->ToString();
    throw Engine::Error("ExtractFile: the second parameter has no text form (" + TypeNameOf(value) + ")");
}

}  // namespace

ThreadManager::ThreadManager() : m_SyncEvent([this](const NotiData& data) { OnSyncEvent(data); }) {}

ThreadManager::ThreadManager(const ThreadManager& o)
    : Manager(o), m_SyncEvent([this](const NotiData& data) { OnSyncEvent(data); }) {}

ThreadManager::~ThreadManager() {
    StopWorker();
}

void ThreadManager::AddEvent(ThreadEvent ev, ThreadSyncEvent func) {
    {
        std::lock_guard lock(m_lockObject);
        this->func = func ? std::make_shared<const ThreadSyncEvent>(std::move(func)) : nullptr;
        Job job{std::move(ev), {}, CurrentFrame()};
        // Without a worker nothing would end it: it is begun when the worker starts.
        if (mWorking) job.work = Engine::Runtime::TrackWork("the worker job " + job.ev.Key, kJobWaitSeconds);
        events.push_back(std::move(job));
    }
    mQueued.notify_all();
}

void ThreadManager::OnSyncEvent(const NotiData& data) {
    std::shared_ptr<const ThreadSyncEvent> current;
    {
        std::lock_guard lock(m_lockObject);
        current = func;
    }
    if (current) mSent->Post({std::move(current), data, mJobFrame.load()});
}

void ThreadManager::DeliverEvents() {
    for (SentEvent& sent : mSent->Take()) mDue.push_back(std::move(sent));
    // However quick the job, its events are seen from the frame after the one that queued it, as on a
    // slow machine; in order, so a later job's events wait for an earlier one's.
    const long frame = CurrentFrame();
    while (!mDue.empty() && (frame < 0 || mDue.front().frame < frame)) {
        SentEvent sent = std::move(mDue.front());
        mDue.pop_front();
        // One callback that throws must not cost the events after it.
        try {
            (*sent.callback)(sent.data);
        } catch (const std::exception& e) {
            Util::LogError("ThreadManager: the callback of " + sent.data.evName + " failed: " + e.what());
        }
    }
}

void ThreadManager::Update() {
    DeliverEvents();
}

void ThreadManager::OnExtractFile(const std::vector<std::any>& evParams, std::stop_token stop) {
    if (evParams.empty()) throw Engine::Error("ExtractFile: no archive bytes given");
    const auto* file = std::any_cast<ArchiveFile>(&evParams[0]);
    std::span<const uint8_t> archive;
    if (!file) archive = BytesOf(evParams[0]);
    if (evParams.size() < 2) throw Engine::Error("ExtractFile: no target folder given");
    std::string folder = TextOf(evParams[1]);
    auto progress = [this](float p) { OnExtractUpdate(p); };
    if (file)
        Zip::UnZipFile(file->path, folder, progress, EXTRACT_BUFFER, stop);
    else
        Zip::UnZipDirectory(archive, folder, progress, EXTRACT_BUFFER, stop);
    m_SyncEvent(NotiData(NotiConst::EXTRACT_FINISH, std::any()));
}

void ThreadManager::OnExtractUpdate(float progress) {
    m_SyncEvent(NotiData(NotiConst::EXTRACT_UPDATE, std::any(progress)));
}

void ThreadManager::Start() {
    if (thread.joinable()) return;
    {
        std::lock_guard lock(m_lockObject);
        mWorking = true;
        for (auto& job : events)
            if (!job.work) job.work = Engine::Runtime::TrackWork("the worker job " + job.ev.Key, kJobWaitSeconds);
    }
    thread = Engine::Threads::Start("extract worker", [this](std::stop_token stop) { OnUpdate(stop); });
}

void ThreadManager::OnDestroy() {
    StopWorker();
}

void ThreadManager::StopWorker() {
    if (!thread.joinable()) return;
    thread.StopAndJoin();
    std::lock_guard lock(m_lockObject);
    mWorking = false;
    // What is left in the queue is no longer waited for by the frames.
    for (auto& job : events) job.work.End();
}

void ThreadManager::OnUpdate(std::stop_token stop) {
    for (;;) {
        Job taken;
        {
            std::unique_lock lock(m_lockObject);
            if (!mQueued.wait(lock, stop, [this] { return !events.empty(); })) return;
            taken = std::move(events.front());
            events.pop_front();
        }
        // Ends once the job's last event was sent, whichever way the job ends.
        Engine::PendingWork work = std::move(taken.work);
        mJobFrame = taken.frame;
        const ThreadEvent& job = taken.ev;
        if (job.Key != NotiConst::EXTRACT_FILE) continue;
        try {
            OnExtractFile(job.evParams, stop);
        } catch (const ZipCancelled& e) {
            Util::LogWarning(e.what());
            return;
        } catch (const std::exception& e) {
            Util::LogError(e.what());
            m_SyncEvent(NotiData(EXTRACT_FAIL, std::any(std::string(e.what()))));
        }
    }
}

}  // namespace Quarzel
