#pragma once
// Private to engine/net: the thread that drives every web request through one libcurl multi handle,
// so connections to the same server are reused and the main thread never waits on a socket.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/Mailbox.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

namespace Engine {

// One request as the network thread sees it. The main thread fills the description before Submit and
// leaves it alone afterwards; progress is written atomically; the result comes back through the thread's
// mailbox and belongs to the main thread; the rest belongs to the network thread. The thread holds a
// reference while it works on a transfer, so a request that goes away mid-flight leaves nothing dangling.
struct Transfer {
    struct Result {
        bool finished = false;
        long responseCode = 0;
        std::string error;
        bool networkError = false;
        bool httpError = false;
        bool tooLarge = false;  // the body passed maxBodyBytes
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
    uint64_t maxBodyBytes = 0;  // a body kept in memory may not grow past this (0: no limit)
    double maxWaitSeconds = 0;  // how long the frame loop waits for it past its last byte

    // Progress.
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> expected{0};  // 0 while the size is unknown
    std::atomic<bool> cancelled{false};

    // Main thread: the result as taken from the mailbox by WebRequestService::Pump.
    Result result;
    // What the fixed-step clock waits for: ended once the result is posted for the next Pump.
    PendingWork work;

    // Network thread only.
    CURL* easy = nullptr;
    std::chrono::steady_clock::time_point lastByte;  // when the transfer began or last received a byte
    std::FILE* file = nullptr;
    std::string tempPath;
    std::string statusLine;
    // Why a callback ended the transfer: set inside libcurl's callbacks, which must neither throw nor
    // allocate for a message; the text is made once the transfer is over.
    enum class Abort { None, WriteFailed, TooLarge, NoMemory };
    Abort abort = Abort::None;
    int abortErrno = 0;
    std::vector<uint8_t> body;
    char errorText[CURL_ERROR_SIZE] = {};
};

// A transfer's end as the network thread hands it to the main thread.
struct Finished {
    std::shared_ptr<Transfer> transfer;
    Transfer::Result result;
};

// The thread is started through Engine::Threads on the first Submit and runs until Stop, the object's
// end, or Threads::StopAll at the end of a host run; a Submit after any of those starts it again.
class NetworkThread {
public:
    NetworkThread() = default;
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Queues the transfer, starting the thread when it is not running.
    void Submit(std::shared_ptr<Transfer> transfer);
    // Stops the transfer if it is still running; its result becomes a cancellation.
    void Cancel(const std::shared_ptr<Transfer>& transfer);
    // Ends every transfer with a network error and joins the thread.
    void Stop();

    // Where every transfer's end arrives, for the main thread to take.
    Mailbox<Finished>& Results() { return *mResults; }

private:
    void Run(std::stop_token stop);
    void Begin(const std::shared_ptr<Transfer>& transfer);
    // Ends the transfers that have received nothing for their stall time; returns how long the
    // thread may sleep before the next one could stall.
    int EndStalled();
    bool Configure(Transfer& transfer);
    void Complete(CURL* easy, CURLcode code);
    // Drops the curl handle, any temp file and the partial body, then posts the result.
    void End(const std::shared_ptr<Transfer>& transfer, Transfer::Result result);

    const std::shared_ptr<Mailbox<Finished>> mResults = Mailbox<Finished>::Make();
    std::mutex mLifeMutex;  // one Submit or Stop at a time starts or joins the thread
    OwnedThread mThread;    // under mLifeMutex

    std::mutex mMutex;
    std::vector<std::shared_ptr<Transfer>> mIncoming;
    std::vector<std::shared_ptr<Transfer>> mCancels;
    CURLM* mMulti = nullptr;  // set while the thread runs; others only wake it, under mMutex

    std::vector<std::shared_ptr<Transfer>> mActive;  // network thread only
};

}  // namespace Engine
