#pragma once
// Blocking work a frame must not wait for (making files durable, walking or removing a folder tree,
// hashing files, packing a project), run on an owned thread while the frames go on. The job is pending
// work from its start, so under the fixed-step clock the next frame waits for it, and it reads as done only
// from the frame after the one it began in, however quick it was: its end lands at the same frame on every
// machine. A routine awaits it (co_await job); dropping the job asks its thread to stop and joins it, and
// StopAndWait does it at once (for an owner that goes while a routine still holds the job).
//
// The body hands its results back through what it captured (read them once the job is done) and logs
// nothing itself: a line logged from the thread would carry whatever frame the main thread is at.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/core/Threads.h"

namespace Engine {

class BackgroundJob {
    struct Token {};

public:
    using Body = std::function<void(std::stop_token)>;

    // Starts body on an owned thread named threadName, as pending work described by what (the fixed-step
    // clock names it when it gives up after maxWaitSeconds). When no thread can be made the body runs here
    // and now, with a warning: late, never lost.
    static std::shared_ptr<BackgroundJob> Start(std::string threadName, std::string what,
                                                double maxWaitSeconds, Body body);

    BackgroundJob(Token, long startFrame);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // The body has returned and a frame has begun since the start (without a runtime: it has returned).
    bool isDone() const;
    // The message of what the body threw; empty when it returned normally. Read once done.
    const std::string& error() const { return mState->error; }
    // Waits for the body to return, without frames (a tool, a test, a caller outside the frame loop).
    void Wait();
    // Asks the body to stop and waits for it. An owner whose job's body uses the owner calls it as it goes:
    // a routine awaiting the job holds it too, so the job itself may outlive its owner.
    void StopAndWait();

private:
    struct State {
        std::atomic<bool> finished{false};
        std::string error;  // written before finished is set
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
    long mStartFrame;
    OwnedThread mThread;
};

// Work that can block for long belongs in a BackgroundJob, never inside a frame. Each such piece of the
// host says so with NoteBlockingWork(what). Called on a thread that is not an owned one while a runtime
// exists (the main thread), it logs the error "blocking work inside a frame: " + what when the check is
// on: QZ_BLOCKING_CHECK=1 in the environment (the fault suite runs the host so), or SetBlockingCheck.
void NoteBlockingWork(std::string_view what);
// For tests: turns the check on or off, whatever the environment says.
void SetBlockingCheck(bool on);

}  // namespace Engine
