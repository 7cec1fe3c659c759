#pragma once
// A loopback server that plays a script per connection: the test writes the bytes it wants the client to
// see (cut where it likes) and closes when it likes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace NetTest {

class TcpTestServer {
public:
    // handler(fd) runs on the server's thread for the first connection; the socket closes when it returns.
    explicit TcpTestServer(std::function<void(int fd)> handler) {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(mListen, 4) != 0)
            throw std::runtime_error("test server: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len);
        mPort = ntohs(addr.sin_port);
        mThread = std::thread([this, handler = std::move(handler)] {
            int fd = ::accept(mListen, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            handler(fd);
            ::close(fd);
        });
    }
    ~TcpTestServer() {
        ::shutdown(mListen, SHUT_RDWR);
        ::close(mListen);
        mThread.join();
    }
    int port() const { return mPort; }

    // Writes every byte, then lets the segment leave on its own, so the client's reads see the cuts.
    static void Write(int fd, const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reads n bytes (or until the peer closes).
    static std::string Read(int fd, size_t n) {
        std::string s(n, '\0');
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::recv(fd, s.data() + done, n - done, 0);
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        s.resize(done);
        return s;
    }
    // Blocks until the client closes.
    static void WaitForClose(int fd) {
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {
        }
    }

private:
    int mListen = -1;
    int mPort = 0;
    std::thread mThread;
};

// A message framed with a big-endian length of `bytes` bytes.
inline std::string Frame(const std::string& payload, int bytes = 2) {
    std::string f;
    const size_t n = payload.size();
    if (bytes == 4) {
        f.push_back(static_cast<char>(n >> 24));
        f.push_back(static_cast<char>(n >> 16));
    }
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n));
    return f + payload;
}

// A port with nothing listening on it: bound, then let go.
inline int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace NetTest
