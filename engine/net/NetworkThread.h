#pragma once
// Private to engine/net: the thread that drives every web request through one libcurl multi handle,
// so connections to the same server are reused and the main thread never waits on a socket.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"

namespace Engine {

// One request as the network thread sees it. The main thread fills the description before Submit and
// leaves it alone afterwards; progress is written atomically; the result is guarded by the thread's
// mutex; the rest belongs to the network thread. The thread holds a reference while it works on a
// transfer, so a request that goes away mid-flight leaves nothing dangling.
struct Transfer {
    struct Result {
        bool finished = false;
        long responseCode = 0;
        std::string error;
        bool networkError = false;
        bool httpError = false;
        std::vector<uint8_t> body;
    };

    // Description.
    std::string curlUrl;
    std::string localPath;  // set when the request reads a local file
    bool post = false;
    std::string postBody;
    std::string downloadPath;
    long connectTimeoutMs = 0;
    std::chrono::milliseconds stallTime{0};
    long lowSpeedBytes = 0, lowSpeedSeconds = 0;  // 0: no lowest speed
    double maxWaitSeconds = 0;  // how long the frame loop waits for it past its last byte

    // Progress.
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> expected{0};  // 0 while the size is unknown
    std::atomic<bool> cancelled{false};

    Result result;
    // What the fixed-step clock waits for: ended once the result is stored for the next Pump.
    PendingWork work;

    // Network thread only.
    CURL* easy = nullptr;
    std::chrono::steady_clock::time_point lastByte;  // when the transfer began or last received a byte
    std::FILE* file = nullptr;
    std::string tempPath;
    std::string statusLine;
    std::string writeError;
    std::vector<uint8_t> body;
    char errorText[CURL_ERROR_SIZE] = {};
};

class NetworkThread {
public:
    NetworkThread() = default;
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Queues the transfer, starting the thread on first use.
    void Submit(std::shared_ptr<Transfer> transfer);
    // Stops the transfer if it is still running; its result becomes a cancellation.
    void Cancel(const std::shared_ptr<Transfer>& transfer);
    // Ends every transfer with a network error and joins the thread.
    void Stop();

    // Guards every transfer's result.
    std::mutex& ResultMutex() { return mMutex; }
    // Counts finished transfers, so a waiter can sleep until the next one finishes.
    uint64_t FinishedCount();
    void WaitForFinish(uint64_t seen, std::chrono::steady_clock::time_point until);

private:
    void Run();
    void Begin(const std::shared_ptr<Transfer>& transfer);
    // Ends the transfers that have received nothing for their stall time; returns how long the
    // thread may sleep before the next one could stall.
    int EndStalled();
    bool Configure(Transfer& transfer);
    void Complete(CURL* easy, CURLcode code);
    // Drops the curl handle, any temp file and the partial body, then publishes the result.
    void End(Transfer& transfer, Transfer::Result result);

    std::mutex mMutex;
    std::condition_variable mFinishedSignal;
    uint64_t mFinishedCount = 0;
    std::vector<std::shared_ptr<Transfer>> mIncoming;
    std::vector<std::shared_ptr<Transfer>> mCancels;
    bool mStopping = false;
    CURLM* mMulti = nullptr;  // lives while the thread runs; others only wake it, under mMutex
    std::thread mThread;

    std::vector<std::shared_ptr<Transfer>> mActive;  // network thread only
};

}  // namespace Engine
