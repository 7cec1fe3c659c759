// Script functions held by the host: references, callbacks, their owners, and closing the state under them.
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using References = LuaTest;

TEST_F(References, ReferencesCallWithResultsAndStepByStep) {
    Run("function add(a, b) return a + b, 'sum' end  calls = 0  function tick(go) calls = calls + 1 return "
        "go end");
    auto add = state->GetFunction("add");
    ASSERT_TRUE(add);
    EXPECT_GT(add->GetReference(), 0);
    auto results = add->Call({2, 3.5});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_DOUBLE_EQ(results[0].ToNumber(), 5.5);
    EXPECT_EQ(results[1].Get<std::string>(), "sum");

    auto tick = state->GetFunction("tick");
    auto go = GameObject::Create("passed");
    tick->BeginPCall();
    tick->Push(go);
    ASSERT_TRUE(tick->PCall());
    EXPECT_EQ(tick->ResultCount(), 1);
    EXPECT_EQ(tick->Result(0).ToObject().Raw(), go.Raw());
    tick->EndPCall();
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);

    // Dotted names reach into tables; a miss answers null and says so.
    Run("sdkmanager = {onmessage = function(code, payload) last = code .. '|' .. payload end}");
    auto result = state->Call("sdkmanager.onmessage", std::vector<Value>{Value("LOGIN"), Value("ok")});
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(Eval("last").Get<std::string>(), "LOGIN|ok");
    EXPECT_FALSE(state->Call("sdkmanager.missing").has_value());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Lua function 'sdkmanager.missing' does not exist"));
    EXPECT_FALSE(state->GetFunction("last.deeper"));  // a string in the way is a miss, not an error

    add->Dispose();
    EXPECT_EQ(add->GetReference(), 0);
    EXPECT_FALSE(add->PCall({1, 2}));
    EXPECT_THROW(add->Call({1, 2}), Error);
}

TEST_F(References, ReferencesOutliveTheirStateHarmlessly) {
    Run("function f() return 1 end");
    auto fn = state->GetFunction("f");
    auto c = GameObject::Create("keeper")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    Run("c.onDone = function() end");
    ASSERT_TRUE(c->onDone);
    auto token = state->token();
    state->Close();
    EXPECT_FALSE(token->alive());
    EXPECT_FALSE(fn->IsAlive());
    EXPECT_EQ(fn->GetReference(), 0);
    EXPECT_FALSE(fn->PCall());
    EXPECT_FALSE(c->onDone);
    c->Finish();  // calls nothing
    fn->BeginPCall();
    EXPECT_FALSE(fn->PCall());
    fn->EndPCall();
    // Releasing them now touches nothing (ASan watches the freed state).
    fn.reset();
    c->onDone.Reset();
    state->Close();
}

TEST_F(References, AssigningACallbackReplacesAndReleasesTheOldOne) {
    auto c = GameObject::Create("events")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    Run(R"(
        log = {}
        local first = function() log[#log + 1] = 'first' end
        watch = setmetatable({first}, {__mode = 'v'})
        c.onDone = first
        c.onDone = function() log[#log + 1] = 'second' end
        first = nil
        collectgarbage()
    )");
    c->Finish();
    c->Finish();
    EXPECT_EQ(Eval("table.concat(log, ',')").Get<std::string>(), "second,second");
    // Nothing holds the first function any more: the holder gave its reference back.
    EXPECT_TRUE(Eval("watch[1] == nil").Get<bool>());
    // Reading the field gives the script its function back; nil clears it.
    EXPECT_TRUE(Eval("type(c.onDone) == 'function'").Get<bool>());
    Run("c.onDone = nil");
    EXPECT_FALSE(c->onDone);
    // Typed callbacks pass their arguments.
    Run("seen = {} c.onCount = function(n) seen[#seen + 1] = n end");
    c->Add(2);
    c->Add(3);
    EXPECT_EQ(Eval("table.concat(seen, ',')").Get<std::string>(), "2,5");
}

TEST_F(References, ErrorsInCallbacksAreLoggedWithTracebackAndTheHostGoesOn) {
    auto c = GameObject::Create("faulty")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    Run(R"(
        local function explode() error('boom in callback') end
        c.onDone = function() explode() end
        c.onCount = function(n) counted = n end
    )");
    c->Finish();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "boom in callback"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "stack traceback:"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "in function 'explode'"));
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
    c->Add(4);
    EXPECT_EQ(Eval("counted").ToInteger(), 4);
    // A callback answering the wrong type gives the default and a log line.
    LuaCallback<int(int)> twice(state->GetFunction("tostring"));
    EXPECT_EQ(twice(3), 0);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "callback result"));
}

