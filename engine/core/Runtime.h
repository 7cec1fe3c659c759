#pragma once
// The runtime owns the scenes, the clock and the frame loop. One frame per Tick(); see Tick() for the
// order in which everything happens.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Scene.h"

namespace Engine {

class GameObject;
class MonoBehaviour;
class Component;
template <class T>
class Mailbox;

enum class ClockMode {
    RealTime,   // sleeps to the target frame rate; the player's clock
    FixedStep,  // advances a set delta per frame without sleeping; the tests' clock
};

// Frame phases where engine services plug in, in frame order.
enum class FramePhase {
    Input,        // queued input and engine messages (also where the network hands results over)
    FixedStep,    // once per fixed step, after FixedUpdate: physics and trigger callbacks
    AfterUpdate,  // after Update and the routines: tweens
    Render,       // after LateUpdate
    EndOfFrame,   // after deferred destruction
};

// The book of outside work the fixed-step clock waits for; shared with the threads that hold items.
struct WorkBook;

// One item of pending outside work, held by whoever finishes it (a network thread, a worker). Movable;
// ends on End() or when destroyed, and may be ended from any thread, also after the runtime is gone.
class PendingWork {
public:
    PendingWork() = default;
    PendingWork(PendingWork&& o) noexcept;
    PendingWork& operator=(PendingWork&& o) noexcept;
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;
    ~PendingWork() { End(); }

    // The result is visible to the main thread: the next frame may start.
    void End();
    // Progress (bytes came in): the item may take up to this many more seconds from now.
    void Extend(double seconds);
    explicit operator bool() const { return mBook != nullptr; }

private:
    friend class Runtime;
    std::shared_ptr<WorkBook> mBook;
    std::uint64_t mId = 0;
};

// An engine service a runtime owns (the 2D physics world): made on first use through Runtime::Service,
// destroyed with its runtime after the scenes, so nothing of it reaches a later runtime.
class RuntimeService {
public:
    virtual ~RuntimeService() = default;
};

struct TimeState {
    double time = 0;           // game time, seconds
    double unscaledTime = 0;
    double realtimeSinceStartup = 0;
    float deltaTime = 0;
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1;
    float maximumDeltaTime = 1.0f / 3;
    long frameCount = 0;
    double fixedTime = 0;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime of this process; throws when none exists.
    static Runtime& Current();
    static Runtime* TryCurrent();
    // Async-signal-safe: the frame loop stops waiting for outside work (the fixed-step clock's wait), so a
    // quit asked for from a signal handler is seen at once. Stays set for the rest of the process.
    static void Interrupt();
    // Interrupt was called: a loop outside the frames (a debugger stopped at a breakpoint) ends too.
    static bool Interrupted();

    void SetClock(ClockMode mode, double fixedStepSeconds = 1.0 / 60);
    ClockMode clockMode() const { return mClockMode; }
    void SetTargetFrameRate(int fps) { mTargetFrameRate = fps; }
    int targetFrameRate() const { return mTargetFrameRate; }

    // One frame.
    void Tick();
    void RunFrames(int frames);
    // Ticks until pred() holds (checked after each frame) or frameLimit frames ran; true when it held.
    bool RunUntil(const std::function<bool()>& pred, int frameLimit);
    // Ticks until Quit was requested or maxFrames ran (maxFrames < 0: no limit); returns frames run.
    long Run(long maxFrames = -1);
    void RequestQuit() { mQuit = true; }
    bool quitRequested() const { return mQuit; }

    SceneManager& scenes() { return mScenes; }
    TimeState& time() { return mTime; }
    RoutineScheduler& routines() { return mRoutines; }

    // This runtime's service of class S (a RuntimeService constructible from the Runtime), made on first use.
    template <class S>
    S& Service() {
        if (S* s = FindService<S>()) return *s;
        auto made = std::make_unique<S>(*this);
        S& s = *made;
        mServices.emplace_back(&typeid(S), std::move(made));
        return s;
    }
    // The service of class S, or null while none was made.
    template <class S>
    S* FindService() const {
        for (const auto& [type, service] : mServices)
            if (*type == typeid(S)) return static_cast<S*>(service.get());
        return nullptr;
    }

    int AddHook(FramePhase phase, std::function<void()> fn);
    void RemoveHook(int id);

    // Thread-safe: an engine message for the object of this name, delivered on the main thread next frame.
    void QueueMessage(std::string objectName, std::string method, std::string argument);
    // Thread-safe: runs fn on the main thread at the input phase of the next frame.
    void Post(std::function<void()> fn);

    // Outside work the game waits for (a web request, a worker job, a socket read, a channel result), as
    // an item the thread doing the work holds: on the current runtime, or an empty item when there is
    // none. Call it on the main thread, before the work can finish, so the next frame already waits for
    // it. Under the fixed-step clock Tick() does not start a frame while work is pending: it waits until
    // every item has ended or passed its own deadline, so a result lands at a frame that does not depend
    // on the machine's speed. End an item only after its result is visible to the main thread (posted,
    // queued or stored where the next frame reads it). The real-time clock never waits.
    static PendingWork TrackWork(std::string what, double maxWaitSeconds);
    // Items begun and not yet ended.
    int pendingWork();

