#include "engine/net/NetworkThread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/core/Files.h"
#include "engine/core/Log.h"

namespace Engine {

namespace {

// curl shortens this whenever one of its own timers (connect, retries) is due sooner, and so does the
// next stall deadline; a new request or a cancellation wakes the poll at once.
constexpr int IDLE_WAIT_MS = 10000;
// Bodies that announce a size up to this are allocated once.
constexpr curl_off_t MAX_RESERVE = curl_off_t(256) << 20;

const char* const CANCELLED_TEXT = "the request was cancelled";
const char* const SHUTDOWN_TEXT = "the network service was shut down";

// Leaves finished false; that is set only when the result is published.
Transfer::Result NetworkError(std::string text) {
    Transfer::Result result;
    result.networkError = true;
    result.error = std::move(text);
    return result;
}

std::string ErrnoText() {
    return std::strerror(errno);
}

// libcurl's callbacks: nothing may be thrown through libcurl, so every failure (a full disk, a body past
// its limit, no memory left) ends the transfer with a reason noted for ErrorText.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    const uint64_t limit = transfer.maxBodyBytes ? transfer.maxBodyBytes : UINT64_MAX;
    try {
        const uint64_t before = transfer.received.load(std::memory_order_relaxed);
        if (before == 0) {
            // Asked at the first byte, so after redirects the size is the final answer's.
            curl_off_t expected = -1;
            curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            if (expected > 0) {
                transfer.expected.store(uint64_t(expected), std::memory_order_relaxed);
                if (!transfer.file && uint64_t(expected) <= limit && expected <= MAX_RESERVE)
                    transfer.body.reserve(size_t(expected));
            }
        }
        if (transfer.file) {
            if (std::fwrite(data, 1, length, transfer.file) != length) {
                transfer.abort = Transfer::Abort::WriteFailed;
                transfer.abortErrno = errno;
                return 0;
            }
        } else {
            // Counted on the decoded bytes: a small compressed answer may unpack to any size.
            if (transfer.body.size() + length > limit) {
                transfer.abort = Transfer::Abort::TooLarge;
                return 0;
            }
            transfer.body.insert(transfer.body.end(), data, data + length);
        }
        transfer.received.store(before + length, std::memory_order_relaxed);
        transfer.lastByte = std::chrono::steady_clock::now();
        transfer.work.Extend(transfer.maxWaitSeconds);
        return length;
    } catch (...) {
        transfer.abort = Transfer::Abort::NoMemory;
        return 0;
    }
}

// Keeps the last status line, which after redirects is the final answer's.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
            // A status line is short; a hostile one is cut, never kept whole.
            transfer.statusLine = line.substr(0, 200);
        }
        transfer.lastByte = std::chrono::steady_clock::now();
        transfer.work.Extend(transfer.maxWaitSeconds);
        return length;
    } catch (...) {
        transfer.abort = Transfer::Abort::NoMemory;
        return 0;
    }
}

std::string ErrorText(const Transfer& transfer, CURLcode code) {
    switch (transfer.abort) {
        case Transfer::Abort::WriteFailed:
            return "cannot write download file " + transfer.tempPath + ": " +
                   std::strerror(transfer.abortErrno);
        case Transfer::Abort::TooLarge:
            return "the body is larger than the " + std::to_string(transfer.maxBodyBytes) +
                   " bytes a request may keep in memory";
        case Transfer::Abort::NoMemory:
            return "not enough memory for the answer";
        case Transfer::Abort::None:
            break;
    }
    if (!transfer.localPath.empty() && (code == CURLE_FILE_COULDNT_READ_FILE || code == CURLE_READ_ERROR)) {
        return "cannot read file " + transfer.localPath;
    }
    if (transfer.errorText[0] != '\0') return transfer.errorText;
    return curl_easy_strerror(code);
}

// Empty when the path names a readable regular file, otherwise why not.
std::string CheckLocalFile(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before ec, which may be set for a missing path too, so that this case gets its own
    // plain message.
    if (status.type() == std::filesystem::file_type::not_found) {
        return "cannot read file " + path + ": no such file";
    }
    if (ec) return "cannot read file " + path + ": " + ec.message();
    if (status.type() != std::filesystem::file_type::regular) {
        return "cannot read file " + path + ": not a regular file";
    }
    return {};
}

}  // namespace

NetworkThread::~NetworkThread() {
    Stop();
}

