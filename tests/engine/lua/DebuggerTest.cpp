// The debugger driven by a scripted DAP client over TCP, in this process: the client runs on a thread of
// its own while the main thread runs the scripts and, when they stop, serves the client. What breaks
// debuggers of embedded Lua is what is tried here: a coroutine made before the client came, breakpoints
// that outlive their state, a stop that must not count against the watchdog, and a game with no client
// paying nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/core/Threads.h"
#include "engine/lua/LuaDebugger.h"
#include "engine/lua/LuaHooks.h"
#include "tests/engine/lua/DapClient.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using DapTest::DapClient;
using DapTest::Json;

constexpr const char* kRoot = "/project/Lua";
const std::string kTapFile = std::string(kRoot) + "/game/tap.lua";

// The client's script runs on its own thread; what it found goes back as the test's failures.
class Client {
public:
    Client(int port, std::function<void(DapClient&)> script) {
        mThread = Threads::Start("dap-test-client", [this, port, script](std::stop_token) {
            try {
                DapClient c(port);
                script(c);
            } catch (const std::exception& e) {
                mError = e.what();
            }
        });
    }
    // Waits for the script to end; its exception's message, or "".
    std::string Finish() {
        mThread.Join();
        return mError;
    }

private:
    std::string mError;
    OwnedThread mThread;
};

class Debugging : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        debugger = std::make_unique<LuaDebugger>(LuaDebugger::Options{0, {kRoot}});
    }
    void TearDown() override {
        debugger.reset();
        LuaTest::TearDown();
    }
    // Loads code as the script game/tap.lua.
    void Load(const std::string& code) { state->DoString(code, "@game/tap.lua"); }
    void Configure() { ASSERT_TRUE(debugger->WaitForClient(DapClient::kBoundSeconds)); }

    std::unique_ptr<LuaDebugger> debugger;
};

const char* kTapScript = R"(local taps = 0
function OnTap(x)
    local label = "tap"
    taps = taps + x
    local shown = label .. taps
    return shown
end
)";

TEST_F(Debugging, ABreakpointStopsReadsLocalsStepsAndContinues) {
    Load(kTapScript);
    Json stopped, frame, stepped;
    std::map<std::string, std::string> locals, upvalues, afterStep;
    Json evaluated;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {4});
        stopped = c.WaitEvent("stopped");
        frame = c.TopFrame(1);
        locals = c.Scope(frame["id"], "Locals");
        upvalues = c.Scope(frame["id"], "Upvalues");
        evaluated = c.Body("evaluate",
                           {{"expression", "label .. x"}, {"frameId", frame["id"]}, {"context", "watch"}});
        c.Body("next", {{"threadId", 1}});
        stepped = c.WaitEvent("stopped");
        afterStep = c.Scope(c.TopFrame(1)["id"], "Upvalues");
        frame["afterLine"] = c.TopFrame(1)["line"];
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    EXPECT_EQ(state->GetFunction("OnTap")->Call({Value(2)})[0].Get<std::string>(), "tap2");
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(stopped["body"]["reason"], "breakpoint");
    EXPECT_EQ(stopped["body"]["threadId"], 1);
    EXPECT_EQ(frame["name"], "OnTap");
    EXPECT_EQ(frame["line"], 4);
    EXPECT_EQ(frame["source"]["path"], kTapFile) << "the frame names the client's file";
    EXPECT_EQ(locals["x"], "2");
    EXPECT_EQ(locals["label"], "\"tap\"");
    EXPECT_EQ(upvalues["taps"], "0");
    EXPECT_EQ(evaluated["result"], "\"tap2\"");
    EXPECT_EQ(stepped["body"]["reason"], "step");
    EXPECT_EQ(frame["afterLine"], 5);
    EXPECT_EQ(afterStep["taps"], "2") << "the stepped-over line ran";
}

