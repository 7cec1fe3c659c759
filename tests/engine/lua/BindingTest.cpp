// How classes appear to scripts: module tables, members, overloads, constructors, identity.
#include "engine/core/Transform.h"
#include "engine/lua/ScriptType.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using Binding = LuaTest;

TEST_F(Binding, ClassesSitInTheTablesOfTheirNamespace) {
    // Dotted registry names give the module; undotted engine classes follow their C++ namespace.
    EXPECT_EQ(Eval("type(Tests.Counter)").Get<std::string>(), "table");
    EXPECT_EQ(Eval("type(Engine.GameObject)").Get<std::string>(), "table");
    EXPECT_EQ(Eval("type(Engine.Time)").Get<std::string>(), "table");
    // rawget bypasses metamethods, so this tests that the global table itself has no such key,
    // whatever a plain read of it would do.
    EXPECT_TRUE(Eval("rawget(_G, 'GameObject') == nil").Get<bool>());
    EXPECT_TRUE(Eval("rawget(_G, 'Counter') == nil").Get<bool>());
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Register lua type cost time: "));
}

TEST_F(Binding, NamespacesMapToModules) {
    // A separate LuaBindings keeps these mappings out of the bindings the fixture's scripts use.
    LuaBindings scratch;
    // An empty module stands for the root: Quarzel::Widgets becomes "Widgets", with no leading
    // dot.
    scratch.MapNamespace("Quarzel", "");
    // A mapping covers nested namespaces as well, so Engine::Tweening::Core becomes
    // "DG.Tweening.Core". Engine::UI has no mapping and just has its "::" turned into a dot.
    scratch.MapNamespace("Engine::Tweening", "DG.Tweening");
    const struct {
        const char* cpp;
        const char* module;
    } cases[] = {
        {"", ""},
        {"Engine", "Engine"},
        {"Engine::UI", "Engine.UI"},
        {"Quarzel", ""},
        {"Quarzel::Widgets", "Widgets"},
        {"Engine::Tweening", "DG.Tweening"},
        {"Engine::Tweening::Core", "DG.Tweening.Core"},
    };
    for (const auto& k : cases) EXPECT_EQ(scratch.ModuleForNamespace(k.cpp), k.module) << k.cpp;
}

TEST_F(Binding, BaseMembersAreReachedThroughTheDerivedClass) {
    auto c = GameObject::Create("holder")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    // name from Object, gameObject from Component, enabled from Behaviour; methods copied into the table.
    EXPECT_EQ(Eval("c.name").Get<std::string>(), "holder");
    EXPECT_EQ(Eval("c.gameObject.name").Get<std::string>(), "holder");
    EXPECT_TRUE(Eval("c.enabled").Get<bool>());
    // rawget finds the inherited method in the derived class's own table, so the call needs no
    // walk up the base classes.
    EXPECT_EQ(Eval("type(rawget(Tests.Counter, 'GetComponent'))").Get<std::string>(), "function");
    Run("c.enabled = false");
    EXPECT_FALSE(c->enabled());
    // GetComponent takes a class name or a type object. Comparing raw pointers proves that the
    // very same component comes back, not merely one of the same class.
    EXPECT_EQ(Eval("c:GetComponent('Tests.Counter')").ToObject().Raw(), c.Raw());
    EXPECT_EQ(Eval("c:GetComponent(Engine.Type.GetType('Transform'))").ToObject().Raw(),
              c->transform().Raw());
}

