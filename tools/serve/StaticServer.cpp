#include "tools/serve/StaticServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

namespace Quarzel::Tools {

static_assert(sizeof(off_t) == 8, "built without _FILE_OFFSET_BITS=64: files of 2 GiB and more would fail");

namespace {

namespace fs = std::filesystem;

// The most one provider call reads and sends; it is also the size of a buffer on the worker's
// stack.
constexpr size_t CHUNK = 64 * 1024;

std::string MimeType(const fs::path& file) {
    static const std::map<std::string, std::string> TYPES{{".txt", "text/plain; charset=utf-8"},
                                                          {".html", "text/html; charset=utf-8"},
                                                          {".json", "application/json"},
                                                          {".xml", "application/xml"},
                                                          {".png", "image/png"},
                                                          {".zip", "application/zip"},
                                                          {".lua", "text/plain; charset=utf-8"}};
    // The lookup is case-sensitive and sees the last extension only: "a.tar.zip" is a zip, "A.TXT"
    // falls back to octet-stream.
    auto it = TYPES.find(file.extension().string());
    return it == TYPES.end() ? "application/octet-stream" : it->second;
}

// The request path as a file below root, or nothing when it would leave root: a ".." segment, a backslash
// or NUL, or a symbolic link that points outside.
std::optional<fs::path> Resolve(const fs::path& root, const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    fs::path relative;
    for (size_t start = 1; start <= path.size();) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == ".." || part.find('\\') != std::string::npos || part.find('\0') != std::string::npos)
            return std::nullopt;
        // Empty and "." segments are dropped, so "/a//./b.txt" becomes "a/b.txt". This also keeps
        // each part relative: appending an absolute path would replace what was gathered so far.
        if (!part.empty() && part != ".") relative /= part;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::error_code ec;
    // Resolves links in the part that exists and keeps the rest as text, so a missing file still
    // gets a path here and ends as 404 in ServeFile, not as 403. The comparison below needs root
    // to be canonical too, which Start sees to.
    fs::path real = fs::weakly_canonical(root / relative, ec);
    if (ec) return std::nullopt;
    auto rel = real.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return real;
}

struct SocketAddress {
    std::string ip;
    int port = -1;
};

// Fills out with one end of an IPv4 socket. False for anything else, such as a plain file, a
// descriptor closed meanwhile or, when the peer is asked for, a listening socket.
bool AddressOf(int fd, bool peer, SocketAddress& out) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (r != 0 || addr.ss_family != AF_INET) return false;
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    char ip[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
    out.ip = ip;
    out.port = ntohs(in->sin_port);
    return true;
}

// A connection's socket as the library's handlers see it: the bytes read through a buffer (the library
// reads a request line a byte at a time), the waits bounded by the server's time-outs.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
        : mFd(fd), mRead(readSec * 1000 + readUsec / 1000), mWrite(writeSec * 1000 + writeUsec / 1000) {}

