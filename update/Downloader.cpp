#include "update/Downloader.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Files.h"
#include "engine/net/WebRequestService.h"
#include "update/CacheClaims.h"
#include "update/CacheFolder.h"
#include "update/ListedName.h"
#include "update/Mirrors.h"
#include "util/Util.h"

namespace Quarzel {

static_assert(sizeof(off_t) == 8,
              "built without _FILE_OFFSET_BITS=64: downloads of 2 GiB and more would fail");

namespace {

using Clock = std::chrono::steady_clock;

namespace fs = std::filesystem;

// What a partial download's info file records (key=value lines).
struct PartialInfo {
    std::string list, md5, validator;
    uint64_t size = 0;
};

// An info file is a few short lines: one longer than this is not ours.
constexpr size_t kInfoBytes = 4096;
// A validator longer than this is not kept: the file is then not resumable.
constexpr size_t kValidatorBytes = 512;

// Read without following a link: a link planted under an info's name vouches for nothing.
bool ReadInfo(const std::string& path, PartialInfo& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[kInfoBytes + 1];
    size_t have = 0;
    for (ssize_t n; have < sizeof buffer && (n = ::read(fd, buffer + have, sizeof buffer - have)) > 0;)
        have += static_cast<size_t>(n);
    ::close(fd);
    if (have > kInfoBytes) return false;
    std::istringstream in(std::string(buffer, have));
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
    std::stop_token stop;
    Engine::PendingWork* work = nullptr;
    Clock::time_point lastByte;
    double stallSeconds = 0;
    std::string why;        // set when a callback ended the transfer
    bool noMemory = false;  // a callback ran out of memory (no message could be made then)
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
    if (!s.contentEncoding.empty() || validator.size() > kValidatorBytes) validator.clear();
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

// libcurl's callbacks: nothing may be thrown through libcurl. A failure inside ends the transfer with its
// reason noted (or, without memory for one, the flag).
size_t Body(Stream& s, char* data, size_t n);
size_t Header(Stream& s, char* data, size_t n);

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<Stream*>(user);
    try {
        return Body(s, data, size * count);
    } catch (...) {
        s.noMemory = true;
        s.discard = true;
        return 0;
    }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<Stream*>(user);
    try {
        return Header(s, data, size * count);
    } catch (...) {
        s.noMemory = true;
        return 0;
    }
}

size_t Body(Stream& s, char* data, size_t n) {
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

size_t Header(Stream& s, char* data, size_t n) {
    s.lastByte = Clock::now();
    if (s.resumable) {
        const std::string line(data, n);
        // A value longer than any validator is kept cut: it can then never match, and costs nothing.
        auto value = [&] { return Trimmed(line.substr(line.find(':') + 1, kValidatorBytes + 1)); };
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
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& s = *static_cast<Stream*>(user);
    if (s.stop.stop_requested()) {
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

// One listed file's request: the body file opened (a partial one resumed where it can be), the transfer,
// and the verdict. The outcome's temporary file is this attempt's to remove until it succeeds.
class Attempt {
public:
    Attempt(const Downloader::Item& item, Downloader::Outcome& out, const Downloader::Settings& settings,
            std::atomic<uint64_t>& received, Engine::PendingWork* work, std::stop_token stop)
        : mItem(item), mOut(out), mSettings(settings), mReceived(received), mStop(std::move(stop)) {
        mStream.out = &out;
        mStream.item = &item;
        mStream.limit = item.size;
        mStream.md5 = mMd5.get();
        mStream.received = &received;
        mStream.stop = mStop;
        mStream.work = work;
        mStream.stallSeconds = settings.stallSeconds;
        EVP_DigestInit_ex(mMd5.get(), EVP_md5(), nullptr);
    }

    bool Run(CURL* easy) {
        if (std::string why; !PrepareTarget(why)) return Fail(why);
        int fd = -1;
        std::string ifRange;
        // Another download of this process writing the same partial file (the other channel's, or a second
        // patch check) keeps it: this one fetches the whole file into a temporary file of its own.
        const Opened opened =
            mItem.size >= Downloader::kResumeBytes ? OpenPartial(fd, ifRange) : Opened::Busy;
        switch (opened) {
            case Opened::Failed:
                return false;
            case Opened::Complete:
                return true;
            case Opened::Ready:
                break;
            case Opened::Busy:
                if (!OpenTemporary(fd)) return false;
                break;
        }
        mStream.file = ::fdopen(fd, "wb");
        if (!mStream.file) {
            ::close(fd);
            return Fail("cannot open '" + mOut.tempPath + "': " + std::strerror(errno));
        }
        std::setvbuf(mStream.file, nullptr, _IOFBF, 64 * 1024);
        mStream.easy = easy;
        mStream.lastByte = Clock::now();
        long status = 0;
        char errorText[CURL_ERROR_SIZE] = {};
        const CURLcode code = Perform(easy, ifRange, status, errorText);
        return Conclude(code, status, errorText);
    }

private:
    enum class Opened { Failed, Complete, Ready, Busy };

    // keep: the partial file may be resumed (the transfer was cut off, not wrong); it stays on disk but is
    // no longer this outcome's to remove. Either way nothing writes it any more: its claim goes.
    bool Fail(std::string why, bool keep = false) {
        mOut.failed = true;
        mOut.error = std::move(why);
        if (!mOut.tempPath.empty() && !keep) {
            ::unlink(mOut.tempPath.c_str());
            if (mOut.partial) ::unlink(Downloader::PartialInfoPath(mItem.target).c_str());
        }
        CacheClaims::Release(mOut.tempPath);
        mOut.tempPath.clear();
        return false;
    }

    bool PrepareTarget(std::string& why) {
        if (!mItem.root.empty()) {
            try {
                CacheFolder::ClearObstacles(mItem.root, mItem.target);
            } catch (const std::exception& e) {
                why = e.what();
                return false;
            }
        }
        std::error_code ec;
        const fs::path parent = fs::path(mItem.target).parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);
        return true;
    }

    // A new file of its own (mkstemp never opens a link), claimed so no clean-up takes it meanwhile.
    bool OpenTemporary(int& fd) {
        std::string temp = Engine::Files::SiblingPath(mItem.target, ".tmp-XXXXXX");
        fd = ::mkstemp(temp.data());
        if (fd < 0) return Fail("cannot create '" + temp + "': " + std::strerror(errno));
        ::fchmod(fd, 0644);
        CacheClaims::TryClaim(temp);
        mOut.tempPath = temp;
        return true;
    }

    // The partial file, with what of it can be kept: the bytes its info vouches for (hashed again, since
    // the MD5 covers the whole file), none when the info does not match the list entry. Busy when another
    // download of this process has claimed it.
    Opened OpenPartial(int& fd, std::string& ifRange) {
        const std::string path = Downloader::PartialPath(mItem.target);
        if (!CacheClaims::TryClaim(path)) return Opened::Busy;
        mStream.resumable = true;
        mOut.partial = true;
        mOut.tempPath = path;
        // Never through a link: one planted under the partial's name (or its info's) is removed, and the
        // download starts over in a file of its own.
        RemoveLink(path);
        RemoveLink(Downloader::PartialInfoPath(mItem.target));
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            errno = EINVAL;
        }
        if (fd < 0) {
            const std::string why = "cannot open '" + path + "': " + std::strerror(errno);
            CacheClaims::Release(path);
            mOut.tempPath.clear();
            Fail(why);
            return Opened::Failed;
        }
        PartialInfo info;
        uint64_t have = KeptBytes(fd, info);
        uint64_t hashed = 0;
        if (!HashKept(fd, have, hashed)) {
            ::close(fd);
            Fail("abandoned: the update stopped", true);
            return Opened::Failed;
        }
        // Complete already (a flow that stopped before placing it): used when it matches the list.
        const bool complete = hashed == have && have == mItem.size && MatchesSoFar();
        if (hashed != have || have == 0 || (have == mItem.size && !complete)) {
            have = 0;
            EVP_DigestInit_ex(mMd5.get(), EVP_md5(), nullptr);
            ::unlink(Downloader::PartialInfoPath(mItem.target).c_str());
            if (::ftruncate(fd, 0) != 0) return CloseAndFail(fd);
        }
        mOut.bytes = mOut.resumedAt = have;
        mReceived.fetch_add(have, std::memory_order_relaxed);
        if (complete) {
            ::close(fd);
            mOut.md5 = mItem.md5;
            return Opened::Complete;
        }
        if (have > 0) ifRange = info.validator;
        if (::lseek(fd, static_cast<off_t>(have), SEEK_SET) < 0) return CloseAndFail(fd);
        return Opened::Ready;
    }

    static void RemoveLink(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            ::unlink(path.c_str());
            Util::Log("Removed a link in the cache folder where a partial download goes: " + path);
        }
    }

    Opened CloseAndFail(int fd) {
        const std::string why = "cannot write '" + mOut.tempPath + "': " + std::strerror(errno);
        ::close(fd);
        Fail(why);
        return Opened::Failed;
    }

    // The length of the partial file when its info names this list entry (0 otherwise, or when longer).
    uint64_t KeptBytes(int fd, PartialInfo& info) {
        struct stat st {};
        uint64_t have = 0;
        if (ReadInfo(Downloader::PartialInfoPath(mItem.target), info) && info.list == mItem.list &&
            info.md5 == mItem.md5 && info.size == mItem.size && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            have = static_cast<uint64_t>(st.st_size);
        return have > mItem.size ? 0 : have;
    }

    // Hashes the first have bytes of fd; false when a stop came first.
    bool HashKept(int fd, uint64_t have, uint64_t& hashed) {
        char buffer[64 * 1024];
        while (hashed < have && !mStop.stop_requested()) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, have - hashed));
            const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(hashed));
            if (n <= 0) break;
            EVP_DigestUpdate(mMd5.get(), buffer, static_cast<size_t>(n));
            hashed += static_cast<uint64_t>(n);
        }
        return !mStop.stop_requested();
    }

