#include "update/Downloader.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "engine/core/Files.h"
#include "engine/net/WebRequestService.h"
#include "update/CacheFolder.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;

// What a partial download's info file records (key=value lines).
struct PartialInfo {
    std::string list, md5, validator;
    uint64_t size = 0;
};

bool ReadInfo(const std::string& path, PartialInfo& info) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool sized = false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "list") info.list = value;
        else if (key == "md5") info.md5 = value;
        else if (key == "validator") info.validator = value;
        else if (key == "size") {
            char* end = nullptr;
            info.size = std::strtoull(value.c_str(), &end, 10);
            sized = end && *end == 0 && !value.empty();
        }
    }
    return sized && !info.md5.empty() && !info.validator.empty();
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && ::strncasecmp(text.data(), prefix, n) == 0;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

// What one request's callbacks share.
struct Stream {
    Downloader::Outcome* out = nullptr;
    const Downloader::Item* item = nullptr;
    CURL* easy = nullptr;
    uint64_t limit = 0;
    std::FILE* file = nullptr;
    EVP_MD_CTX* md5 = nullptr;
    std::atomic<uint64_t>* received = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    Engine::PendingWork* work = nullptr;
    Clock::time_point lastByte;
    double stallSeconds = 0;
    std::string why;  // set when a callback ended the transfer
    // Resumable downloads: the headers of the latest answer (a redirect starts them again), and whether
    // the first body byte has decided between appending and starting over.
    bool resumable = false;
    bool decided = false;
    bool discard = false;  // the partial file cannot be resumed: removed on failure
    std::string etag, lastModified, contentRange, contentEncoding;
};

// The first body byte of a resumable download: a 206 continues the partial file where it ends, anything
// else is the whole file again, so the partial file starts over (never mixing two versions).
bool Decide(Stream& s) {
    s.decided = true;
    long status = 0;
    curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &status);
    const uint64_t had = s.out->resumedAt;
    if (status == 206) {
        unsigned long long first = 0, last = 0, total = 0;
        const bool parsed = had > 0 && std::sscanf(s.contentRange.c_str(), "bytes %llu-%llu/%llu", &first, &last,
                                                   &total) == 3;
        if (!parsed || first != had || total != s.item->size || !s.contentEncoding.empty()) {
            s.why = "the server resumed at the wrong place ('" + s.contentRange + "' after " +
                    std::to_string(had) + " bytes)";
            s.discard = true;
            return false;
        }
        return true;
    }
    if (had > 0) {
        if (std::fflush(s.file) != 0 || ::ftruncate(::fileno(s.file), 0) != 0 || std::fseek(s.file, 0, SEEK_SET) != 0) {
            s.why = "cannot start '" + s.out->tempPath + "' over: " + std::strerror(errno);
            s.discard = true;
            return false;
        }
        EVP_DigestInit_ex(s.md5, EVP_md5(), nullptr);
        s.received->fetch_sub(had, std::memory_order_relaxed);
        s.out->bytes = 0;
        s.out->resumedAt = 0;
    }
    // The info names the version the bytes belong to; it is written before the first of them. A weak
    // ETag cannot vouch for bytes, and a compressed body's ranges are not those of the decoded file.
    const std::string info = Downloader::PartialInfoPath(s.item->target);
    std::string validator = StartsWithNoCase(s.etag, "W/") ? "" : s.etag;
    if (validator.empty()) validator = s.lastModified;
    if (!s.contentEncoding.empty()) validator.clear();
    ::unlink(info.c_str());
    if (!validator.empty()) {
        const std::string text = "list=" + s.item->list + "\nmd5=" + s.item->md5 + "\nsize=" +
                                 std::to_string(s.item->size) + "\nvalidator=" + validator + "\n";
        try {
            Engine::Files::WriteAtomic(info, text);
        } catch (const std::exception& e) {
            s.why = e.what();
            s.discard = true;
            return false;
        }
    } else {
        s.discard = true;  // nothing to resume it with
    }
    return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<Stream*>(user);
    const size_t n = size * count;
    s.lastByte = Clock::now();
    if (s.resumable && !s.decided && !Decide(s)) return 0;
    if (s.out->bytes + n > s.limit) {
        // Longer than listed: it can never pass the check, so neither disk nor time is spent on the rest.
        s.why = "the body is longer than the " + std::to_string(s.limit) + " bytes the version file lists";
        s.discard = true;
        return 0;
    }
    if (std::fwrite(data, 1, n, s.file) != n) {
        s.why = "cannot write '" + s.out->tempPath + "': " + std::strerror(errno);
        s.discard = true;
        return 0;
    }
    EVP_DigestUpdate(s.md5, data, n);
    s.out->bytes += n;
    s.received->fetch_add(n, std::memory_order_relaxed);
    if (s.work) s.work->Extend(s.stallSeconds + 2);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<Stream*>(user);
    s.lastByte = Clock::now();
    if (s.resumable) {
        const std::string line(data, size * count);
        auto value = [&] { return Trimmed(line.substr(line.find(':') + 1)); };
        if (StartsWithNoCase(line, "HTTP/")) {
            s.etag.clear();
            s.lastModified.clear();
            s.contentRange.clear();
            s.contentEncoding.clear();
        } else if (StartsWithNoCase(line, "ETag:")) {
            s.etag = value();
        } else if (StartsWithNoCase(line, "Last-Modified:")) {
            s.lastModified = value();
        } else if (StartsWithNoCase(line, "Content-Range:")) {
            s.contentRange = value();
        } else if (StartsWithNoCase(line, "Content-Encoding:")) {
            s.contentEncoding = value();
            if (::strcasecmp(s.contentEncoding.c_str(), "identity") == 0) s.contentEncoding.clear();
        }
    }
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

