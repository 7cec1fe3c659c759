// Whatever a script passes in or calls on, the host answers with a script error, never a crash, and keeps
// running. (Built with ASan/UBSan: a longjmp across a live C++ object or a freed object would show here.)
#include "engine/core/Transform.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using ErrorContract = LuaTest;

TEST_F(ErrorContract, DestroyedObjectsRaiseScriptErrorsNamingTheirType) {
    auto go = GameObject::Create("doomed");
    auto c = go->AddComponent<Counter>();
    SetGlobal("go", Value(go));
    SetGlobal("c", Value(c));
    SetGlobal("t", Value(go->transform()));
    Object::DestroyImmediate(go.Shared());
    const struct {
        const char* code;
        const char* type;
    } uses[] = {
        {"go:SetActive(true)", "GameObject"}, {"local n = go.name", "GameObject"},
        {"go.name = 'x'", "GameObject"},      {"c:Add(1)", "Tests.Counter"},
        {"c:Describe(1)", "Tests.Counter"},   {"local p = t.position", "Transform"},
        {"c.count = 3", "Tests.Counter"},
    };
    for (const auto& u : uses) {
        SCOPED_TRACE(u.code);
        EXPECT_EQ(ErrorOf(u.code), std::string("chunk:1: the ") + u.type + " has been destroyed");
    }
    // A destroyed object equals null: the helper says so, and two destroyed objects compare equal.
    EXPECT_TRUE(Eval("Engine.IsNull(go) and IsNull(c) and go == c and not IsNull(Engine.GameObject.New())")
                    .Get<bool>());
    // Passed as an argument it reaches the host as a handle that tests false, not as a dangling object.
    auto other = GameObject::Create("other")->AddComponent<Counter>();
    SetGlobal("other", Value(other));
    Run("other.target = go");
    EXPECT_FALSE(other->target);
}

TEST_F(ErrorContract, HostExceptionsBecomeScriptErrorsWithTheirMessage) {
    auto c = GameObject::Create("jam")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    // Caught by the script's pcall like any Lua error...
    Run("ok, message = pcall(c.Jam, c)");
    EXPECT_FALSE(Eval("ok").Get<bool>());
    EXPECT_EQ(Eval("message").Get<std::string>(), "the counter jammed");
    // ... and reaching the host with the traceback when nobody catches it.
    try {
        Run("local function deep() c:Jam() end\ndeep()");
        FAIL() << "the script error did not reach the host";
    } catch (const LuaError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("chunk:1: the counter jammed"), std::string::npos) << text;
        EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
        EXPECT_NE(text.find("in function 'deep'"), std::string::npos) << text;
    }
    // The state is intact afterwards.
    EXPECT_EQ(lua_gettop(L()), LuaDetail::kHandlerSlot);
    Run("c:Add(2)");
    EXPECT_EQ(c->count, 2);
}

TEST_F(ErrorContract, BadArgumentsAreDescribedLikeLuaDoes) {
    auto go = GameObject::Create("args");
    SetGlobal("t", Value(go->transform()));
    SetGlobal("go", Value(go));
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"t:Find(nil)", "bad argument #2 to 'Transform:Find' (string expected, got nil)"},
        {"t:Find({})", "bad argument #2 to 'Transform:Find' (string expected, got table)"},
        {"t.Find('x')", "bad argument #1 to 'Transform:Find' (Transform expected, got string)"},
        {"t:SetParent(go)", "bad argument #2 to 'Transform:SetParent' (Transform expected, got GameObject)"},
        {"t:GetChild()", "wrong number of arguments to 'Transform:GetChild' (1 expected, got 0)"},
        {"go:AddComponent('Nope')", "unknown component type 'Nope'"},
        {"Engine.Object.Instantiate(nil)", "ambiguous call to 'Object.Instantiate' with (nil)"},
        {"coroutine.wait(1)", "coroutine.wait must be called inside a coroutine"},
        {"Engine.WebRequest.Post('http://127.0.0.1:1/', 5)", "form fields expected as a table"},
        {"Engine.WebRequest.Post('http://127.0.0.1:1/', {{}})",
         "form fields must map names to strings or numbers"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        EXPECT_NE(ErrorOf(k.code).find(k.message), std::string::npos) << ErrorOf(k.code);
    }
}

TEST_F(ErrorContract, LongMessagesAreCutNotOverrun) {
    auto c = GameObject::Create("long")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    const std::string text = ErrorOf("c:Describe(string.rep('x', 10000), {})");
    EXPECT_NE(text.find("no overload of 'Tests.Counter:Describe' takes (string, table)"), std::string::npos);
    const std::string typeName = ErrorOf("c[string.rep('k', 5000)] = 1");
    EXPECT_LT(typeName.size(), 600u);
    EXPECT_NE(typeName.find("field or property 'kkkk"), std::string::npos);
}

TEST_F(ErrorContract, TheStateIsNotClosedUnderARunningScript) {
    EXPECT_NE(ErrorOf("Tests.Counter.CloseState()").find("cannot be closed while a script is running"),
              std::string::npos);
    Run("function later() Tests.Counter.CloseState() end");
    EXPECT_FALSE(state->GetFunction("later")->PCall());
    EXPECT_TRUE(state->IsOpen());
    EXPECT_EQ(Eval("1 + 1").ToInteger(), 2);
}

TEST_F(ErrorContract, ScriptsCannotReachTheMachineryBehindTheirObjects) {
    auto go = GameObject::Create("sealed");
    SetGlobal("go", Value(go));
    // The class table is what getmetatable answers; the metamethods are not in it.
    EXPECT_TRUE(Eval("rawget(getmetatable(go), '__gc') == nil").Get<bool>());
    // Members called on the wrong kind of object are refused before any cast.
    SetGlobal("t", Value(go->transform()));
    EXPECT_NE(ErrorOf("Engine.GameObject.SetActive(t, true)").find("(GameObject expected, got Transform)"),
              std::string::npos);
    EXPECT_NE(
        ErrorOf("Engine.GameObject.SetActive(io.stdout, true)").find("(GameObject expected, got userdata)"),
        std::string::npos);
}

}  // namespace
}  // namespace Engine::LuaTests
