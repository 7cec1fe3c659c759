#pragma once
// A TCP echo server on 127.0.0.1: every byte a client sends comes back to that client as it came, so a
// framed message returns as the same frame whatever the framing. For the socket service's tests, its
// benchmark and the demo's chat screen (`quarzel serve --echo PORT`).
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Quarzel::Tools {

class EchoServer {
public:
    EchoServer() = default;
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of its own. Throws
    // std::runtime_error when the port cannot be bound.
    void Start(int port = 0);
    // Closes every connection and the listener; joins the thread.
    void Stop();
    int port() const { return mPort; }
    // One line per connection opened or closed.
    void SetLogger(std::function<void(const std::string&)> logger) { mLogger = std::move(logger); }
    // Connections accepted since Start.
    int accepted() const { return mAccepted; }

private:
    void Run();

    int mListen = -1;
    int mWake = -1;
    int mPort = 0;
    std::atomic<int> mAccepted{0};
    std::function<void(const std::string&)> mLogger;
    std::thread mThread;
};

}  // namespace Quarzel::Tools