    // The bytes hashed so far are the listed file.
    bool MatchesSoFar() {
        std::unique_ptr<EVP_MD_CTX, Md5Free> copy(EVP_MD_CTX_new());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        return copy && EVP_MD_CTX_copy_ex(copy.get(), mMd5.get()) &&
               EVP_DigestFinal_ex(copy.get(), digest, &length) && Hex(digest, length) == mItem.md5;
    }

    CURLcode Perform(CURL* easy, const std::string& ifRange, long& status, char* errorText) {
        curl_slist* headers = nullptr;
        std::string range;
        if (!ifRange.empty()) {
            // The rest of the file, only if it is still the version the partial bytes came from.
            range = std::to_string(mOut.resumedAt) + "-";
            headers = curl_slist_append(headers, ("If-Range: " + ifRange).c_str());
        }
        void* stream = static_cast<void*>(&mStream);
        curl_easy_setopt(easy, CURLOPT_URL, mOut.url.c_str());
        curl_easy_setopt(easy, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, stream);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, stream);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, stream);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, mSettings.connectTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "QuarzelHost");
        // Compressed bodies are asked for and decoded; the list's MD5 and size are those of the decoded
        // bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // A server that trickles (a byte now and then) is given up on, not only one that goes silent.
        if (mSettings.lowSpeedBytes > 0 && mSettings.lowSpeedSeconds > 0) {
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, mSettings.lowSpeedBytes);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, mSettings.lowSpeedSeconds);
        }
        // An error page is a failed request, never a body to check.
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        // TLS peer and host verification stay at libcurl's default: on.
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // The handle outlives this request: nothing of ours may stay in it.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        return code;
    }

    bool Conclude(CURLcode code, long status, const char* errorText) {
        const std::string temp = mOut.tempPath;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(mMd5.get(), digest, &length);
        mOut.md5 = Hex(digest, length);
        // Flushed to the system only; the driver makes the batch durable before it records the new version
        // file (see docs/update.md).
        const bool written = std::fflush(mStream.file) == 0;
        const bool closed = std::fclose(mStream.file) == 0;
        if (code == CURLE_HTTP_RETURNED_ERROR) return Fail("HTTP " + std::to_string(status));
        if (code != CURLE_OK) {
            // Cut off (a lost connection, a stall, the update stopping): a partial file with its info stays
            // to be resumed; one whose answer was wrong does not.
            const bool keep = mOut.partial && written && closed && !mStream.discard && mOut.bytes > 0;
            return Fail(mStream.noMemory       ? "not enough memory for the answer"
                        : !mStream.why.empty() ? mStream.why
                        : errorText[0]         ? errorText
                                               : curl_easy_strerror(code),
                        keep);
        }
        if (!written || !closed) return Fail("cannot write '" + temp + "': " + std::strerror(errno));
        // Checked here as well as in Commit, so nothing after a wrong body is requested.
        if (mOut.bytes != mItem.size || mOut.md5 != mItem.md5) return Fail(Mismatch(mOut, mItem));
        return true;
    }

    struct Md5Free {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };

    const Downloader::Item& mItem;
    Downloader::Outcome& mOut;
    const Downloader::Settings& mSettings;
    std::atomic<uint64_t>& mReceived;
    std::stop_token mStop;
    std::unique_ptr<EVP_MD_CTX, Md5Free> mMd5{EVP_MD_CTX_new()};
    Stream mStream;
};

}  // namespace

