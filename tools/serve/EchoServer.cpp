/*
 * Sends every received byte back to its sender from a single thread that polls an event
 * descriptor, the listener and the clients. Start opens the descriptors and then launches the
 * thread; Stop wakes it through the event descriptor, joins it and only then closes them. The
 * client list belongs to the thread alone, and each client's unsent bytes decide which events it
 * is polled for.
 */
#include "tools/serve/EchoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Quarzel::Tools {

namespace {

// A client that stops reading cannot make the server hold more than this for it: past it, the server
// stops reading from that client until its backlog drains.
constexpr size_t kMaxBacklog = 4 * 1024 * 1024;
constexpr size_t kMaxClients = 256;

struct Client {
    int fd;
    std::string pending;  // echoed bytes not yet written
    // How much of pending has been sent: with 100 bytes pending and 60 done, 40 are still to go.
    size_t done = 0;
};

}  // namespace

EchoServer::~EchoServer() {
    Stop();
}

void EchoServer::Start(int port) {
    // Starting a running server ends the earlier run first, so its thread and descriptors are not
    // lost.
    Stop();
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mListen < 0) throw std::runtime_error(std::string("echo: socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(mListen, 64) != 0) {
        // Copied before close, which may change errno.
        const std::string why = std::strerror(errno);
        ::close(mListen);
        mListen = -1;
        throw std::runtime_error("echo: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    // With port 0 the system picks the port, so the real one is read back.
    socklen_t len = sizeof addr;
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mAccepted = 0;
    mThread = std::thread(&EchoServer::Run, this);
}

void EchoServer::Stop() {
    if (mThread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(mWake, &one, sizeof one);
        // Joined before the descriptors are closed, because the thread still polls them.
        mThread.join();
    }
    if (mListen >= 0) ::close(mListen);
    if (mWake >= 0) ::close(mWake);
    mListen = mWake = -1;
}

void EchoServer::Run() {
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    char buf[64 * 1024];
    auto log = [&](const std::string& line) {
        // Runs on the server's thread, not on the one that called Start.
        if (mLogger) mLogger(line);
    };
    for (;;) {
        fds.clear();
        fds.push_back({mWake, POLLIN, 0});
        // At the client limit the listener is polled for nothing; new connections wait in the
        // system's queue until a client leaves.
        fds.push_back({mListen, static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
        for (auto& c : clients) {
            short events = 0;
            if (c.pending.size() - c.done < kMaxBacklog) events |= POLLIN;
            if (c.done < c.pending.size()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        // Client i belongs to fds[i + 2]. New clients go to the end and closed ones are erased
        // only after the loop, so the two lists stay in step.
        const size_t polled = clients.size();  // a client accepted now is polled from the next round
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients.push_back({fd, {}, 0});
                ++mAccepted;
                log("connection " + std::to_string(fd) + " opened");
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            Client& c = clients[i];
            const short rev = fds[i + 2].revents;
            bool closed = false;
            if (rev & POLLOUT) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would end the process.
                ssize_t n = ::send(c.fd, c.pending.data() + c.done, c.pending.size() - c.done, MSG_NOSIGNAL);
                if (n > 0) {
                    c.done += static_cast<size_t>(n);
                    if (c.done == c.pending.size()) {
                        c.pending.clear();
                        c.done = 0;
                    }
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    closed = true;
                }
            }
            // Hang-ups and errors are read as well, so that recv reports the end or the error and
            // the client gets closed.
            if (!closed && (rev & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n > 0)
                    c.pending.append(buf, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    closed = true;
            }
            if (closed) {
                log("connection " + std::to_string(c.fd) + " closed");
                ::close(c.fd);
                // Marks the client for the erase below.
                c.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    for (auto& c : clients) ::close(c.fd);
}

}  // namespace Quarzel::Tools