TEST_F(Binding, OverloadsAreChosenByCountAndType) {
    // CreateUI gives the object a RectTransform, which fits both the Transform and the Component
    // overload and so makes the choice between them a real one.
    auto go = GameObject::CreateUI("ui");
    auto c = go->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    SetGlobal("go", Value(go));
    // Each call is paired with the text its chosen overload returns, or nullptr where none may
    // match. 3 would fit a number parameter too, but integer wins; 2.5 leaves just number. With
    // two arguments, (2, 2.5) fails both pairs: 2 is not a string and 2.5 is not an integer.
    const struct {
        const char* call;
        const char* chosen;
    } cases[] = {
        {"c:Describe(3)", "integer"},
        {"c:Describe(2.5)", "number"},
        {"c:Describe('x')", "string"},
        {"c:Describe(go)", "GameObject"},
        {"c:Describe(go.transform)", "Transform"},  // a RectTransform: the nearer base wins over Component
        {"c:Describe(c)", "Component"},
        {"c:Describe(Vector3.New(1, 2, 3))", "Vector3"},
        {"c:Describe(Vector2.New(1, 2))", "Vector2"},
        {"c:Describe(1, 2)", "integer, integer"},
        {"c:Describe('a', 2)", "string, integer"},
        {"c:Describe(2, 2.5)", nullptr},
        {"c:Describe(true)", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.call);
        if (k.chosen) {
            EXPECT_EQ(Eval(k.call).Get<std::string>(), k.chosen);
        } else {
            EXPECT_NE(ErrorOf(k.call).find("no overload of 'Tests.Counter:Describe'"), std::string::npos);
        }
    }
    // nil fits every object overload equally: refused, never guessed.
    EXPECT_NE(ErrorOf("c:Describe(nil)").find("ambiguous call to 'Tests.Counter:Describe'"),
              std::string::npos);
    // The registry's functions are told apart by count.
    EXPECT_EQ(Eval("Tests.Gadget.Sum(4)").ToInteger(), 4);
    EXPECT_EQ(Eval("Tests.Gadget.Sum(4, 5)").ToInteger(), 9);
    // The message lists the Lua types of the arguments passed, which is why three integers are
    // reported as number.
    EXPECT_NE(ErrorOf("Tests.Gadget.Sum(1, 2, 3)")
                  .find("no overload of 'Tests.Gadget.Sum' takes (number, number, number)"),
              std::string::npos);
}

TEST_F(Binding, OverloadsThatCannotBeToldApartAreRefusedWhenDeclared) {
    LuaBindings scratch;
    auto cls = scratch.Class<Counter>("Tests.Counter");
    // A Lua number fits float and double equally well, so no argument could decide between them.
    // The clash is raised at declaration instead of at some later call.
    cls.Method("F", [](Counter&, float) {});
    EXPECT_THROW(cls.Method("F", [](Counter&, double) {}), Error);
    EXPECT_THROW(
        cls.Method("F", [](Counter&, const std::string&) {}).Method("F", [](Counter&, std::string_view) {}),
        Error);
    // An int overload may stand beside the float one because integral values prefer it, as
    // Describe(3) shows above.
    EXPECT_NO_THROW(cls.Method("F", [](Counter&, int) {}));
}

TEST_F(Binding, IntegerParametersTakeOnlyIntegralNumbersInRange) {
    auto c = GameObject::Create("c")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    // 2 - 1 + 3 leaves count at 4, the value the refused calls further down must not change.
    Run("c:AddFast(2) c:AddFast(-1) c:Add(3)");
    EXPECT_EQ(c->count, 4);
    // A fraction, one more than the largest 32-bit int (2147483648), NaN, and a numeric string,
    // which is refused although Lua's own arithmetic would convert it.
    for (const char* bad : {"c:AddFast(1.5)", "c:AddFast(2^31)", "c:AddFast(0/0)", "c:AddFast('7')"}) {
        SCOPED_TRACE(bad);
        // The colon call passes c as argument 1, so the first written argument is reported as #2.
        EXPECT_NE(ErrorOf(bad).find("bad argument #2 to 'Tests.Counter:AddFast' (integer expected, got "),
                  std::string::npos);
    }
    // The registry's path refuses them as well, counting arguments the same way.
    EXPECT_NE(ErrorOf("c:Add(1.5)").find("bad argument #2 to 'Tests.Counter:Add'"), std::string::npos);
    // Still 4: a refused argument stops the call before the method body can add anything.
    EXPECT_EQ(c->count, 4);
}

