/*
 * Drives a game frame by frame and owns what lives between frames. Tick runs the steps in a fixed
 * order: the clock moves first, then scene loading, inbound calls and messages, Start, the step
 * lists and invokes, and at the end destruction and cleanup. Callbacks may change the very lists
 * being walked, so the loops go by index or over copies, entries that leave are nulled or flagged,
 * and the lists are compacted once the walks are over. Destroyed objects stay in mGraveyard until
 * the frame ends, which keeps raw pointers held by those walks valid. Other threads reach the main
 * thread through mInbox and the mutex-guarded WorkBook.
 */
#include <cmath>
#include "engine/core/Runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Mailbox.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/ProfileZone.h"

namespace Engine {
namespace {
// Set by the constructor and cleared as the destructor's last step, so code that runs during
// teardown can still reach the runtime.
Runtime* gCurrent = nullptr;
// Raised by Interrupt and not lowered again here, so a later runtime in the same process sees it
// too.
std::atomic<bool> gInterrupted{false};

// Runs one lifecycle call; an exception is logged and the frame goes on, as behaviours expect.
template <class F>
void Guarded(const MonoBehaviour* b, const char* what, F&& f) {
    // Takes in exceptions derived from std::exception; anything else thrown passes through to the
    // caller.
    try {
        f();
    } catch (const std::exception& e) {
        Log::Error(std::string(what) + " of '" + b->objectName() + "' (" + b->TypeName() + "): " + e.what());
    }
}
}  // namespace

// A second runtime throws before gCurrent is assigned. As the destructor does not run for a failed
// constructor, the first runtime stays current.
Runtime::Runtime() : mInbox(Mailbox<Inbound>::Make()), mWork(std::make_shared<WorkBook>()) {
    if (gCurrent) throw Error("a Runtime already exists in this process");
    gCurrent = this;
    mStart = mLastFrame = std::chrono::steady_clock::now();
}

Runtime::~Runtime() {
    // Tear the scenes down with their lifecycle, then the routines, while Current() still answers.
    for (Scene* s : {&mScenes.GetActiveScene(), &mScenes.PersistentScene()}) {
        // Works on a copy, because DestroyGameObjectNow removes each root from the scene's own
        // list. Roots go last to first, and one already destroyed by an earlier callback is passed
        // over.
        auto roots = s->roots();
        for (auto it = roots.rbegin(); it != roots.rend(); ++it)
            if (!(*it)->IsDestroyed()) DestroyGameObjectNow(it->get());
        s->ClearRoots();
    }
    // Comes after the scenes, since destroying their objects still calls StopOwnedBy on the
    // scheduler and fills mGraveyard, which is emptied next.
    mRoutines.StopAll();
    mGraveyard.clear();
    mInvokes.clear();
    mPendingDestroy.clear();
    mHooks.clear();
    mInbox->Close();
    // After the scenes: their components leave the services as they go.
    mServices.clear();
    Log::SetFrameClock(-1, 0);
    gCurrent = nullptr;
}

Runtime& Runtime::Current() {
    if (!gCurrent) throw Error("no engine Runtime exists");
    return *gCurrent;
}

Runtime* Runtime::TryCurrent() { return gCurrent; }

// A step of zero or less changes the mode but keeps the step set before.
void Runtime::SetClock(ClockMode mode, double fixedStepSeconds) {
    mClockMode = mode;
    if (fixedStepSeconds > 0) mFixedStep = fixedStepSeconds;
}

// One frame, in the order things happen.
void Runtime::Tick() {
    ProfileZone frame(ProfileZone::kFrame);
    AwaitPendingWork();                 // 0. fixed step: outside work lands before the frame that sees it
    AdvanceTime();                      // 1. time
    DoSceneLoad();                      // 2. pending scene load
    DeliverMessages();                  // 3. input, engine messages, network results
    RunHooks(FramePhase::Input);
    RunStarts();                        // 4. Start of new behaviours
    RunFixedSteps();                    // 5. fixed steps with physics
    RunUpdates();                       // 6. Update, routines, invokes, tweens
    mRoutines.RunAfterUpdate(mTime.time, mTime.realtimeSinceStartup, mTime.frameCount);
    RunInvokes();
    RunHooks(FramePhase::AfterUpdate);
    RunLateUpdates();                   // 7. LateUpdate and drawing
    RunHooks(FramePhase::Render);
    mRoutines.RunEndOfFrame();          // 8. end of frame
    RunDeferredDestruction();
    // RunInvokes and cancellation only flag entries; they are erased here, when no loop is
    // indexing the list.
    std::erase_if(mInvokes, [](const InvokeEntry& e) { return e.cancelled; });
    CompactUpdateList();
    RunHooks(FramePhase::EndOfFrame);
    // From here on, raw pointers to objects destroyed this frame may dangle, so this has to follow
    // all steps and hooks.
    mGraveyard.clear();
    Log::FlushFrameErrors();
}

void Runtime::AdvanceTime() {
    ProfileZone zone("time (the sleep to the frame rate)");
    using namespace std::chrono;
    // Both clock modes yield a raw delta that is capped below. With the default maximum of 1/3, a
    // 2 s stall moves the game on by 0.333 s, and a fixed step of 0.5 s is cut as well.
    double dt;
    if (mClockMode == ClockMode::FixedStep) {
        dt = mFixedStep;
    } else {
        if (mTargetFrameRate > 0) {
            auto next = mLastFrame + duration_cast<steady_clock::duration>(duration<double>(1.0 / mTargetFrameRate));
            if (steady_clock::now() < next) std::this_thread::sleep_until(next);
        }
        auto now = steady_clock::now();
        // The first frame has no earlier one to measure from, so it takes the nominal length, 1/60
        // s by default. The max avoids a division by zero when the target rate is 0 (no sleeping).
        dt = mTime.frameCount == 0 ? 1.0 / std::max(mTargetFrameRate, 1) : duration<double>(now - mLastFrame).count();
        mLastFrame = now;
    }
    dt = std::min<double>(dt, mTime.maximumDeltaTime);
    mTime.frameCount++;
    mTime.unscaledDeltaTime = static_cast<float>(dt);
    mTime.unscaledTime += dt;
    mTime.deltaTime = static_cast<float>(dt * mTime.timeScale);
    mTime.time += dt * mTime.timeScale;
    // With the fixed clock, real time is the sum of the steps and not the wall clock, so waits on
    // real time end at the same frame in each run.
    mTime.realtimeSinceStartup = mClockMode == ClockMode::FixedStep
                                     ? mTime.unscaledTime
                                     : std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    // Handed over before any routine or callback of this frame runs, so a wait begun during the
    // frame counts from this frame's time.
    mRoutines.SetClock(mTime.time, mTime.realtimeSinceStartup, mTime.frameCount);
    Log::SetFrameClock(mTime.frameCount, mTime.time);
}

// Swaps the active scene when a build index is pending. The persistent scene is not touched, which
// is how objects moved there by KeepAcrossLoads survive.
void Runtime::DoSceneLoad() {
    if (mScenes.mPending < 0) return;
    ProfileZone zone("scene load");
    int index = mScenes.mPending;
    // Cleared before any callback runs, so an index stored by the builder or a handler is not
    // overwritten and loads next frame.
    mScenes.mPending = -1;
    SceneManager::Entry* entry = nullptr;
    for (auto& e : mScenes.mBuild)
        if (e.index == index) entry = &e;
    // An index that is not in the build list drops the request and leaves the current scene in
    // place.
    if (!entry) return;

    auto old = mScenes.mActive;
    auto roots = old->roots();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        if (!(*it)->IsDestroyed()) DestroyGameObjectNow(it->get());
    old->ClearRoots();
    old->mLoaded = false;

    auto scene = std::make_shared<Scene>(entry->name, entry->index);
    // The new scene is already the active one while its builder runs.
    mScenes.mActive = scene;
    // Objects of the new scene wake together once all of them exist.
    mDeferActivation++;
    // A builder that fails is logged, and whatever it had built so far is kept and activated
    // below.
    try {
        auto builder = entry->builder;
        if (builder) builder(*scene);
    } catch (const std::exception& e) {
        Log::Error("Loading scene '" + scene->name() + "' failed: " + e.what());
    }
    mDeferActivation--;
    scene->mLoaded = true;
    // Copied because waking an object can add or remove roots. Inactive roots are left asleep.
    auto built = scene->roots();
    for (auto& r : built)
        if (!r->IsDestroyed() && r->activeSelf()) r->PropagateActivation(true);
    // Copied so that a handler may subscribe or unsubscribe while the handlers are being called.
    auto handlers = mScenes.mLoaded;
    for (auto& [id, h] : handlers) {
        try {
            h(*scene, LoadSceneMode::Single);
        } catch (const std::exception& e) {
            Log::Error(std::string("sceneLoaded handler: ") + e.what());
        }
    }
}

// Shares one inbox with Post; the leading flag tells DeliverMessages which of the remaining fields
// are in use.
void Runtime::QueueMessage(std::string objectName, std::string method, std::string argument) {
    mInbox->Post({false, nullptr, std::move(objectName), std::move(method), std::move(argument)});
}

void Runtime::Post(std::function<void()> fn) {
    mInbox->Post({true, std::move(fn), {}, {}, {}});
}

// Held by shared_ptr from the runtime and from each unfinished PendingWork, so a worker can end
// its item after the runtime is gone.
struct WorkBook {
    using Id = std::uint64_t;
    struct Item {
        Id id;
        std::string what;
        std::chrono::steady_clock::time_point deadline;
        bool overdue;  // waited for up to its deadline once; not waited for again
    };
    // Guards items and nextId, which worker threads and the main thread both touch.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<Item> items;
    // Ids start at 1; 0 is what a PendingWork without an item holds.
    Id nextId = 1;