Downloader::Downloader(Items items, bool stopAtFailure, size_t connections, std::shared_ptr<Mirrors> mirrors)
    : mItems(std::move(items)),
      mCommitted(mItems.size(), false),
      mCounted(mItems.size(), false),
      mMirrors(std::move(mirrors)),
      mStopAtFailure(stopAtFailure),
      mConnections(std::clamp<size_t>(connections, 1, kMaxConnections)) {
    const auto& web = Engine::WebRequestService::Settings();
    mSettings.connectTimeoutMs = static_cast<long>(web.connectTimeoutSeconds * 1000);
    mSettings.stallSeconds = web.stallTimeoutSeconds;
    mSettings.lowSpeedBytes = web.lowSpeedBytesPerSecond;
    mSettings.lowSpeedSeconds = web.lowSpeedSeconds;
    auto* rt = Engine::Runtime::TryCurrent();
    mLockstep = rt && rt->clockMode() == Engine::ClockMode::FixedStep;
    if (mLockstep) {
        std::lock_guard lock(mMutex);
        while (mPermitted < std::min(mConnections, mItems.size())) Permit(mPermitted);
    }
    const size_t threads = std::min(mConnections, std::max<size_t>(mItems.size(), 1));
    std::string refused;
    for (size_t t = 0; t < threads; ++t) {
        try {
            mThreads.push_back(Engine::Threads::Start("download " + std::to_string(t + 1),
                                                      [this](std::stop_token stop) { Run(stop); }));
        } catch (const std::exception& e) {
            // The system refused a thread: the files go over the connections that started.
            refused = e.what();
            break;
        }
    }
    if (refused.empty()) return;
    if (!mThreads.empty()) {
        Util::LogWarning("The update downloads over " + std::to_string(mThreads.size()) + " of " +
                         std::to_string(threads) + " connections: " + refused);
        return;
    }
    // None at all: every file fails with the reason, seen from the next frame on like any outcome.
    std::vector<Engine::PendingWork> released;
    {
        std::lock_guard lock(mMutex);
        mFailedAt = 0;
        for (auto& [index, permit] : mPermits) released.push_back(std::move(permit.work));
        mPermits.clear();
    }
    for (size_t i = 0; i < mItems.size(); ++i) {
        Outcome out;
        const auto known = mOutcomes.find(i);
        out.url =
            known == mOutcomes.end() || known->second.url.empty() ? mItems[i].address : known->second.url;
        out.ready = out.failed = true;
        out.error = "cannot start a download: " + refused;
        mReports->Post({i, true, out, {}});
        mReports->Post({i, false, std::move(out), {}});
        if (mStopAtFailure) break;
    }
    for (auto& work : released) work.End();
}