TEST_F(Debugging, ACoroutineMadeBeforeTheClientCameIsListedAndStopsAtItsBreakpoint) {
    Load(R"(co = coroutine.create(function()
    local n = 0
    while true do
        n = n + 1
        coroutine.yield(n)
    end
end)
coroutine.resume(co)
)");
    lua_State* co = nullptr;
    for (const auto& [t, n] : state->hooks().Threads(L()))
        if (n == 1) co = t;
    ASSERT_NE(co, nullptr);
    EXPECT_EQ(lua_gethook(co), nullptr) << "no client yet: no hook";
    Json threads, stopped, frame;
    std::map<std::string, std::string> locals;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {4});
        stopped = c.WaitEvent("stopped");
        threads = c.Body("threads")["threads"];
        frame = c.TopFrame(stopped["body"]["threadId"]);
        locals = c.Scope(frame["id"], "Locals");
        c.SetBreakpoints(kTapFile, {});
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    Run("coroutine.resume(co)");
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(stopped["body"]["threadId"], 2) << "the coroutine's thread stopped";
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1]["id"], 2);
    EXPECT_NE(threads[1]["name"].get<std::string>().find("coroutine 1"), std::string::npos);
    EXPECT_EQ(frame["line"], 4);
    EXPECT_EQ(locals["n"], "1");
}

TEST_F(Debugging, StepOutLandsOnTheCallAndStepInEntersTheCallee) {
    Load(R"(local function Inner(x)
    return x * 2
end
function Outer()
    local a = Inner(1) + Inner(2)
    local b = a
    return b
end
)");
    std::vector<std::pair<std::string, int>> stops;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {2});
        c.WaitEvent("stopped");
        c.SetBreakpoints(kTapFile, {});
        for (const char* step : {"stepOut", "stepIn", "next", "next"}) {
            c.Body(step, {{"threadId", 1}});
            c.WaitEvent("stopped");
            const Json top = c.TopFrame(1);
            stops.emplace_back(top["name"], top["line"]);
        }
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    EXPECT_EQ(state->GetFunction("Outer")->Call({})[0].Get<int64_t>(), 6);
    ASSERT_EQ(client.Finish(), "");
    // Out of the first Inner onto the line that called it; into the second; over its last line, back
    // onto the call; then the next line of Outer.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Outer", 5}, {"Inner", 2}, {"Outer", 5}, {"Outer", 6}};
    EXPECT_EQ(stops, expected);
}

TEST_F(Debugging, ConditionsHitCountsAndLogPoints) {
    Load(R"(function Loop()
    local total = 0
    for i = 1, 10 do
        total = total + i
    end
    return total
end
)");
    std::vector<std::string> seen;
    std::string logged;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {}, false,
                    Json::array({{{"line", 4}, {"condition", "i == 7"}},
                                 {{"line", 6}, {"logMessage", "total is {total}"}}}));
        for (int round = 0; round < 2; ++round) {
            c.WaitEvent("stopped");
            seen.push_back(c.Scope(c.TopFrame(1)["id"], "Locals")["i"]);
            // From the stop at 7 on: every third time the line runs (8, 9, 10), the log point kept.
            if (round == 0)
                c.SetBreakpoints(kTapFile, {},
                                 Json::array({{{"line", 4}, {"hitCondition", "3"}},
                                              {{"line", 6}, {"logMessage", "total is {total}"}}}));
            c.Body("continue", {{"threadId", 1}});
        }
        logged = c.WaitEvent("output")["body"]["output"];
    });
    Configure();
    EXPECT_EQ(state->GetFunction("Loop")->Call({})[0].Get<int64_t>(), 55);
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "10"}));
    EXPECT_EQ(logged, "total is 55\n") << "the log point printed, interpolated, and did not stop";
}

// A line is hit once however many calls it makes (LuaJIT gives the caller's line an event again when a
// call returns into it).
TEST_F(Debugging, ALineThatCallsTwiceIsHitOnce) {
    Load(R"(local function Twice(x) return x + 1 end
function Sum()
    local s = Twice(1) + Twice(2)
    return s
end
)");
    int line = 0;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {}, false,
                    Json::array({{{"line", 3}, {"hitCondition", ">= 2"}}, {{"line", 4}}}));
        c.WaitEvent("stopped");
        line = c.TopFrame(1)["line"];
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    EXPECT_EQ(state->GetFunction("Sum")->Call({})[0].Get<int64_t>(), 5);
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(line, 4) << "line 3 was hit a second time";
}

