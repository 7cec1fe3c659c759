#pragma once
// The one owner of the engine's and the host's threads. Every thread is started here, with a name (shown
// by the system's thread list, debuggers and Threads::Running); none is ever detached.
//
// A thread's handle (OwnedThread) asks it to stop and joins it when the handle goes, as std::jthread does,
// so a thread lives no longer than the object that started it: a restart that drops the old game's
// objects joins their threads. At shutdown Threads::StopAll asks every thread still running to stop and
// joins it. A body must watch its stop token and return soon after a stop is asked: every blocking call
// in it needs a bound (a time-out, a poll, a look-up that can be given up).
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Engine {

class OwnedThread {
public:
    OwnedThread() = default;
    OwnedThread(OwnedThread&&) noexcept = default;
    OwnedThread& operator=(OwnedThread&& o) noexcept;
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    ~OwnedThread() { StopAndJoin(); }

    // Asks the body to return (its stop token fires); does not wait.
    void RequestStop();
    // Waits for the body to return; a second call, or one after StopAll joined it, returns at once.
    void Join();
    void StopAndJoin() {
        RequestStop();
        Join();
    }
    // A thread was started and not yet joined through this handle.
    bool joinable() const { return mEntry != nullptr; }
    // The body has returned (the thread may still need joining).
    bool finished() const;
    const std::string& name() const;

    struct Entry;

private:
    friend class Threads;
    std::shared_ptr<Entry> mEntry;
};

class Threads {
public:
    using Body = std::function<void(std::stop_token)>;

    // Starts body(stop_token) on a new thread named name (the system keeps 15 bytes of it); the body may
    // hold move-only things (pending work). Throws Engine::Error when the system cannot make a thread;
    // nothing is left started then.
    template <class F>
    static OwnedThread Start(std::string name, F&& body) {
        if constexpr (std::is_copy_constructible_v<std::decay_t<F>>) {
            return StartBody(std::move(name), Body(std::forward<F>(body)));
        } else {
            auto held = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
            return StartBody(std::move(name), [held](std::stop_token stop) { (*held)(stop); });
        }
    }
    static OwnedThread StartBody(std::string name, Body body);

    // The names of the threads started and not yet joined, oldest first.
    static std::vector<std::string> Running();
    static size_t Count();
    // True on a thread started here (false on the main thread and on threads made elsewhere).
    static bool OnOwnedThread();
    // For tests: the next n starts succeed and the ones after fail as the system's refusal would (Start
    // throws Engine::Error), until it is called with a negative n.
    static void FailStartsAfter(int n);

    // At shutdown: asks every running thread to stop, then joins each, waiting at most boundSeconds in all.
    // A thread still running then is named in the log and left to the end of the process (never detached:
    // its handle stays alive). Returns the number of threads that did not end in time.
    static size_t StopAll(double boundSeconds = 5);
};

}  // namespace Engine