Downloader::~Downloader() {
    Stop();
}

namespace {

const std::string& AddressOf(const Downloader::Item& item, size_t mirror) {
    return mirror == 0 || mirror > item.mirrors.size() ? item.address : item.mirrors[mirror - 1];
}

}  // namespace

std::string Downloader::UrlOf(const Item& item, size_t mirror) {
    const std::string& address = AddressOf(item, mirror);
    return item.cacheBust ? address + "?r=" + std::to_string(Util::GetTime()) : address;
}

void Downloader::Permit(size_t i) {
    const std::string url = UrlOf(mItems[i], mMirrors ? mMirrors->current() : 0);
    mOutcomes[i].url = url;
    mStarted = i + 1;
    mPermitted = i + 1;
    if (auto* rt = Engine::Runtime::TryCurrent()) mPermitFrame[i] = rt->time().frameCount;
    // The request's own limits: a connection, then a stall, with a little slack for the hand-over.
    mPermits[i] = {
        url, Engine::Runtime::TrackWork("the download of " + url, double(mSettings.connectTimeoutMs) / 1000 +
                                                                      mSettings.stallSeconds + 2)};
    mPermit.notify_all();
}

void Downloader::Collect() {
    for (Report& report : mReports->Take()) {
        if (!report.note.empty()) {
            mNotes.push_back(std::move(report.note));
        } else if (report.begun) {
            mOutcomes[report.index].url = std::move(report.outcome.url);
            mStarted = std::max(mStarted, report.index + 1);
        } else {
            mOutcomes[report.index] = std::move(report.outcome);
        }
    }
}