TEST_F(Binding, PropertiesAndFieldsReadAndWrite) {
    auto go = GameObject::Create("p");
    auto c = go->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    SetGlobal("t", Value(go->transform()));
    // scale and scaleFast are two script names for one C++ field: 0.5 is written through the
    // first, read back through the second, multiplied by 4 and stored as 2.
    Run("t.position = Vector3.New(1, 2, 3) c.count = 5 c.scale = 0.5 c.scaleFast = c.scaleFast * 4 "
        "c.label = 'x' c.target = c.gameObject");
    EXPECT_EQ(go->transform()->position(), Vector3(1, 2, 3));
    EXPECT_EQ(c->count, 5);
    EXPECT_FLOAT_EQ(c->scale, 2);
    EXPECT_EQ(c->label, "x");
    EXPECT_EQ(c->target.Raw(), go.Raw());
    // Values come back as the base script's value types, with their arithmetic.
    EXPECT_EQ(Eval("tostring(t.position + Vector3.one)").Get<std::string>(), "(2.0, 3.0, 4.0)");
    // doubled is computed from count, 2 * 5, and Scaled(3) from scale, 3 * 2; both therefore
    // depend on the values the script wrote above.
    EXPECT_EQ(Eval("c.doubled").ToInteger(), 10);
    EXPECT_DOUBLE_EQ(Eval("c:Scaled(3)").ToNumber(), 6);

    // Covers read-only members, values of the wrong type and unknown names. An unknown name is an
    // error on reading as well as on writing, so a misspelt member does not quietly yield nil.
    const struct {
        const char* code;
        const char* message;
    } refused[] = {
        {"c.doubled = 1", "'Tests.Counter.doubled' is read-only"},
        {"t.lossyScale = Vector3.one", "'Transform.lossyScale' is read-only"},
        {"c.count = 'many'", "'Tests.Counter.count': integer expected, got string"},
        {"t.position = 3", "bad value for 'Transform.position' (Vector3 expected, got number)"},
        {"c.nothing = 1", "field or property 'nothing' does not exist on 'Tests.Counter'"},
        {"local x = c.nothing", "field or property 'nothing' does not exist on 'Tests.Counter'"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.code);
        EXPECT_NE(ErrorOf(r.code).find(r.message), std::string::npos) << ErrorOf(r.code);
    }
    // Static properties live on the class table.
    runtime.RunFrames(2);
    EXPECT_EQ(Eval("Engine.Time.frameCount").ToInteger(), 2);
    // The assignment has to reach the C++ side; were it merely stored in the class table,
    // Time::timeScale() would not change.
    Run("Engine.Time.timeScale = 0.5");
    EXPECT_FLOAT_EQ(Time::timeScale(), 0.5f);
    EXPECT_NE(ErrorOf("Engine.Time.frameCount = 1").find("'Engine.Time.frameCount' is read-only"),
              std::string::npos);
}

// Numbers assigned to numeric fast-path properties take a shorter road than other values; both must
// accept and refuse alike.
TEST_F(Binding, NumericPropertiesTakeNumbersAsTheirParametersDo) {
    auto c = GameObject::Create("n")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    // countFast and scaleFast write the same count and scale fields that the plain names use, so
    // the C++ fields can be checked directly.
    Run("c.level = 3 c.countFast = 7 c.scaleFast = 2.5");
    EXPECT_EQ(c->level, 3);
    EXPECT_EQ(c->count, 7);
    EXPECT_FLOAT_EQ(c->scale, 2.5f);
    // levelRead reads the same level back: 3 + 3 + 7 = 13.
    EXPECT_EQ(Eval("c.level + c.levelRead + c.countFast").ToInteger(), 13);

    // Most rows fail on type or range. -1 is a valid integer, so it passes that check and is
    // refused by the property's own rule, whose message must reach the script unchanged.
    const struct {
        const char* code;
        const char* message;
    } refused[] = {
        {"c.level = 2.5", "bad value for 'Tests.Counter.level' (integer expected, got number)"},
        {"c.level = 2^31", "bad value for 'Tests.Counter.level' (integer expected, got number)"},
        {"c.level = 0/0", "bad value for 'Tests.Counter.level' (integer expected, got number)"},
        {"c.level = '4'", "bad value for 'Tests.Counter.level' (integer expected, got string)"},
        {"c.countFast = 1.5", "bad value for 'Tests.Counter.countFast' (integer expected, got number)"},
        {"c.scaleFast = '2'", "bad value for 'Tests.Counter.scaleFast' (number expected, got string)"},
        {"c.scaleFast = nil", "bad value for 'Tests.Counter.scaleFast' (number expected, got nil)"},
        {"c.level = -1", "the level must be 0 or more"},
        {"c.levelRead = 1", "'Tests.Counter.levelRead' is read-only"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.code);
        EXPECT_NE(ErrorOf(r.code).find(r.message), std::string::npos) << ErrorOf(r.code);
    }
    // The three values from the first assignments are intact, so no refused assignment wrote part
    // of its value before failing.
    EXPECT_EQ(c->level, 3);
    EXPECT_EQ(c->count, 7);
    EXPECT_FLOAT_EQ(c->scale, 2.5f);

    // The script's global c still holds its userdata after the object is destroyed. Both writing
    // and reading through it must raise an error instead of touching the dead component.
    Object::DestroyImmediate(c.Shared());
    EXPECT_NE(ErrorOf("c.level = 1").find("the Tests.Counter has been destroyed"), std::string::npos)
        << ErrorOf("c.level = 1");
    EXPECT_NE(ErrorOf("local x = c.level").find("the Tests.Counter has been destroyed"), std::string::npos);
}

