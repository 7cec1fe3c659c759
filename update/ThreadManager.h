#pragma once
// The archive extraction worker: the host's one background thread. It takes jobs from a process-wide queue,
// one at a time and in the order they were added; the only job it knows, "ExtractFile", unpacks an archive
// held in memory into a folder and reports through the callback given with the most recent job:
// "ExtractUpdate" (progress as a float), then "ExtractFinish", or "ExtractFail" (the message as text) when
// the job could not be carried out.
//
// The callback runs on the worker thread: it must not touch engine objects, notifications or scripts.
//
// A job is outside work the game waits for: from the time it is queued with a worker running (or from the
// worker's start) until its last event was sent, the fixed-step clock does not start a frame, so its
// events are seen at a frame that does not depend on the machine's speed.
#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/AppConst.h"
#include "base/Manager.h"
#include "engine/core/Runtime.h"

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
    // A copy has its own worker, not yet started.
    ThreadManager(const ThreadManager& o);
    ~ThreadManager() override;

    // Makes func the callback for events from now on and queues ev. Never waits for a running job.
    void AddEvent(ThreadEvent ev, ThreadSyncEvent func);
    // Hands data to the current callback, if there is one.
    void OnSyncEvent(const NotiData& data);
    // Carries out an "ExtractFile" job on the calling thread; throws on bad parameters or a failed unpacking.
    void OnExtractFile(const std::vector<std::any>& evParams, std::stop_token stop = {});
    // Sends "ExtractUpdate" with progress.
    void OnExtractUpdate(float progress);

    // Starts the worker before the manager's first frame.
    void Start() override;
    // Stops the worker: a running job ends at its next buffer and sends nothing more.
    void OnDestroy() override;

    // The script surface (ThreadManagerBind.cpp), with the job and the event as scripts see them
    // (ThreadEvent, NotiData).
    static void Bind(Engine::TypeRegistry& r);

private:
    // The worker's body: waits for a job, takes it out under the lock, runs it unlocked.
    void OnUpdate(std::stop_token stop);
    void StopWorker();

    ThreadSyncEvent m_SyncEvent;
    ThreadSyncEvent func;  // guarded by m_lockObject

    struct Job {
        ThreadEvent ev;
        Engine::PendingWork work;  // begun while a worker runs to take it
    };
    static inline std::mutex m_lockObject;  // guards events, workers and every manager's func
    static inline std::condition_variable_any mQueued;
    static inline std::deque<Job> events;
    static inline int workers = 0;  // running workers of every manager

    // Last, so it is stopped before anything it uses goes away.
    std::jthread thread;
};

}  // namespace Quarzel
