// The socket messaging service as a game uses it: network.start at initialisation, then connect, send and
// receive byte buffers against an echo server, with every event handed to the `network` module on the
// main thread inside a frame; a refused connect, a closing server and an oversized frame.
#include <chrono>
#include <thread>

#include "tests/engine/net/TcpTestServer.h"
#include "tests/scripting/ScriptingKit.h"
#include "tools/serve/EchoServer.h"

namespace ScriptingTest {
namespace {

const char* kNetworkScript = R"(
got = {}
local function note(text) got[#got + 1] = text end
network = {}
function network.start() note("start") end
function network.onconnected() note("connected") end
function network.ondisconnected(reason) note("disconnected") end
function network.onexception(reason) note("exception: " .. reason) end
function network.onconnectfailed(reason) note("failed") end
function network.onmessage(buffer) note("message " .. buffer:ReadShort() .. " " .. buffer:ReadString()) end
function main() end
)";

class Network : public HostScripts {
protected:
    void SetUp() override {
        HostScripts::SetUp();
        Script("main.lua", kNetworkScript);
        Pack();
        Startup();
        ASSERT_TRUE(lua->isInit);
    }
    std::string Got() { return Eval(*lua->lua, "return table.concat(got, ', ')").Get<std::string>(); }
    void Do(const std::string& code) { lua->lua->DoString("local net = LuaHelper.GetNetManager() " + code); }
    // Ticks until the script saw `what` or a bound passes (for events no request of ours waits for).
    void TickUntilSeen(const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Got().find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            rt->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(Network, ScriptsTalkToAnEchoServerThroughFramedBuffers) {
    EXPECT_EQ(Got(), "start");
    Quarzel::Tools::EchoServer echo;
    echo.Start();
    Do("net:Connect('127.0.0.1', " + std::to_string(echo.port()) + ")");
    rt->Tick();
    EXPECT_EQ(Got(), "start, connected");
    EXPECT_EQ(Eval(*lua->lua, "return LuaHelper.GetNetManager():IsConnected()"), Value(true));

    Do("for i = 1, 3 do local b = ByteBuffer.New() b:WriteShort(i) b:WriteString('hi ' .. i) "
       "net:SendMessage(b) end");
    // The replies reach the scripts only inside a frame, never from the socket's thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Got(), "start, connected");
    rt->Tick();
    EXPECT_EQ(Got(), "start, connected, message 1 hi 1, message 2 hi 2, message 3 hi 3");

    echo.Stop();
    TickUntilSeen("disconnected");
    EXPECT_EQ(Got(), "start, connected, message 1 hi 1, message 2 hi 2, message 3 hi 3, disconnected");
    EXPECT_EQ(Eval(*lua->lua, "return LuaHelper.GetNetManager():IsConnected()"), Value(false));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Socket disconnected: closed by the peer"));
}

TEST_F(Network, RefusedConnectOversizedFrameAndScriptMistakes) {
    Do("net:Connect('127.0.0.1', " + std::to_string(NetTest::ClosedPort()) + ")");
    rt->Tick();
    EXPECT_EQ(Got(), "start, failed");

    {
        NetTest::TcpTestServer server([](int fd) {
            NetTest::TcpTestServer::Write(fd, NetTest::Frame(std::string("\x05\x00\x02\x00ok", 6), 4) +
                                                  std::string("\x7f\xff\xff\xff", 4));
            NetTest::TcpTestServer::WaitForClose(fd);
        });
        Do("net.LengthBytes = 4 net:Connect('127.0.0.1', " + std::to_string(server.port()) + ")");
        TickUntilSeen("exception");
        Do("net:Disconnect()");
    }
    EXPECT_NE(Got().find("connected, message 5 ok, exception: a frame of 2147483647 bytes"),
              std::string::npos)
        << Got();
    EXPECT_NE(Got().find("over the limit of 1048576 bytes"), std::string::npos) << Got();

    const struct {
        const char* code;
        const char* message;
    } rows[] = {
        {"net:SendMessage(ByteBuffer.New('x'))", "not connected"},
        {"net:SendMessage(nil)", ""},
        {"net.LengthBytes = 3", "2 or 4 bytes"},
        {"net:Connect('127.0.0.1', 0)", "out of range"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        auto v = Eval(*lua->lua,
                      std::string("local net = LuaHelper.GetNetManager() local ok, err = pcall(function() ") +
                          r.code + " end) return not ok and err");
        ASSERT_EQ(v.kind(), Engine::ValueKind::String);
        EXPECT_NE(v.Get<std::string>().find(r.message), std::string::npos) << v.Get<std::string>();
    }
}

TEST_F(Network, AddEventQueuesForTheNextFrameAndCallMethodReachesTheModule) {
    lua->lua->DoString(R"(
        NetworkManager.AddEvent(104, ByteBuffer.New('\3\0\2\0yo'))
        NetworkManager.AddEvent(101)
        NetworkManager.AddEvent(999)
        function network.echo(a, b) return a + b end
    )");
    EXPECT_EQ(Got(), "start");
    rt->Tick();
    EXPECT_EQ(Got(), "start, message 3 yo, connected");
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "no handler for socket event 999"));
    // Its results come back as one list, as with Util.CallMethod.
    EXPECT_EQ(Eval(*lua->lua, "return LuaHelper.GetNetManager():CallMethod('echo', 2, 3)[1]"),
              Value(int64_t(5)));
}

// Each manager takes its own events: another one on the scene (a copy, a stray one) neither delivers the
// service's events nor drops them when it goes, and the service's socket events stay its own.
TEST_F(Network, AnotherManagerNeitherTakesNorDropsTheServicesEvents) {
    Quarzel::Tools::EchoServer echo;
    echo.Start();
    auto stray = Engine::GameObject::Create("stray")->AddComponent<Quarzel::NetworkManager>();
    auto kept = Engine::GameObject::Create("kept")->AddComponent<Quarzel::NetworkManager>();
    Do("NetworkManager.AddEvent(101) net:Connect('127.0.0.1', " + std::to_string(echo.port()) + ")");
    Engine::Object::DestroyImmediate(stray.Shared());
    rt->Tick();
    EXPECT_EQ(Got(), "start, connected, connected");
    Do("local b = ByteBuffer.New() b:WriteShort(7) b:WriteString('mine') net:SendMessage(b)");
    rt->Tick();
    EXPECT_EQ(Got(), "start, connected, connected, message 7 mine");
    EXPECT_FALSE(kept->IsConnected());
}

}  // namespace
}  // namespace ScriptingTest
