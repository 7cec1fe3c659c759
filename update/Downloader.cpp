#include "update/Downloader.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/net/WebRequestService.h"
#include "update/CacheFolder.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

using Clock = std::chrono::steady_clock;

// What one request's callbacks share.
struct Stream {
    Downloader::Outcome* out = nullptr;
    uint64_t limit = 0;
    std::FILE* file = nullptr;
    EVP_MD_CTX* md5 = nullptr;
    std::atomic<uint64_t>* received = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    Engine::PendingWork* work = nullptr;
    Clock::time_point lastByte;
    double stallSeconds = 0;
    std::string why;  // set when a callback ended the transfer
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<Stream*>(user);
    const size_t n = size * count;
    s.lastByte = Clock::now();
    if (s.out->bytes + n > s.limit) {
        // Longer than listed: it can never pass the check, so neither disk nor time is spent on the rest.
        s.why = "the body is longer than the " + std::to_string(s.limit) + " bytes the version file lists";
        return 0;
    }
    if (std::fwrite(data, 1, n, s.file) != n) {
        s.why = "cannot write '" + s.out->tempPath + "': " + std::strerror(errno);
        return 0;
    }
    EVP_DigestUpdate(s.md5, data, n);
    s.out->bytes += n;
    s.received->fetch_add(n, std::memory_order_relaxed);
    if (s.work) s.work->Extend(s.stallSeconds + 2);
    return n;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    auto& s = *static_cast<Stream*>(user);
    s.lastByte = Clock::now();
    if (s.work) s.work->Extend(s.stallSeconds + 2);
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& s = *static_cast<Stream*>(user);
    if (s.stopping->load()) {
        s.why = "abandoned: the update stopped";
        return 1;
    }
    if (std::chrono::duration<double>(Clock::now() - s.lastByte).count() > s.stallSeconds) {
        char text[64];
        std::snprintf(text, sizeof text, "stalled: no data received for %g s", s.stallSeconds);
        s.why = text;
        return 1;
    }
    return 0;
}

std::string Hex(const unsigned char* bytes, unsigned n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Mismatch(const Downloader::Outcome& out, const Downloader::Item& item) {
    return "the body (" + std::to_string(out.bytes) + " bytes, MD5 " + out.md5 +
           ") does not match the version file (" + std::to_string(item.size) + " bytes, MD5 " + item.md5 +
           ")";
}

}  // namespace

Downloader::Downloader(std::vector<Item> items, bool stopAtFailure)
    : mItems(std::move(items)),
      mOutcomes(mItems.size()),
      mCommitted(mItems.size(), false),
      mStopAtFailure(stopAtFailure) {
    const auto& settings = Engine::WebRequestService::Settings();
    mConnectTimeoutMs = static_cast<long>(settings.connectTimeoutSeconds * 1000);
    mStallSeconds = settings.stallTimeoutSeconds;
    mLowSpeedBytes = settings.lowSpeedBytesPerSecond;
    mLowSpeedSeconds = settings.lowSpeedSeconds;
    auto* rt = Engine::Runtime::TryCurrent();
    mLockstep = rt && rt->clockMode() == Engine::ClockMode::FixedStep;
    mWork.resize(mItems.size());
    mPermitFrame.assign(mItems.size(), 0);
    if (mLockstep && !mItems.empty()) {
        std::lock_guard lock(mMutex);
        Permit(0);
    }
    mThread = std::thread([this] { Run(); });
}

void Downloader::Permit(size_t i) {
    mOutcomes[i].url = mItems[i].address + "?r=" + std::to_string(Util::GetTime());
    mStarted = i + 1;
    mPermitted = i + 1;
    if (auto* rt = Engine::Runtime::TryCurrent()) mPermitFrame[i] = rt->time().frameCount;
    // The thread is idle between two permits: what it has received is settled.
    mSettledBytes = mReceived.load(std::memory_order_relaxed);
    // The request's own limits: a connection, then a stall, with a little slack for the hand-over.
    mWork[i] = Engine::Runtime::TrackWork("the download of " + mOutcomes[i].url,
                                          double(mConnectTimeoutMs) / 1000 + mStallSeconds + 2);
    mPermit.notify_all();
}

uint64_t Downloader::ReceivedBytes() const {
    if (!mLockstep) return mReceived.load(std::memory_order_relaxed);
    std::lock_guard lock(mMutex);
    return mSettledBytes;
}

Downloader::~Downloader() {
    Stop();
}

size_t Downloader::StartedCount() const {
    std::lock_guard lock(mMutex);
    return mStarted;
}

std::string Downloader::Url(size_t i) const {
    std::lock_guard lock(mMutex);
    return mOutcomes[i].url;
}

Downloader::Outcome Downloader::Take(size_t i) {
    std::lock_guard lock(mMutex);
    Outcome out = mOutcomes[i];
    if (!mLockstep) return out;
    auto* rt = Engine::Runtime::TryCurrent();
    if (out.ready && rt && rt->time().frameCount <= mPermitFrame[i]) {
        // Done within the frame that began it: a quicker machine must not see it sooner.
        out.ready = false;
        return out;
    }
    if (out.ready && i + 1 == mPermitted && mPermitted < mItems.size() && !(out.failed && mStopAtFailure) &&
        !mStopping)
        Permit(i + 1);
    return out;
}