Downloader::Downloader(std::vector<Item> items, bool stopAtFailure, size_t connections)
    : mItems(std::move(items)),
      mOutcomes(mItems.size()),
      mCommitted(mItems.size(), false),
      mCounted(mItems.size(), false),
      mStopAtFailure(stopAtFailure),
      mConnections(std::clamp<size_t>(connections, 1, kMaxConnections)) {
    const auto& settings = Engine::WebRequestService::Settings();
    mConnectTimeoutMs = static_cast<long>(settings.connectTimeoutSeconds * 1000);
    mStallSeconds = settings.stallTimeoutSeconds;
    mLowSpeedBytes = settings.lowSpeedBytesPerSecond;
    mLowSpeedSeconds = settings.lowSpeedSeconds;
    auto* rt = Engine::Runtime::TryCurrent();
    mLockstep = rt && rt->clockMode() == Engine::ClockMode::FixedStep;
    mWork.resize(mItems.size());
    mPermitFrame.assign(mItems.size(), 0);
    if (mLockstep) {
        std::lock_guard lock(mMutex);
        while (mPermitted < std::min(mConnections, mItems.size())) Permit(mPermitted);
    }
    const size_t threads = std::min(mConnections, std::max<size_t>(mItems.size(), 1));
    for (size_t t = 0; t < threads; ++t) mThreads.emplace_back([this] { Run(); });
}

void Downloader::Permit(size_t i) {
    mOutcomes[i].url = mItems[i].address + "?r=" + std::to_string(Util::GetTime());
    mStarted = i + 1;
    mPermitted = i + 1;
    if (auto* rt = Engine::Runtime::TryCurrent()) mPermitFrame[i] = rt->time().frameCount;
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
    if (out.ready && !mCounted[i]) {
        // What the progress shows is what the frames have seen complete, not what is on its way.
        mCounted[i] = true;
        mSettledBytes += out.bytes;
    }
    if (out.ready && !(out.failed && mStopAtFailure) && !mStopping) {
        // Keeps N files permitted past the one taken, never past a failure already known.
        size_t want = std::min(i + 1 + mConnections, mItems.size());
        if (mStopAtFailure) want = std::min(want, mFailedAt == SIZE_MAX ? want : mFailedAt + 1);
        while (mPermitted < want) Permit(mPermitted);
    }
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
    auto discard = [&] {
        if (out.tempPath.empty()) return;
        ::unlink(out.tempPath.c_str());
        if (out.partial) ::unlink(PartialInfoPath(item.target).c_str());
    };
    if (out.failed || out.bytes != item.size || out.md5 != item.md5) {
        discard();
        why = out.failed ? out.error : Mismatch(out, item);
        return false;
    }
    if (::rename(out.tempPath.c_str(), item.target.c_str()) != 0) {
        why = "cannot replace '" + item.target + "': " + std::strerror(errno);
        discard();
        return false;
    }
    // Placed: the info has nothing left to vouch for.
    if (out.partial) ::unlink(PartialInfoPath(item.target).c_str());
    return true;
}