    // Turns a wait into a deadline. The clamp makes negative waits end now and caps huge ones at a
    // million seconds, which would otherwise overflow the clock's integer duration.
    static std::chrono::steady_clock::time_point After(double seconds) {
        return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(std::clamp(seconds, 0.0, 1e6)));
    }
    Id Begin(std::string what, double maxWaitSeconds) {
        auto deadline = After(maxWaitSeconds);
        std::lock_guard lock(mutex);
        Id id = nextId++;
        items.push_back({id, std::move(what), deadline, false});
        return id;
    }
    // Removes the item under the lock but notifies after releasing it, so the woken main thread
    // does not block on the mutex at once. An unknown id removes nothing.
    void End(Id id) {
        {
            std::lock_guard lock(mutex);
            std::erase_if(items, [id](const Item& w) { return w.id == id; });
        }
        done.notify_all();
    }
    // Moves a deadline later, never earlier: with 10 s left, Extend of 3 changes nothing and
    // Extend of 30 leaves 30 s. An overdue item is not revived, as the frame loop has already
    // given up on it.
    void Extend(Id id, double seconds) {
        auto deadline = After(seconds);
        std::lock_guard lock(mutex);
        for (auto& w : items)
            if (w.id == id && !w.overdue && w.deadline < deadline) w.deadline = deadline;
    }
};

