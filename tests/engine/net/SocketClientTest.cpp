// The framed TCP client against loopback servers: frames cut anywhere or packed together, the ends of a
// connection, frames over the limit and garbage, and where its events land under the fixed-step clock.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/net/SocketClient.h"
#include "tests/engine/net/TcpTestServer.h"
#include "tools/serve/EchoServer.h"

namespace NetTest {
namespace {

using Engine::SocketClient;
using Engine::SocketEvent;
using Engine::SocketEventKind;
using Kind = SocketEventKind;

// Polls until an event of one of the end kinds arrives; a bound against a hang, not a measure.
std::vector<SocketEvent> EventsUntil(SocketClient& client, std::initializer_list<Kind> ends) {
    // The same vector goes into each Poll, so the result is the whole history in order and tests
    // can check its front and back.
    std::vector<SocketEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        client.Poll(events);
        // The whole batch is kept, so events that arrived together with the end event are returned
        // too.
        for (auto& e : events)
            for (Kind k : ends)
                if (e.kind == k) return events;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A timeout marks the test as failed but still returns what was seen, so callers check the
    // size or the last kind themselves.
    ADD_FAILURE() << "no end event";
    return events;
}

// Keeps arrival order and keeps empty payloads as empty strings, so a zero-length frame counts as
// a message.
std::vector<std::string> Messages(const std::vector<SocketEvent>& events) {
    std::vector<std::string> m;
    for (auto& e : events)
        if (e.kind == Kind::Message) m.push_back(e.data);
    return m;
}

TEST(SocketClient, FramesArriveWholeWhateverTheCuts) {
    // 3000 is 0x0BB8, so both bytes of its length prefix are non-zero and a wrong byte order would
    // show.
    const std::string longer(3000, 'x');
    const struct {
        const char* what;
        int prefix;
        std::vector<std::string> writes;  // each write reaches the client as its own read
        // In the first case the length 5 is the bytes 00 05: the first write holds only 00, the
        // second 05 and "he", the third "llo". One message, "hello", must come out.
        std::vector<std::string> expected;
    } cases[] = {
        {"a header cut in two", 2, {std::string(1, '\0'), std::string("\x05he", 3), "llo"}, {"hello"}},
        {"several in one read",
         2,
         {Frame("a") + Frame("") + Frame("bc") + Frame(longer)},
         {"a", "", "bc", longer}},
        {"one ends, the next begins",
         2,
         {Frame("one") + Frame("two").substr(0, 3), Frame("two").substr(3)},
         {"one", "two"}},
        {"a byte at a time",
         2,
         [] {
             // Six bytes for "slow" and four for "ok" make ten writes, so the cuts fall inside
             // headers as well as payloads.
             std::vector<std::string> w;
             for (char c : Frame("slow") + Frame("ok")) w.emplace_back(1, c);
             return w;
         }(),
         {"slow", "ok"}},
        {"four-byte prefixes",
         4,
         {Frame("big", 4).substr(0, 3), Frame("big", 4).substr(3) + Frame("end", 4)},
         {"big", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler runs on the server's thread and borrows the case by reference; the server's
        // destructor joins that thread before the loop moves on. Returning from the handler closes
        // the socket, which gives the client its Disconnected.
        TcpTestServer server([&](int fd) {
            for (auto& w : c.writes) TcpTestServer::Write(fd, w);
        });
        SocketClient client;
        client.SetFraming({c.prefix, 1024 * 1024});
        client.Connect("127.0.0.1", server.port());
        // Exception also ends the wait, so a framing error shows at once with its text instead of
        // running into the timeout.
        auto events = EventsUntil(client, {Kind::Disconnected, Kind::Exception});
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().kind, Kind::Connected);
        EXPECT_EQ(events.back().kind, Kind::Disconnected) << events.back().data;
        EXPECT_EQ(Messages(events), c.expected);
        EXPECT_FALSE(client.IsConnected());
    }
}

TEST(SocketClient, RefusedConnectionFailsAndClosedServerDisconnects) {
    SocketClient refused;
    refused.Connect("127.0.0.1", ClosedPort());
    auto events = EventsUntil(refused, {Kind::ConnectFailed, Kind::Connected});
    // A refused connect gives exactly one event, with no Disconnected after it, because there was
    // never a connection to end.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::ConnectFailed);
    EXPECT_NE(events[0].data.find("refused"), std::string::npos) << events[0].data;
    EXPECT_THROW(refused.Send("x"), Engine::Error);

    TcpTestServer server([](int fd) { TcpTestServer::Write(fd, Frame("bye")); });
    SocketClient client;
    // SetFraming is not called here, so this also pins the default prefix to the two bytes that
    // Frame writes by default.
    client.Connect("127.0.0.1", server.port());
    events = EventsUntil(client, {Kind::Disconnected, Kind::Exception});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].data, "bye");
    EXPECT_EQ(events[2].kind, Kind::Disconnected);
    EXPECT_EQ(events[2].data, "closed by the peer");
}

TEST(SocketClient, FrameOverTheLimitClosesWithAnException) {
    const struct {
        const char* what;
        int prefix;
        // The first case announces 0x7fffffff bytes and sends one, so the client has to refuse on
        // the header alone, not after collecting the body. In the second, the 4-byte payload fits
        // the limit of 10 and the 12-byte one does not.
        size_t limit;
        std::string bytes;
    } cases[] = {
        {"the 1 MiB default with a 4-byte prefix", 4, 1024 * 1024, std::string("\x7f\xff\xff\xff", 4) + "x"},
        {"a lowered limit", 2, 10, Frame("fine") + Frame("eleven bytes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TcpTestServer server([&](int fd) {
            TcpTestServer::Write(fd, c.bytes);
            // The server keeps its end open, so the connection can only end through the client's
            // own refusal and not through a close by the peer.
            TcpTestServer::WaitForClose(fd);
        });
        SocketClient client;
        client.SetFraming({c.prefix, c.limit});
        client.Connect("127.0.0.1", server.port());
        auto events = EventsUntil(client, {Kind::Disconnected, Kind::Exception});
        // The exception must be the last event: no Disconnected follows it.
        ASSERT_EQ(events.back().kind, Kind::Exception);
        EXPECT_NE(events.back().data.find("over the limit of " + std::to_string(c.limit)), std::string::npos)
            << events.back().data;
        EXPECT_FALSE(client.IsConnected());
        client.Close();  // lets the server's wait end
    }
}

TEST(SocketClient, GarbageFromTheServerNeverHurtsTheClient) {
    // A fixed seed gives the same bytes on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::string junk(1 + random() % 5000, '\0');
        for (auto& ch : junk) ch = static_cast<char>(random());
        TcpTestServer server([&](int fd) { TcpTestServer::Write(fd, junk); });
        SocketClient client;
        // Even rounds read two-byte prefixes and odd rounds four-byte ones, with junk of 1 to 5000
        // bytes around a limit of 4096.
        client.SetFraming({round % 2 ? 4 : 2, 4096});
        client.Connect("127.0.0.1", server.port());
        // Either end is accepted, since random lengths may go over the limit or may leave a frame
        // unfinished when the server closes. What must hold is that an end arrives and no message
        // exceeds the limit.
        auto events = EventsUntil(client, {Kind::Disconnected, Kind::Exception});
        for (auto& e : events)
            if (e.kind == Kind::Message) {
                EXPECT_LE(e.data.size(), 4096u);
            }
    }
}

