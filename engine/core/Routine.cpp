/*
 * Runs coroutines in steps on behalf of a frame loop. A started routine runs at once up to its
 * first co_await, where an await_transform overload records in the shared RoutineState what it
 * waits for. The two per-frame passes then poll those records and resume what is ready, while a
 * routine awaiting another is woken by that one's ending. Control always returns through Resume,
 * which decides whether the routine goes on waiting, finished or must end. Finishing or ending
 * destroys the coroutine frame, takes the state off the running list and passes the outcome to the
 * waiters.
 */
#include "engine/core/Routine.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/ProfileZone.h"

namespace Engine {

// The frame held so far is destroyed first; without the self-check, a self-move would destroy the
// very frame it keeps.
Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        if (mHandle) mHandle.destroy();
        mHandle = o.mHandle;
        o.mHandle = {};
    }
    return *this;
}

Routine::~Routine() {
    if (mHandle) mHandle.destroy();
}

// An empty handle counts as done, and so does a routine that was stopped or failed.
bool Coroutine::IsDone() const { return !mState || mState->finished; }
bool Coroutine::Failed() const { return mState && mState->failed; }
void Coroutine::Stop() const {
    if (mState && mState->scheduler) mState->scheduler->Stop(mState);
}

using Promise = Routine::promise_type;

Promise::Suspend Promise::await_transform(NextFrame) {
    state->wait = RoutineWait::Frame;
    state->waitFrame = state->scheduler->Frame();
    return {};
}
Promise::Suspend Promise::await_transform(WaitForEndOfFrame) {
    state->wait = RoutineWait::EndOfFrame;
    return {};
}
// The deadline is fixed at the moment of waiting: 0.5 seconds awaited at game time 2.0 gives until
// = 2.5. Noting the frame as well makes a wait of zero seconds still last until a later frame.
Promise::Suspend Promise::await_transform(WaitForSeconds w) {
    state->wait = RoutineWait::Seconds;
    state->until = state->scheduler->GameTime() + w.seconds;
    state->waitFrame = state->scheduler->Frame();
    return {};
}
Promise::Suspend Promise::await_transform(WaitForSecondsRealtime w) {
    state->wait = RoutineWait::RealSeconds;
    state->until = state->scheduler->RealTime() + w.seconds;
    state->waitFrame = state->scheduler->Frame();
    return {};
}
Promise::Suspend Promise::await_transform(WaitUntil w) {
    state->wait = RoutineWait::Condition;
    state->condition = std::move(w.condition);
    state->waitFrame = state->scheduler->Frame();
    return {};
}
// The child starts under the same owner and runs to its first wait before the parent suspends. It
// is a separate entry in the running list, so stopping the parent alone leaves it running.
Promise::AwaitRoutine Promise::await_transform(Routine&& r) {
    auto owner = state->owner.lock();
    Coroutine child = state->scheduler->Start(std::move(r), owner);
    return {child.State(), state};
}
Promise::AwaitRoutine Promise::await_transform(const Coroutine& c) {
    if (!c.State()) {
        // Awaiting nothing: behaves like a routine that already ended.
        auto done = std::make_shared<RoutineState>();
        done->finished = true;
        return {done, state};
    }
    return {c.State(), state};
}

bool Promise::AwaitRoutine::await_suspend(std::coroutine_handle<>) noexcept {
    // The awaiting routine is still marked running here, so it cannot be ended on the spot; Resume
    // sees the flag once control is back and ends it as failed.
    if (child->finished) {
        // Ended with an error before we could wait: this routine ends as well.
        self->endedByAwaited = true;
        return true;
    }
    self->wait = RoutineWait::Routine;
    self->awaited = child;
    child->waiters.push_back(self->self);
    return true;
}

RoutineScheduler::~RoutineScheduler() { StopAll(); }

std::shared_ptr<RoutineState> RoutineScheduler::Adopt(Routine routine, const std::shared_ptr<Object>& owner,
                                                      bool hasOwner) {
    auto s = std::make_shared<RoutineState>();
    s->handle = routine.Release();
    s->scheduler = this;
    s->owner = owner;
    s->hasOwner = hasOwner;
    // Must be set before the first resume, since each await_transform writes through this pointer.
    s->handle.promise().state = s.get();
    s->self = s;
    mRunning.push_back(s);
    return s;
}

Coroutine RoutineScheduler::Start(Routine routine, const std::shared_ptr<Object>& owner) {
    if (!routine.Valid()) return {};
    auto s = Adopt(std::move(routine), owner, owner != nullptr);
    Resume(s);
    return Coroutine(s);
}

// Clears the old wait before running, as the body records its next one while it runs. The running
// flag makes a nested Resume a no-op and turns a stop from inside the body into a request, handled
// here after suspension. A body that reached its end goes to Finish even if a stop was requested.
void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
    if (s->finished || s->running) return;
    s->wait = RoutineWait::None;
    s->condition = nullptr;
    s->awaited.reset();
    s->running = true;
    s->handle.resume();
    s->running = false;
    if (s->handle.done()) {
        Finish(s);
    } else if (s->endedByAwaited) {
        End(s, true);
    } else if (s->stopRequested) {
        End(s, false);
    }
}