// The moved-from shared_ptr becomes null, so the source's destructor ends nothing and the item has
// one holder.
PendingWork::PendingWork(PendingWork&& o) noexcept : mBook(std::move(o.mBook)), mId(o.mId) { o.mId = 0; }

// Ends the item held so far before taking the other; otherwise it would stay in the book until its
// deadline. The self check keeps a self-move from ending its own item.
PendingWork& PendingWork::operator=(PendingWork&& o) noexcept {
    if (this != &o) {
        End();
        mBook = std::move(o.mBook);
        mId = o.mId;
        o.mId = 0;
    }
    return *this;
}

// Moving mBook out first makes a second End, or the destructor after an explicit End, do nothing.
// The local pointer keeps the book alive during the call.
void PendingWork::End() {
    if (auto book = std::move(mBook)) book->End(mId);
    mId = 0;
}

void PendingWork::Extend(double seconds) {
    if (mBook) mBook->Extend(mId, seconds);
}

// Overdue items still count, since they remain in the book until their holder ends them.
int Runtime::pendingWork() {
    std::lock_guard lock(mWork->mutex);
    return static_cast<int>(mWork->items.size());
}

// Without a runtime the item comes back empty, and End and Extend on it do nothing, so callers
// need no check of their own.
PendingWork Runtime::TrackWork(std::string what, double maxWaitSeconds) {
    PendingWork work;
    if (Runtime* rt = TryCurrent()) {
        work.mId = rt->mWork->Begin(std::move(what), maxWaitSeconds);
        work.mBook = rt->mWork;
    }
    return work;
}