void Downloader::Stop() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        mPermit.notify_all();
    }
    for (std::thread& t : mThreads)
        if (t.joinable()) t.join();
    std::vector<Engine::PendingWork> work;
    std::lock_guard lock(mMutex);
    for (size_t i = 0; i < mOutcomes.size(); ++i) {
        // A partial file stays for the next attempt to resume (or to check, when it is complete).
        if (!mCommitted[i] && !mOutcomes[i].tempPath.empty() && !mOutcomes[i].partial)
            ::unlink(mOutcomes[i].tempPath.c_str());
        mCommitted[i] = true;
    }
    // A permit no thread took is no longer waited for.
    work.swap(mWork);
}

void Downloader::PrunePartials(const std::string& root, const std::string& list, const std::vector<Item>& wanted) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    std::vector<fs::path> gone;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string path = it->path().string();
        auto endsWith = [&](const std::string& tail) {
            return path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        };
        const bool isInfo = endsWith(".partial-info");
        if (!isInfo && !endsWith(".partial")) continue;
        const std::string target = path.substr(0, path.size() - (isInfo ? 13 : 8));
        PartialInfo info;
        const bool readable = ReadInfo(PartialInfoPath(target), info);
        if (readable && info.list != list) continue;  // the other channel's
        bool keep = false;
        if (readable && fs::is_regular_file(PartialPath(target), ec))
            for (const Item& item : wanted)
                if (item.target == target && item.md5 == info.md5 && item.size == info.size) keep = true;
        if (!keep) gone.push_back(it->path());
    }
    for (const fs::path& path : gone) {
        std::error_code removed;
        if (fs::remove(path, removed)) Util::Log("Removed a partial download that cannot be resumed: " + path.string());
    }
}