TEST(SocketClient, SettingsAndSendsAreChecked) {
    SocketClient client;
    EXPECT_THROW(client.SetFraming({3, 100}), Engine::Error);
    EXPECT_THROW(client.SetFraming({2, 0}), Engine::Error);
    EXPECT_THROW(client.Connect("127.0.0.1", 70000), Engine::Error);
    // Sending without a connection throws instead of queueing the message for later.
    EXPECT_THROW(client.Send("not connected"), Engine::Error);

    Quarzel::Tools::EchoServer echo;
    echo.Start();
    client.Connect("127.0.0.1", echo.port());
    // Connect returns before the outcome is known, so the sends below have to wait for it.
    EventsUntil(client, {Kind::Connected, Kind::ConnectFailed});
    // A 2-byte prefix cannot carry more than 65535 bytes: refused rather than cut.
    EXPECT_THROW(client.Send(std::string(65536, 'a')), Engine::Error);
    // The largest length two bytes can hold must go through, and come back whole from the echo
    // server.
    client.Send(std::string(65535, 'a'));
    auto events = EventsUntil(client, {Kind::Message});
    EXPECT_EQ(Messages(events).at(0).size(), 65535u);
}

// Under the fixed-step clock a connect's outcome and the reply to a message are pending work: the frame
// after them sees them, however slow the machine.
TEST(SocketClient, FixedStepFramesWaitForTheConnectAndTheReply) {
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    Quarzel::Tools::EchoServer echo;
    echo.Start();
    SocketClient client;
    client.Connect("127.0.0.1", echo.port());
    // One tick has to be enough: the frame waits for the connect's outcome, so the single Poll
    // below needs no retry loop.
    rt.Tick();
    std::vector<SocketEvent> events;
    client.Poll(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Connected);
    for (int i = 0; i < 50; ++i) {
        events.clear();
        const std::string text = "round " + std::to_string(i);
        client.Send(text);
        // Two messages go out in one frame, so the first reply alone must not let the frame go on.
        // Both have to be there, in order, after a single tick.
        client.Send(text + "b");
        rt.Tick();
        client.Poll(events);
        ASSERT_EQ(Messages(events), (std::vector<std::string>{text, text + "b"}));
    }
    // Each wait that a connect or a send began must have ended, or later frames would be held up
    // for nothing.
    EXPECT_EQ(rt.pendingWork(), 0);

    SocketClient refused;
    refused.Connect("127.0.0.1", ClosedPort());
    // A refusal is an outcome too, so it ends the connect's wait just as a success does.
    rt.Tick();
    events.clear();
    refused.Poll(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::ConnectFailed);
    EXPECT_EQ(rt.pendingWork(), 0);
}

