/*
 * Gives the Lua tests their common ground: C++ test types that scripts can use, and a newly
 * started LuaState for each test. The types go into process-wide registries once, while the state
 * is made in SetUp and dropped in TearDown, so script globals don't carry over from one test to
 * the next. Registration and search paths come before the state is created. ErrorOf and SetGlobal
 * then work on that state, one turning a thrown LuaError into plain text, the other handing host
 * values to scripts.
 */
#include "tests/engine/lua/LuaFixture.h"

#include <cstdlib>

#include "engine/core/Transform.h"

namespace Engine::LuaTests {

// The environment variable wins over the path compiled in. One that is set but empty still counts
// as set.
std::string SourceDir() {
    if (const char* dir = std::getenv("QZ_SOURCE_DIR")) return dir;
    return QZ_TEST_SOURCE_DIR;
}

void RegisterTestTypes() {
    // A function-local static is initialised a single time, so SetUp can call this before each
    // test without registering the types twice.
    static const bool once = [] {
        auto& r = TypeRegistry::Global();
        r.Class<Counter>("Tests.Counter")
            .Base("MonoBehaviour")
            .Component()
            .Field("count", &Counter::count)
            .Property(
                "scale", [](Counter& c) { return c.scale; }, [](Counter& c, float s) { c.scale = s; })
            .Property("doubled", [](Counter& c) { return c.count * 2; })
            .Field("label", &Counter::label)
            .Field("target", &Counter::target)
            .Field("data", &Counter::data)
            .Field("onDone", &Counter::onDone)
            .Field("onCount", &Counter::onCount)
            .Method("Add", &Counter::Add)
            .Method("Scaled", &Counter::Scaled)
            .Method("Jam", &Counter::Jam)
            .Method("Finish", &Counter::Finish);
        // The two `Sum` entries differ in their argument count, and each lambda indexes its span
        // only up to that count.
        r.Class<Gadget>("Tests.Gadget")
            .Base("Object")
            .Constructor()
            .Field("size", &Gadget::size)
            .Function(
                "Sum", 1, [](Object*, std::span<const Value> a) { return Value(a[0].ToInteger()); }, true)
            .Function(
                "Sum", 2,
                [](Object*, std::span<const Value> a) { return Value(a[0].ToInteger() + a[1].ToInteger()); },
                true)
            .Function("Grow", 1, [](Object* self, std::span<const Value> a) {
                // The cast is unchecked: it relies on `self` being a Gadget by the time the lambda
                // runs.
                auto* g = static_cast<Gadget*>(self);
                g->size += static_cast<int>(a[0].ToInteger());
                return Value(g->size);
            });
        r.Class<Secret>("Tests.Secret").Base("Object").StaticMethod("Reveal", &Secret::Reveal);
        r.Class<Lazy>("Tests.Lazy").Base("Object").Constructor();

        // The typed path: overloads told apart by type.
        auto& b = LuaBindings::Global();
        // Counter is bound a second time under the same name, so a script object offers both sets
        // of members: `Add` and `AddFast` end in the same Counter::Add, and `count` and
        // `countFast` in the same field.
        b.Class<Counter>("Tests.Counter")
            .Method("Describe", [](Counter&, int) { return std::string("integer"); })
            .Method("Describe", [](Counter&, double) { return std::string("number"); })
            .Method("Describe", [](Counter&, std::string_view) { return std::string("string"); })
            .Method("Describe", [](Counter&, const Ref<GameObject>&) { return std::string("GameObject"); })
            .Method("Describe", [](Counter&, const Ref<Component>&) { return std::string("Component"); })
            .Method("Describe", [](Counter&, const Ref<Transform>&) { return std::string("Transform"); })
            .Method("Describe", [](Counter&, Vector2) { return std::string("Vector2"); })
            .Method("Describe", [](Counter&, Vector3) { return std::string("Vector3"); })
            .Method("Describe", [](Counter&, int, int) { return std::string("integer, integer"); })
            .Method("Describe",
                    [](Counter&, std::string_view, int) { return std::string("string, integer"); })
            .Method("AddFast", &Counter::Add)
            .Property(
                "scaleFast", [](Counter& c) { return c.scale; }, [](Counter& c, float s) { c.scale = s; })
            .Property<&Counter::Level, &Counter::SetLevel>("level")
            .Property<&Counter::Level>("levelRead")
            .Field("countFast", &Counter::count)
            .StaticMethod("CloseState", [] { LuaState::Current()->Close(); })
            .StaticMethod("Make", [](int count) {
                auto go = GameObject::Create("made");
                auto c = go->AddComponent<Counter>();
                c->count = count;
                return c;
            });
        b.Hide("Tests.Secret");
        b.QueueLazy("Tests.Lazy");
        // The value has no meaning; it only gives the static something to hold.
        return true;
    }();
    (void)once;
}

void LuaTest::SetUp() {
    RegisterTestTypes();
    runtime.SetClock(ClockMode::FixedStep, 1.0 / 60);
    // Added before the state exists, so that scripts loaded through the reader during Start can be
    // found.
    LuaFileUtils::Instance().AddSearchPath(SourceDir() + "/engine/lua/lua");
    // This entry is a pattern with `?`, where the one above is a plain folder.
    LuaFileUtils::Instance().AddSearchPath("/usr/share/lua/5.1/?.lua");
    state = std::make_unique<LuaState>();
    state->Start();
}

void LuaTest::TearDown() {
    // Dropped here, the state is gone before any member of the fixture is destroyed, whatever
    // order they are declared in.
    state.reset();
}

std::string LuaTest::ErrorOf(std::string_view code) {
    try {
        state->DoString(code);
    } catch (const LuaError& e) {
        // The message without the traceback.
        std::string text = e.what();
        // Without a traceback `find` gives npos, and substr then keeps the whole message.
        return text.substr(0, text.find("\nstack traceback"));
    }
    // Code that raises nothing gives an empty string, so a test searching it for a message fails
    // as it should.
    return "";
}

void LuaTest::SetGlobal(const char* name, const Value& value) {
    // The push leaves one value on the stack and lua_setglobal pops it, so the stack ends at the
    // height it had.
    LuaDetail::PushValue(L(), value);
    lua_setglobal(L(), name);
}

}  // namespace Engine::LuaTests