uint64_t Downloader::ReceivedBytes() const {
    return mLockstep ? mSettledBytes : mReceived.load(std::memory_order_relaxed);
}

size_t Downloader::StartedCount() {
    Collect();
    return mStarted;
}

std::string Downloader::Url(size_t i) {
    Collect();
    const auto it = mOutcomes.find(i);
    return it == mOutcomes.end() ? std::string() : it->second.url;
}

Downloader::Outcome Downloader::Take(size_t i) {
    Collect();
    Outcome out;
    if (const auto it = mOutcomes.find(i); it != mOutcomes.end()) out = it->second;
    if (!mLockstep) return out;
    auto* rt = Engine::Runtime::TryCurrent();
    const auto begun = mPermitFrame.find(i);
    if (out.ready && rt && begun != mPermitFrame.end() && rt->time().frameCount <= begun->second) {
        // Done within the frame that began it: a quicker machine must not see it sooner.
        out.ready = false;
        return out;
    }
    if (out.ready && !mCounted[i]) {
        // What the progress shows is what the frames have seen complete, not what is on its way.
        mCounted[i] = true;
        mSettledBytes += out.bytes;
    }
    if (out.ready && !(out.failed && mStopAtFailure && !mItems.mayFail(i)) && !mStopped &&
        !mThreads.empty()) {
        // Keeps N files permitted past the one taken, never past a failure already known.
        std::lock_guard lock(mMutex);
        size_t want = std::min(i + 1 + mConnections, mItems.size());
        if (mStopAtFailure) want = std::min(want, mFailedAt == SIZE_MAX ? want : mFailedAt + 1);
        while (mPermitted < want) Permit(mPermitted);
    }
    return out;
}

bool Downloader::Commit(size_t i, std::string& why) {
    Collect();
    Outcome out;
    if (const auto it = mOutcomes.find(i); it != mOutcomes.end()) {
        out = std::move(it->second);
        mOutcomes.erase(it);
    }
    mPermitFrame.erase(i);
    mCommitted[i] = true;
    const Item item = mItems[i];
    auto discard = [&] {
        if (out.tempPath.empty()) return;
        ::unlink(out.tempPath.c_str());
        if (out.partial) ::unlink(PartialInfoPath(item.target).c_str());
    };
    // Placed or dropped, nothing of this download writes the file any more.
    struct Unclaim {
        const std::string& path;
        ~Unclaim() { CacheClaims::Release(path); }
    } unclaim{out.tempPath};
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
    mStopped = true;
    for (Engine::OwnedThread& t : mThreads) t.RequestStop();
    for (Engine::OwnedThread& t : mThreads) t.Join();
    // Everything the threads did is in the mailbox now.
    Collect();
    for (auto& [i, out] : mOutcomes) {
        // A partial file stays for the next attempt to resume (or to check, when it is complete).
        if (!mCommitted[i] && !out.tempPath.empty()) {
            if (!out.partial) ::unlink(out.tempPath.c_str());
            CacheClaims::Release(out.tempPath);
        }
    }
    mCommitted.assign(mCommitted.size(), true);
    // A permit no thread took is no longer waited for.
    std::unordered_map<size_t, Permission> permits;
    std::lock_guard lock(mMutex);
    permits.swap(mPermits);
}

