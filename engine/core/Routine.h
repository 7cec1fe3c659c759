#pragma once
// Resumable routines as C++20 coroutines.
//
// A routine is a function returning Routine that co_awaits one of: NextFrame{}, WaitForSeconds{s} (game
// time), WaitForSecondsRealtime{s}, WaitForEndOfFrame{}, WaitUntil{pred}, a web request (anything held by
// shared_ptr with isDone()), another Routine, or the Coroutine handle of a started one. Started routines run
// at once until their first wait and are resumed by the frame loop. An exception inside a routine ends it
// and every routine awaiting it, and is written to the engine log at error level.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class Object;
class RoutineScheduler;

struct NextFrame {};
struct WaitForEndOfFrame {};
struct WaitForSeconds {
    float seconds;
};
struct WaitForSecondsRealtime {
    float seconds;
};
struct WaitUntil {
    std::function<bool()> condition;
};

template <class T>
concept DoneQueryable = requires(const T& t) {
    { t.isDone() } -> std::convertible_to<bool>;
};

struct RoutineState;

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : mHandle(h) {}
    Routine(Routine&& o) noexcept : mHandle(o.mHandle) { o.mHandle = {}; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    ~Routine();

    // Hands the coroutine frame over (to the scheduler).
    Handle Release() {
        Handle h = mHandle;
        mHandle = {};
        return h;
    }
    bool Valid() const { return static_cast<bool>(mHandle); }

private:
    Handle mHandle;
};

// The handle of a started routine: ask whether it is done, stop it, or co_await it.
class Coroutine {
public:
    Coroutine() = default;
    explicit Coroutine(std::shared_ptr<RoutineState> s) : mState(std::move(s)) {}
    bool IsDone() const;
    bool Failed() const;
    void Stop() const;
    const std::shared_ptr<RoutineState>& State() const { return mState; }
    explicit operator bool() const { return static_cast<bool>(mState); }

private:
    std::shared_ptr<RoutineState> mState;
};

enum class RoutineWait { None, Frame, Seconds, RealSeconds, EndOfFrame, Condition, Routine };

struct RoutineState {
    Routine::Handle handle;
    RoutineScheduler* scheduler = nullptr;
    std::weak_ptr<Object> owner;
    bool hasOwner = false;
    RoutineWait wait = RoutineWait::None;
    double until = 0;
    long waitFrame = 0;
    std::function<bool()> condition;
    std::shared_ptr<RoutineState> awaited;
    std::vector<std::weak_ptr<RoutineState>> waiters;
    std::weak_ptr<RoutineState> self;
    std::exception_ptr error;
    bool running = false;
    bool finished = false;
    bool failed = false;
    bool stopRequested = false;
    bool endedByAwaited = false;
};

struct Routine::promise_type {
    RoutineState* state = nullptr;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {
        if (state) state->error = std::current_exception();
    }

    struct Suspend {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };
    // Awaiting a routine: ready at once when it already ended; its failure ends this routine too.
    struct AwaitRoutine {
        std::shared_ptr<RoutineState> child;
        RoutineState* self;
        bool await_ready() const noexcept { return child->finished && !child->failed; }
        bool await_suspend(std::coroutine_handle<>) noexcept;
        void await_resume() const noexcept {}
    };

    Suspend await_transform(NextFrame);
    Suspend await_transform(WaitForEndOfFrame);
    Suspend await_transform(WaitForSeconds w);
    Suspend await_transform(WaitForSecondsRealtime w);
    Suspend await_transform(WaitUntil w);
    AwaitRoutine await_transform(Routine&& r);
    AwaitRoutine await_transform(const Coroutine& c);
    template <DoneQueryable T>
    Suspend await_transform(const std::shared_ptr<T>& request) {
        return await_transform(WaitUntil{[request] { return !request || request->isDone(); }});
    }
};

// Runs and resumes routines; owned by the runtime, one per process at a time.
class RoutineScheduler {
public:
    ~RoutineScheduler();
    // Runs the routine until its first wait; owner (may be null) stops it when destroyed or deactivated.
    Coroutine Start(Routine routine, const std::shared_ptr<Object>& owner);
    // Frame-loop steps: after Update, and at the end of the frame.
    void RunAfterUpdate(double gameTime, double realTime, long frame);
    void RunEndOfFrame();
    void StopOwnedBy(const Object* owner);
    void Stop(const std::shared_ptr<RoutineState>& state);
    void StopAll();
    size_t RunningCount() const { return mRunning.size(); }
    double GameTime() const { return mGameTime; }
    double RealTime() const { return mRealTime; }
    long Frame() const { return mFrame; }

    // Clock readings for the awaiters; kept current by the runtime.
    void SetClock(double gameTime, double realTime, long frame) {
        mGameTime = gameTime;
        mRealTime = realTime;
        mFrame = frame;
    }

private:
    friend struct Routine::promise_type;
    void Resume(const std::shared_ptr<RoutineState>& s);
    void Finish(const std::shared_ptr<RoutineState>& s);
    void End(const std::shared_ptr<RoutineState>& s, bool failedByAwaited);
    void Forget(const RoutineState* s);
    std::shared_ptr<RoutineState> Adopt(Routine routine, const std::shared_ptr<Object>& owner, bool hasOwner);

    std::vector<std::shared_ptr<RoutineState>> mRunning;
    double mGameTime = 0, mRealTime = 0;
    long mFrame = 0;
};

}  // namespace Engine
