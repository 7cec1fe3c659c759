/*
 * Runs a body on an owned thread and reports its end through a state block shared by the job and
 * that thread. Start notes the current frame and registers the pending work before the thread
 * exists; the thread then stores any error, sets the finished flag and ends the work, in that
 * order. isDone combines the flag with the frame number.
 */
#include "engine/core/BackgroundJob.h"

#include <cstdlib>
#include <exception>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace Engine {

namespace {

// -1 stands for no runtime, which turns off the frame rule in isDone.
long FrameNow() {
    Runtime* rt = Runtime::TryCurrent();
    return rt ? rt->time().frameCount : -1;
}

void RunBody(const BackgroundJob::Body& body, std::stop_token stop, std::string& error) {
    try {
        body(std::move(stop));
    } catch (const std::exception& e) {
        error = e.what();
        // An empty message would read as success, so it is replaced.
        if (error.empty()) error = "failed";
    } catch (...) {
        error = "failed with an unknown error";
    }
}

std::atomic<int>& CheckSetting() {
    // -1: not decided yet (the environment decides at the first look).
    static std::atomic<int> setting{-1};
    return setting;
}

}  // namespace

BackgroundJob::BackgroundJob(Token, long startFrame) : mStartFrame(startFrame) {}

BackgroundJob::~BackgroundJob() {
    mThread.StopAndJoin();
}

std::shared_ptr<BackgroundJob> BackgroundJob::Start(std::string threadName, std::string what,
                                                    double maxWaitSeconds, Body body) {
    auto job = std::make_shared<BackgroundJob>(Token{}, FrameNow());
    PendingWork work = Runtime::TrackWork(what, maxWaitSeconds);
    try {
        // The thread holds the state, not the job, so dropping the last reference to the job can
        // still stop and join it. The body is copied, which leaves it usable in the fallback
        // below.
        job->mThread =
            Threads::Start(std::move(threadName),
                           [state = job->mState, body, work = std::move(work)](std::stop_token stop) mutable {
                               RunBody(body, std::move(stop), state->error);
                               // Release pairs with the acquire in isDone: whoever sees the flag
                               // also sees the error text.
                               state->finished.store(true, std::memory_order_release);
                               work.End();
                           });
    } catch (const std::exception& e) {
        Log::Warning(std::string(e.what()) + ": " + what + " runs on this thread");
        RunBody(body, std::stop_token{}, job->mState->error);
        job->mState->finished.store(true, std::memory_order_release);
    }
    return job;
}

bool BackgroundJob::isDone() const {
    if (!mState->finished.load(std::memory_order_acquire)) return false;
    // Never within the frame that began it: a quick machine must not see it a frame sooner.
    const long now = FrameNow();
    // Begun in frame 10, a finished job reads as done from frame 11, even after Wait returned in
    // frame 10.
    return mStartFrame < 0 || now < 0 || now > mStartFrame;
}

void BackgroundJob::Wait() {
    mThread.Join();
}

void BackgroundJob::StopAndWait() {
    mThread.StopAndJoin();
}

void NoteBlockingWork(std::string_view what) {
    auto& setting = CheckSetting();
    int on = setting.load(std::memory_order_relaxed);
    if (on < 0) {
        const char* env = std::getenv("QZ_BLOCKING_CHECK");
        on = env && std::string_view(env) == "1";
        // Kept, so the environment is not consulted at later calls.
        setting.store(on, std::memory_order_relaxed);
    }
    if (!on || Threads::OnOwnedThread() || !Runtime::TryCurrent()) return;
    Log::Error("blocking work inside a frame: " + std::string(what));
}

void SetBlockingCheck(bool on) {
    CheckSetting().store(on ? 1 : 0, std::memory_order_relaxed);
}

}  // namespace Engine