std::vector<std::string> Downloader::TakeNotes() {
    Collect();
    std::vector<std::string> notes;
    notes.swap(mNotes);
    return notes;
}

Downloader::Items::Items(std::vector<Item> items) {
    if (!items.empty()) Own().spelt = std::move(items);
}

Downloader::Items::Items(std::vector<std::string> serverFolders, std::string cacheFolder, std::string list) {
    Data& d = Own();
    d.serverFolders = std::move(serverFolders);
    d.cacheFolder = std::move(cacheFolder);
    d.list = std::move(list);
}

Downloader::Items Downloader::Items::Like(const Items& from) {
    Items items;
    Data& d = items.Own();
    if (from.mData) {
        d.serverFolders = from.mData->serverFolders;
        d.cacheFolder = from.mData->cacheFolder;
        d.list = from.mData->list;
        // The views AddFrom copies point into what from holds.
        d.held.push_back(from.mData);
    }
    return items;
}

Downloader::Items::Data& Downloader::Items::Own() {
    if (!mData) mData = std::make_shared<Data>();
    return *mData;
}

void Downloader::Items::Hold(std::shared_ptr<const void> text) {
    Own().held.push_back(std::move(text));
}

void Downloader::Items::AddHeld(std::string_view name, std::string_view md5, uint64_t size) {
    Data& d = Own();
    d.listed.push_back({name, md5, size});
    if (!d.order.empty()) d.order.push_back(static_cast<uint32_t>(d.listed.size() - 1));
}

void Downloader::Items::SetPath(size_t i, std::string_view path) {
    const auto [spelt, at] = Locate(i);
    if (spelt) return;
    Data& d = *mData;
    if (d.paths.size() < d.listed.size()) d.paths.resize(d.listed.size());
    d.paths[at] = path;
}

void Downloader::Items::Add(Item item) {
    Data& d = Own();
    if (d.order.empty() && !d.listed.empty()) {
        // From here on the two kinds mix: each entry says where it is.
        d.order.reserve(d.spelt.size() + d.listed.size() + 1);
        for (size_t k = 0; k < d.spelt.size(); ++k) d.order.push_back(static_cast<uint32_t>(k) | kSpelt);
        for (size_t k = 0; k < d.listed.size(); ++k) d.order.push_back(static_cast<uint32_t>(k));
    }
    d.spelt.push_back(std::move(item));
    if (!d.order.empty()) d.order.push_back(static_cast<uint32_t>(d.spelt.size() - 1) | kSpelt);
}

void Downloader::Items::AddFrom(const Items& from, size_t i) {
    const auto [spelt, at] = from.Locate(i);
    if (spelt) return Add(from.mData->spelt[at]);
    const Data& f = *from.mData;
    AddHeld(f.listed[at].name, f.listed[at].md5, f.listed[at].size);
    if (at < f.paths.size() && !f.paths[at].empty()) SetPath(size() - 1, f.paths[at]);
}

std::pair<bool, size_t> Downloader::Items::Locate(size_t i) const {
    const Data& d = *mData;
    if (!d.order.empty()) return {(d.order[i] & kSpelt) != 0, d.order[i] & ~kSpelt};
    return i < d.spelt.size() ? std::pair<bool, size_t>{true, i}
                              : std::pair<bool, size_t>{false, i - d.spelt.size()};
}

size_t Downloader::Items::size() const {
    if (!mData) return 0;
    return mData->order.empty() ? mData->spelt.size() + mData->listed.size() : mData->order.size();
}

Downloader::Item Downloader::Items::Spell(size_t at) const {
    const Data& d = *mData;
    const Listed& l = d.listed[at];
    const bool addressed = at < d.paths.size() && !d.paths[at].empty();
    const std::string encoded = ListedName::Encoded(addressed ? d.paths[at] : l.name);
    Item item{d.serverFolders.empty() ? encoded : d.serverFolders[0] + encoded,
              d.cacheFolder + std::string(l.name),
              std::string(l.md5),
              l.size,
              d.cacheFolder,
              d.list};
    for (size_t m = 1; m < d.serverFolders.size(); ++m) item.mirrors.push_back(d.serverFolders[m] + encoded);
    // A content-addressed name never serves other bytes: no query, so a CDN's edge may keep it.
    item.cacheBust = !addressed;
    return item;
}