void RoutineScheduler::Finish(const std::shared_ptr<RoutineState>& s) {
    // Rethrown just to get its message. The error is logged here once; waiters then end as failed
    // through End without logging it again.
    if (s->error) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(s->error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        auto owner = s->owner.lock();
        Log::FrameError("Error in routine" + (owner ? " of '" + owner->name() + "'" : std::string()) + ": " + what);
        End(s, true);
        return;
    }
    s->finished = true;
    // Taken out first, so the frame and its locals are gone and the list entry removed before any
    // waiter runs on.
    auto waiters = std::move(s->waiters);
    s->handle.destroy();
    s->handle = {};
    Forget(s.get());
    for (auto& w : waiters)
        if (auto ws = w.lock()) Resume(ws);
}

// Ends a routine that did not run to its end: stopped, failed, or failed because what it awaited failed.
void RoutineScheduler::End(const std::shared_ptr<RoutineState>& s, bool failed) {
    if (s->finished) return;
    // An executing frame cannot be destroyed, so the request is left for Resume.
    if (s->running) {
        s->stopRequested = true;
        return;
    }
    s->finished = true;
    s->failed = failed;
    auto waiters = std::move(s->waiters);
    if (s->handle) {
        s->handle.destroy();
        s->handle = {};
    }
    Forget(s.get());
    // Failure travels up the chain: if A awaits B and B awaits C, an error in C ends B and then A.
    // A plain stop of C instead lets B continue as if C had finished.
    for (auto& w : waiters) {
        auto ws = w.lock();
        if (!ws) continue;
        if (failed)
            End(ws, true);
        else
            Resume(ws);
    }
}

void RoutineScheduler::Forget(const RoutineState* s) {
    auto it = std::find_if(mRunning.begin(), mRunning.end(), [s](auto& p) { return p.get() == s; });
    if (it != mRunning.end()) mRunning.erase(it);
}

void RoutineScheduler::RunAfterUpdate(double gameTime, double realTime, long frame) {
    ProfileZone zone("routines");
    // Set before anything resumes, so that new waits are measured from this step's times and
    // frame.
    SetClock(gameTime, realTime, frame);
    // A snapshot: routines started or re-suspended during this step wait for their next turn.
    auto snapshot = mRunning;
    for (auto& s : snapshot) {
        if (s->finished || s->running) continue;
        // An ownerless routine skips this test; hasOwner tells it apart from one whose owner has
        // expired.
        if (s->hasOwner) {
            auto owner = s->owner.lock();
            if (!owner || owner->IsDestroyed()) {
                End(s, false);
                continue;
            }
        }
        bool ready = false;
        // The small tolerance absorbs rounding in summed frame times: a deadline of 2.5 is met at
        // 2.499995. End-of-frame and routine waits stay unready here, being resumed elsewhere.
        switch (s->wait) {
            case RoutineWait::Frame: ready = frame > s->waitFrame; break;
            case RoutineWait::Seconds: ready = frame > s->waitFrame && gameTime + 1e-5 >= s->until; break;
            case RoutineWait::RealSeconds: ready = frame > s->waitFrame && realTime + 1e-5 >= s->until; break;
            case RoutineWait::Condition: ready = frame > s->waitFrame && (!s->condition || s->condition()); break;
            default: break;
        }
        if (ready) Resume(s);
    }
}

void RoutineScheduler::RunEndOfFrame() {
    ProfileZone zone("end-of-frame routines");
    // Going through a copy visits each routine once, so a loop that awaits the end of frame again
    // runs one turn per pass.
    auto snapshot = mRunning;
    for (auto& s : snapshot)
        if (!s->finished && s->wait == RoutineWait::EndOfFrame) Resume(s);
}

void RoutineScheduler::StopOwnedBy(const Object* owner) {
    auto snapshot = mRunning;
    for (auto& s : snapshot) {
        if (!s->hasOwner || s->finished) continue;
        auto o = s->owner.lock();
        // Routines whose owner no longer exists are ended too, whichever owner was asked for.
        if (!o || o.get() == owner) End(s, false);
    }
}

void RoutineScheduler::Stop(const std::shared_ptr<RoutineState>& state) {
    if (state) End(state, false);
}

void RoutineScheduler::StopAll() {
    // Takes the last entry afresh each time because End itself removes entries from the list.
    // Waiters are cleared first so that ending one routine does not resume another during the
    // shutdown.
    while (!mRunning.empty()) {
        auto s = mRunning.back();
        s->waiters.clear();
        if (s->running) {
            // Cannot destroy a frame that is executing; it ends when it suspends.
            s->stopRequested = true;
            mRunning.pop_back();
            continue;
        }
        End(s, false);
    }
}

}  // namespace Engine
