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
        EXPECT_EQ(lua_gettop(L()), 0);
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
        EXPECT_EQ(lua_gettop(L()), 0);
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