    bool is_readable() const override { return mOffset < mSize || Wait(POLLIN, mRead); }
    bool is_writable() const override { return Wait(POLLOUT, mWrite); }
    ssize_t read(char* ptr, size_t size) override {
        if (mOffset == mSize) {
            if (!Wait(POLLIN, mRead)) return -1;
            const ssize_t n = ::recv(mFd, mBuffer, sizeof mBuffer, 0);
            if (n <= 0) return n;
            mOffset = 0;
            mSize = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, mSize - mOffset);
        std::memcpy(ptr, mBuffer + mOffset, n);
        mOffset += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return ::send(mFd, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        SocketAddress a;
        if (AddressOf(mFd, true, a)) ip = a.ip, port = a.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        SocketAddress a;
        if (AddressOf(mFd, false, a)) ip = a.ip, port = a.port;
    }
    socket_t socket() const override { return mFd; }
    // A request has begun (or the peer went): false when the keep-alive time passed in silence.
    bool AwaitRequest(int ms) const { return mOffset < mSize || Wait(POLLIN, ms); }

private:
    bool Wait(short events, long ms) const {
        pollfd p{mFd, events, 0};
        int r;
        while ((r = ::poll(&p, 1, static_cast<int>(std::max(ms, 0L)))) < 0 && errno == EINTR) {
        }
        return r > 0;
    }
    int mFd;
    long mRead, mWrite;
    char mBuffer[4096];
    size_t mOffset = 0, mSize = 0;
};

// The library's server with its connections known by their sockets: each is registered while its thread
// serves it, so a fault can reset the connection it is answering and a stop can wake the idle ones, without
// looking through the process's descriptors (where a socket may close and its number be reused meanwhile).
class Server : public httplib::Server {
public:
    // Under the lock, each registered connection's socket.
    template <class Fn>
    void ForEachConnection(Fn fn) {
        std::lock_guard lock(mMutex);
        for (int fd : mSockets) fn(fd);
    }
    // The socket of the connection the calling thread serves, or -1.
    static int CurrentSocket() { return tCurrent; }

private:
    // Replaces the library's own loop over one connection (the same steps: requests one after another
    // while the connection stays alive, up to the kept-alive count), with the socket registered.
    bool process_and_close_socket(socket_t sock) override {
        {
            std::lock_guard lock(mMutex);
            mSockets.insert(sock);
        }
        tCurrent = sock;
        ConnectionStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                write_timeout_usec_);
        bool ok = false;
        const std::function<void(httplib::Request&)> noSetup;
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            if (!stream.AwaitRequest(static_cast<int>(keep_alive_timeout_sec_ * 1000))) break;
            bool closed = false;
            ok = process_request(stream, left == 1, closed, noSetup);
            if (!ok || closed) break;
        }
        tCurrent = -1;
        {
            // Unregistered before it closes: nobody touches its number once another socket may have it.
            std::lock_guard lock(mMutex);
            mSockets.erase(sock);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    std::mutex mMutex;
    std::set<int> mSockets;
    static thread_local int tCurrent;
};

thread_local int Server::tCurrent = -1;

// A strong validator that changes whenever the file is replaced or rewritten: size, change time and inode.
std::string EntityTag(const struct stat& st) {
    char text[96];
    // The quotes belong to the tag, and If-Range is compared with them included. The size comes
    // first in hex, so a file of 255 bytes has a tag starting with "ff-; the time is in
    // nanoseconds, so two writes within one second can still differ.
    std::snprintf(text, sizeof text, "\"%llx-%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                  static_cast<unsigned long long>(st.st_ino));
    return text;
}

// One byte range of a Range header ("bytes=A-B", "bytes=A-", "bytes=-N"), in 64 bits on every processor.
struct ByteRange {
    bool suffix = false;   // "-N": the last N bytes (N in last)
    bool bounded = false;  // "A-B" rather than "A-"
    uint64_t first = 0, last = 0;
};

std::optional<ByteRange> ParseByteRange(const std::string& header) {
    auto number = [](const std::string& text, uint64_t& out) {
        if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoull(text);
        return true;
    };
    if (header.rfind("bytes=", 0) != 0) return std::nullopt;
    std::string asked = header.substr(6);
    while (!asked.empty() && asked.front() == ' ') asked.erase(0, 1);
    while (!asked.empty() && asked.back() == ' ') asked.pop_back();
    const size_t dash = asked.find('-');
    if (dash == std::string::npos) return std::nullopt;
    ByteRange r;
    const std::string a = asked.substr(0, dash), b = asked.substr(dash + 1);
    if (a.empty()) {
        r.suffix = true;
        if (!number(b, r.last)) return std::nullopt;
        return r;
    }
    if (!number(a, r.first)) return std::nullopt;
    if (b.empty()) return r;
    r.bounded = true;
    if (!number(b, r.last) || r.last < r.first) return std::nullopt;
    return r;
}

// The form HTTP dates take, always in GMT: 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". ServeFile
// compares If-Range with this exact text, so both uses must keep one format.
std::string HttpDate(time_t t) {
    struct tm parts {};
    ::gmtime_r(&t, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

std::string Describe(const Fault& f) {
    std::string d;
    auto add = [&](const std::string& s) { d += (d.empty() ? "" : ", ") + s; };
    if (f.delayMs) add("delay_ms " + std::to_string(f.delayMs));
    if (f.status) add("status " + std::to_string(*f.status));
    if (f.body) add("body of " + std::to_string(f.body->size()) + " bytes");
    if (f.truncateAfter) add("truncate_after " + std::to_string(*f.truncateAfter));
    if (f.dropAfter) add("drop_after " + std::to_string(*f.dropAfter));
    if (f.stallAfter)
        add("stall_after " + std::to_string(*f.stallAfter) + " for " + std::to_string(f.stallMs) + " ms");
    if (f.contentEncoding) add("content_encoding " + *f.contentEncoding);
    if (f.endless) add("endless");
    return d.empty() ? "" : " [fault: " + d + "]";
}

}  // namespace

struct StaticServer::Impl {
    std::unique_ptr<Server> server;
    std::thread listener;
    fs::path root;
    int port = 0;

    mutable std::mutex mutex;  // faults, stats, logger
    FaultRules faults;
    OrderEndpoint orders;
    std::map<std::string, uint64_t> counts;
    std::vector<std::string> order;
    Logger logger;
    // Atomic because the content provider adds to it from many workers without taking the mutex.
    std::atomic<uint64_t> bytesSent{0};

    // Guards stopping alone. Being apart from mutex, it lets a delayed request sleep while others
    // are counted and logged.
    std::mutex waitMutex;
    std::condition_variable waitChanged;
    bool stopping = false;

    // False when the server began stopping during the wait.
    bool Wait(int64_t ms) {
        std::unique_lock lock(waitMutex);
        // wait_for returns the predicate's value, hence the negation: Wait(500) is true after the
        // full 500 ms and false as soon as Stop sets the flag.
        return !waitChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }
    bool Stopping() {
        std::lock_guard lock(waitMutex);
        return stopping;
    }

    // The logger runs under mutex, so lines come one at a time. It must not call back into
    // anything that takes the same mutex, such as RequestCounts or SetLogger, or it would
    // deadlock.
    void Log(const std::string& line) {
        std::lock_guard lock(mutex);
        if (logger) logger(line);
    }

    // Waits (briefly) until the socket has sent everything, so a reset does not swallow the bytes before it.
    void Drain(int fd) {
        // At most 2000 rounds of 1 ms, so a client that stops reading holds the worker for about
        // two seconds. SIOCOUTQ also counts bytes sent but not yet acknowledged, so zero means
        // they have arrived.
        for (int i = 0; i < 2000 && !Stopping(); ++i) {
            int pending = 0;
            if (::ioctl(fd, SIOCOUTQ, &pending) != 0 || pending == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Disconnecting a TCP socket (connect to AF_UNSPEC) sends a reset at once; the library's own shutdown
    // and close then find an unconnected socket, so the client never sees a clean close first.
    void ResetConnection() {
        const int fd = Server::CurrentSocket();
        if (fd < 0) return;
        Drain(fd);
        sockaddr unspec{};
        unspec.sa_family = AF_UNSPEC;
        ::connect(fd, &unspec, sizeof unspec);
    }

    void Stats(httplib::Response& res) {
        nlohmann::json doc;
        {
            std::lock_guard lock(mutex);
            uint64_t total = 0;
            doc["requests"] = nlohmann::json::object();
            for (auto& [path, n] : counts) {
                doc["requests"][path] = n;
                total += n;
            }
            doc["order"] = order;
            doc["total"] = total;
            // Bytes of file bodies only: replaced answers, error texts and order numbers do not
            // pass through the provider that counts them.
            doc["bytes"] = bytesSent.load();
        }
        res.set_content(doc.dump(), "application/json");
    }

    // The order server: counted and faulted like a file, answered by the endpoint.
    void ServeOrder(const httplib::Request& req, httplib::Response& res) {
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mutex);
            ++counts[req.path];
            // counts is keyed by the path without its query, order keeps the target as sent:
            // "/a?x=1" counts for "/a" and is listed as "/a?x=1".
            order.push_back(req.target);
            // Copied while the lock is held: Take returns a pointer into the rules, which
            // SetFaults may replace during the delay below.
            if (const Fault* f = faults.Take(req.path)) fault = *f;
        }
        std::string faultText = fault ? Describe(*fault) : "";
        if (fault && fault->delayMs > 0 && !Wait(fault->delayMs)) {
            res.status = 503;
            return;
        }
        // A replaced answer never reaches the endpoint, so no order is stored and no number is
        // used up. A fault with only a status gets a short text as its body, one with only a body
        // gets status 200.
        if (fault && fault->ReplacesAnswer()) {
            res.status = fault->status.value_or(200);
            res.set_content(fault->body.value_or("injected status " + std::to_string(res.status) + "\n"),
                            "text/plain; charset=utf-8");
        } else {
            auto answer = orders.Handle(req.get_header_value("Content-Type"), req.body);
            res.status = answer.status;
            res.set_content(answer.body, "text/plain; charset=utf-8");
        }
        // The log shows the start of the answer, normally the order number, without the line break
        // that error texts end in.
        std::string shown = res.body.substr(0, 80);
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        Log(req.method + " " + req.target + " " + std::to_string(res.status) + " " + shown + faultText);
    }

    void ServeFile(const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/__", 0) == 0) {  // the server's own paths: never files, never counted
            res.status = 404;
            res.set_content("not found\n", "text/plain; charset=utf-8");
            return;
        }
        std::optional<Fault> fault;
        {
            std::lock_guard lock(mutex);
            ++counts[req.path];
            order.push_back(req.target);
            if (const Fault* f = faults.Take(req.path)) fault = *f;
        }
        std::string faultText = fault ? Describe(*fault) : "";
        if (fault && fault->delayMs > 0 && !Wait(fault->delayMs)) {
            res.status = 503;
            return;
        }
        if (fault && fault->endless) {
            // Lines that look like a version list, for ever: only the client's limit ends the answer.
            res.status = 200;
            Log(req.method + " " + req.target + " 200 endless" + faultText);
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, n = std::make_shared<uint64_t>(0)](size_t, httplib::DataSink& sink) {
                    if (Stopping()) return false;
                    std::string chunk;
                    for (int i = 0; i < 1024; ++i)
                        chunk +=
                            "endless" + std::to_string((*n)++) + ".ab|00000000000000000000000000000000|1\n";
                    return sink.write(chunk.data(), chunk.size());
                });
            return;
        }
        if (fault && fault->ReplacesAnswer()) {
            res.status = fault->status.value_or(200);
            res.set_content(fault->body.value_or("injected status " + std::to_string(res.status) + "\n"),
                            "text/plain; charset=utf-8");
            Log(req.method + " " + req.target + " " + std::to_string(res.status) + " " +
                std::to_string(res.body.size()) + faultText);
            return;
        }
        auto file = Resolve(root, req.path);
        if (!file) {
            res.status = 403;
            res.set_content("forbidden: the path leaves the served folder\n", "text/plain; charset=utf-8");
            Log(req.method + " " + req.target + " 403");
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(*file, ec)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain; charset=utf-8");
            Log(req.method + " " + req.target + " 404");
            return;
        }
        int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            res.status = 500;
            res.set_content("cannot read the file\n", "text/plain; charset=utf-8");
            Log(req.method + " " + req.target + " 500");
            return;
        }
        auto handle = std::shared_ptr<int>(new int(fd), [](int* p) {
            ::close(*p);
            delete p;
        });
        struct stat st {};
        if (::fstat(fd, &st) != 0) st.st_size = 0;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const std::string etag = EntityTag(st), modified = HttpDate(st.st_mtim.tv_sec);
        // An encoded file goes out as it is stored (never compressed again): a type the library leaves alone.
        const std::string type =
            fault && fault->contentEncoding ? "application/octet-stream" : MimeType(*file);
        if (fault && fault->contentEncoding) res.set_header("Content-Encoding", *fault->contentEncoding);
        res.set_header("Accept-Ranges", "bytes");
        res.set_header("ETag", etag);
        res.set_header("Last-Modified", modified);
        // Ranges are decided here, from the header itself, and never left to the library: it knows no
        // If-Range and no unsatisfiable range (it sends an impossible length), and its range arithmetic is
        // ssize_t and size_t, which wrap past 2 GiB on a 32-bit processor. The library's own parse has
        // already refused a malformed header (416); several ranges get the whole file.
        auto& ranges = const_cast<httplib::Request&>(req).ranges;
        const bool severalRanges = ranges.size() > 1;
        ranges.clear();
        uint64_t first = 0, count = size;
        bool partial = false;
        if (const std::string range = req.get_header_value("Range"); !range.empty() && !severalRanges) {
            const std::string ifRange = req.get_header_value("If-Range");
            const bool current = ifRange.empty() || ifRange == etag || ifRange == modified;
            const std::optional<ByteRange> wanted = ParseByteRange(range);
            if (current && wanted) {
                // A suffix ("-N") of a non-empty file is always satisfiable; "A-" and "A-B" need A inside it.
                const bool satisfiable =
                    wanted->suffix ? (wanted->last > 0 && size > 0) : wanted->first < size;
                if (!satisfiable) {
                    res.status = 416;
                    res.set_header("Content-Range", "bytes */" + std::to_string(size));
                    Log(req.method + " " + req.target + " 416");
                    return;
                }
                first = wanted->suffix ? size - std::min(wanted->last, size) : wanted->first;
                const uint64_t last =
                    wanted->suffix || !wanted->bounded ? size - 1 : std::min(wanted->last, size - 1);
                count = last - first + 1;
                partial = true;
            }
        }
        if (count > std::numeric_limits<size_t>::max()) {  // a 32-bit build and a file of 4 GiB or more
            res.status = 500;
            res.set_content("the file is too large for this build of the server\n",
                            "text/plain; charset=utf-8");
            Log(req.method + " " + req.target + " 500 " + std::to_string(size) + " bytes: too large");
            return;
        }
        if (partial) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(first + count - 1) + "/" +
                                                std::to_string(size));
        }
        Log(req.method + " " + req.target + (partial ? " 206 " : " 200 ") + std::to_string(size) + faultText);
        if (count == 0) {  // a provider of no bytes would send no Content-Length at all
            res.set_content("", type);
            return;
        }
        auto stalled = std::make_shared<bool>(false);
        // The library counts from 0 in the answer's body; faults and reads count in the file, from first.
        res.set_content_provider(
            static_cast<size_t>(count), type,
            [this, handle, fault, stalled, req, first](size_t at, size_t length, httplib::DataSink& sink) {
                const uint64_t offset = first + at;
                uint64_t limit = offset + length;
                if (fault && fault->truncateAfter) {
                    if (offset >= *fault->truncateAfter) return false;
                    limit = std::min<uint64_t>(limit, *fault->truncateAfter);
                }
                if (fault && fault->dropAfter) {
                    if (offset >= *fault->dropAfter) {
                        ResetConnection();
                        return false;
                    }
                    limit = std::min<uint64_t>(limit, *fault->dropAfter);
                }
                if (fault && fault->stallAfter && !*stalled) {
                    if (offset >= *fault->stallAfter) {
                        *stalled = true;
                        if (!Wait(fault->stallMs)) return false;
                    } else {
                        limit = std::min<uint64_t>(limit, *fault->stallAfter);
                    }
                }
                if (fault && fault->trickleMs > 0) {
                    // A byte now and then: never silent long enough to look stalled, never fast enough.
                    if (offset > 0 && !Wait(fault->trickleMs)) return false;
                    limit = offset + 1;
                }
                char buffer[CHUNK];
                const size_t want = static_cast<size_t>(std::min<uint64_t>(limit - offset, CHUNK));
                const ssize_t n = ::pread(*handle, buffer, want, static_cast<off_t>(offset));
                if (n <= 0) return false;
                bytesSent.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
                return sink.write(buffer, static_cast<size_t>(n));
            });
    }
};