Downloader::Item Downloader::Items::operator[](size_t i) const {
    const auto [spelt, at] = Locate(i);
    return spelt ? mData->spelt[at] : Spell(at);
}

std::string Downloader::Items::name(size_t i) const {
    const auto [spelt, at] = Locate(i);
    return spelt ? mData->spelt[at].target : std::string(mData->listed[at].name);
}

uint64_t Downloader::Items::itemSize(size_t i) const {
    const auto [spelt, at] = Locate(i);
    return spelt ? mData->spelt[at].size : mData->listed[at].size;
}

bool Downloader::Items::mayFail(size_t i) const {
    const auto [spelt, at] = Locate(i);
    return spelt && mData->spelt[at].mayFail;
}

std::string Downloader::PartialInfoPath(const std::string& target) {
    return Engine::Files::SiblingPath(target, ".partial-info");
}

std::string Downloader::PartialPath(const std::string& target) {
    // The info's name without "-info", so the one is always found from the other, long names included.
    std::string path = PartialInfoPath(target);
    path.resize(path.size() - 5);
    return path;
}

uint64_t Downloader::ResumableBytes(const Item& item) {
    if (item.size < kResumeBytes) return 0;
    const std::string partial = PartialPath(item.target);
    PartialInfo info;
    struct stat st {};
    if (CacheClaims::Claimed(partial) || !ReadInfo(PartialInfoPath(item.target), info) ||
        info.list != item.list || info.md5 != item.md5 || info.size != item.size ||
        ::lstat(partial.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const uint64_t have = static_cast<uint64_t>(st.st_size);
    return have <= item.size ? have : 0;
}

std::vector<std::string> Downloader::PrunePartials(const std::string& root, const std::string& list,
                                                   const Items& wanted, std::stop_token stop,
                                                   const std::string& spare) {
    Engine::NoteBlockingWork("the walk of the cache folder for partial downloads");
    std::vector<std::string> removed;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return removed;
    // The partial path of every wanted file that is downloaded resumably (only those write one).
    std::unordered_map<std::string, size_t> resumable;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (wanted.itemSize(i) >= kResumeBytes) resumable.emplace(PartialPath(wanted[i].target), i);
    std::vector<fs::path> gone;
    std::string spareFolder = spare;
    while (spareFolder.size() > 1 && spareFolder.back() == '/') spareFolder.pop_back();
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator() && !stop.stop_requested(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (!spareFolder.empty() && path == spareFolder) {
            it.disable_recursion_pending();
            continue;
        }
        auto endsWith = [&](std::string_view tail) {
            return path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        };
        const bool isInfo = endsWith(".partial-info");
        if (!isInfo && !endsWith(".partial")) continue;
        const bool link = it->is_symlink(ec);
        if (!link && !it->is_regular_file(ec)) continue;
        const std::string partial = isInfo ? path.substr(0, path.size() - 5) : path;
        // Another download of this process is writing it (the other channel's, or a second check's).
        if (CacheClaims::Claimed(partial)) continue;
        // A link under a name the host reserves for its own files is never followed, never kept.
        if (link) {
            gone.push_back(it->path());
            continue;
        }
        PartialInfo info;
        const bool readable = ReadInfo(partial + "-info", info);
        if (readable && info.list != list) continue;  // the other channel's
        bool keep = false;
        if (readable && fs::is_regular_file(fs::symlink_status(partial, ec)))
            if (auto found = resumable.find(partial); found != resumable.end()) {
                const Item item = wanted[found->second];
                keep = item.md5 == info.md5 && item.size == info.size;
            }
        if (!keep) gone.push_back(it->path());
    }
    for (const fs::path& path : gone) {
        std::error_code failed;
        if (fs::remove(path, failed)) removed.push_back(path.string());
    }
    return removed;
}

void Downloader::Run(std::stop_token stop) {
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // One handle per thread for the whole list: its connection cache keeps its connection open.
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    for (;;) {
        Outcome out;
        Engine::PendingWork work;
        size_t i = 0;
        if (!Claim(stop, i, out, work)) break;
        bool ok = false;
        if (easy) {
            try {
                ok = Fetch(i, out, work, stop, easy.get());
            } catch (const std::exception& e) {
                // Whatever went wrong with this file (no memory, a file system error) ends it, not the
                // thread: every claimed file gets an outcome, or the frames would wait for it.
                ok = false;
                out.failed = true;
                out.error = e.what();
                if (!out.tempPath.empty()) {
                    if (!out.partial) ::unlink(out.tempPath.c_str());
                    CacheClaims::Release(out.tempPath);
                    out.tempPath.clear();
                }
            }
        } else {
            out.failed = true;
            out.error = "libcurl could not create a request";
        }
        out.ready = true;
        Settle(i, std::move(out), ok, std::move(work));
    }
}

bool Downloader::Fetch(size_t i, Outcome& out, Engine::PendingWork& work, std::stop_token stop, void* easy) {
    const Item item = mItems[i];
    const size_t count = mMirrors ? std::min(mMirrors->size(), item.mirrors.size() + 1) : 1;
    const size_t first = mMirrors ? mMirrors->current() % count : 0;
    for (size_t k = 0;; ++k) {
        const size_t mirror = (first + k) % count;
        if (k > 0) {
            // A fresh outcome for the next mirror; the address the request had is the one it gets now.
            out = Outcome{};
            out.url = UrlOf(item, mirror);
            if (work) work.Extend(double(mSettings.connectTimeoutMs) / 1000 + mSettings.stallSeconds + 2);
        }
        if (Attempt(item, out, mSettings, mReceived, work ? &work : nullptr, stop)
                .Run(static_cast<CURL*>(easy))) {
            if (mMirrors && mirror != first) mMirrors->Worked(mirror);
            return true;
        }
        if (k + 1 >= count || stop.stop_requested()) return false;
        const size_t next = (mirror + 1) % count;
        Report note{i, false, {}, {}};
        note.note =
            "Mirror failover: " + out.url + " failed (" + out.error + "); asking " + AddressOf(item, next);
        mReports->Post(std::move(note));
    }
}

bool Downloader::Claim(std::stop_token& stop, size_t& i, Outcome& out, Engine::PendingWork& work) {
    // Files are claimed in list order, so requests begin in list order.
    std::unique_lock lock(mMutex);
    auto over = [&] {
        return stop.stop_requested() || mNext >= mItems.size() || (mStopAtFailure && mNext > mFailedAt);
    };
    if (mLockstep) mPermit.wait(lock, stop, [&] { return over() || mNext < mPermitted; });
    if (over()) return false;
    i = mNext++;
    if (mLockstep) {
        auto permit = mPermits.find(i);
        if (permit == mPermits.end()) return false;  // withdrawn by a stop
        out.url = std::move(permit->second.url);
        work = std::move(permit->second.work);
        mPermits.erase(permit);
    } else {
        // Posted under the lock, so the main thread learns of the requests in the order they began.
        out.url = UrlOf(mItems[i], mMirrors ? mMirrors->current() : 0);
        Report begun{i, true, {}, {}};
        begun.outcome.url = out.url;
        mReports->Post(std::move(begun));
    }
    return true;
}

void Downloader::Settle(size_t i, Outcome out, bool ok, Engine::PendingWork work) {
    std::vector<Engine::PendingWork> released;
    {
        std::lock_guard lock(mMutex);
        if (!ok && mStopAtFailure && !mItems.mayFail(i) && i < mFailedAt) {
            mFailedAt = i;
            // Nothing after a failure is fetched: permits no thread took yet are waited for no more.
            for (size_t k = i + 1; k < mPermitted; ++k)
                if (auto p = mPermits.find(k); p != mPermits.end() && p->second.work)
                    released.push_back(std::move(p->second.work));
            mPermit.notify_all();
        }
    }
    // Where the main thread reads it before the pending work ends: the next frame may start.
    mReports->PostAndEnd({i, false, std::move(out), {}}, work);
    for (auto& r : released) r.End();
}

}  // namespace Quarzel