// Holds the lock except while sleeping in wait_until, and starts over with a full scan after each
// wake-up, so spurious wakes and newly added items need no special handling.
void Runtime::AwaitPendingWork() {
    if (mClockMode != ClockMode::FixedStep) return;
    ProfileZone zone("waiting for outside work");
    WorkBook& book = *mWork;
    std::unique_lock lock(book.mutex);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // Becomes the unfinished item with the earliest deadline; null after the scan means
        // nothing is left to wait for.
        const WorkBook::Item* next = nullptr;
        for (auto& w : book.items) {
            if (w.overdue) continue;
            if (w.deadline <= now) {
                // Past its own limit: the work is late, and from here on the run is no longer
                // machine-independent. Say so once, and stop waiting for it.
                w.overdue = true;
                Log::Warning("fixed-step clock: gave up waiting for " + w.what);
                continue;
            }
            if (!next || w.deadline < next->deadline) next = &w;
        }
        if (!next) return;
        // Woken in short slices as well, so a stop asked for by a signal does not wait for a stalled server.
        if (gInterrupted.load()) return;
        // Sleeps until an item ends, the nearest deadline passes or 50 ms go by. With 2 s left it
        // wakes after 50 ms; with 20 ms left, after 20 ms.
        book.done.wait_until(lock, std::min(next->deadline, now + std::chrono::milliseconds(50)));
    }
}

// Does no more than an atomic store, because notifying a condition variable is not allowed in a
// signal handler. The waiting loop finds the flag at its next slice.
void Runtime::Interrupt() { gInterrupted.store(true); }
bool Runtime::Interrupted() {
    return gInterrupted.load();
}

void Runtime::DeliverMessages() {
    ProfileZone zone("posted calls and engine messages");
    // Everything handed over since the last frame: the posted calls first, then the engine messages,
    // each in the order they came.
    std::vector<Inbound> inbound = mInbox->Take();
    // Calls go first, so an object created by a posted call can already receive a message in the
    // same frame. What is posted during delivery is not in this local list and waits for a later
    // Take.
    for (auto& in : inbound) {
        if (!in.isCall) continue;
        try {
            in.call();
        } catch (const std::exception& e) {
            Log::Error(std::string("posted call: ") + e.what());
        }
    }
    for (auto& m : inbound) {
        if (m.isCall) continue;
        auto go = GameObject::Find(m.objectName);
        if (!go) {
            Log::Warning("SendMessage: no active object named '" + m.objectName + "' for '" + m.method + "'");
            continue;
        }
        bool handled = false;
        // Copied because a handler may add or remove components on the object.
        auto comps = go->components();
        for (auto& c : comps) {
            auto* b = dynamic_cast<MonoBehaviour*>(c.get());
            if (!b || b->IsDestroyed()) continue;
            // The call stands left of the || so it is not short-circuited: later behaviours get
            // the message even after one has handled it. One that throws does not count as a
            // receiver.
            Guarded(b, m.method.c_str(), [&] { handled = b->OnEngineMessage(m.method, m.argument) || handled; });
        }
        if (!handled) Log::Warning("SendMessage " + m.method + " has no receiver on '" + m.objectName + "'");
    }
}

namespace {
// These index mSteps, each behaviour's mStepSlot and kSkipBits in RegisterBehaviour, so the three
// must keep the same order.
constexpr int kUpdateList = 0, kLateUpdateList = 1, kFixedUpdateList = 2;
}  // namespace

