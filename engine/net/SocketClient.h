#pragma once
// A TCP client for framed messages: one connection, driven by a thread of its own, so the main thread
// never waits on a socket. Each message travels as a big-endian length prefix (2 bytes by default, or 4)
// followed by that many payload bytes.
//
// Everything the connection does comes back as events through a mailbox that the main thread takes with
// Poll() once per frame. Under the fixed-step clock the outcome of a connect, and the reply to each
// message sent (up to the reply wait), are pending work of the runtime: the next frame does not start
// before they are posted, so they land at frames that do not depend on the machine's speed.
//
// Each connection has a thread of its own, started through Engine::Threads, holding only the
// connection's shared state. Closing a connection (Close, a new Connect, the client's end) asks its thread
// to stop; every wait in it is bounded (the name look-up in slices of kLookupSlice, the connect, reads
// and writes in polls that the stop wakes at once), so it ends within a slice. The main thread does not
// wait for that: the stopped thread is kept among the closing ones, joined once finished at the next
// Poll, Close or Connect; past kMaxClosing of them, Close (and so Connect) joins the oldest, a short wait;
// the client's destructor joins them all.
//
//   SocketClient client;
//   client.Connect("127.0.0.1", 9000);
//   client.Send("hello");                       // framed on the socket thread
//   std::vector<SocketEvent> events;
//   client.Poll(events);                        // Connected, then Message "hello" from an echo server
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/Threads.h"
#include "engine/net/NameLookup.h"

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

// A client's pending work belongs to the runtime that is current at Connect (and at Send); it may end
// after that runtime, harmlessly. The socket service closes its client when its object is destroyed.
class SocketClient {
public:
    // The longest a stopped connection's thread waits inside a name look-up before it sees the stop.
    static constexpr std::chrono::milliseconds kLookupSlice{20};
    // Threads of closed connections kept waiting to be joined, at most.
    static constexpr size_t kMaxClosing = 4;

    SocketClient() = default;
    // Closes the connection and joins every thread of the client.
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Settings for the next connection. Throws Error on a prefix size other than 2 or 4, or a zero maximum.
    void SetFraming(SocketFraming framing);
    const SocketFraming& framing() const { return mFraming; }
    // The longest either wait below may be: the frame loop waits that long for the outcome at most.
    static constexpr double kMaxWaitSeconds = 300;
    // How long a connect, name look-up included, may take before it fails (seconds above 0, at most
    // kMaxWaitSeconds; default 5). Throws Error on anything else (NaN, an infinity).
    void SetConnectTimeout(double seconds);
    double connectTimeout() const { return mConnectTimeout; }
    // How long the fixed-step clock waits for the reply to a message sent (seconds, 0 to kMaxWaitSeconds;
    // default 2; 0: never). Throws Error on anything else.
    void SetReplyWait(double seconds);
    double replyWait() const { return mReplyWait; }
    // How the next connections look host names up; empty: the system's resolver (SystemLookup).
    void SetResolver(NameResolver resolver) { mResolver = std::move(resolver); }

    // Starts connecting; the outcome is a Connected or ConnectFailed event. A connection that is open or
    // opening is closed first, and nothing more of it is reported. Main thread.
    void Connect(const std::string& host, int port);
    // Queues one message. Throws Error when not connected, or when the payload does not fit the prefix.
    void Send(std::string payload);
    // Closes the connection without an event, at once; events not yet polled are dropped. Its thread is
    // asked to stop and joined later (see above). Main thread.
    void Close();
    // True from the Connected event's arrival on the socket thread until the connection ends.
    bool IsConnected() const;
    // Appends the events that arrived since the last call, in order, and joins the closed connections'
    // threads that have finished. Main thread.
    void Poll(std::vector<SocketEvent>& out);
    // Threads of closed connections not joined yet.
    size_t closingThreads() const { return mClosing.size(); }

private:
    struct Connection;
    static void Run(std::stop_token stop, const std::shared_ptr<Connection>& c, const std::string& host,
                    int port);
    // Joins the closing threads that have finished.
    void Reap();

    SocketFraming mFraming;
    double mConnectTimeout = 5;
    double mReplyWait = 2;
    NameResolver mResolver;
    std::shared_ptr<Connection> mConnection;
    OwnedThread mThread;                // the open connection's
    std::vector<OwnedThread> mClosing;  // closed connections' threads, asked to stop, oldest first
};

}  // namespace Engine
