#include "engine/net/SocketClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/core/Object.h"
#include "engine/core/Runtime.h"

namespace Engine {

namespace {

std::string ErrnoText(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not be buf.
    return strerror_r(err, buf, sizeof buf);
}

constexpr size_t kMaxReplyWaits = 64;

// Wakes the socket thread out of poll().
void Wake(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

// Shared by the main thread and the socket thread; the mutex guards everything below it.
struct SocketClient::Connection {
    Runtime* runtime = nullptr;
    SocketFraming framing;
    double connectTimeout = 5;
    double replyWait = 2;
    int wakeFd = -1;

    std::mutex mutex;
    bool closing = false;
    bool connected = false;
    int fd = -1;           // the socket while connected
    std::string outgoing;  // framed bytes not yet written, of which the first outDone are
    size_t outDone = 0;
    std::vector<SocketEvent> events;
    std::atomic<bool> hasEvents{false};  // read without the lock, so an idle Poll never contends
    Runtime::WorkId connectWork = 0;
    std::deque<Runtime::WorkId> replyWaits;  // one per message sent, oldest first

    ~Connection() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Queues an event and ends the work that waited for it, so the next frame sees the event. Locked.
    void Push(SocketEventKind kind, std::string data) {
        events.push_back({kind, std::move(data)});
        hasEvents.store(true, std::memory_order_release);
        if (!runtime) return;
        if (kind == SocketEventKind::Message) {
            if (!replyWaits.empty()) {
                runtime->EndWork(replyWaits.front());
                replyWaits.pop_front();
            }
        } else if (kind != SocketEventKind::Connected) {
            EndAllWork();
        }
        if (connectWork && kind != SocketEventKind::Message) {
            runtime->EndWork(connectWork);
            connectWork = 0;
        }
    }

    // Locked.
    void EndAllWork() {
        if (!runtime) return;
        for (auto id : replyWaits) runtime->EndWork(id);
        replyWaits.clear();
        if (connectWork) runtime->EndWork(connectWork);
        connectWork = 0;
    }
};

SocketClient::~SocketClient() {
    Close();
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
    c->runtime = Runtime::TryCurrent();
    c->framing = mFraming;
    c->connectTimeout = mConnectTimeout;
    c->replyWait = mReplyWait;
    c->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wakeFd < 0) throw Error("socket: eventfd failed: " + ErrnoText(errno));
    if (c->runtime)
        c->connectWork = c->runtime->BeginWork("socket connect to " + host + ":" + std::to_string(port),
                                               mConnectTimeout + 1);
    mConnection = c;
    mThread = std::thread(&SocketClient::Run, c, host, port);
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
    if (c->runtime && c->replyWait > 0 && c->runtime->clockMode() == ClockMode::FixedStep) {
        if (c->replyWaits.size() >= kMaxReplyWaits) {
            c->runtime->EndWork(c->replyWaits.front());
            c->replyWaits.pop_front();
        }
        c->replyWaits.push_back(c->runtime->BeginWork("socket reply", c->replyWait));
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
    auto c = std::move(mConnection);
    if (c) {
        std::lock_guard lock(c->mutex);
        c->closing = true;
        // From here the thread touches neither the runtime nor this client: it may still be inside a slow
        // name look-up, which nobody should have to wait for.
        c->EndAllWork();
        c->runtime = nullptr;
        Wake(c->wakeFd);
    }
    // The thread holds the connection itself; it closes the socket and ends on its own.
    if (mThread.joinable()) mThread.detach();
}

bool SocketClient::IsConnected() const {
    auto c = mConnection;
    if (!c) return false;
    std::lock_guard lock(c->mutex);
    return c->connected;
}

void SocketClient::Poll(std::vector<SocketEvent>& out) {
    auto c = mConnection;
    if (!c || !c->hasEvents.load(std::memory_order_acquire)) return;
    std::lock_guard lock(c->mutex);
    for (auto& e : c->events) out.push_back(std::move(e));
    c->events.clear();
    c->hasEvents.store(false, std::memory_order_relaxed);
}

namespace {

// Connects fd-less: resolves, then tries each address with a non-blocking connect bounded by the time-out.
// Gives the socket, or -1 with the reason; -2 when the client is closing.
int Open(const std::string& host, int port, double timeout, int wakeFd, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        reason = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    reason = "no address for " + host;
    int result = -1;
    for (addrinfo* a = found; a && result == -1; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = "socket: " + ErrnoText(errno);
            continue;
        }
        int err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) {
                    err = ETIMEDOUT;
                    break;
                }
                pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
                int n = ::poll(p, 2, static_cast<int>(left));
                if (n < 0 && errno == EINTR) continue;
                if (p[1].revents & POLLIN) {
                    ::close(fd);
                    ::freeaddrinfo(found);
                    return -2;
                }
                if (n > 0) {
                    socklen_t len = sizeof err;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    break;
                }
            }
        }
        if (err == 0) {
            result = fd;
        } else {
            reason = "cannot connect to " + host + ":" + service + ": " + ErrnoText(err);
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (result >= 0) {
        int one = 1;
        ::setsockopt(result, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return result;
}

}  // namespace

void SocketClient::Run(std::shared_ptr<Connection> c, std::string host, int port) {
    std::string reason;
    const int fd = Open(host, port, c->connectTimeout, c->wakeFd, reason);
    if (fd < 0) {
        std::lock_guard lock(c->mutex);
        if (fd == -1 && !c->closing) c->Push(SocketEventKind::ConnectFailed, reason);
        c->EndAllWork();
        return;
    }
    {
        std::lock_guard lock(c->mutex);
        if (c->closing) {
            ::close(fd);
            return;
        }
        c->connected = true;
        c->fd = fd;
        c->Push(SocketEventKind::Connected, "");
    }

    const size_t prefix = static_cast<size_t>(c->framing.lengthBytes);
    std::string in;  // received bytes not yet taken as whole frames
    char chunk[64 * 1024];
    SocketEventKind endKind = SocketEventKind::Disconnected;
    std::string endReason;
    bool quiet = false;  // the client closed: no event

    for (bool running = true; running;) {
        bool writing;
        {
            std::lock_guard lock(c->mutex);
            if (c->closing) {
                quiet = true;
                break;
            }
            writing = c->outDone < c->outgoing.size();
        }
        pollfd p[2] = {{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0}, {c->wakeFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            endKind = SocketEventKind::Exception;
            endReason = "poll: " + ErrnoText(errno);
            break;
        }
        if (p[1].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(c->wakeFd, &v, sizeof v);
        }
        if (p[0].revents & POLLOUT) {
            // Under the lock: the main thread writes to the socket too, when nothing is queued.
            std::unique_lock lock(c->mutex);
            ssize_t n =
                ::send(fd, c->outgoing.data() + c->outDone, c->outgoing.size() - c->outDone, MSG_NOSIGNAL);
            const int err = errno;
            if (n > 0) {
                c->outDone += static_cast<size_t>(n);
                if (c->outDone == c->outgoing.size()) {
                    c->outgoing.clear();
                    c->outDone = 0;
                }
            }
            lock.unlock();
            if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
                endKind = SocketEventKind::Exception;
                endReason = "send: " + ErrnoText(err);
                break;
            }
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            endReason = "closed by the peer";
            break;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            endKind = SocketEventKind::Exception;
            endReason = "recv: " + ErrnoText(errno);
            break;
        }
        in.append(chunk, static_cast<size_t>(n));
        // Every whole frame in what has arrived, in order; a partial one waits for more bytes.
        size_t pos = 0;
        std::vector<std::string> messages;
        while (in.size() - pos >= prefix) {
            uint32_t len = 0;
            for (size_t i = 0; i < prefix; ++i) len = (len << 8) | static_cast<uint8_t>(in[pos + i]);
            if (len > c->framing.maxFrame) {
                endKind = SocketEventKind::Exception;
                endReason = "a frame of " + std::to_string(len) + " bytes is over the limit of " +
                            std::to_string(c->framing.maxFrame) + " bytes";
                running = false;
                break;
            }
            if (in.size() - pos - prefix < len) break;
            messages.emplace_back(in, pos + prefix, len);
            pos += prefix + len;
        }
        in.erase(0, pos);
        if (!messages.empty()) {
            std::lock_guard lock(c->mutex);
            for (auto& m : messages) c->Push(SocketEventKind::Message, std::move(m));
        }
    }
    std::lock_guard lock(c->mutex);
    c->connected = false;
    c->fd = -1;
    ::close(fd);
    if (!quiet && !c->closing) c->Push(endKind, endReason);
    c->EndAllWork();
}

}  // namespace Engine
