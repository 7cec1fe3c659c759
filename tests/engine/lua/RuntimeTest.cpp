// The scripts on the frame loop: the looper's per-frame handlers and the script waits, on the fixed-step
// clock (1/60 s frames, 0.02 s fixed steps).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaVm.h"
#include "engine/lua/LuaWaitService.h"
#include "engine/net/WebRequestService.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using Frames = LuaTest;

TEST_F(Frames, LooperCallsTheScriptHandlersThatExist) {
    auto looper = GameObject::Create("looper")->AddComponent<LuaLooper>();
    looper->SetLuaState(*state);
    Run(R"(
        updates, lates, fixeds, lastDt, lastUnscaled, lastFixed = 0, 0, 0, 0, 0, 0
        function Update(dt, unscaled) updates = updates + 1 lastDt, lastUnscaled = dt, unscaled end
        function FixedUpdate(fixedDt) fixeds = fixeds + 1 lastFixed = fixedDt end
    )");
    runtime.RunFrames(6);  // 0.1 s: five fixed steps
    EXPECT_EQ(Eval("updates").ToInteger(), 6);
    EXPECT_EQ(Eval("fixeds").ToInteger(), 5);
    EXPECT_NEAR(Eval("lastDt").ToNumber(), 1.0 / 60, 1e-6);
    EXPECT_NEAR(Eval("lastUnscaled").ToNumber(), 1.0 / 60, 1e-6);
    EXPECT_NEAR(Eval("lastFixed").ToNumber(), 0.02, 1e-6);
    // Handlers defined later are picked up; one that fails is logged and the frames go on.
    Run("function LateUpdate() lates = lates + 1 if lates == 2 then error('late failure') end end");
    runtime.RunFrames(3);
    EXPECT_EQ(Eval("lates").ToInteger(), 3);
    EXPECT_EQ(log.Count(LogLevel::Error, "late failure"), 1);
    EXPECT_EQ(Eval("updates").ToInteger(), 9);
    // One that fails every frame is logged in full once, then counted once a second.
    Run("function LateUpdate() error('late every frame') end");
    runtime.RunFrames(61);
    EXPECT_EQ(log.Count(LogLevel::Error, "late every frame"), 2);
    EXPECT_EQ(log.Count(LogLevel::Error, "The same error 60 more times in the last second: LateUpdate: "), 1);
    looper->Shutdown();
    runtime.RunFrames(2);
    EXPECT_EQ(Eval("updates").ToInteger(), 70);
}

TEST_F(Frames, ScriptWaitsResumeOnTheRightFrames) {
    auto host = GameObject::Create("waits")->AddComponent<Counter>();
    state->waits().SetBehaviour(host);
    runtime.Tick();  // frame 1
    Run(R"(
        marks = {}
        local function mark(what) marks[#marks + 1] = what .. '@' .. Engine.Time.frameCount end
        co = coroutine.start(function()
            mark('start')
            coroutine.step()
            mark('step')
            coroutine.step(3)
            mark('step3')
            coroutine.waitforendofframe()
            mark('eof')
            local t = Engine.Time.time
            coroutine.wait(0.5)
            elapsed = Engine.Time.time - t
            mark('wait')
        end)
    )");
    runtime.RunFrames(40);
    // 0.5 s of game time is 30 frames after frame 6.
    EXPECT_EQ(Eval("table.concat(marks, ' ')").Get<std::string>(), "start@1 step@2 step3@5 eof@5 wait@35");
    EXPECT_NEAR(Eval("elapsed").ToNumber(), 0.5, 1e-4);
    EXPECT_EQ(state->waits().PendingCount(), 0);
    EXPECT_EQ(Eval("coroutine.status(co)").Get<std::string>(), "dead");
}

TEST_F(Frames, WaitsEndWithTheirOwnerOrWhenStopped) {
    auto owner = GameObject::Create("owner");
    state->waits().SetBehaviour(owner->AddComponent<Counter>());
    Run(R"(
        resumed = 0
        watch = setmetatable({}, {__mode = 'k'})
        local a = coroutine.start(function() coroutine.wait(0.1) resumed = resumed + 1 end)
        stopped = coroutine.start(function() coroutine.step(2) resumed = resumed + 10 end)
        watch[a] = true
        coroutine.stop(stopped)
    )");
    EXPECT_EQ(state->waits().PendingCount(), 1);
    Object::DestroyImmediate(owner.Shared());
    runtime.RunFrames(20);
    EXPECT_EQ(Eval("resumed").ToInteger(), 0);
    EXPECT_EQ(state->waits().PendingCount(), 0);
    // The waiting coroutine is no longer anchored: it is garbage like any other.
    state->Collect();
    EXPECT_TRUE(Eval("next(watch) == nil").Get<bool>());
}

TEST_F(Frames, ErrorsAfterAWaitAreLoggedWithTheCoroutinesTraceback) {
    Run(R"(
        after = false
        coroutine.start(function()
            coroutine.step()
            local function fail() error('failed after the wait') end
            fail()
        end)
        coroutine.start(function() coroutine.step() coroutine.step() after = true end)
    )");
    runtime.RunFrames(3);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "failed after the wait"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "in function 'fail'"));
    EXPECT_TRUE(Eval("after").Get<bool>());
    // A failure before the first wait reaches the caller.
    EXPECT_NE(ErrorOf("coroutine.start(function() error('too early') end)").find("too early"),
              std::string::npos);
}

TEST_F(Frames, AYieldOfTheScriptsOwnIsNotResumedByAWait) {
    // A wait whose yield cannot happen (a C call in the way) must not later resume the coroutine's own yield.
    Run(R"(
        co = coroutine.create(function()
            local ok = pcall(coroutine.step)
            coroutine.yield('own')
            resumedByHost = true
        end)
        okFirst, first = coroutine.resume(co)
    )");
    // Lua 5.1 cannot yield across pcall: the wait fails and the coroutine's own yield comes first. LuaJIT
    // can: the wait yields (nothing) and the host resumes it a frame later, up to the own yield.
    if (LuaVm::IsLuaJit())
        EXPECT_TRUE(Eval("okFirst and first == nil").Get<bool>());
    else
        EXPECT_EQ(Eval("first").Get<std::string>(), "own");
    runtime.RunFrames(3);
    EXPECT_TRUE(Eval("resumedByHost == nil").Get<bool>());
    EXPECT_EQ(Eval("coroutine.status(co)").Get<std::string>(), "suspended");
}

TEST_F(Frames, WaitingForAWebRequest) {
    WebRequestService::AttachTo(runtime);
    const auto dir = std::filesystem::path(::testing::TempDir()) / "lua-www";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config.txt") << "URL=x";
    SetGlobal("path", Value((dir / "config.txt").string()));
    Run(R"(
        coroutine.start(function()
            local req = Engine.WebRequest.Get(path)
            coroutine.www(req)
            body, done, failed = req.text, req.isDone, req.isNetworkError
        end)
    )");
    // The file is read on the network thread; the fixed-step clock waits for it, so the coroutine has it
    // within the first frames however slow the machine is.
    EXPECT_TRUE(runtime.RunUntil([&] { return Eval("done") == Value(true); }, 2));
    EXPECT_EQ(Eval("body").Get<std::string>(), "URL=x");
    EXPECT_FALSE(Eval("failed").Get<bool>());
    WebRequestService::Shutdown();
}

}  // namespace
}  // namespace Engine::LuaTests
