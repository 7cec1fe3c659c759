#pragma once
// The debugger's connection: Debug Adapter Protocol messages over TCP on 127.0.0.1, one client at a time.
//
// A thread of its own ("qz-debug", started through Engine::Threads) accepts the client, reads its framed
// messages ("Content-Length: N" headers, a blank line, N bytes of JSON) and writes what the main thread
// sends. Whole messages reach the main thread through one mailbox; Send only queues, so a slow client never
// holds the game. A second client while one is connected is turned away; a client that breaks the framing
// or floods the mailbox is dropped.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Mailbox.h"
#include "engine/core/Threads.h"

namespace Engine {

struct DapInbound {
    enum Kind { Connected, Message, Disconnected };
    Kind kind = Message;
    nlohmann::json body;  // the message, for Message
};

class DapServer {
public:
    // The largest message taken (its Content-Length); a bigger one drops the client.
    static constexpr size_t kMaxMessageBytes = 16u << 20;
    // What may wait to be written before the client is dropped as not reading.
    static constexpr size_t kMaxPendingBytes = 64u << 20;
    static constexpr size_t kInboxCapacity = 4096;

    // Listens on 127.0.0.1:port (0: a free one). Throws Engine::Error when it cannot.
    explicit DapServer(int port);
    ~DapServer();
    DapServer(const DapServer&) = delete;
    DapServer& operator=(const DapServer&) = delete;

    int port() const { return mPort; }
    // Main thread: what arrived, oldest first.
    Mailbox<DapInbound>& inbox() { return *mInbox; }
    // Counts the messages that arrived: a cheap look from the main thread, inside a running script, to
    // see whether there is mail.
    const std::atomic<unsigned>& arrivals() const { return mArrivals; }
    // Any thread: queues one message for the connected client; dropped when none is connected.
    void Send(const nlohmann::json& message);
    bool connected() const { return mConnected.load(); }
    // Main thread: ends the connection (the client's disconnect request was answered).
    void DropClient();

    // The framing of one message, for tests and clients: the header and the body.
    static std::string Frame(const nlohmann::json& message);

private:
    void Serve(std::stop_token stop);
    bool ReadFrames(std::string& buffer);

    int mPort = 0;
    int mListen = -1;
    // The client's socket: the thread's while it runs. The thread is stopped with the host's other
    // threads at the end of a run; the client stays connected, and what is sent after (the run's end)
    // is written at once by the sender.
    int mClient = -1;
    int mWake = -1;  // an eventfd: the thread's poll wakes when a message is queued or a stop is asked
    std::shared_ptr<Mailbox<DapInbound>> mInbox;
    std::atomic<unsigned> mArrivals{0};
    std::atomic<bool> mConnected{false};
    std::atomic<bool> mDropAsked{false};
    std::mutex mOutMutex;
    std::string mOut;  // framed messages waiting to be written
    OwnedThread mThread;
};

}  // namespace Engine
