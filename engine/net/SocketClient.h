#pragma once
// A TCP client for framed messages: one connection, driven by a thread of its own, so the main thread
// never waits on a socket. Each message travels as a big-endian length prefix (2 bytes by default, or 4)
// followed by that many payload bytes.
//
// Everything the connection does comes back as events that the main thread takes with Poll() once per
// frame. Under the fixed-step clock the outcome of a connect, and the reply to each message sent (up to
// the reply wait), are pending work of the runtime: the next frame does not start before they are queued,
// so they land at frames that do not depend on the machine's speed.
//
//   SocketClient client;
//   client.Connect("127.0.0.1", 9000);
//   client.Send("hello");                       // framed on the socket thread
//   std::vector<SocketEvent> events;
//   client.Poll(events);                        // Connected, then Message "hello" from an echo server
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Engine {

class Runtime;

struct SocketFraming {
    int lengthBytes = 2;            // 2 or 4: the size of the big-endian length prefix
    size_t maxFrame = 1024 * 1024;  // a longer frame announced by the peer closes the connection
};

enum class SocketEventKind { Connected, ConnectFailed, Message, Exception, Disconnected };

struct SocketEvent {
    SocketEventKind kind;
    std::string data;  // the payload of a Message; the reason of a failure or an exception
};

// A client connects under the runtime that is current at Connect and must be closed (or destroyed)
// before that runtime ends; the socket service closes it when its object is destroyed. Closing never
// waits: a thread still inside a name look-up finishes on its own and reports nothing.
class SocketClient {
public:
    SocketClient() = default;
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Settings for the next connection. Throws Error on a prefix size other than 2 or 4, or a zero maximum.
    void SetFraming(SocketFraming framing);
    const SocketFraming& framing() const { return mFraming; }
    // How long a connect may take before it fails (seconds; default 5).
    void SetConnectTimeout(double seconds) { mConnectTimeout = seconds; }
    double connectTimeout() const { return mConnectTimeout; }
    // How long the fixed-step clock waits for the reply to a message sent (seconds; default 2; 0: never).
    void SetReplyWait(double seconds) { mReplyWait = seconds; }
    double replyWait() const { return mReplyWait; }

    // Starts connecting; the outcome is a Connected or ConnectFailed event. A connection that is open or
    // opening is closed first, and nothing more of it is reported. Main thread.
    void Connect(const std::string& host, int port);
    // Queues one message. Throws Error when not connected, or when the payload does not fit the prefix.
    void Send(std::string payload);
    // Closes the connection without an event, at once; events not yet polled are dropped. Main thread.
    void Close();
    // True from the Connected event's arrival on the socket thread until the connection ends.
    bool IsConnected() const;
    // Appends the events that arrived since the last call, in order. Main thread.
    void Poll(std::vector<SocketEvent>& out);

private:
    struct Connection;
    static void Run(std::shared_ptr<Connection> c, std::string host, int port);

    SocketFraming mFraming;
    double mConnectTimeout = 5;
    double mReplyWait = 2;
    std::shared_ptr<Connection> mConnection;
    std::thread mThread;
};

}  // namespace Engine
