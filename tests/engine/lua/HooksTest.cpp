// The state's one hook, shared: the watchdog holds whatever a script does with debug.sethook, a client that
// starts late reaches coroutines made before it, a script's own hook keeps Lua's per-thread behaviour,
// and with no client no thread carries a hook.
#include <gtest/gtest.h>

#include "engine/lua/LuaHooks.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using SharedHook = LuaTest;

TEST_F(SharedHook, AScriptCannotTakeTheWatchdogAway) {
    state->SetScriptTimeout(0.2);
    // Each a script's try at getting rid of the host's hook, then an endless loop.
    const char* cases[] = {
        "debug.sethook() while true do end",
        "debug.sethook(function() end, 'l') while true do end",
        "debug.sethook(function() end, '', 1e9) while true do end",
        "debug.sethook(coroutine.running(), nil) while true do end",
        "coroutine.wrap(function() debug.sethook() while true do end end)()",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        EXPECT_NE(ErrorOf(code).find("the script ran longer than 0.2 s and was stopped"), std::string::npos)
            << ErrorOf(code);
        Run("debug.sethook()");
    }
}

// A host client counting the events it sees, per thread.
struct Seen {
    std::map<lua_State*, int> lines;
    static void Hook(lua_State* L, lua_Debug*, void* data) { static_cast<Seen*>(data)->lines[L]++; }
};

TEST_F(SharedHook, AClientThatStartsLateReachesCoroutinesMadeBefore) {
    Run(R"(
        made = coroutine.create(function() while true do local x = 1; coroutine.yield() end end)
        coroutine.resume(made)
        wrapped = coroutine.wrap(function() while true do local y = 2; coroutine.yield() end end)
        wrapped()
    )");
    LuaHooks& hooks = state->hooks();
    // Both coroutines are known, numbered in the order they were made.
    const auto threads = hooks.Threads(L());
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0].first, L());
    EXPECT_EQ(threads[1].second, 1);
    EXPECT_EQ(threads[2].second, 2);

    Seen seen;
    hooks.Set(L(), LuaHooks::Debugger, LUA_MASKLINE, 0, &Seen::Hook, &seen);
    Run("coroutine.resume(made) wrapped()");
    for (int i : {1, 2}) EXPECT_GT(seen.lines[threads[i].first], 0) << "coroutine " << i;
    // And one made from now on has the hook from the start.
    Run("late = coroutine.create(function() local z = 3 end) coroutine.resume(late)");
    EXPECT_EQ(hooks.Threads(L()).size(), 4u);
    hooks.Remove(L(), LuaHooks::Debugger);
    for (const auto& [thread, number] : hooks.Threads(L())) EXPECT_EQ(lua_gethook(thread), nullptr) << number;
}

TEST_F(SharedHook, AScriptsOwnHookIsPerThreadAndBesideTheHosts) {
    Seen seen;
    LuaHooks& hooks = state->hooks();
    hooks.Set(L(), LuaHooks::Profiler, LUA_MASKCOUNT, 100, &Seen::Hook, &seen);
    auto results = Run(R"(
        local calls = 0
        local function hook(event) if event == 'call' then calls = calls + 1 end end
        debug.sethook(hook, 'c')
        local f, mask, count = debug.gethook()
        local other = coroutine.create(function() return debug.gethook() end)
        local _, otherHook = coroutine.resume(other)
        local function g() end
        g() g()
        debug.sethook()
        local after = debug.gethook()
        g()
        return f == hook, mask, count, otherHook == nil, calls >= 2, after == nil
    )");
    ASSERT_EQ(results.size(), 6u);
    EXPECT_TRUE(results[0].Get<bool>()) << "gethook gives the script's own function";
    EXPECT_EQ(results[1].Get<std::string>(), "c");
    EXPECT_EQ(results[2].Get<int64_t>(), 0);
    EXPECT_TRUE(results[3].Get<bool>()) << "another thread has no script hook";
    EXPECT_TRUE(results[4].Get<bool>()) << "the script's hook was called";
    EXPECT_TRUE(results[5].Get<bool>()) << "sethook() cleared it";
    // The host's client is still there.
    EXPECT_EQ(hooks.maskOf(LuaHooks::Profiler), LUA_MASKCOUNT);
    EXPECT_NE(lua_gethook(L()), nullptr);
    Run("for i = 1, 1000 do local x = i end");
    EXPECT_GT(seen.lines[L()], 0) << "the host's count client went on";
    hooks.Remove(L(), LuaHooks::Profiler);
    EXPECT_EQ(lua_gethook(L()), nullptr) << "no client, no hook";
}

TEST_F(SharedHook, CoroutinesLeaveTheTableWhenCollected) {
    Run("keep = {} for i = 1, 50 do keep[i] = coroutine.create(function() end) end");
    EXPECT_EQ(state->hooks().Threads(L()).size(), 51u);
    Run("keep = nil");
    state->Collect();
    EXPECT_EQ(state->hooks().Threads(L()).size(), 1u);
    // The creators keep the library's argument checks.
    EXPECT_NE(ErrorOf("coroutine.create(print)").find("Lua function expected"), std::string::npos);
    EXPECT_NE(ErrorOf("coroutine.wrap(42)").find("Lua function expected"), std::string::npos);
}

}  // namespace
}  // namespace Engine::LuaTests