// Appends the behaviour to each step list it is not known to skip. Its slot copies mStarted: one
// enabled again runs straight away, while a new one is passed over until RunStarts marks it.
void Runtime::RegisterBehaviour(MonoBehaviour* b) {
    if (b->mRegistered) return;
    b->mRegistered = true;
    ++mRegistered;
    static constexpr unsigned kSkipBits[] = {MonoBehaviour::kSkipUpdate, MonoBehaviour::kSkipLateUpdate,
                                             MonoBehaviour::kSkipFixedUpdate};
    for (int list = 0; list < MonoBehaviour::kSteps; ++list) {
        if (b->mSkipSteps & kSkipBits[list]) continue;
        b->mStepSlot[list] = static_cast<int>(mSteps[list].slots.size());
        mSteps[list].slots.push_back({b, b->mStarted});
    }
}

// Nulls the slot instead of erasing it, because erasing would shift the indices stored in other
// behaviours and upset a RunStep walk in progress.
void Runtime::LeaveStep(MonoBehaviour* b, int list) {
    if (b->mStepSlot[list] < 0) return;
    mSteps[list].slots[b->mStepSlot[list]].behaviour = nullptr;
    mSteps[list].dirty = true;
    b->mStepSlot[list] = -1;
}

void Runtime::UnregisterBehaviour(MonoBehaviour* b) {
    if (b->mRegistered) {
        for (int list = 0; list < MonoBehaviour::kSteps; ++list) LeaveStep(b, list);
        b->mRegistered = false;
        --mRegistered;
    }
    // Checked apart from mRegistered. A behaviour disabled before its Start leaves the queue with
    // mStarted still false, so QueueStart accepts it again later.
    if (b->mStartSlot >= 0) {
        mStartQueue[b->mStartSlot] = nullptr;
        b->mStartSlot = -1;
        b->mStartQueued = false;
    }
}

void Runtime::QueueStart(MonoBehaviour* b) {
    if (b->mStartQueued || b->mStarted) return;
    b->mStartQueued = true;
    b->mStartSlot = static_cast<int>(mStartQueue.size());
    mStartQueue.push_back(b);
}

// Closes the gaps while keeping the order, and rewrites the stored indices. For slots A, null, C,
// C moves from 2 to 1 and the size drops to 2. It must not run during a RunStep walk, whose index
// would then point at the wrong slot.
void Runtime::CompactUpdateList() {
    for (int list = 0; list < MonoBehaviour::kSteps; ++list) {
        StepList& steps = mSteps[list];
        if (!steps.dirty) continue;
        steps.dirty = false;
        size_t w = 0;
        for (size_t r = 0; r < steps.slots.size(); ++r) {
            if (!steps.slots[r].behaviour) continue;
            steps.slots[r].behaviour->mStepSlot[list] = static_cast<int>(w);
            steps.slots[w++] = steps.slots[r];
        }
        steps.slots.resize(w);
    }
}

void Runtime::RunStarts() {
    ProfileZone zone("Start");
    // Start may enable more behaviours; they are queued for this same step.
    for (size_t i = 0; i < mStartQueue.size(); ++i) {
        MonoBehaviour* b = mStartQueue[i];
        if (!b) continue;
        // The queue entry and the behaviour's flags are reset before Start runs, so an unregister
        // from inside Start finds no stale slot.
        mStartQueue[i] = nullptr;
        b->mStartQueued = false;
        b->mStartSlot = -1;
        // A behaviour that is inactive by now is dropped, not kept; with its flags reset, it can
        // be queued again.
        if (b->mStarted || !b->isActiveAndEnabled() || b->IsDestroyed()) continue;
        // Set before the call, so a Start that throws is not repeated and the behaviour still gets
        // its steps.
        b->mStarted = true;
        // Opens its step slots. As this step precedes the fixed steps and Update, a behaviour gets
        // its first ones in the frame it started.
        for (int list = 0; list < MonoBehaviour::kSteps; ++list)
            if (b->mStepSlot[list] >= 0) mSteps[list].slots[b->mStepSlot[list]].started = true;
        Guarded(b, "Start", [b] { b->Start(); });
    }
    mStartQueue.clear();
}

