#pragma once
// Makes a batch of freshly written files durable at once, cheaper than one fsync per file: the data of
// every file is written back (and waited for) without a journal commit each, then each folder holding them
// is flushed once, which commits the metadata (the renames, the sizes) of the whole batch.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/Threads.h"

namespace Quarzel {

class DiskSync {
public:
    // Starts the write-back of an open file's data, so the final flush finds most of it done.
    static void Start(int fd);
    // Throws Engine::Error naming the first file or folder that cannot be flushed.
    static void MakeDurable(const std::vector<std::string>& files);

    // The same, with the write-back of each file started on a thread of its own while the writer goes on:
    // Add each file once it is complete under its name, then Finish. A batch dropped without Finish
    // stops its thread and joins it; nothing waits for the files then.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void Add(std::string file);
        // Waits for every added file's data, flushes their folders; throws as MakeDurable does.
        void Finish();

    private:
        void Run(std::stop_token stop);
        std::mutex mMutex;
        std::condition_variable_any mSignal;
        std::deque<std::string> mQueue;
        std::vector<std::string> mStarted;
        std::set<std::string> mFolders;
        std::string mError;
        bool mClosing = false;
        // Last, so it is joined before anything it uses goes away.
        Engine::OwnedThread mThread;
    };
};

}  // namespace Quarzel
