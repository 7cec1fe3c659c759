#pragma once
// The network side of the update's download loop. One thread fetches the listed files back to back, in
// list order, one request at a time over one reused connection, each body streamed into a temporary file
// beside its target while its MD5 and size are taken. The main thread never waits on it: each frame it
// reads the bytes received so far, logs the requests that have begun, and takes the files that have
// completed, in list order, to check them and move them into place (Commit).
//
// Under the fixed-step clock the thread goes in lockstep with the frames instead: each file is begun
// (its address logged, its request counted as pending work) on the main thread when the one before it
// has been taken, so the next frame waits for it and sees it complete. One file lands per frame whatever
// the machine's or the server's speed; a slow server makes a longer frame, not more frames.
//
// By default the fetching stops at the first failed request: nothing after it is requested. Stop (or the
// destructor) abandons what is in flight and what has not been taken: those temporary files are removed,
// never renamed, so a request made after the flow stopped is never written.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"

namespace Quarzel {

class Downloader {
public:
    struct Item {
        std::string address;  // without the "?r=" query: it is added when the request is made
        std::string target;   // the cached file's path
        std::string md5;      // what the body must hash to (from the version file)
        uint64_t size = 0;    // and how long it must be
        std::string root;     // the cache folder: obstacles inside it are cleared before the file is written
    };

    // The fate of one listed file, complete once ready is set.
    struct Outcome {
        bool ready = false;
        bool failed = false;
        std::string url;    // the address as requested, with its query
        std::string error;  // the request's error, or what the body got wrong
        std::string tempPath;
        uint64_t bytes = 0;
        std::string md5;
    };

    // Starts fetching at once. Connect and stall time-outs come from the engine's web settings. With
    // stopAtFailure false a failed request is followed by the next one (the patch channel's way).
    explicit Downloader(std::vector<Item> items, bool stopAtFailure = true);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    size_t size() const { return mItems.size(); }
    const Item& item(size_t i) const { return mItems[i]; }
    // Body bytes received over every request so far (in lockstep: over the files taken so far and the
    // one after them, as of the frame's start).
    uint64_t ReceivedBytes() const;
    // How many requests have begun (their addresses are readable with Url).
    size_t StartedCount() const;
    std::string Url(size_t i) const;
    // A copy of the outcome of item i (ready is false while it is still on its way). In lockstep an item
    // is ready from the frame after the one it was begun in (never sooner, however quick the server),
    // and taking the newest ready item begins the next one.
    Outcome Take(size_t i);
    // Checks item i's body against its version-file entry and renames it over its target; false (with
    // why) when the body does not match or cannot be moved. The temporary file is gone either way.
    bool Commit(size_t i, std::string& why);
    // Abandons everything not committed yet; waits for the thread to end.
    void Stop();

private:
    void Run();
    bool Fetch(size_t i, void* easy, Outcome& out, Engine::PendingWork* work);
    // Lockstep: lets the thread fetch item i, as pending work begun now. mMutex held.
    void Permit(size_t i);

    std::vector<Item> mItems;
    mutable std::mutex mMutex;
    std::vector<Outcome> mOutcomes;  // guarded by mMutex
    std::vector<bool> mCommitted;    // main thread only
    size_t mStarted = 0;             // guarded by mMutex
    std::atomic<uint64_t> mReceived{0};
    std::atomic<bool> mStopping{false};
    bool mStopAtFailure = true;
    bool mLockstep = false;
    size_t mPermitted = 0;                    // lockstep: items the thread may fetch; guarded by mMutex
    std::vector<long> mPermitFrame;           // lockstep: the frame each item was begun in; mMutex
    std::vector<Engine::PendingWork> mWork;   // lockstep: one per permitted item; guarded by mMutex
    uint64_t mSettledBytes = 0;               // lockstep: what ReceivedBytes shows; guarded by mMutex
    std::condition_variable mPermit;
    long mConnectTimeoutMs = 0;
    double mStallSeconds = 0;
    long mLowSpeedBytes = 0;
    long mLowSpeedSeconds = 0;
    std::thread mThread;
};

}  // namespace Quarzel