// Index loop: behaviours enabled during the walk are appended and run once started; disabled ones leave
// an empty slot that is compacted at the end of the frame. The list may grow during a call, so slots are
// read again by index afterwards. A behaviour whose call ran the base version (it does not override the
// step) leaves this step's list.
template <class Step>
void Runtime::RunStep(int list, unsigned skipBit, const char* what, Step step) {
    // One try around the whole walk keeps the loop tight; after an exception the walk goes on with the
    // next behaviour.
    std::vector<StepSlot>& slots = mSteps[list].slots;
    // Lives outside the try, so the walk can resume after an exception without calling earlier
    // behaviours again.
    size_t i = 0;
    for (;;) {
        MonoBehaviour* b = nullptr;
        try {
            for (; i < slots.size(); ++i) {
                const StepSlot& slot = slots[i];
                b = slot.behaviour;
                if (!b || !slot.started) continue;
                step(b);
                // The slot is compared first, as the call may have disabled or destroyed b and
                // emptied it.
                if (slots[i].behaviour == b && (b->mSkipSteps & skipBit)) [[unlikely]]
                    LeaveStep(b, list);
            }
            return;
        } catch (const std::exception& e) {
            Log::FrameError(std::string(what) + " of '" + b->objectName() + "' (" + b->TypeName() + "): " + e.what());
            // Steps past the behaviour that threw; without this it would be called again forever.
            ++i;
        }
    }
}

// Collects scaled frame time and spends it in equal steps. At 1/60 s per frame and a 0.02 s step,
// the first frame runs none (0.0167), the second runs one (0.0333) and carries 0.0133 over.
void Runtime::RunFixedSteps() {
    ProfileZone zone("FixedUpdate");
    mFixedAccumulator += mTime.deltaTime;
    float fd = mTime.fixedDeltaTime;
    // Written as a negation so that NaN is refused along with zero and negatives, with which the
    // loop below would not end.
    if (!(fd > 0) || !std::isfinite(fd)) return;
    // A huge time scale would ask for more steps than a frame can run: the frame runs at most this many
    // and drops the rest of the time it owes.
    if (mFixedAccumulator > fd * kMaxFixedStepsPerFrame) mFixedAccumulator = fd * kMaxFixedStepsPerFrame;
    // The small tolerance lets a step run when rounding leaves the sum a hair under a full step.
    // With 0.02 s steps, the cap above allows 20 s of game time per frame.
    while (mFixedAccumulator >= fd - 1e-9) {
        mFixedAccumulator -= fd;
        mTime.fixedTime += fd;
        RunStep(kFixedUpdateList, MonoBehaviour::kSkipFixedUpdate, "FixedUpdate",
                [](MonoBehaviour* b) { b->FixedUpdate(); });
        // Runs within the loop, so physics advances once for each FixedUpdate pass and not once
        // per frame.
        RunHooks(FramePhase::FixedStep);
    }
}

// Zero is allowed and pauses game time: deltaTime becomes 0 and fixed steps stop, while Update and
// unscaled time carry on.
void Time::SetTimeScale(float s) {
    if (!std::isfinite(s) || s < 0)
        throw Error("Time.timeScale must be a finite number of 0 or more, got " +
                    (std::isnan(s) ? std::string("nan") : std::to_string(s)));
    Runtime::Current().time().timeScale = s;
}

void Runtime::RunUpdates() {
    ProfileZone zone("Update");
    RunStep(kUpdateList, MonoBehaviour::kSkipUpdate, "Update", [](MonoBehaviour* b) { b->Update(); });
}

void Runtime::RunLateUpdates() {
    ProfileZone zone("LateUpdate");
    RunStep(kLateUpdateList, MonoBehaviour::kSkipLateUpdate, "LateUpdate", [](MonoBehaviour* b) { b->LateUpdate(); });
}

