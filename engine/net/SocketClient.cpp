#include "engine/net/SocketClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/core/Mailbox.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"

namespace Engine {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not be buf.
    return strerror_r(err, buf, sizeof buf);
}

constexpr size_t kMaxReplyWaits = 64;
// A backstop only: a stop, and a message to send, wake the socket thread's poll at once.
constexpr int kPollSliceMs = 200;

// Wakes the socket thread out of poll().
void Wake(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void DrainWake(int fd) {
    uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(fd, &v, sizeof v);
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kPollSliceMs));
}

// How a connection that was open ended.
struct Ending {
    SocketEventKind kind = SocketEventKind::Disconnected;
    std::string reason;
    bool quiet = false;  // the client closed it, or the thread was stopped: no event
};

// Cuts the bytes received into whole frames; a partial frame waits for more bytes.
class FrameReader {
public:
    explicit FrameReader(const SocketFraming& framing) : mFraming(framing) {}

    // Adds what arrived and moves every whole frame into frames, in order. A frame announced over the
    // limit gives the reason to close; the frames before it are still given.
    std::string Feed(const char* data, size_t n, std::vector<std::string>& frames) {
        mIn.append(data, n);
        const size_t prefix = static_cast<size_t>(mFraming.lengthBytes);
        size_t pos = 0;
        std::string overLimit;
        while (mIn.size() - pos >= prefix) {
            uint32_t len = 0;
            for (size_t i = 0; i < prefix; ++i) len = (len << 8) | static_cast<uint8_t>(mIn[pos + i]);
            if (len > mFraming.maxFrame) {
                overLimit = "a frame of " + std::to_string(len) + " bytes is over the limit of " +
                            std::to_string(mFraming.maxFrame) + " bytes";
                break;
            }
            if (mIn.size() - pos - prefix < len) break;
            frames.emplace_back(mIn, pos + prefix, len);
            pos += prefix + len;
        }
        mIn.erase(0, pos);
        return overLimit;
    }

private:
    const SocketFraming mFraming;
    std::string mIn;  // received bytes not yet taken as whole frames
};

}  // namespace

// Shared by the main thread and the socket thread: the thread holds nothing else of the client. The mutex
// guards everything below it.
struct SocketClient::Connection {
    SocketFraming framing;
    double connectTimeout = 5;
    double replyWait = 2;
    NameResolver resolver;
    int wakeFd = -1;
    Mailbox<SocketEvent> events;

    std::mutex mutex;
    bool connected = false;
    int fd = -1;           // the socket while connected
    std::string outgoing;  // framed bytes not yet written, of which the first outDone are
    size_t outDone = 0;
    PendingWork connectWork;
    std::deque<PendingWork> replyWaits;  // one per message sent, oldest first

    ~Connection() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Posts an event, then ends the work that waited for it, so the next frame sees the event. Locked.
    void Push(SocketEventKind kind, std::string data) {
        events.Post({kind, std::move(data)});
        if (kind == SocketEventKind::Message) {
            if (!replyWaits.empty()) replyWaits.pop_front();
        } else if (kind != SocketEventKind::Connected) {
            EndAllWork();
        }
        if (kind != SocketEventKind::Message) connectWork.End();
    }

    // Locked.
    void EndAllWork() {
        replyWaits.clear();
        connectWork.End();
    }

    // The socket is open: from here the main thread may send. False (the socket closed) when the
    // connection was stopped meanwhile.
    bool Attach(int socket, const std::stop_token& stop) {
        std::lock_guard lock(mutex);
        if (stop.stop_requested()) {
            ::close(socket);
            EndAllWork();
            return false;
        }
        connected = true;
        fd = socket;
        Push(SocketEventKind::Connected, "");
        return true;
    }

    void Detach(int socket, const Ending& end, const std::stop_token& stop) {
        std::lock_guard lock(mutex);
        connected = false;
        fd = -1;
        ::close(socket);
        if (!end.quiet && !stop.stop_requested()) Push(end.kind, end.reason);
        EndAllWork();
    }

