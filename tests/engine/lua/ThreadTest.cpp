// Values the host keeps for scripts and calls it makes into them, from inside coroutines: every push lands
// on the running thread, and every push of many values checks the stack.
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

// The shapes of host entry points that hand values back to Lua: a call into a script function by name
// with its results (Util.CallMethod's shape), and a reference kept by the host.
class Keeper : public Object {
public:
    QZ_TYPE_NAME("Tests.Keeper")
    static Value& Kept() {
        static Value kept;
        return kept;
    }
};

void RegisterKeeper() {
    static const bool once = [] {
        TypeRegistry::Global()
            .Class<Keeper>("Tests.Keeper")
            .Base("Object")
            .Function(
                "Call", -1,
                [](Object*, std::span<const Value> args) -> Value {
                    auto results = LuaState::Current()->Call(args[0].Get<std::string>(), args.subspan(1));
                    return results ? Value(ValueList(std::move(*results))) : Value();
                },
                true)
            .Function(
                "Keep", 1,
                [](Object*, std::span<const Value> args) {
                    Keeper::Kept() = args[0];
                    return Value();
                },
                true)
            .Function(
                "Kept", 0, [](Object*, std::span<const Value>) { return Keeper::Kept(); }, true);
        return true;
    }();
    (void)once;
}

class Threads : public LuaTest {
protected:
    void SetUp() override {
        RegisterKeeper();
        LuaTest::SetUp();
    }
    void TearDown() override {
        Keeper::Kept() = Value();
        LuaTest::TearDown();
    }
};

TEST_F(Threads, EveryHostHeldValueReadsRightFromCoroutines) {
    auto c = GameObject::Create("keeper")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    Run(R"(
        m = {f = function(a, b) return {sum = a + b}, 'second' end}
        c.data = {id = 1}
        c.onCount = function(n) counted = n end
        Tests.Keeper.Keep(function(x) return x * 2 end)

        function check(depth)
            assert(type(c.data) == 'table' and c.data.id == 1, 'listener data: ' .. tostring(c.data))
            local results = Tests.Keeper.Call('m.f', 2, 3)
            assert(type(results) == 'table' and results[1].sum == 5 and results[2] == 'second',
                   'call results')
            assert(Tests.Keeper.Kept()(21) == 42, 'kept function')
            c:Add(1)
            assert(counted == c.count, 'callback argument')
            return depth
        end
    )");
    // From the main thread, a coroutine, a coroutine inside a coroutine, and 10,000 times in a row.
    const char* cases[] = {
        "return check(0)",
        "return coroutine.wrap(function() return check(1) end)()",
        "return coroutine.wrap(function() return coroutine.wrap(function() return check(2) end)() end)()",
        "local co = coroutine.create(function() for i = 1, 10000 do check(1) end return 'done' end) "
        "local ok, r = coroutine.resume(co) assert(ok, r) return r",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        EXPECT_NO_THROW(Run(code));
        EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
    }
    // A coroutine the host resumes (a script wait) runs the same checks after its wait.
    Run("coroutine.start(function() coroutine.step() waited = check(1) end)");
    runtime.RunFrames(3);
    EXPECT_EQ(Eval("waited").ToInteger(), 1);
    EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
}

TEST_F(Threads, ManyArgumentsAreAScriptErrorNotACrash) {
    Run("function echo(...) return select('#', ...) end  big = {} for i = 1, 4000 do big[i] = i end");
    const char* cases[] = {
        "return Tests.Keeper.Call('echo', unpack(big))",
        "return coroutine.wrap(function() return Tests.Keeper.Call('echo', unpack(big)) end)()",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        EXPECT_NE(ErrorOf(code).find("too many arguments (4000)"), std::string::npos) << ErrorOf(code);
        EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
    }
    // Below the limit the values arrive whole, also on a coroutine's small stack.
    Run("few = {} for i = 1, 300 do few[i] = i end");
    EXPECT_EQ(Eval("coroutine.wrap(function() return Tests.Keeper.Call('echo', unpack(few))[1] end)()")
                  .ToInteger(),
              300);
    // print takes any number of values.
    EXPECT_NO_THROW(Run("print(unpack(big))"));
}

}  // namespace
}  // namespace Engine::LuaTests