void Runtime::RunInvokes() {
    ProfileZone zone("Invoke");
    for (size_t i = 0; i < mInvokes.size(); ++i) {
        InvokeEntry& e = mInvokes[i];
        if (e.cancelled) continue;
        // The strong reference keeps the owner allocated during the callback; an owner that is
        // gone or destroyed cancels the entry.
        auto owner = e.owner.lock();
        if (!owner || owner->IsDestroyed()) {
            e.cancelled = true;
            continue;
        }
        if (e.due > mTime.time + 1e-5) continue;
        auto fn = e.fn;  // the callback may add invokes and move the list
        // The entry is updated before the call, since e may dangle once fn adds invokes. A repeat
        // counts from its due time, not from now: rate 0.5 due at 1.0 and fired at 1.01 is next
        // due at 1.5. A rate of 0 gets a tiny step, and an entry fires at most once per pass.
        if (e.rate < 0)
            e.cancelled = true;
        else
            e.due += std::max(e.rate, 1e-6f);
        // Copied for the error message, because e cannot be relied on after the call.
        std::string name = e.name;
        try {
            fn();
        } catch (const std::exception& ex) {
            Log::FrameError("Invoke '" + name + "' of '" + owner->name() + "': " + ex.what());
        }
    }
}

void Runtime::RunHooks(FramePhase phase) {
    // Indexed by the FramePhase value, so it must follow the order of that enum.
    static const char* const kZones[] = {"input (window, input file, network)", "physics", "tweens",
                                         "drawing", "end of frame"};
    ProfileZone zone(kZones[static_cast<int>(phase)]);
    for (size_t i = 0; i < mHooks.size(); ++i) {
        if (mHooks[i].phase != phase) continue;
        // Called through a copy, as a hook may add or remove hooks and so move or destroy the
        // stored function.
        auto fn = mHooks[i].fn;
        try {
            fn();
        } catch (const std::exception& e) {
            Log::Error(std::string("frame hook: ") + e.what());
        }
    }
}

int Runtime::AddHook(FramePhase phase, std::function<void()> fn) {
    int id = mNextHookId++;
    mHooks.push_back({id, phase, std::move(fn)});
    return id;
}

void Runtime::RemoveHook(int id) {
    std::erase_if(mHooks, [id](const Hook& h) { return h.id == id; });
}

void Runtime::RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) Tick();
}

// With a limit of 0 or less no frame runs and pred is asked once. A quit request does not end this
// loop.
bool Runtime::RunUntil(const std::function<bool()>& pred, int frameLimit) {
    for (int i = 0; i < frameLimit; ++i) {
        Tick();
        if (pred()) return true;
    }
    return pred();
}

// The quit flag is tested before each frame and not reset, so a call after a quit request returns
// 0.
long Runtime::Run(long maxFrames) {
    long n = 0;
    while (!mQuit && (maxFrames < 0 || n < maxFrames)) {
        Tick();
        ++n;
    }
    return n;
}

// The entry owns the object until its turn. The delay is in game time, so a time scale of 0 holds
// it back; a negative delay counts as none.
void Runtime::ScheduleDestroy(const std::shared_ptr<Object>& object, float delaySeconds) {
    mPendingDestroy.push_back({object, mTime.time + std::max(0.0f, delaySeconds)});
}

void Runtime::RunDeferredDestruction() {
    ProfileZone zone("deferred destruction");
    // Destruction may schedule more (OnDestroy destroying others): a few rounds, the rest next frame.
    for (int round = 0; round < 8 && !mPendingDestroy.empty(); ++round) {
        std::vector<PendingDestroy> due;
        std::vector<PendingDestroy> later;
        for (auto& p : mPendingDestroy) (p.due <= mTime.time + 1e-5 ? due : later).push_back(std::move(p));
        // Put back before anything is destroyed, so requests made by OnDestroy join this list and
        // are seen next round. In a chain of ten objects, each destroying the next without delay,
        // eight go this frame and two the next.
        mPendingDestroy = std::move(later);
        if (due.empty()) break;
        // An object can be listed twice or have gone down with its parent, hence the check.
        for (auto& p : due)
            if (!p.object->IsDestroyed()) DestroyNow(p.object);
    }
}