    bool HasOutgoing() {
        std::lock_guard lock(mutex);
        return outDone < outgoing.size();
    }

    // Writes what the socket takes of the queued bytes; an ending when the socket failed. Under the lock:
    // the main thread writes to the socket too, when nothing is queued.
    std::optional<Ending> WriteQueued(int socket) {
        std::unique_lock lock(mutex);
        const ssize_t n = ::send(socket, outgoing.data() + outDone, outgoing.size() - outDone, MSG_NOSIGNAL);
        const int err = errno;
        if (n > 0) {
            outDone += static_cast<size_t>(n);
            if (outDone == outgoing.size()) {
                outgoing.clear();
                outDone = 0;
            }
        }
        lock.unlock();
        if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
            return Ending{SocketEventKind::Exception, "send: " + ErrnoText(err)};
        return std::nullopt;
    }

    // Writes what is queued and posts what arrives, until the connection ends or the thread is stopped.
    Ending Exchange(int socket, const std::stop_token& stop) {
        FrameReader reader(framing);
        for (;;) {
            if (stop.stop_requested()) return Ending{SocketEventKind::Disconnected, {}, true};
            const short wanted = static_cast<short>(POLLIN | (HasOutgoing() ? POLLOUT : 0));
            pollfd p[2] = {{socket, wanted, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(p, 2, kPollSliceMs) < 0) {
                if (errno == EINTR) continue;
                return Ending{SocketEventKind::Exception, "poll: " + ErrnoText(errno)};
            }
            if (p[1].revents & POLLIN) DrainWake(wakeFd);
            if (p[0].revents & POLLOUT) {
                if (auto failed = WriteQueued(socket)) return std::move(*failed);
            }
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (auto ended = Receive(socket, reader)) return std::move(*ended);
        }
    }

    // Reads what arrived and posts its whole frames; an ending when the peer closed, the socket failed or
    // a frame is over the limit.
    std::optional<Ending> Receive(int socket, FrameReader& reader) {
        char chunk[64 * 1024];
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n == 0) return Ending{SocketEventKind::Disconnected, "closed by the peer"};
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
            return Ending{SocketEventKind::Exception, "recv: " + ErrnoText(errno)};
        }
        std::vector<std::string> frames;
        std::string overLimit = reader.Feed(chunk, static_cast<size_t>(n), frames);
        if (!frames.empty()) {
            std::lock_guard lock(mutex);
            for (auto& f : frames) Push(SocketEventKind::Message, std::move(f));
        }
        if (!overLimit.empty()) return Ending{SocketEventKind::Exception, std::move(overLimit)};
        return std::nullopt;
    }
};

SocketClient::~SocketClient() {
    Close();
    for (auto& t : mClosing) t.Join();
}

namespace {
void RequireWait(double seconds, bool zeroAllowed, const char* what) {
    if (std::isfinite(seconds) && (zeroAllowed ? seconds >= 0 : seconds > 0) &&
        seconds <= SocketClient::kMaxWaitSeconds)
        return;
    char got[32];
    if (std::isnan(seconds))
        std::snprintf(got, sizeof got, "nan");
    else
        std::snprintf(got, sizeof got, "%g", seconds);
    char text[160];
    std::snprintf(text, sizeof text, "%s must be a number of seconds %s %g, got %s", what,
                  zeroAllowed ? "from 0 to" : "above 0 and at most", SocketClient::kMaxWaitSeconds, got);
    throw Error(text);
}
}  // namespace

void SocketClient::SetConnectTimeout(double seconds) {
    RequireWait(seconds, false, "ConnectTimeout");
    mConnectTimeout = seconds;
}

void SocketClient::SetReplyWait(double seconds) {
    RequireWait(seconds, true, "ReplyWait");
    mReplyWait = seconds;
}