void Downloader::Run() {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // One handle per thread for the whole list: its connection cache keeps its connection open.
    CURL* easy = curl_easy_init();
    for (;;) {
        Outcome out;
        Engine::PendingWork work;
        size_t i = 0;
        {
            // Files are claimed in list order, so requests begin in list order.
            std::unique_lock lock(mMutex);
            auto over = [&] {
                return mStopping || mNext >= mItems.size() || (mStopAtFailure && mNext > mFailedAt);
            };
            if (mLockstep) mPermit.wait(lock, [&] { return over() || mNext < mPermitted; });
            if (over()) break;
            i = mNext++;
            if (mLockstep) {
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
        std::vector<Engine::PendingWork> released;
        {
            std::lock_guard lock(mMutex);
            mOutcomes[i] = out;
            if (!ok && mStopAtFailure && i < mFailedAt) {
                mFailedAt = i;
                // Nothing after a failure is fetched: permits no thread took yet are waited for no more.
                for (size_t k = i + 1; k < mPermitted; ++k)
                    if (mWork[k]) released.push_back(std::move(mWork[k]));
                mPermit.notify_all();
            }
        }
        // Stored where the main thread reads it: the next frame may start.
        work.End();
        for (auto& r : released) r.End();
    }
    if (easy) curl_easy_cleanup(easy);
}

bool Downloader::Fetch(size_t i, void* handle, Outcome& out, Engine::PendingWork* work) {
    CURL* easy = static_cast<CURL*>(handle);
    const Item& item = mItems[i];
    // keep: the partial file may be resumed (the transfer was cut off, not wrong); it stays on disk
    // but is no longer this outcome's to remove.
    auto fail = [&](std::string why, bool keep = false) {
        out.failed = true;
        out.error = std::move(why);
        if (!out.tempPath.empty() && !keep) {
            ::unlink(out.tempPath.c_str());
            if (out.partial) ::unlink(PartialInfoPath(item.target).c_str());
        }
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

    Stream s;
    s.out = &out;
    s.item = &item;
    s.easy = easy;
    s.limit = item.size;
    s.md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(s.md5, EVP_md5(), nullptr);
    struct Md5Free {
        EVP_MD_CTX* ctx;
        ~Md5Free() { EVP_MD_CTX_free(ctx); }
    } md5Free{s.md5};
    s.resumable = item.size >= kResumeBytes;
    std::string ifRange;
    int fd = -1;
    if (s.resumable) {
        out.partial = true;
        out.tempPath = PartialPath(item.target);
        fd = ::open(out.tempPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            const std::string why = "cannot open '" + out.tempPath + "': " + std::strerror(errno);
            out.tempPath.clear();
            return fail(why);
        }
        PartialInfo info;
        struct stat st {};
        uint64_t have = 0;
        if (ReadInfo(PartialInfoPath(item.target), info) && info.list == item.list && info.md5 == item.md5 &&
            info.size == item.size && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            have = static_cast<uint64_t>(st.st_size);
        if (have > item.size) have = 0;  // longer than listed: not this entry's bytes
        // What is on disk is hashed again: the MD5 covers the whole file, not only the new bytes.
        char buffer[64 * 1024];
        uint64_t hashed = 0;
        while (hashed < have && !mStopping) {
            const ssize_t n = ::pread(fd, buffer, std::min<uint64_t>(sizeof buffer, have - hashed),
                                      static_cast<off_t>(hashed));
            if (n <= 0) break;
            EVP_DigestUpdate(s.md5, buffer, static_cast<size_t>(n));
            hashed += static_cast<uint64_t>(n);
        }
        if (mStopping) {
            ::close(fd);
            return fail("abandoned: the update stopped", true);
        }
        bool complete = false;
        if (hashed == have && have == item.size) {
            // Complete already (a flow that stopped before placing it): used when it matches the list.
            EVP_MD_CTX* copy = EVP_MD_CTX_new();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned length = 0;
            complete = copy && EVP_MD_CTX_copy_ex(copy, s.md5) && EVP_DigestFinal_ex(copy, digest, &length) &&
                       Hex(digest, length) == item.md5;
            EVP_MD_CTX_free(copy);
        }
        if (hashed != have || have == 0 || (have == item.size && !complete)) {
            have = 0;
            EVP_DigestInit_ex(s.md5, EVP_md5(), nullptr);
            ::unlink(PartialInfoPath(item.target).c_str());
            if (::ftruncate(fd, 0) != 0) {
                ::close(fd);
                return fail("cannot write '" + out.tempPath + "': " + std::strerror(errno));
            }
        }
        out.bytes = out.resumedAt = have;
        mReceived.fetch_add(have, std::memory_order_relaxed);
        if (complete) {
            ::close(fd);
            out.md5 = item.md5;
            return true;
        }
        if (have > 0) ifRange = info.validator;
        if (::lseek(fd, static_cast<off_t>(have), SEEK_SET) < 0) {
            ::close(fd);
            return fail("cannot write '" + out.tempPath + "': " + std::strerror(errno));
        }
    } else {
        std::string temp = item.target + ".tmp-XXXXXX";
        fd = ::mkstemp(temp.data());
        if (fd < 0) return fail("cannot create '" + temp + "': " + std::strerror(errno));
        ::fchmod(fd, 0644);
        out.tempPath = temp;
    }
    const std::string temp = out.tempPath;
    s.file = ::fdopen(fd, "wb");
    if (!s.file) {
        ::close(fd);
        return fail("cannot open '" + temp + "': " + std::strerror(errno));
    }
    std::setvbuf(s.file, nullptr, _IOFBF, 64 * 1024);
    s.received = &mReceived;
    s.stopping = &mStopping;
    s.work = work;
    s.lastByte = Clock::now();
    s.stallSeconds = mStallSeconds;

    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    std::string range;
    if (!ifRange.empty()) {
        // The rest of the file, only if it is still the version the partial bytes came from.
        range = std::to_string(out.resumedAt) + "-";
        headers = curl_slist_append(headers, ("If-Range: " + ifRange).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_URL, out.url.c_str());
    curl_easy_setopt(easy, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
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
    curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(s.md5, digest, &length);
    out.md5 = Hex(digest, length);
    // Flushed to the system only; the driver makes the batch durable before it records the new version
    // file (see docs/update.md).
    const bool written = std::fflush(s.file) == 0;
    const bool closed = std::fclose(s.file) == 0;
    if (code == CURLE_HTTP_RETURNED_ERROR) return fail("HTTP " + std::to_string(status));
    if (code != CURLE_OK) {
        // Cut off (a lost connection, a stall, the update stopping): a partial file with its info stays
        // to be resumed; one whose answer was wrong does not.
        const bool keep = out.partial && written && closed && !s.discard && out.bytes > 0;
        return fail(!s.why.empty() ? s.why : errorText[0] ? errorText : curl_easy_strerror(code), keep);
    }
    if (!written || !closed) return fail("cannot write '" + temp + "': " + std::strerror(errno));
    // Checked here as well as in Commit, so nothing after a wrong body is requested.
    if (out.bytes != item.size || out.md5 != item.md5) return fail(Mismatch(out, item));
    return true;
}

}  // namespace Quarzel