// A server that never answers: the waits stay bounded, the player's clock begins none, and closing ends
// every one of them.
TEST(SocketClient, UnansweredMessagesKeepTheWaitsBounded) {
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    TcpTestServer server([](int fd) { TcpTestServer::WaitForClose(fd); });
    SocketClient client;
    client.SetReplyWait(30);
    client.Connect("127.0.0.1", server.port());
    // The connect's own wait ends in this tick, so the count below comes from the sends alone.
    rt.Tick();
    ASSERT_TRUE(client.IsConnected());
    for (int i = 0; i < 100; ++i) client.Send("anyone?");
    // 100 unanswered sends leave only 64 waits: beyond that number a send still goes through but
    // adds none.
    EXPECT_EQ(rt.pendingWork(), 64);
    client.Close();
    EXPECT_EQ(rt.pendingWork(), 0);

    rt.SetClock(Engine::ClockMode::RealTime);
    TcpTestServer second([](int fd) { TcpTestServer::WaitForClose(fd); });
    // The same client connects again after Close. In real time a tick would not wait for the
    // outcome, hence the polling loop.
    client.Connect("127.0.0.1", second.port());
    EventsUntil(client, {Kind::Connected, Kind::ConnectFailed});
    client.Send("hello");
    EXPECT_EQ(rt.pendingWork(), 0);
    // The second server is declared after the client, so it is destroyed first, and its destructor
    // joins a thread that waits for this close. Without the call the test would hang.
    client.Close();
}

}  // namespace
}  // namespace NetTest