TEST_F(Debugging, AScriptErrorStopsWhereItWasRaised) {
    Load(R"(function Fail(t)
    local why = "bad"
    return t.x.y
end
)");
    Json stopped, frame, info;
    std::map<std::string, std::string> locals;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake("", {}, true);
        stopped = c.WaitEvent("stopped");
        frame = c.TopFrame(1);
        locals = c.Scope(frame["id"], "Locals");
        info = c.Body("exceptionInfo", {{"threadId", 1}});
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    EXPECT_FALSE(state->GetFunction("Fail")->PCall({Value(1)}));
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(stopped["body"]["reason"], "exception");
    EXPECT_EQ(frame["name"], "Fail");
    EXPECT_EQ(frame["line"], 3);
    EXPECT_EQ(locals["why"], "\"bad\"");
    EXPECT_NE(info["description"].get<std::string>().find("attempt to index"), std::string::npos);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "attempt to index")) << "the host still logs it";
}

TEST_F(Debugging, BreakpointsOutliveTheStateThatHadThem) {
    std::vector<Json> stops;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {4});
        for (int i = 0; i < 2; ++i) {
            stops.push_back(c.WaitEvent("stopped"));
            c.Body("continue", {{"threadId", 1}});
        }
    });
    Configure();
    Load(kTapScript);
    state->GetFunction("OnTap")->Call({Value(1)});
    // A reload: the state goes, a new one comes, the same script loads again.
    state.reset();
    state = std::make_unique<LuaState>();
    state->Start();
    Load(kTapScript);
    state->GetFunction("OnTap")->Call({Value(1)});
    ASSERT_EQ(client.Finish(), "");
    ASSERT_EQ(stops.size(), 2u);
}

TEST_F(Debugging, APauseStopsALongLoopAndTheLoopGoesOnAfter) {
    // The limit leaves a slow machine ample time to bring the pause in before it; the stop outlasts it.
    state->SetScriptTimeout(2);
    Load(R"(running = true
function Spin()
    local n = 0
    while running do
        n = n + 1
    end
    return n
end
)");
    Json stopped;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake();
        c.Body("pause", {{"threadId", 1}});
        stopped = c.WaitEvent("stopped");
        // Stopped longer than the watchdog allows: the time stopped is not the script's.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        c.Body("evaluate", {{"expression", "running = false"}, {"context", "repl"}});
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    std::vector<Value> result;
    EXPECT_NO_THROW(result = state->GetFunction("Spin")->Call({}));
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(stopped["body"]["reason"], "pause");
    EXPECT_FALSE(log.Contains(LogLevel::Error, "ran longer"));
}

TEST_F(Debugging, AValueWhoseTostringNeverEndsIsShownByItsAddress) {
    Load(R"(function Loopy()
    local weird = setmetatable({}, {__tostring = function() while true do end end})
    local fine = 1
    return fine
end
)");
    std::map<std::string, std::string> locals;
    Client client(debugger->port(), [&](DapClient& c) {
        c.Handshake(kTapFile, {4});
        c.WaitEvent("stopped");
        locals = c.Scope(c.TopFrame(1)["id"], "Locals");
        c.Body("continue", {{"threadId", 1}});
    });
    Configure();
    EXPECT_EQ(state->GetFunction("Loopy")->Call({})[0].Get<int64_t>(), 1);
    ASSERT_EQ(client.Finish(), "");
    EXPECT_EQ(locals["weird"].rfind("table: ", 0), 0u) << locals["weird"];
    EXPECT_EQ(locals["fine"], "1");
}

TEST_F(Debugging, NoClientNoHook) {
    EXPECT_EQ(lua_gethook(L()), nullptr);
    {
        Client client(debugger->port(), [&](DapClient& c) { c.Handshake(kTapFile, {4}); });
        Configure();
        ASSERT_EQ(client.Finish(), "");
    }
    EXPECT_NE(lua_gethook(L()), nullptr);
    // The client is gone: once the game sees it, the hook goes too, breakpoints and all.
    debugger->AttachTo(runtime);
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(DapClient::kBoundSeconds);
    while (lua_gethook(L()) && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runtime.RunFrames(1);
    }
    EXPECT_EQ(lua_gethook(L()), nullptr);
}

}  // namespace
}  // namespace Engine::LuaTests