bool Downloader::Commit(size_t i, std::string& why) {
    Outcome out;
    {
        std::lock_guard lock(mMutex);
        out = mOutcomes[i];
    }
    mCommitted[i] = true;
    const Item& item = mItems[i];
    if (out.failed || out.bytes != item.size || out.md5 != item.md5) {
        if (!out.tempPath.empty()) ::unlink(out.tempPath.c_str());
        why = out.failed ? out.error : Mismatch(out, item);
        return false;
    }
    if (::rename(out.tempPath.c_str(), item.target.c_str()) != 0) {
        why = "cannot replace '" + item.target + "': " + std::strerror(errno);
        ::unlink(out.tempPath.c_str());
        return false;
    }
    return true;
}

void Downloader::Stop() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        mPermit.notify_all();
    }
    if (mThread.joinable()) mThread.join();
    std::vector<Engine::PendingWork> work;
    std::lock_guard lock(mMutex);
    for (size_t i = 0; i < mOutcomes.size(); ++i) {
        if (!mCommitted[i] && !mOutcomes[i].tempPath.empty()) ::unlink(mOutcomes[i].tempPath.c_str());
        mCommitted[i] = true;
    }
    // A permit the thread never took is no longer waited for.
    work.swap(mWork);
}

void Downloader::Run() {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // One handle for the whole list: its connection cache keeps the connection to the server open.
    CURL* easy = curl_easy_init();
    for (size_t i = 0; i < mItems.size() && !mStopping; ++i) {
        Outcome out;
        Engine::PendingWork work;
        {
            std::unique_lock lock(mMutex);
            if (mLockstep) {
                mPermit.wait(lock, [&] { return mPermitted > i || mStopping; });
                if (mStopping) break;
                out.url = mOutcomes[i].url;
                work = std::move(mWork[i]);
            } else {
                out.url = mItems[i].address + "?r=" + std::to_string(Util::GetTime());
                mOutcomes[i].url = out.url;
                mStarted = i + 1;
            }
        }
        bool ok = easy && Fetch(i, easy, out, work ? &work : nullptr);
        if (!easy) {
            out.failed = true;
            out.error = "libcurl could not create a request";
        }
        out.ready = true;
        {
            std::lock_guard lock(mMutex);
            mOutcomes[i] = out;
        }
        // Stored where the main thread reads it: the next frame may start.
        work.End();
        if (!ok && mStopAtFailure) break;
    }
    if (easy) curl_easy_cleanup(easy);
}

bool Downloader::Fetch(size_t i, void* handle, Outcome& out, Engine::PendingWork* work) {
    CURL* easy = static_cast<CURL*>(handle);
    const Item& item = mItems[i];
    auto fail = [&](std::string why) {
        out.failed = true;
        out.error = std::move(why);
        if (!out.tempPath.empty()) ::unlink(out.tempPath.c_str());
        out.tempPath.clear();
        return false;
    };

    std::error_code ec;
    if (!item.root.empty()) {
        try {
            CacheFolder::ClearObstacles(item.root, item.target);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    const std::filesystem::path parent = std::filesystem::path(item.target).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string temp = item.target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot create '" + temp + "': " + std::strerror(errno));
    ::fchmod(fd, 0644);
    out.tempPath = temp;
    Stream s;
    s.out = &out;
    s.limit = item.size;
    s.file = ::fdopen(fd, "wb");
    if (!s.file) {
        ::close(fd);
        return fail("cannot open '" + temp + "': " + std::strerror(errno));
    }
    std::setvbuf(s.file, nullptr, _IOFBF, 64 * 1024);
    s.md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(s.md5, EVP_md5(), nullptr);
    s.received = &mReceived;
    s.stopping = &mStopping;
    s.work = work;
    s.lastByte = Clock::now();
    s.stallSeconds = mStallSeconds;

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, out.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&s));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(&s));
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, static_cast<void*>(&s));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, mConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "QuarzelHost");
    // Compressed bodies are asked for and decoded; the list's MD5 and size are those of the decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // A server that trickles (a byte now and then) is given up on, not only one that goes silent.
    if (mLowSpeedBytes > 0 && mLowSpeedSeconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, mLowSpeedBytes);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, mLowSpeedSeconds);
    }
    // An error page is a failed request, never a body to check.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    // TLS peer and host verification stay at libcurl's default: on.
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // The handle outlives this request: nothing of ours may stay in it.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(s.md5, digest, &length);
    EVP_MD_CTX_free(s.md5);
    out.md5 = Hex(digest, length);
    // Flushed to the system only; the driver makes the batch durable before it records the new version
    // file (see docs/update.md).
    const bool written = std::fflush(s.file) == 0;
    const bool closed = std::fclose(s.file) == 0;
    if (code == CURLE_HTTP_RETURNED_ERROR) return fail("HTTP " + std::to_string(status));
    if (code != CURLE_OK) {
        if (!s.why.empty()) return fail(s.why);
        return fail(errorText[0] ? errorText : curl_easy_strerror(code));
    }
    if (!written || !closed) return fail("cannot write '" + temp + "': " + std::strerror(errno));
    // Checked here as well as in Commit, so nothing after a wrong body is requested.
    if (out.bytes != item.size || out.md5 != item.md5) return fail(Mismatch(out, item));
    return true;
}

}  // namespace Quarzel