StaticServer::StaticServer() : mImpl(std::make_unique<Impl>()) {}

std::vector<OrderEndpoint::Order> StaticServer::Orders() const {
    return mImpl->orders.Orders();
}

StaticServer::~StaticServer() {
    Stop();
}

void StaticServer::Start(const std::string& root, int port) {
    if (running()) throw std::runtime_error("the server is already running");
    std::error_code ec;
    fs::path folder = fs::canonical(root, ec);
    if (ec || !fs::is_directory(folder)) throw std::runtime_error("not a folder: '" + root + "'");
    Impl& m = *mImpl;
    m.root = folder;
    {
        std::lock_guard lock(m.waitMutex);
        m.stopping = false;
    }
    m.server = std::make_unique<Server>();
    auto& s = *m.server;
    // Each open connection holds a worker; stalls and keep-alive clients must not starve the others.
    s.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Address reuse only: the library's default also shares the port with any other listener on it.
    s.set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Replies go out as they are written: with Nagle on, a small reply on a kept-alive connection waits
    // for the client's delayed acknowledgement (about 40 ms a request).
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1000000);
    s.set_keep_alive_timeout(5);
    s.set_payload_max_length(16 * 1024 * 1024);
    s.Get("/__stats", [&m](const httplib::Request&, httplib::Response& res) { m.Stats(res); });
    s.Post("/__faults", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            SetFaults(FaultRules::Parse(req.body, "POST /__faults"));
            res.set_content("ok\n", "text/plain");
        } catch (const FaultError& e) {
            res.status = 400;
            res.set_content(std::string(e.what()) + "\n", "text/plain; charset=utf-8");
        }
    });
    s.Post("/__reset", [this](const httplib::Request&, httplib::Response& res) {
        ResetStats();
        res.set_content("ok\n", "text/plain");
    });
    s.Post(OrderEndpoint::kPath,
           [&m](const httplib::Request& req, httplib::Response& res) { m.ServeOrder(req, res); });
    s.Get("/__orders", [&m](const httplib::Request&, httplib::Response& res) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& o : m.orders.Orders()) {
            nlohmann::json fields = nlohmann::json::array();
            for (const auto& [k, v] : o.fields) fields.push_back({k, v});
            list.push_back({{"number", o.number}, {"body", o.body}, {"fields", fields}});
        }
        res.set_content(list.dump(), "application/json");
    });
    s.Get(".*", [&m](const httplib::Request& req, httplib::Response& res) { m.ServeFile(req, res); });

    int bound = port == 0 ? s.bind_to_any_port("127.0.0.1") : (s.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        m.server.reset();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    m.port = bound;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m.listener = std::thread([&s, ended] {
        s.listen_after_bind();
        *ended = true;
    });
    // The library's stop() does nothing until the listen loop runs, so a Stop right after Start would
    // leave the listener in accept() for good.
    while (!s.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void StaticServer::Stop() {
    Impl& m = *mImpl;
    if (!m.server) return;
    {
        std::lock_guard lock(m.waitMutex);
        m.stopping = true;
    }
    m.waitChanged.notify_all();
    m.server->stop();
    if (m.listener.joinable()) {
        // Idle keep-alive connections would hold their workers until their time-out; wake them now.
        std::atomic<bool> joined{false};
        std::thread closer([&] {
            while (!joined) {
                m.server->ForEachConnection([](int fd) { ::shutdown(fd, SHUT_RDWR); });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        m.listener.join();
        joined = true;
        closer.join();
    }
    m.server.reset();
}

bool StaticServer::running() const {
    return mImpl->server != nullptr;
}
// The port actually bound, also when Start was given 0. It is 0 before the first Start and keeps
// its last value after Stop.
int StaticServer::port() const {
    return mImpl->port;
}
std::string StaticServer::address() const {
    return "http://127.0.0.1:" + std::to_string(mImpl->port) + "/";
}

void StaticServer::SetFaults(FaultRules rules) {
    std::lock_guard lock(mImpl->mutex);
    mImpl->faults = std::move(rules);
}

void StaticServer::SetLogger(Logger logger) {
    std::lock_guard lock(mImpl->mutex);
    mImpl->logger = std::move(logger);
}

std::map<std::string, uint64_t> StaticServer::RequestCounts() const {
    std::lock_guard lock(mImpl->mutex);
    return mImpl->counts;
}

// A path never asked for gives 0 and adds no entry, so it does not turn up in RequestCounts.
uint64_t StaticServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mImpl->mutex);
    auto it = mImpl->counts.find(path);
    return it == mImpl->counts.end() ? 0 : it->second;
}

std::vector<std::string> StaticServer::RequestLog() const {
    std::lock_guard lock(mImpl->mutex);
    return mImpl->order;
}

uint64_t StaticServer::BytesSent() const {
    return mImpl->bytesSent.load();
}

void StaticServer::ResetStats() {
    std::lock_guard lock(mImpl->mutex);
    mImpl->counts.clear();
    mImpl->order.clear();
    mImpl->bytesSent = 0;
}

}  // namespace Quarzel::Tools
