/*
 * Checks how types are declared by name, how members and functions are found through base types,
 * and how live objects are then used by those names. The plain tests fill a local TypeRegistry by
 * hand, core types first because later declarations name them as bases. The fixture tests instead
 * take TestRegistry() and act on real game objects. Values go in and out as Value, so a round trip
 * covers the conversion in both directions. Failures are compared by fragments of the error text,
 * so rewording a message in the registry can break these tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/types/TypeRegistry.h"
#include "tests/engine/types/TestTypes.h"

namespace Engine::Tests {
namespace {

using ::testing::HasSubstr;

// Turns a thrown Error into its text so that a test can match fragments of it. When nothing is
// thrown the result is "(no error)", which holds none of the expected fragments, so the failed
// match shows what went wrong. An exception that is not an Error passes through and fails the
// test.
template <class F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// A class that forgot its own QZ_COMPONENT: its TypeName is its base's.
class Unnamed : public Gauge {};

TEST(TypeRegistryDeclaration, MistakesAreErrorsNamingTheType) {
    struct Case {
        const char* what;
        std::function<void(TypeRegistry&)> declare;
        std::vector<const char*> fragments;
    };
    // Each declaration has one fault only. In the "member twice" row, for example, both properties
    // use the same getter and the base is a core type, which leaves the repeated name 'label' as
    // the only thing to refuse.
    std::vector<Case> cases = {
        {"same name twice",
         [](TypeRegistry& r) { r.Class<Gauge>("Tests.Gauge").Base("Tests.Widget"); },
         {"'Tests.Gauge'", "registered twice"}},
        {"name differs from the class's type name",
         [](TypeRegistry& r) { r.Class<Unnamed>("Tests.Unnamed"); },
         {"'Tests.Unnamed'", "'Tests.Gauge'"}},
        {"base not registered",
         [](TypeRegistry& r) { r.Class<Icon>("Tests.Icon").Base("Tests.Asset"); },
         {"'Tests.Asset'", "'Tests.Icon'", "not registered"}},
        {"member twice",
         [](TypeRegistry& r) {
             r.Class<Icon>("Tests.Icon")
                 .Base("Object")
                 .Property("label", &Object::name)
                 .Property("label", &Object::name);
         },
         {"'label'", "'Tests.Icon'", "twice"}},
    };
    // A new registry per row keeps a half-made declaration from leaking into the next one. Widget
    // and Gauge are declared correctly first, in base-before-derived order, so that the first row
    // really is a second registration of 'Tests.Gauge'. Icon is left out because two rows declare
    // it themselves.
    for (auto& c : cases) {
        TypeRegistry r;
        RegisterCoreTypes(r);
        r.Class<Widget>("Tests.Widget").Base("MonoBehaviour");
        r.Class<Gauge>("Tests.Gauge").Base("Tests.Widget");
        std::string message = ErrorOf([&] { c.declare(r); });
        for (auto* f : c.fragments) EXPECT_THAT(message, HasSubstr(f)) << c.what;
    }
}

TEST(TypeRegistryLookup, BasesAndInheritedMembers) {
    TypeRegistry r;
    RegisterCoreTypes(r);
    RegisterTestTypes(r);

    // The relation holds over any number of levels but only upwards, so a swapped pair is false.
    // The last two rows fix the behaviour for unregistered names: such a name has no bases, yet it
    // still counts as being itself, and neither question raises an error.
    struct IsACase {
        const char* type;
        const char* base;
        bool expected;
    } isA[] = {
        {"Tests.Gauge", "Tests.Widget", true}, {"Tests.Gauge", "MonoBehaviour", true},
        {"Tests.Gauge", "Component", true},    {"Tests.Gauge", "Object", true},
        {"RectTransform", "Transform", true},  {"Transform", "RectTransform", false},
        {"GameObject", "Component", false},    {"Tests.Widget", "Tests.Gauge", false},
        {"Tests.Nope", "Object", false},       {"Tests.Nope", "Tests.Nope", true},
    };
    for (auto& c : isA) EXPECT_EQ(r.IsA(c.type, c.base), c.expected) << c.type << " is a " << c.base;

    // The nearest declaration wins; members come from every level.
    struct MemberCase {
        const char* type;
        const char* member;
        const char* owner;
    } members[] = {
        {"Tests.Gauge", "value", "Tests.Gauge"},
        {"Tests.Gauge", "tint", "Tests.Widget"},
        {"Tests.Gauge", "enabled", "Behaviour"},
        {"Tests.Gauge", "gameObject", "Component"},
        {"Tests.Gauge", "name", "Object"},
        {"RectTransform", "localPosition", "Transform"},
        {"RectTransform", "sizeDelta", "RectTransform"},
        {"GameObject", "transform", "GameObject"},
    };
    for (auto& c : members) {
        // The owner is the type that declared the member, not the one the search started from.
        // Looking up 'name' on Tests.Gauge has to climb to Object. The null check is an ASSERT
        // because the next line dereferences the result.
        const MemberInfo* m = r.FindMember(c.type, c.member);
        ASSERT_NE(m, nullptr) << c.type << "." << c.member;
        EXPECT_EQ(m->owner->name, c.owner) << c.type << "." << c.member;
    }
    // The search never goes down to derived types: 'value' belongs to Gauge, so Widget does not
    // have it. An unknown type gives null here, whereas Get further down throws for the same name.
    EXPECT_EQ(r.FindMember("Tests.Widget", "value"), nullptr);
    EXPECT_EQ(r.FindMember("Tests.Nope", "value"), nullptr);

    // Members returns one flat list for the whole chain. The three counts take a member from the
    // type itself, one from its direct base and one from the root, and each must appear exactly
    // once.
    auto all = r.Members("Tests.Gauge");
    auto count = [&](std::string_view name) {
        return std::count_if(all.begin(), all.end(), [&](auto* m) { return m->name == name; });
    };
    EXPECT_EQ(count("value"), 1);
    EXPECT_EQ(count("tint"), 1);
    EXPECT_EQ(count("name"), 1);

    // For a single reference objectType describes the field itself. For a list, kind is List,
    // elementKind gives the kind of the entries, and objectType moves on to describe those
    // entries.
    const MemberInfo* target = r.FindMember("Tests.Gauge", "target");
    EXPECT_EQ(target->kind, ValueKind::Object);
    EXPECT_EQ(target->objectType, "GameObject");
    const MemberInfo* items = r.FindMember("Tests.Gauge", "items");
    EXPECT_EQ(items->kind, ValueKind::List);
    EXPECT_EQ(items->elementKind, ValueKind::Object);
    EXPECT_EQ(items->objectType, "GameObject");

    // Lookup by C++ class and by name must give the same pointer, not merely equal contents.
    EXPECT_EQ(r.Find<Gauge>(), r.Find("Tests.Gauge"));
    EXPECT_THAT(ErrorOf([&] { r.Get("Tests.Nope"); }), HasSubstr("'Tests.Nope'"));
    auto types = r.Types();
    EXPECT_TRUE(
        std::is_sorted(types.begin(), types.end(), [](auto* a, auto* b) { return a->name < b->name; }));
}

// Adds nothing to the fixture but gives these tests a suite name of their own, since GoogleTest
// does not allow TEST and TEST_F to share one suite.
class TypeRegistryUse : public TypesFixture {};

TEST_F(TypeRegistryUse, AddAndGetComponentByNameHonourBases) {
    TypeRegistry& r = TestRegistry();
    auto go = GameObject::Create("Holder");
    Ref<Component> added = r.AddComponent(*go, "Tests.Gauge");
    ASSERT_TRUE(added);
    EXPECT_EQ(added.As<Gauge>()->awake.count, 1) << "added to an active object, it wakes at once";

    // A query matches a component of the named type or of one derived from it, and the first match
    // wins. Both the transform and the gauge are Components, so "Component" yields the transform,
    // which comes first. An unknown type name gives null here, while adding by the same name is an
    // error.
    struct Case {
        const char* typeName;
        Ref<Component> expected;
    } cases[] = {
        {"Tests.Gauge", added},     {"Tests.Widget", added},        {"MonoBehaviour", added},
        {"Behaviour", added},       {"Transform", go->transform()}, {"Component", go->transform()},
        {"RectTransform", nullptr}, {"Tests.Icon", nullptr},        {"Tests.Nope", nullptr},
    };
    for (auto& c : cases) EXPECT_TRUE(r.GetComponent(*go, c.typeName) == c.expected) << c.typeName;
    EXPECT_FALSE(go->GetComponentByName("Tests.Widget")) << "core matches exact names only";
    EXPECT_EQ(r.GetComponents(*go, "Behaviour").size(), 1u);

    // Being registered is not enough to be added: Widget and Transform are known component types
    // and are still refused, with a different message from the unknown name and from GameObject,
    // which is no component at all.
    struct Bad {
        const char* typeName;
        const char* fragment;
    } bad[] = {
        {"Tests.Nope", "unknown component type 'Tests.Nope'"},
        {"Tests.Widget", "'Tests.Widget' cannot be added"},
        {"GameObject", "'GameObject' is not a component"},
        {"Transform", "'Transform' cannot be added"},
    };
    for (auto& b : bad) EXPECT_THAT(ErrorOf([&] { r.AddComponent(*go, b.typeName); }), HasSubstr(b.fragment));
    // The two are the object's transform and the gauge added above.
    EXPECT_EQ(go->components().size(), 2u) << "failed adds leave nothing behind";

    // RectTransform is addable: it takes over from the plain transform.
    auto child = GameObject::Create("Child");
    child->transform()->SetParent(go->transform(), false);
    // The child is attached before the swap, so its parent link has to be carried over to the new
    // transform. The last check calls go->transform() again and would fail if the child still
    // pointed at the replaced one.
    r.AddComponent(*go, "RectTransform");
    EXPECT_TRUE(r.GetComponent(*go, "RectTransform"));
    EXPECT_TRUE(child->transform()->parent() == go->transform());
}

TEST_F(TypeRegistryUse, PropertiesReadAndWriteThroughValues) {
    TypeRegistry& r = TestRegistry();
    auto go = GameObject::CreateUI("Panel");
    auto other = GameObject::Create("Other");
    auto gauge = go->AddComponent<Gauge>();

    // Rows run in order on the same objects, so the empty Value clears the target set one row
    // earlier and reads back as a null reference. CreateUI matters here: sizeDelta and
    // anchoredPosition3D are found because members are looked up by the object's actual type, a
    // RectTransform.
    struct Case {
        Object* object;
        const char* member;
        Value set;
        Value expected;
    } cases[] = {
        {go.Get(), "name", "Renamed", "Renamed"},
        {go.Get(), "activeSelf", false, false},
        {go->transform().Get(), "localPosition", Vector3(1, 2, 3), Vector3(1, 2, 3)},
        {go->transform().Get(), "localScale", Vector3(2, 2, 1), Vector3(2, 2, 1)},
        {go->transform().Get(), "localEulerAngles", Vector3(0, 90, 0), Vector3(0, 90, 0)},
        {go->transform().Get(), "sizeDelta", Vector2(30, 40), Vector2(30, 40)},
        {go->transform().Get(), "anchoredPosition3D", Vector3(1, 2, 3), Vector3(1, 2, 3)},
        {gauge.Get(), "enabled", false, false},
        {gauge.Get(), "value", 2, 2.0},  // an integer into a float field
        {gauge.Get(), "count", 7.0, 7},  // an integral number into an int field
        {gauge.Get(), "tint", Color(1, 0, 0, 0.5f), Color(1, 0, 0, 0.5f)},
        {gauge.Get(), "area", Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)},
        {gauge.Get(), "target", Value(other), Value(other)},
        {gauge.Get(), "target", Value(), Value(Ref<Object>())},
        {gauge.Get(), "anchor", Value(other->transform()), Value(other->transform())},
        {gauge.Get(), "items", ValueList{Value(other), Value(go)}, ValueList{Value(other), Value(go)}},
    };
    for (auto& c : cases) {
        r.SetMember(*c.object, c.member, c.set);
        EXPECT_EQ(r.GetMember(*c.object, c.member), c.expected) << c.member << " = " << c.set.ToString();
    }
    // Reading through the native getters shows that the writes reached the objects themselves,
    // which a round trip through Value alone would not prove.
    EXPECT_EQ(go->name(), "Renamed");
    EXPECT_FALSE(go->activeSelf());
    EXPECT_TRUE(gauge->anchor == other->transform());

    // 1 << 40 is 1,099,511,627,776, a whole number but far beyond a 32-bit int, so it is refused
    // instead of being cut down. Member errors name the declaring type: the panel has a
    // RectTransform, yet the message says 'Transform.lossyScale'.
    struct Bad {
        Object* object;
        const char* member;
        Value value;
        std::vector<const char*> fragments;
    } bad[] = {
        {gauge.Get(), "value", "high", {"'Tests.Gauge.value'", "number expected, got string"}},
        {gauge.Get(), "count", 1.5, {"'Tests.Gauge.count'", "integer expected"}},
        {gauge.Get(), "count", int64_t{1} << 40, {"out of range"}},
        {gauge.Get(), "anchor", Value(other), {"Transform expected, got GameObject"}},
        {gauge.Get(), "awakeCount", 3, {"'Tests.Gauge.awakeCount' is read-only"}},
        {gauge.Get(), "nope", 1, {"'Tests.Gauge' has no member 'nope'"}},
        {go->transform().Get(), "lossyScale", Vector3(), {"'Transform.lossyScale' is read-only"}},
        {go->transform().Get(), "localPosition", Vector2(1, 2), {"Vector3 expected, got Vector2"}},
    };
    for (auto& b : bad) {
        std::string message = ErrorOf([&] { r.SetMember(*b.object, b.member, b.value); });
        for (auto* f : b.fragments) EXPECT_THAT(message, HasSubstr(f)) << b.member;
    }

    // A member used on an object of another type is refused, not reinterpreted.
    const MemberInfo* localPosition = r.FindMember("Transform", "localPosition");
    EXPECT_THAT(ErrorOf([&] { localPosition->Get(*go); }), HasSubstr("used on a GameObject"));

    // Raw() still reaches the object after its destruction, so GetMember itself has to notice the
    // state and throw instead of returning an old value.
    Object::DestroyImmediate(gauge.Shared());
    EXPECT_THROW(r.GetMember(*gauge.Raw(), "value"), DestroyedObjectError);
}

TEST_F(TypeRegistryUse, FunctionsConvertArgumentsAndChooseOverloadsByCount) {
    TypeRegistry& r = TestRegistry();
    auto root = GameObject::Create("Root");
    auto child = GameObject::Create("Child");
    child->transform()->SetParent(root->transform(), false);
    auto gauge = root->AddComponent<Gauge>();
    gauge->value = 0.5f;

    Value args1[] = {Value("Child")};
    EXPECT_EQ(r.Call(root->transform().Get(), "Transform", "Find", args1), Value(child->transform()));
    // The integer 4 is accepted as the factor, and with value at 0.5 the result is 2.0. The same
    // argument array then serves Add, which brings count to 4.
    Value factor[] = {Value(4)};
    EXPECT_EQ(r.Call(gauge.Get(), "Tests.Gauge", "Scaled", factor), Value(2.0));
    r.Call(gauge.Get(), "Tests.Gauge", "Add", factor);
    EXPECT_EQ(gauge->count, 4);
    // Inherited: GetInstanceID is declared on Object.
    EXPECT_EQ(r.Call(gauge.Get(), "Tests.Gauge", "GetInstanceID", {}), Value(gauge->GetInstanceID()));

    // SetParent(parent) keeps the world placement, SetParent(parent, false) the local one.
    auto other = GameObject::Create("Other");
    // The child starts at world x = 1. Under a parent at x = 10, keeping the world placement means
    // a local x of 1 - 10 = -9. Moving back to the root with false leaves -9 alone; the
    // one-argument form would have restored 1, so the number tells which overload ran.
    other->transform()->SetLocalPosition({10, 0, 0});
    child->transform()->SetLocalPosition({1, 0, 0});
    Value keepWorld[] = {Value(other->transform())};
    r.Call(child->transform().Get(), "Transform", "SetParent", keepWorld);
    EXPECT_EQ(child->transform()->localPosition(), Vector3(-9, 0, 0));
    Value keepLocal[] = {Value(root->transform()), Value(false)};
    r.Call(child->transform().Get(), "Transform", "SetParent", keepLocal);
    EXPECT_EQ(child->transform()->localPosition(), Vector3(-9, 0, 0));
    EXPECT_TRUE(child->transform()->parent() == root->transform());

    // Argument positions in messages count from 1, and functions are written with a colon where
    // members have a dot.
    Value wrong[] = {Value(3)};
    EXPECT_THAT(ErrorOf([&] { r.Call(root->transform().Get(), "Transform", "Find", wrong); }),
                HasSubstr("bad argument #1 to 'Transform:Find' (string expected, got integer)"));
    Value tooMany[] = {Value(1), Value(2)};
    EXPECT_THAT(ErrorOf([&] { r.Call(gauge.Get(), "Tests.Gauge", "Scaled", tooMany); }),
                HasSubstr("'Tests.Gauge:Scaled' takes 1 argument(s), got 2"));
    // The factor is valid here, so the receiver is the only thing wrong: a GameObject is not a
    // Tests.Gauge.
    EXPECT_THAT(ErrorOf([&] { r.Call(root.Get(), "Tests.Gauge", "Scaled", factor); }),
                HasSubstr("called on a GameObject"));
    EXPECT_THAT(ErrorOf([&] { r.Call(gauge.Get(), "Tests.Gauge", "Explode", {}); }),
                HasSubstr("'Tests.Gauge' has no function 'Explode'"));
}

}  // namespace
}  // namespace Engine::Tests
