#pragma once
// The archive extraction worker: a manager with a worker thread of its own (started and joined through
// Engine::Threads) and its own queue. The worker takes jobs one at a time, in the order they were added;
// the only job it knows, "ExtractFile", unpacks an archive into a folder and reports through the callback
// given with the most recent job: "ExtractUpdate" (progress as a float), then "ExtractFinish", or
// "ExtractFail" (the message as text) when the job could not be carried out.
//
// The worker sends its events through a mailbox; the manager hands them to their callbacks on the main
// thread, in its Update, in the order they were sent, never within the frame that queued their job. So a
// callback may touch engine objects, scripts and notifications, and may add the next job itself.
//
// A job is outside work the game waits for: from the time it is queued with the worker running (or from
// the worker's start) until its last event was sent, the fixed-step clock does not start a frame, so its
// events are handed over at a frame that does not depend on the machine's speed.
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/AppConst.h"
#include "base/Manager.h"
#include "engine/core/Mailbox.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

// A job: its kind and its parameters. For "ExtractFile": the archive (ThreadManager::ArchiveFile, read from
// its file by the worker; or its bytes: ThreadManager::Bytes, or a shared pointer to them so a large
// archive is not copied), then the target folder ending in "/" (any value with a text form).
struct ThreadEvent {
    std::string Key;
    std::vector<std::any> evParams;
};

using ThreadSyncEvent = std::function<void(const NotiData&)>;

class ThreadManager : public Manager {
public:
    QZ_MANAGER(ThreadManager, "ThreadManager")
    using Bytes = std::vector<uint8_t>;
    // An archive the worker reads from its file, block by block, instead of from memory.
    struct ArchiveFile {
        std::string path;
    };
    // The event a failed job sends instead of "ExtractFinish"; its parameter is the error message.
    static inline const std::string EXTRACT_FAIL = "ExtractFail";

    ThreadManager();
    // A copy has its own queue and worker, not yet started.
    ThreadManager(const ThreadManager& o);
    ~ThreadManager() override;

    // Makes func the callback for events from now on and queues ev. Never waits for a running job.
    void AddEvent(ThreadEvent ev, ThreadSyncEvent func);
    // Any thread: sends data to the current callback, which receives it on the main thread.
    void OnSyncEvent(const NotiData& data);
    // Carries out an "ExtractFile" job on the calling thread; throws on bad parameters or a failed unpacking.
    void OnExtractFile(const std::vector<std::any>& evParams, std::stop_token stop = {});
    // Sends "ExtractUpdate" with progress.
    void OnExtractUpdate(float progress);
    // Main thread: hands every event sent so far to its callback, oldest first. Update does it once a
    // frame; without a running frame loop the owner calls it.
    void DeliverEvents();

    // Starts the worker before the manager's first frame.
    void Start() override;
    void Update() override;
    // Stops the worker: a running job ends at its next buffer and sends nothing more.
    void OnDestroy() override;

    // The script surface (ThreadManagerBind.cpp), with the job and the event as scripts see them
    // (ThreadEvent, NotiData).
    static void Bind(Engine::TypeRegistry& r);

private:
    // The worker's body: waits for a job, takes it out under the lock, runs it unlocked.
    void OnUpdate(std::stop_token stop);
    void StopWorker();

    // An event on its way to the main thread, with the callback that was current when it was sent and the
    // frame its job was queued in (-1 without a frame loop).
    struct SentEvent {
        std::shared_ptr<const ThreadSyncEvent> callback;
        NotiData data;
        long frame = -1;
    };
    struct Job {
        ThreadEvent ev;
        Engine::PendingWork work;  // begun while a worker runs to take it
        long frame = -1;
    };

    ThreadSyncEvent m_SyncEvent;
    std::shared_ptr<const ThreadSyncEvent> func;  // guarded by m_lockObject
    std::mutex m_lockObject;                      // guards events, mWorking and func
    std::condition_variable_any mQueued;
    std::deque<Job> events;
    bool mWorking = false;  // the worker runs: a queued job is waited for by the frames
    std::shared_ptr<Engine::Mailbox<SentEvent>> mSent = Engine::Mailbox<SentEvent>::Make();
    std::atomic<long> mJobFrame{-1};  // the frame of the job the worker runs
    std::deque<SentEvent> mDue;       // main thread: taken from the mailbox, not handed over yet

    // Last, so it is stopped before anything it uses goes away.
    Engine::OwnedThread thread;
};

}  // namespace Quarzel