void Runtime::DestroyNow(const std::shared_ptr<Object>& object) {
    if (object->IsDestroyed()) return;
    if (auto* go = dynamic_cast<GameObject*>(object.get())) {
        DestroyGameObjectNow(go);
    } else if (auto* c = dynamic_cast<Component*>(object.get())) {
        if (dynamic_cast<Transform*>(c)) {
            Log::Error("Destroying the transform of '" + c->objectName() +
                       "' is not permitted; destroy the game object instead");
            return;
        }
        DestroyComponentNow(c);
    } else {
        object->MarkDestroyed();
    }
}

void Runtime::DestroyComponentNow(Component* c) {
    // Removing the component from its object can drop the last owning reference while c is still
    // in use; this and the graveyard keep it allocated.
    auto keep = c->shared_from_this();
    mGraveyard.push_back(keep);
    // Called while the component is still attached, so its callback can reach its game object.
    c->HandleDestroy();
    c->MarkDestroyed();
    if (c->mGameObject) c->mGameObject->RemoveComponent(c);
    c->mGameObject = nullptr;
}

void Runtime::DestroyGameObjectNow(GameObject* go) {
    auto keep = std::static_pointer_cast<GameObject>(go->shared_from_this());
    std::vector<GameObject*> all;
    go->CollectHierarchy(all);
    // CollectHierarchy gives raw pointers; these references keep the objects allocated while
    // callbacks and unlinking take the tree apart.
    std::vector<std::shared_ptr<GameObject>> held;
    for (GameObject* g : all) {
        held.push_back(std::static_pointer_cast<GameObject>(g->shared_from_this()));
        mGraveyard.push_back(held.back());
        for (auto& c : g->mComponents) mGraveyard.push_back(c);
    }

    // OnDisable of everything, then OnDestroy, then the hierarchy is taken apart.
    for (auto& g : held) {
        if (g->IsDestroyed()) continue;
        // Copied because OnDisable may change the component list. A full pass of OnDisable before
        // any OnDestroy means these callbacks find the hierarchy still linked.
        auto comps = g->mComponents;
        for (auto& c : comps) c->HandleDeactivated();
    }
    for (auto& g : held) {
        if (g->IsDestroyed()) continue;
        auto comps = g->mComponents;
        for (auto& c : comps) {
            // An earlier OnDestroy may have destroyed this component already; the check keeps its
            // teardown from running twice.
            if (c->IsDestroyed()) continue;
            c->HandleDestroy();
            c->MarkDestroyed();
        }
        g->MarkDestroyed();
        mRoutines.StopOwnedBy(g.get());
    }
    // Only the top object is unhooked from its parent or scene; links inside the hierarchy are cut
    // below.
    Transform* t = go->mTransform.Raw();
    if (t->mParent)
        t->mParent->DetachChild(go);
    else if (go->mScene)
        go->mScene->RemoveRoot(go);
    // Leave no pointers between the pieces: a Ref held elsewhere keeps one piece, never a dangling link.
    for (auto& g : held) {
        Transform* gt = g->mTransform.Raw();
        for (auto& child : gt->mChildren) child->mTransform.Raw()->mParent = nullptr;
        gt->mChildren.clear();
        gt->mParent = nullptr;
        for (auto& c : g->mComponents) c->mGameObject = nullptr;
        g->mComponents.clear();
    }
}

// Accepts a game object or a component, which stands for its game object; other objects are
// ignored.
void Runtime::KeepAcrossLoads(const std::shared_ptr<Object>& object) {
    GameObject* go = dynamic_cast<GameObject*>(object.get());
    if (!go) {
        if (auto* c = dynamic_cast<Component*>(object.get())) go = c->mGameObject;
    }
    if (!go) return;
    if (go->mTransform.Raw()->mParent) {
        Log::Warning("DontDestroyOnLoad only works for root objects; '" + go->name() + "' has a parent");
        return;
    }
    Scene* persistent = &mScenes.PersistentScene();
    if (go->mScene == persistent) return;
    // Holds the object between the two lists, since leaving the old scene may release its owning
    // reference.
    auto keep = std::static_pointer_cast<GameObject>(go->shared_from_this());
    if (go->mScene) go->mScene->RemoveRoot(go);
    persistent->AddRoot(keep);
}

}  // namespace Engine