void SocketClient::SetFraming(SocketFraming framing) {
    if (framing.lengthBytes != 2 && framing.lengthBytes != 4)
        throw Error("socket framing: the length prefix is 2 or 4 bytes, not " +
                    std::to_string(framing.lengthBytes));
    if (framing.maxFrame == 0) throw Error("socket framing: the largest frame must be at least 1 byte");
    mFraming = framing;
}

void SocketClient::Connect(const std::string& host, int port) {
    Close();
    if (port <= 0 || port > 65535) throw Error("socket: port " + std::to_string(port) + " is out of range");
    auto c = std::make_shared<Connection>();
    c->framing = mFraming;
    c->connectTimeout = mConnectTimeout;
    c->replyWait = mReplyWait;
    c->resolver = mResolver ? mResolver : NameResolver(&SystemLookup);
    c->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wakeFd < 0) throw Error("socket: eventfd failed: " + ErrnoText(errno));
    c->connectWork =
        Runtime::TrackWork("socket connect to " + host + ":" + std::to_string(port), mConnectTimeout + 1);
    mThread =
        Threads::Start("qz-socket", [c, host, port](std::stop_token stop) { Run(stop, c, host, port); });
    mConnection = std::move(c);
}

void SocketClient::Send(std::string payload) {
    auto c = mConnection;
    if (!c) throw Error("socket: not connected");
    const size_t limit = c->framing.lengthBytes == 2 ? 0xFFFF : 0xFFFFFFFFu;
    if (payload.size() > limit)
        throw Error("socket: a message of " + std::to_string(payload.size()) + " bytes does not fit a " +
                    std::to_string(c->framing.lengthBytes) + "-byte length prefix");
    std::string frame;
    frame.reserve(payload.size() + 4);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    if (c->framing.lengthBytes == 4) {
        frame.push_back(static_cast<char>(n >> 24));
        frame.push_back(static_cast<char>(n >> 16));
    }
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n));
    frame += payload;
    std::lock_guard lock(c->mutex);
    if (!c->connected) throw Error("socket: not connected");
    // Only the fixed-step clock waits for replies. A server that leaves messages unanswered must not pile
    // up waits: past a bound the oldest is let go.
    Runtime* rt = Runtime::TryCurrent();
    if (rt && c->replyWait > 0 && rt->clockMode() == ClockMode::FixedStep) {
        if (c->replyWaits.size() >= kMaxReplyWaits) c->replyWaits.pop_front();
        c->replyWaits.push_back(Runtime::TrackWork("socket reply", c->replyWait));
    }
    // With nothing queued the frame goes out from here, saving the socket thread a wake-up; what the
    // socket does not take now, the thread writes when it can.
    size_t done = 0;
    if (c->outgoing.empty()) {
        const ssize_t sent = ::send(c->fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) done = static_cast<size_t>(sent);
        if (done == frame.size()) return;
    }
    c->outgoing.append(frame, done, std::string::npos);
    Wake(c->wakeFd);
}

void SocketClient::Close() {
    if (auto c = std::move(mConnection)) {
        // From here nothing of this connection is reported, and the frame loop waits for none of it.
        c->events.Close();
        std::lock_guard lock(c->mutex);
        c->EndAllWork();
    }
    if (mThread.joinable()) {
        mThread.RequestStop();
        mClosing.push_back(std::move(mThread));
    }
    Reap();
    // Each of them was asked to stop and ends within a slice: joining the oldest is short.
    while (mClosing.size() > kMaxClosing) {
        mClosing.front().Join();
        mClosing.erase(mClosing.begin());
    }
}

void SocketClient::Reap() {
    std::erase_if(mClosing, [](OwnedThread& t) {
        if (!t.finished()) return false;
        t.Join();
        return true;
    });
}

bool SocketClient::IsConnected() const {
    auto c = mConnection;
    if (!c) return false;
    std::lock_guard lock(c->mutex);
    return c->connected;
}

void SocketClient::Poll(std::vector<SocketEvent>& out) {
    if (!mClosing.empty()) Reap();
    if (!mConnection) return;
    for (auto& e : mConnection->events.Take()) out.push_back(std::move(e));
}