void NetworkThread::Submit(std::shared_ptr<Transfer> transfer) {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::lock_guard life(mLifeMutex);
    {
        std::lock_guard lock(mMutex);
        if (mMulti) {
            mIncoming.push_back(std::move(transfer));
            curl_multi_wakeup(mMulti);
            return;
        }
    }
    // Not running: never started, stopped, or stopped with every thread at the end of a host run. A
    // thread that has let its multi handle go does nothing more, so joining it here is quick.
    mThread.Join();
    CURLM* multi = curl_multi_init();
    if (!multi) {
        Log::Error("web requests: libcurl could not create its multi handle");
        mResults->PostAndEnd({transfer, NetworkError("the network service could not start")}, transfer->work);
        return;
    }
    {
        std::lock_guard lock(mMutex);
        mMulti = multi;
        mIncoming.push_back(transfer);
    }
    try {
        mThread = Threads::Start("qz-net", [this](std::stop_token stop) { Run(stop); });
    } catch (const std::exception& e) {
        Log::Error(std::string("web requests: ") + e.what());
        {
            std::lock_guard lock(mMutex);
            mIncoming.clear();
            mMulti = nullptr;
        }
        curl_multi_cleanup(multi);
        mResults->PostAndEnd({transfer, NetworkError("the network service could not start")}, transfer->work);
    }
}

// Only asks for the cancellation; the network thread sets the result later, so a transfer that
// completes first keeps its real result. The flag catches a transfer still waiting in mIncoming,
// the list one that is already active.
void NetworkThread::Cancel(const std::shared_ptr<Transfer>& transfer) {
    std::lock_guard lock(mMutex);
    if (transfer->result.finished || !mMulti) return;
    transfer->cancelled = true;
    mCancels.push_back(transfer);
    curl_multi_wakeup(mMulti);
}

void NetworkThread::Stop() {
    std::lock_guard life(mLifeMutex);
    mThread.StopAndJoin();
}

void NetworkThread::Run(std::stop_token stop) {
    {
        // A stop wakes the poll at once; the callback is gone before the multi handle goes.
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(mMutex);
            if (mMulti) curl_multi_wakeup(mMulti);
        });
        while (!stop.stop_requested()) {
            std::vector<std::shared_ptr<Transfer>> incoming;
            std::vector<std::shared_ptr<Transfer>> cancels;
            {
                std::lock_guard lock(mMutex);
                incoming.swap(mIncoming);
                cancels.swap(mCancels);
            }
            for (const auto& transfer : incoming) {
                if (transfer->cancelled) {
                    End(transfer, NetworkError(CANCELLED_TEXT));
                } else {
                    Begin(transfer);
                }
            }
            for (const auto& transfer : cancels) {
                auto it = std::find(mActive.begin(), mActive.end(), transfer);
                if (it == mActive.end()) continue;
                mActive.erase(it);
                End(transfer, NetworkError(CANCELLED_TEXT));
            }

            int running = 0;
            curl_multi_perform(mMulti, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(mMulti, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                // Copied out: ending the transfer invalidates the message.
                CURL* easy = message->easy_handle;
                const CURLcode code = message->data.result;
                Complete(easy, code);
            }

            const CURLMcode polled = curl_multi_poll(mMulti, nullptr, 0, EndStalled(), nullptr);
            if (polled != CURLM_OK) {
                Log::Error(std::string("web requests: waiting for the network failed: ") +
                           curl_multi_strerror(polled));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    std::vector<std::shared_ptr<Transfer>> left;
    {
        std::lock_guard lock(mMutex);
        left.swap(mIncoming);
        mCancels.clear();
    }
    left.insert(left.end(), mActive.begin(), mActive.end());
    mActive.clear();
    for (const auto& transfer : left) End(transfer, NetworkError(SHUTDOWN_TEXT));

    // From here a Submit starts a new thread.
    std::lock_guard lock(mMutex);
    curl_multi_cleanup(mMulti);
    mMulti = nullptr;
}

int NetworkThread::EndStalled() {
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::milliseconds(IDLE_WAIT_MS);
    for (size_t i = 0; i < mActive.size();) {
        const auto deadline = mActive[i]->lastByte + mActive[i]->stallTime;
        if (now < deadline) {
            // Rounded up, so the thread does not wake just before the deadline and spin.
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            ++i;
            continue;
        }
        const std::shared_ptr<Transfer> transfer = mActive[i];
        mActive.erase(mActive.begin() + std::ptrdiff_t(i));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", double(transfer->stallTime.count()) / 1000);
        End(transfer, NetworkError(std::string("stalled: no data received for ") + seconds + " s"));
    }
    return int(wait.count());
}

void NetworkThread::Begin(const std::shared_ptr<Transfer>& transfer) {
    Transfer& t = *transfer;
    if (!t.localPath.empty()) {
        if (t.post)
            return End(transfer, NetworkError("a form can only be posted to an http(s) URL: " + t.localPath));
        if (std::string why = CheckLocalFile(t.localPath); !why.empty())
            return End(transfer, NetworkError(why));
    }
    if (!t.downloadPath.empty()) {
        std::string name = Files::SiblingPath(t.downloadPath, ".tmp-XXXXXX");
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            return End(transfer, NetworkError("cannot create download file " + name + ": " + ErrnoText()));
        }
        t.tempPath = name;
        fchmod(fd, 0644);  // mkstemp's 0600 would carry over to the downloaded file
        t.file = fdopen(fd, "wb");
        if (!t.file) {
            std::string why = ErrnoText();
            close(fd);
            return End(transfer, NetworkError("cannot open download file " + name + ": " + why));
        }
    }
    t.lastByte = std::chrono::steady_clock::now();
    t.easy = curl_easy_init();
    if (!t.easy || !Configure(t) || curl_multi_add_handle(mMulti, t.easy) != CURLM_OK) {
        return End(transfer, NetworkError("libcurl refused the request for " + t.curlUrl));
    }
    mActive.push_back(transfer);
}

bool NetworkThread::Configure(Transfer& t) {
    CURL* easy = t.easy;
    bool ok = true;
    // After the first option that fails, the remaining ones are skipped and Configure returns
    // false.
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, t.curlUrl.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(&t));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, t.errorText);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A server may redirect to another server, never to a local file.
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_CONNECTTIMEOUT_MS, t.connectTimeoutMs);
    // The stall time-out is ours (EndStalled): curl's low-speed check averages over several seconds,
    // so a few early bytes would hide a silent server for that much longer. The lowest speed is curl's:
    // it gives up on a server that trickles a byte now and then, which the stall rule never sees.
    if (t.lowSpeedBytes > 0 && t.lowSpeedSeconds > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, t.lowSpeedBytes);
        set(CURLOPT_LOW_SPEED_TIME, t.lowSpeedSeconds);
    }
    // Compressed bodies are asked for and decoded: callers see the bytes the server stored.
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_USERAGENT, "QuarzelHost");
    // curl does not copy the form data, so postBody must stay unchanged until the transfer ends.
    // The explicit size lets the body contain zero bytes. Setting these fields also makes the
    // request a POST.
    if (t.post) {
        set(CURLOPT_POSTFIELDS, t.postBody.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.postBody.size()));
    }
    return ok;
}