TEST_F(Binding, AnyValueFieldKeepsTheScriptsTable) {
    auto c = GameObject::Create("d")->AddComponent<Counter>();
    SetGlobal("c", Value(c));
    // Tables without an __eq metamethod compare by identity, so this is true just when the field
    // hands back the same table and not a copy with equal contents.
    EXPECT_TRUE(Eval("(function() local t = {1, x = 2} c.data = t return c.data == t end)()").Get<bool>());
    // Here nil is an ordinary value that empties the field, while a numeric property such as
    // scaleFast refuses it.
    Run("c.data = nil");
    EXPECT_TRUE(c->data.IsNil());
}

TEST_F(Binding, NewOnlyOnConstructibleClasses) {
    EXPECT_EQ(Eval("Tests.Gadget.New().size").ToInteger(), 0);
    EXPECT_EQ(Eval("Engine.GameObject.New('made').name").Get<std::string>(), "made");
    // Reading a missing key on a class table gives nil, unlike on an instance, so scripts can test
    // whether a class has New.
    EXPECT_TRUE(Eval("Tests.Counter.New == nil").Get<bool>());
    // Constructors are not inherited: a derived class is constructible only when it says so.
    EXPECT_TRUE(Eval("Engine.Transform.New == nil").Get<bool>());
    // Compared whole, so the chunk and line prefix is part of what is promised. The class is named
    // as it was registered: Tests.Gadget with its module, but GameObject without Engine.
    EXPECT_EQ(ErrorOf("Tests.Gadget.New(1)"), "chunk:1: invalid arguments to ctor method: Tests.Gadget.New");
    EXPECT_EQ(ErrorOf("Engine.GameObject.New(1, 2)"),
              "chunk:1: invalid arguments to ctor method: GameObject.New");
}

TEST_F(Binding, OneUserdataPerObject) {
    auto go = GameObject::Create("same");
    SetGlobal("a", Value(go));
    SetGlobal("b", Value(go));
    // rawequal ignores __eq, so the two globals must hold one userdata although the object was
    // pushed twice. Scripts can therefore use objects as table keys.
    EXPECT_TRUE(Eval("rawequal(a, b)").Get<bool>());
    // The same must hold for objects reached along different paths, here the transform directly
    // and by way of its gameObject.
    EXPECT_TRUE(Eval("a.transform == b.transform and rawequal(a.transform, a.transform.gameObject.transform)")
                    .Get<bool>());
    EXPECT_TRUE(Eval("Engine.GameObject.Find('same') == a").Get<bool>());
    EXPECT_FALSE(Eval("a == Engine.GameObject.New('other')").Get<bool>());
    EXPECT_EQ(Eval("tostring(a)").Get<std::string>(), "GameObject 'same'");
    // The metatable is hidden behind the class table; the userdata is still ours.
    EXPECT_TRUE(Eval("getmetatable(a) == Engine.GameObject").Get<bool>());
}