    // Used by the object model.
    void ScheduleDestroy(const std::shared_ptr<Object>& object, float delaySeconds);
    void DestroyNow(const std::shared_ptr<Object>& object);
    void KeepAcrossLoads(const std::shared_ptr<Object>& object);
    void RegisterBehaviour(MonoBehaviour* b);
    void UnregisterBehaviour(MonoBehaviour* b);
    void QueueStart(MonoBehaviour* b);
    // Behaviours registered for the per-frame steps (enabled and active).
    int updateCount() const { return mRegistered; }
    // True while a scene is being built: its objects wake together afterwards.
    bool activationDeferred() const { return mDeferActivation > 0; }

    struct InvokeEntry {
        std::weak_ptr<Object> owner;
        const MonoBehaviour* behaviour;
        std::string name;
        std::function<void()> fn;
        double due;
        float rate;  // < 0: once
        bool cancelled = false;
    };
    std::vector<InvokeEntry>& invokes() { return mInvokes; }

private:
    void AdvanceTime();
    void DoSceneLoad();
    void DeliverMessages();
    void RunStarts();
    void RunFixedSteps();
    void RunUpdates();
    void RunLateUpdates();
    void RunInvokes();
    void RunDeferredDestruction();
    void RunHooks(FramePhase phase);
    void CompactUpdateList();
    void DestroyGameObjectNow(GameObject* go);
    void DestroyComponentNow(Component* c);

    ClockMode mClockMode = ClockMode::FixedStep;
    double mFixedStep = 1.0 / 60;
    int mTargetFrameRate = 60;
    bool mQuit = false;
    int mDeferActivation = 0;
    TimeState mTime;
    double mFixedAccumulator = 0;
    static constexpr int kMaxFixedStepsPerFrame = 1000;
    std::chrono::steady_clock::time_point mStart, mLastFrame;

    SceneManager mScenes;
    RoutineScheduler mRoutines;

    // One list per step (Update, LateUpdate, FixedUpdate) of the behaviours that override it, in the order
    // they were enabled: a behaviour leaves a step's list once its base version of the step has run (it does
    // not override it), so a frame walks only the behaviours with something to do in each step.
    struct StepSlot {
        MonoBehaviour* behaviour;  // null: left this frame, compacted at its end
        bool started;
    };
    struct StepList {
        std::vector<StepSlot> slots;
        bool dirty = false;
    };
    template <class Step>
    void RunStep(int list, unsigned skipBit, const char* what, Step step);
    void LeaveStep(MonoBehaviour* b, int list);
    StepList mSteps[3];
    int mRegistered = 0;
    std::vector<MonoBehaviour*> mStartQueue;
    // What was destroyed this frame stays allocated until the frame ends: a behaviour may destroy its
    // own object from inside its Update.
    std::vector<std::shared_ptr<Object>> mGraveyard;

    struct PendingDestroy {
        std::shared_ptr<Object> object;
        double due;  // game time; <= now means this frame's end
    };
    std::vector<PendingDestroy> mPendingDestroy;
    std::vector<InvokeEntry> mInvokes;

    struct Hook {
        int id;
        FramePhase phase;
        std::function<void()> fn;
    };
    std::vector<Hook> mHooks;
    int mNextHookId = 1;
    std::vector<std::pair<const std::type_info*, std::unique_ptr<RuntimeService>>> mServices;

    // What other threads hand to the main thread: a posted call or an engine message.
    struct Inbound {
        bool isCall;
        std::function<void()> call;
        std::string objectName, method, argument;
    };
    std::shared_ptr<Mailbox<Inbound>> mInbox;

    void AwaitPendingWork();
    std::shared_ptr<WorkBook> mWork;
};

// Frame time and game time of the current runtime.
struct Time {
    static float deltaTime() { return Runtime::Current().time().deltaTime; }
    static float unscaledDeltaTime() { return Runtime::Current().time().unscaledDeltaTime; }
    static float time() { return static_cast<float>(Runtime::Current().time().time); }
    static float unscaledTime() { return static_cast<float>(Runtime::Current().time().unscaledTime); }
    static float realtimeSinceStartup() { return static_cast<float>(Runtime::Current().time().realtimeSinceStartup); }
    static float fixedDeltaTime() { return Runtime::Current().time().fixedDeltaTime; }
    static float timeScale() { return Runtime::Current().time().timeScale; }
    // Throws Error for NaN, an infinity or a negative scale: game time must stay finite.
    static void SetTimeScale(float s);
    static long frameCount() { return Runtime::Current().time().frameCount; }
};

}  // namespace Engine