void NetworkThread::Complete(CURL* easy, CURLcode code) {
    char* user = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &user);
    auto it = std::find_if(mActive.begin(), mActive.end(), [&](const auto& transfer) {
        return transfer.get() == reinterpret_cast<Transfer*>(user);
    });
    if (it == mActive.end()) return;
    const std::shared_ptr<Transfer> transfer = *it;
    mActive.erase(it);
    Transfer& t = *transfer;

    Transfer::Result result;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.responseCode);
    if (code != CURLE_OK) {
        result.networkError = true;
        result.error = ErrorText(t, code);
        result.tooLarge = t.abort == Transfer::Abort::TooLarge;
    } else if (result.responseCode >= 400) {
        result.httpError = true;
        result.error = t.statusLine.empty() ? "HTTP " + std::to_string(result.responseCode) : t.statusLine;
    }
    const bool failed = result.networkError || result.httpError;

    if (t.file && !failed) {
        // The target is replaced only by a complete body that reached the disk.
        auto fail = [&](std::string text) {
            const long responseCode = result.responseCode;
            result = NetworkError(std::move(text));
            result.responseCode = responseCode;
        };
        const bool flushed = std::fflush(t.file) == 0 && fsync(fileno(t.file)) == 0;
        const bool closed = std::fclose(t.file) == 0;
        t.file = nullptr;
        std::error_code ec;
        if (!flushed || !closed) {
            fail("cannot write download file " + t.tempPath + ": " + ErrnoText());
        } else if (std::filesystem::rename(t.tempPath, t.downloadPath, ec); ec) {
            fail("cannot replace " + t.downloadPath + ": " + ec.message());
        } else {
            t.tempPath.clear();
        }
    } else if (!t.file && !result.networkError) {
        result.body = std::move(t.body);
    }
    End(transfer, std::move(result));
}

void NetworkThread::End(const std::shared_ptr<Transfer>& transfer, Transfer::Result result) {
    Transfer& t = *transfer;
    if (t.easy) {
        if (mMulti) curl_multi_remove_handle(mMulti, t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
    }
    if (t.file) {
        std::fclose(t.file);
        t.file = nullptr;
    }
    if (!t.tempPath.empty()) {
        std::remove(t.tempPath.c_str());
        t.tempPath.clear();
    }
    std::vector<uint8_t>().swap(t.body);
    mResults->PostAndEnd({transfer, std::move(result)}, t.work);
}

}  // namespace Engine