// Between frames the host's calls use the handler at its fixed slot; from anywhere else (values of the
// host's own on the stack, inside a bound function, on a coroutine) they push one. Every road keeps the
// traceback and leaves the stack as it found it.
TEST_F(References, CallbacksFromEveryStackKeepTheTracebackAndTheBalance) {
    auto c = GameObject::Create("roads")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    Run(R"(
        function sum(a, b) total = a + b end
        function twice(n) return n * 2 end
        function label(s) said = s end
        function fail(a) local function inner() error('failed at ' .. a) end inner() end
        c.onCount = function(n) fromScript = n; if n == 13 then error('unlucky') end end
    )");
    LuaCallback<void(float, float)> sum(state->GetFunction("sum"));
    LuaFuncInt twice(state->GetFunction("twice"));
    LuaActionString label(state->GetFunction("label"));
    LuaCallback<void(float)> fail(state->GetFunction("fail"));
    auto callAll = [&](int n) {
        sum(static_cast<float>(n), 1.0f);
        EXPECT_EQ(twice(n), 2 * n);
        label(std::to_string(n));
        fail(static_cast<float>(n));
        EXPECT_EQ(Eval("total").ToInteger(), n + 1);
        EXPECT_EQ(Eval("said").Get<std::string>(), std::to_string(n));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "failed at " + std::to_string(n)));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "in function 'inner'"));
    };
    callAll(1);  // from the bottom of the stack
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
    lua_pushinteger(L(), 7);
    lua_pushinteger(L(), 8);
    callAll(2);  // with the host's own values above the slot
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot + 2);
    EXPECT_EQ(lua_tointeger(L(), -1), 8);
    lua_pop(L(), 2);
    // Inside bound functions, on the main thread and on a coroutine.
    Run("c:Add(3) main = fromScript  coroutine.wrap(function() c:Add(4) end)()  co = fromScript");
    EXPECT_EQ(Eval("main").ToInteger(), 3);
    EXPECT_EQ(Eval("co").ToInteger(), 7);
    Run("coroutine.wrap(function() c:Add(6) end)()");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "unlucky"));
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
    c->Add(1);
    EXPECT_EQ(Eval("fromScript").ToInteger(), 14);
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
}

TEST_F(References, TypedCallbacksPassAndCheckTheirValues) {
    Run(R"(
        function isEven(n) return n % 2 == 0 end
        function compare(a, b) return a - b end
        function half(n) return n / 2 end
        function named(go, label) return go.name .. ':' .. label end
    )");
    LuaPredicateInt isEven(state->GetFunction("isEven"));
    LuaComparisonInt compare(state->GetFunction("compare"));
    LuaFuncInt half(state->GetFunction("half"));
    LuaCallback<bool(int)> notAFlag(state->GetFunction("half"));
    LuaCallback<std::string(Ref<GameObject>, std::string)> named(state->GetFunction("named"));
    EXPECT_TRUE(isEven(4));
    EXPECT_FALSE(isEven(3));
    EXPECT_EQ(compare(2, 7), -5);
    EXPECT_EQ(half(8), 4);
    // 7 / 2 is no integer and a number is no flag: refused, logged, the default returned.
    EXPECT_EQ(half(7), 0);
    EXPECT_FALSE(notAFlag(8));
    EXPECT_EQ(log.Count(LogLevel::Error, "callback result"), 2);
    EXPECT_EQ(named(GameObject::Create("hero"), "ready"), "hero:ready");
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
}

TEST_F(References, CallbacksCompareByFunction) {
    Run("function a() end function b() end");
    LuaAction a1(state->GetFunction("a")), a2(state->GetFunction("a")), b(state->GetFunction("b"));
    EXPECT_TRUE(a1 == a2);
    EXPECT_FALSE(a1 == b);
    EXPECT_TRUE(LuaAction() == LuaAction());
}

TEST_F(References, ControlEventListenersCallTheScript) {
    Run("clicks = 0 function onClick() clicks = clicks + 1 end");
    LuaEventCallback cb(state->GetFunction("onClick"));
    std::function<void()> listener = cb.AsListener();
    listener();
    listener();
    EXPECT_EQ(Eval("clicks").ToInteger(), 2);
}

}  // namespace
}  // namespace Engine::LuaTests