namespace {

// An open socket, or -1 with the reason the connect failed; -1 with no reason when the thread was stopped.
struct Opened {
    int fd = -1;
    std::string reason;
};

// The host's addresses; null with the reason, or with none when the thread was stopped. The look-up
// is waited for in slices and abandoned on a stop or at the deadline.
AddressList Resolve(const NameResolver& resolver, const std::string& host, const std::string& service,
                    Clock::time_point deadline, const std::stop_token& stop, std::string& reason) {
    std::unique_ptr<NameLookup> lookup = resolver(host, service);
    if (!lookup) {
        reason = "cannot resolve " + host + ": no resolver";
        return nullptr;
    }
    while (!lookup->Wait(SocketClient::kLookupSlice)) {
        if (stop.stop_requested()) return nullptr;
        if (Clock::now() >= deadline) {
            reason = "cannot resolve " + host + ": no answer in time";
            return nullptr;
        }
    }
    std::string error;
    AddressList addresses = lookup->Take(error);
    if (!addresses) reason = "cannot resolve " + host + ": " + error;
    return addresses;
}

// One address: a non-blocking connect, polled until it completes, fails, the deadline passes or the
// thread is stopped (which wakes the poll through wakeFd). The socket, or -1 with the reason (none when
// stopped).
int ConnectTo(const addrinfo& a, const std::string& where, Clock::time_point deadline,
              const std::stop_token& stop, int wakeFd, std::string& reason) {
    const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) {
        reason = "socket: " + ErrnoText(errno);
        return -1;
    }
    int err = ::connect(fd, a.ai_addr, a.ai_addrlen) == 0 ? 0 : errno;
    while (err == EINPROGRESS) {
        if (stop.stop_requested()) {
            ::close(fd);
            reason.clear();
            return -1;
        }
        const int wait = MillisecondsLeft(deadline);
        if (wait <= 0) {
            err = ETIMEDOUT;
            break;
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(p, 2, wait);
        if (n < 0 && errno != EINTR) {
            err = errno;
            break;
        }
        if (p[1].revents & POLLIN) DrainWake(wakeFd);
        if (p[0].revents) {
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        }
    }
    if (err == 0) return fd;
    reason = "cannot connect to " + where + ": " + ErrnoText(err);
    ::close(fd);
    return -1;
}

// Looks the host up, then tries each address in turn; the connect time-out covers both.
Opened Open(const NameResolver& resolver, const std::string& host, int port, double timeout,
            const std::stop_token& stop, int wakeFd) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    const std::string service = std::to_string(port);
    Opened opened;
    AddressList addresses = Resolve(resolver, host, service, deadline, stop, opened.reason);
    if (!addresses || stop.stop_requested()) return stop.stop_requested() ? Opened{} : opened;
    opened.reason = "no address for " + host;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        opened.fd = ConnectTo(*a, host + ":" + service, deadline, stop, wakeFd, opened.reason);
        if (stop.stop_requested() && opened.fd < 0) return Opened{};
        if (opened.fd >= 0) break;
    }
    if (opened.fd >= 0) {
        int one = 1;
        ::setsockopt(opened.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return opened;
}

}  // namespace

void SocketClient::Run(std::stop_token stop, const std::shared_ptr<Connection>& c, const std::string& host,
                       int port) {
    // A stop wakes whatever poll the thread is in.
    std::stop_callback wake(stop, [fd = c->wakeFd] { Wake(fd); });

    const Opened opened = Open(c->resolver, host, port, c->connectTimeout, stop, c->wakeFd);
    if (opened.fd < 0) {
        std::lock_guard lock(c->mutex);
        if (!stop.stop_requested()) c->Push(SocketEventKind::ConnectFailed, opened.reason);
        c->EndAllWork();
        return;
    }
    if (!c->Attach(opened.fd, stop)) return;
    const Ending end = c->Exchange(opened.fd, stop);
    c->Detach(opened.fd, end, stop);
}

}  // namespace Engine