TEST_F(Binding, ScriptsMayExtendClassTables) {
    SetGlobal("go", Value(GameObject::Create("extended")));
    // The function is added to the class table after go was already pushed, so members must be
    // looked up there at the time of the call; self is the userdata, which is how self.name works.
    Run("function Engine.GameObject:Shout() return self.name:upper() end");
    EXPECT_EQ(Eval("go:Shout()").Get<std::string>(), "EXTENDED");
    // Assigning to a method name on an instance is an error, so one object cannot replace a method
    // that its class provides.
    EXPECT_NE(ErrorOf("go.SetActive = 1").find("'GameObject.SetActive' is a function and cannot be assigned"),
              std::string::npos);
}

TEST_F(Binding, QueuedTypesAreBuiltOnFirstUse) {
    // This has to run first and use rawget: a plain read of Tests.Lazy would itself build the
    // class.
    EXPECT_TRUE(Eval("rawget(Tests, 'Lazy') == nil").Get<bool>());
    // Lua evaluates "and" from left to right, so New() triggers the build before rawget looks for
    // the finished table. The last comparison shows that later reads get that same table.
    EXPECT_TRUE(Eval("Tests.Lazy.New() ~= nil and rawget(Tests, 'Lazy') == Tests.Lazy").Get<bool>());
}

TEST_F(Binding, ReflectionReachesRegisteredClassesWithoutTables) {
    // The class has no table under Tests, yet findtype below reaches it by its full name, and its
    // method is called with 7 alone, without an object.
    EXPECT_TRUE(Eval("Tests.Secret == nil").Get<bool>());
    EXPECT_EQ(
        Eval("reflection.getmethod(reflection.findtype('Tests.Secret'), 'Reveal')(7)").Get<std::string>(),
        "secret 7");
    // An unknown name gives nil, not an error, so scripts can probe for a type.
    EXPECT_TRUE(Eval("reflection.findtype('Tests.Nothing') == nil").Get<bool>());
    EXPECT_TRUE(
        Eval("reflection.findtype('Tests.Gadget') == Engine.Type.GetType('Tests.Gadget')").Get<bool>());
    // The results are left in globals so that the later Eval calls, which are chunks of their own,
    // can read them. Size is set to 4 and Grow adds 3, so both the returned value and the field
    // read afterwards are 7.
    Run(R"(
        local t = reflection.findtype('Tests.Gadget')
        g = reflection.createinstance(t)
        local size = reflection.getfield(t, 'size')
        size:Set(g, 4)
        grown = reflection.getmethod(t, 'Grow')(g, 3)
        read = size:Get(g)
        noProperty = reflection.getproperty(t, 'size')
        made = reflection.getconstructor(t)()
    )");
    EXPECT_EQ(Eval("grown").ToInteger(), 7);
    EXPECT_EQ(Eval("read").ToInteger(), 7);
    // size is a field, so asking for a property of that name finds nothing. The object from the
    // reflected constructor starts at 0, unaffected by the changes to g.
    EXPECT_TRUE(Eval("noProperty == nil and made.size == 0").Get<bool>());
    EXPECT_EQ(Eval("reflection.findtype('Tests.Counter').BaseType.FullName").Get<std::string>(),
              "MonoBehaviour");
}

TEST_F(Binding, CallbackCreatorsBindASelfTable) {
    // With a second argument the callback passes that table as self, so cb(2) and cb(3) add up to
    // 5 in view.hits. Without one, the function comes back unwrapped and still equals print.
    Run(R"(
        local view = {hits = 0}
        function view:OnHit(n) self.hits = self.hits + n end
        local cb = Engine.CallbackInt(view.OnHit, view)
        cb(2) cb(3)
        hits = view.hits
        plain = Engine.Callback(print) == print
    )");
    EXPECT_EQ(Eval("hits").ToInteger(), 5);
    EXPECT_TRUE(Eval("plain").Get<bool>());
    EXPECT_EQ(Eval("type(Engine.Tweening.FloatSetter)").Get<std::string>(), "function");
    // The argument is checked when the callback is created, so the error points at the faulty line
    // and not at a later call.
    EXPECT_NE(ErrorOf("Engine.Callback(3)")
                  .find("bad argument #1 to 'Engine.Callback' (function expected, got number)"),
              std::string::npos);
}

}  // namespace
}  // namespace Engine::LuaTests