namespace Engine::LuaTests {
namespace {

using Boundaries = LuaTest;

TEST_F(Boundaries, RunawayAllocationIsAScriptErrorAndTheStateGoesOn) {
    state->SetMemoryLimit(64u << 20);
    const char* cases[] = {
        "local s = string.rep('x', 2^20) local t = {} for i = 1, 1000 do t[i] = s .. i end",
        "coroutine.wrap(function() local s = string.rep('y', 2^20) return s:rep(1000) end)()",
        "local t = {} for i = 1, 1e9 do t[i] = {i} end",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        EXPECT_NE(ErrorOf(code).find("not enough memory"), std::string::npos);
        state->Collect();
        EXPECT_EQ(Eval("1 + 1").ToInteger(), 2);
        EXPECT_LT(state->MemoryInUse(), 8u << 20);
    }
}

TEST_F(Boundaries, ARaisingFinaliserNeverRaisesInsideTheHost) {
    Run(R"(
        function make() for i = 1, 200 do getmetatable(newproxy(true)).__gc = function() error('boom') end end end
        function take(v) return v.x end
    )");
    auto take = state->GetFunction("take");
    for (int round = 0; round < 20; ++round) {
        Run("pcall(make)");  // a finaliser may raise in the script itself: its own error
        // Host pushes that allocate (a Vector3 is a table): the collector steps there never finalise.
        for (int i = 0; i < 500; ++i) (void)take->PCall({Value(Vector3{1, 2, 3})});
    }
    state->Collect();
    EXPECT_EQ(Eval("take(Vector3.New(5, 0, 0))").ToInteger(), 5);
    // The finalisers' errors surfaced as script errors, in scripts or the host's protected collection.
    EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
    // A script that stopped the collector keeps it stopped through the host's holds.
    Run("collectgarbage('stop') before = collectgarbage('count') for i = 1, 1000 do local t = {} end");
    for (int i = 0; i < 100; ++i) (void)take->PCall({Value(Vector3{1, 2, 3})});
    EXPECT_GT(Eval("collectgarbage('count') - before").ToNumber(), 10.0);
    // So does a full collection the host makes (which resets the collector's pace).
    state->Collect();
    // (A global keeps LuaJIT's compiler from dropping the tables altogether.)
    Run("before = collectgarbage('count') for i = 1, 200000 do garbage = {} end garbage = nil");
    EXPECT_GT(Eval("collectgarbage('count') - before").ToNumber(), 4000.0);
    Run("collectgarbage('restart')");
}

TEST_F(Boundaries, TheWatchdogStopsARunawayCallAndTheNextCallRuns) {
    state->SetScriptTimeout(0.2);
    Run(R"(
        function spin() while true do end end
        function stubborn() while true do pcall(function() while true do end end) end end
        function fine() return 'ok' end
    )");
    for (const char* name : {"spin", "stubborn"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(state->GetFunction(name)->PCall({}));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "the script ran longer than 0.2 s and was stopped"));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "stack traceback"));
        EXPECT_EQ(state->GetFunction("fine")->Call({})[0].Get<std::string>(), "ok");
    }
    // In a coroutine made after the limit was set, and in one the host resumes.
    EXPECT_NE(ErrorOf("coroutine.wrap(function() while true do end end)()").find("was stopped"),
              std::string::npos);
    log.Clear();
    Run("coroutine.start(function() coroutine.step() while true do end end)");
    runtime.RunFrames(3);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "was stopped"));
    // Off again: a long call runs to its end.
    state->SetScriptTimeout(0);
    EXPECT_NO_THROW(Run("local n = 0 for i = 1, 3e6 do n = n + i end"));
}

}  // namespace
}  // namespace Engine::LuaTests

namespace Engine::LuaTests {
namespace {

using Refusals = LuaTest;

TEST_F(Refusals, SharedObjectsCannotBeDestroyedFromScripts) {
    const char* cases[] = {
        "Engine.Object.DestroyImmediate(Engine.Type.GetType('Tests.Gadget'))",
        "Engine.Object.Destroy(reflection.findtype('Tests.Gadget'))",
        "Engine.Object.Destroy(Engine.Type.GetType('Tests.Gadget'), 1)",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        EXPECT_NE(ErrorOf(code).find("cannot destroy the shared "), std::string::npos) << ErrorOf(code);
    }
    runtime.RunFrames(2);
    EXPECT_TRUE(Eval("Engine.Type.GetType('Tests.Gadget') ~= nil and reflection.findtype('Tests.Gadget') ~= nil")
                    .Get<bool>());
    // A scene object carrying a shared component, or above one, is refused whole.
    auto holder = GameObject::Create("holder");
    auto child = GameObject::Create("keeper");
    child->transform()->SetParent(holder->transform());
    child->AddComponent<Counter>()->MarkShared();
    SetGlobal("holder", Value(holder));
    EXPECT_EQ(ErrorOf("Engine.Object.Destroy(holder)").substr(ErrorOf("Engine.Object.Destroy(holder)").find("cannot")),
              "cannot destroy the shared Tests.Counter");
    runtime.RunFrames(1);
    EXPECT_TRUE(holder && child);
    // Everything else goes as before.
    EXPECT_EQ(ErrorOf("local g = Tests.Gadget.New() Engine.Object.DestroyImmediate(g) assert(Engine.IsNull(g))"), "");
}

TEST_F(Refusals, TimeScaleStaysFinite) {
    // 1e39 is no float at all: the binder refuses it before the scale sees it.
    const std::pair<const char*, const char*> refused[] = {{"0/0", "Time.timeScale must be a finite"},
                                                           {"math.huge", "Time.timeScale must be a finite"},
                                                           {"-math.huge", "Time.timeScale must be a finite"},
                                                           {"1e39", "1e+39 is out of the float range"},
                                                           {"-1", "Time.timeScale must be a finite"}};
    for (const auto& [value, message] : refused) {
        SCOPED_TRACE(value);
        EXPECT_NE(ErrorOf(std::string("Engine.Time.timeScale = ") + value).find(message), std::string::npos);
        EXPECT_EQ(Eval("Engine.Time.timeScale").ToNumber(), 1.0);
    }
    // A huge finite scale runs its frames (the fixed steps a frame owes are bounded) and time stays finite.
    Run("Engine.Time.timeScale = 1e30");
    runtime.RunFrames(3);
    Run("Engine.Time.timeScale = 0");
    runtime.RunFrames(1);
    EXPECT_TRUE(std::isfinite(Eval("Engine.Time.time").ToNumber()));
    EXPECT_TRUE(std::isfinite(Runtime::Current().time().time));
}

}  // namespace
}  // namespace Engine::LuaTests
