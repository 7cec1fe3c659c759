/*
 * Checks that JSON documents become live object trees, either from a template or as a scene.
 * Building has to finish before waking: objects, fields and references are all in place when the
 * first Awake runs, and a document that fails halfway leaves no object behind. Gauge is the probe,
 * since it records what its Awake saw and MadeGauges() lists the instances for checks after a
 * failure. References are paths that start with a root's name, and they resolve within the copy
 * being built. Scene files go through the scene manager, which does the work on the next frame.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/types/SceneFile.h"
#include "engine/types/Template.h"
#include "tests/engine/types/TestTypes.h"

namespace Engine::Tests {
namespace {

using ::testing::HasSubstr;

// A panel with a gauge wired to objects further down its own tree.
const char* kPanel = R"({
  "name": "Panel", "rect": true,
  "components": [
    {"type": "RectTransform", "fields": {"sizeDelta": [200, 100], "anchoredPosition": [5, 6]}},
    {"type": "Tests.Gauge", "fields": {
      "value": 0.5, "count": 3, "flag": true, "label": "hp", "size": [1, 2], "offset": [1, 2, 3],
      "turn": [0, 0, 0, 1], "area": [1, 2, 3, 4], "tint": [1, 0, 0],
      "target": {"ref": "Panel/Body/Button"},
      "anchor": {"ref": "Panel/Body"},
      "peer": {"ref": "Panel/Body/Button"},
      "items": [{"ref": "Panel/Body"}, null, {"ref": "Panel"}],
      "icon": {"asset": "star"}
    }}
  ],
  "children": [
    {"name": "Body",
     "components": [{"type": "Transform", "fields": {"localPosition": [0, 10, 0], "localScale": [2, 2, 1]}}],
     "children": [
       {"name": "Button", "rect": true, "components": [{"type": "Tests.Gauge", "fields": {"value": 7}}]},
       {"name": "Hidden", "active": false,
        "components": [{"type": "Tests.Gauge", "fields": {"enabled": false}}]}
     ]}
  ]
})";

// Supplies an asset resolver that knows only "star" and gives a null reference for other names,
// which is how the missing-asset error is provoked. Requests are logged as "type:name" so that a
// test can see what was asked for. The lambda captures the fixture, so options must not be used
// after the fixture is gone.
class TemplateFixture : public TypesFixture {
protected:
    void SetUp() override {
        TypesFixture::SetUp();
        star = std::make_shared<Icon>("star");
        options.assets = [this](std::string_view type, std::string_view name) -> Ref<Object> {
            asked.push_back(std::string(type) + ":" + std::string(name));
            return name == "star" ? Ref<Object>(star) : Ref<Object>();
        };
    }
    std::shared_ptr<Icon> star;
    std::vector<std::string> asked;
    TemplateOptions options;
};

// Finds a descendant by a path relative to go, without go's own name, unlike the "ref" paths in
// the documents. A path that leads nowhere gives null, so callers assert before they dereference.
Ref<GameObject> Child(const Ref<GameObject>& go, const char* path) {
    auto t = go->transform()->Find(path);
    return t ? t->gameObject() : nullptr;
}

TEST_F(TemplateFixture, InstantiateBuildsTheTreeWithFieldsAndReferencesIntoTheNewCopy) {
    auto tpl = ObjectTemplate::Parse("Panel", kPanel);
    // Two copies come from one template so that a reference leading into the wrong copy can be
    // detected. With no parent given, both become roots.
    auto a = tpl->Instantiate(nullptr, options);
    auto b = tpl->Instantiate(nullptr, options);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(RootCount(), 2);

    auto body = Child(a, "Body");
    auto button = Child(a, "Body/Button");
    auto hidden = Child(a, "Body/Hidden");
    ASSERT_TRUE(body && button && hidden);
    // "rect": true selects a RectTransform for that object alone. Body has no such key and keeps a
    // plain Transform between two rect objects, so the choice is not inherited.
    EXPECT_NE(dynamic_cast<RectTransform*>(a->transform().Get()), nullptr);
    EXPECT_EQ(dynamic_cast<RectTransform*>(body->transform().Get()), nullptr);
    EXPECT_NE(dynamic_cast<RectTransform*>(button->transform().Get()), nullptr);
    // The transform entries in "components" write to the transform the object already has; they do
    // not add a second one.
    auto rect = a->transform().As<RectTransform>();
    EXPECT_EQ(rect->sizeDelta(), Vector2(200, 100));
    EXPECT_EQ(rect->anchoredPosition(), Vector2(5, 6));
    EXPECT_EQ(body->transform()->localPosition(), Vector3(0, 10, 0));
    EXPECT_EQ(body->transform()->localScale(), Vector3(2, 2, 1));

    auto g = a->GetComponent<Gauge>();
    ASSERT_TRUE(g);
    EXPECT_FLOAT_EQ(g->value, 0.5f);
    EXPECT_EQ(g->count, 3);
    EXPECT_TRUE(g->flag);
    EXPECT_EQ(g->label, "hp");
    EXPECT_EQ(g->size, Vector2(1, 2));
    EXPECT_EQ(g->offset, Vector3(1, 2, 3));
    EXPECT_EQ(g->area, Rect(1, 2, 3, 4));
    EXPECT_EQ(g->tint, Color(1, 0, 0, 1)) << "a colour without alpha is opaque";
    EXPECT_TRUE(g->icon == Ref<Object>(star));
    // The resolver receives the field's declared type, Object, not the Icon type of the asset it
    // returns.
    EXPECT_THAT(asked, ::testing::Contains("Object:star"));

    // References point into this copy, never at the other one.
    EXPECT_TRUE(g->target == button);
    EXPECT_TRUE(g->anchor == body->transform()) << "a Transform field receives the object's transform";
    EXPECT_TRUE(g->peer == button->GetComponent<Gauge>()) << "a component field receives that component";
    // The null entry keeps its place in the list, so the entries after it do not shift. The size
    // is asserted first because the lines below index up to 2.
    ASSERT_EQ(g->items.size(), 3u);
    EXPECT_TRUE(g->items[0] == body);
    EXPECT_FALSE(g->items[1]);
    EXPECT_TRUE(g->items[2] == a);
    EXPECT_TRUE(b->GetComponent<Gauge>()->target == Child(b, "Body/Button"));
    EXPECT_FALSE(g->target == Child(b, "Body/Button"));

    // Awake ran once, after every field and reference of the tree was set; the inactive branch sleeps.
    EXPECT_EQ(g->awake.count, 1);
    EXPECT_FLOAT_EQ(g->awake.value, 0.5f);
    EXPECT_TRUE(g->awake.hadTarget);
    EXPECT_FLOAT_EQ(g->awake.peerValue, 7) << "the peer's fields were set before any Awake";
    EXPECT_FALSE(hidden->activeSelf());
    // Being active and being enabled are separate. This gauge is disabled, yet activating its
    // object is enough to run Awake; what held it back was the inactive object.
    auto sleeper = hidden->GetComponent<Gauge>();
    EXPECT_EQ(sleeper->awake.count, 0);
    EXPECT_FALSE(sleeper->enabled());
    hidden->SetActive(true);
    EXPECT_EQ(sleeper->awake.count, 1);
}

TEST_F(TemplateFixture, CloneOfAnInstanceKeepsReferencesInsideTheClone) {
    auto tpl = ObjectTemplate::Parse("Panel", kPanel);
    auto original = tpl->Instantiate(nullptr, options);
    // This copies a live object, not the template, so the references have no paths left to
    // resolve. Those that point inside the copied tree must be moved to the matching object in the
    // clone, and the others kept as they are.
    auto clone = GameObject::Instantiate(original);
    auto g = clone->GetComponent<Gauge>();
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->target == Child(clone, "Body/Button"));
    EXPECT_TRUE(g->anchor == Child(clone, "Body")->transform());
    EXPECT_TRUE(g->peer == Child(clone, "Body/Button")->GetComponent<Gauge>());
    EXPECT_TRUE(g->items[0] == Child(clone, "Body"));
    EXPECT_TRUE(g->items[2] == clone);
    EXPECT_TRUE(g->icon == Ref<Object>(star)) << "assets outside the hierarchy stay shared";
    EXPECT_FLOAT_EQ(g->value, 0.5f);
    EXPECT_EQ(g->awake.count, 1);
    EXPECT_TRUE(g->awake.hadTarget) << "the clone's Awake saw its re-pointed references";
    EXPECT_TRUE(original->GetComponent<Gauge>()->target == Child(original, "Body/Button"))
        << "the original is untouched";
}

TEST_F(TemplateFixture, InstantiateUnderAParentKeepsLocalPlacementAndWakesWithTheParent) {
    auto canvas = GameObject::CreateUI("Canvas");
    // The offset of 100 makes the two ways of attaching differ: if the panel kept its world
    // placement, its anchored position would have to make up for the canvas and could not stay at
    // (5, 6).
    canvas->transform()->SetLocalPosition({100, 0, 0});
    canvas->SetActive(false);
    auto tpl = ObjectTemplate::Parse("Panel", kPanel);
    auto panel = tpl->Instantiate(canvas->transform(), options);
    EXPECT_TRUE(panel->transform()->parent() == canvas->transform());
    EXPECT_EQ(panel->transform().As<RectTransform>()->anchoredPosition(), Vector2(5, 6));
    // Only the canvas counts as a root, so the panel was not left at the top level as well.
    EXPECT_EQ(RootCount(), 1);
    EXPECT_EQ(panel->GetComponent<Gauge>()->awake.count, 0) << "under an inactive parent nothing wakes";
    canvas->SetActive(true);
    EXPECT_EQ(panel->GetComponent<Gauge>()->awake.count, 1);
}

// Bad documents: each error names the file and the place, and the scene keeps nothing that was built.
TEST_F(TemplateFixture, BadInputIsReportedWithFileAndPlaceAndLeavesNothingBuilt) {
    // The bad part sits deep in the tree, after objects and components were already made.
    auto doc = [](const std::string& bad) {
        return R"({"name": "View", "components": [{"type": "Tests.Gauge", "fields": {"value": 1}}],
                   "children": [{"name": "Slider", "components": [)" +
               bad + "]}]}";
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<const char*> fragments;
    };
    // References fail in three distinct ways: the path leads nowhere, the object lacks the
    // requested component, or the component exists but does not fit the field. In the last two the
    // "component" key states what to take from the object, where otherwise the field's type
    // decides.
    std::vector<Case> cases = {
        {"malformed JSON", R"({"name": "View", "children": [})", {"bad JSON", "line 1"}},
        {"top not an object", "[1, 2]", {"must be a JSON object"}},
        {"unknown component type",
         doc(R"({"type": "Tests.Slider"})"),
         {"object 'View/Slider'", "unknown component type 'Tests.Slider'"}},
        {"not a component", doc(R"({"type": "GameObject"})"), {"'GameObject' is not a component"}},
        {"unknown field",
         doc(R"({"type": "Tests.Gauge", "fields": {"valu": 1}})"),
         {"object 'View/Slider', component 'Tests.Gauge', field 'valu'", "no such field"}},
        {"wrong kind",
         doc(R"({"type": "Tests.Gauge", "fields": {"value": "high"}})"),
         {"object 'View/Slider', component 'Tests.Gauge', field 'value': number expected, got string"}},
        {"wrong vector size",
         doc(R"({"type": "Tests.Gauge", "fields": {"offset": [1, 2]}})"),
         {"field 'offset'", "Vector3 (an array of 3 numbers) expected, got an array of 2"}},
        {"fractional integer",
         doc(R"({"type": "Tests.Gauge", "fields": {"count": 1.5}})"),
         {"field 'count'", "integer expected"}},
        {"read-only field",
         doc(R"({"type": "Transform", "fields": {"lossyScale": [1, 1, 1]}})"),
         {"component 'Transform', field 'lossyScale'", "read-only"}},
        {"unresolved reference",
         doc(R"({"type": "Tests.Gauge", "fields": {"target": {"ref": "View/Knob"}}})"),
         {"field 'target'", "'View/Knob'", "no such object"}},
        {"reference without the component",
         doc(R"({"type": "Tests.Gauge",
                 "fields": {"peer": {"ref": "View/Slider", "component": "RectTransform"}}})"),
         {"field 'peer'", "'View/Slider' has no RectTransform component"}},
        {"reference of the wrong type",
         doc(R"({"type": "Tests.Gauge", "fields": {"anchor": {"ref": "View", "component": "Tests.Gauge"}}})"),
         {"field 'anchor'", "Transform expected, got Tests.Gauge"}},
        {"missing asset",
         doc(R"({"type": "Tests.Gauge", "fields": {"icon": {"asset": "moon"}}})"),
         {"field 'icon'", "asset 'moon' (Object) not found"}},
        {"misspelt key", R"({"name": "View", "chidren": []})", {"object 'View'", "unknown key 'chidren'"}},
        {"component without type", doc(R"({"fields": {}})"), {"object 'View/Slider'", "needs a \"type\""}},
        {"child not an object",
         R"({"name": "View", "children": [3]})",
         {"object 'View'", "child object expected"}},
    };
    for (auto& c : cases) {
        // The list outlives a single row, so it is emptied to make the checks below concern this
        // document only.
        MadeGauges().clear();
        auto path = Write("PreloadView.json", c.text);
        std::string message;
        // Some rows fail while the file is read and others while objects are made, so both calls
        // sit in one try block and must report errors in the same form. Without an exception the
        // placeholder text fails the path check.
        try {
            auto tpl = ObjectTemplate::FromFile(path);
            tpl->Instantiate(nullptr, options);
            message = "(no error)";
        } catch (const Error& e) {
            message = e.what();
        }
        EXPECT_THAT(message, HasSubstr(path.string() + ": ")) << c.what;
        for (auto* f : c.fragments) EXPECT_THAT(message, HasSubstr(f)) << c.what;
        EXPECT_EQ(RootCount(), 0) << c.what;
        // The listed gauges can still be inspected after their destruction. A row that fails
        // before a gauge is made, such as malformed JSON, leaves the list empty and the loop has
        // nothing to check.
        for (auto& g : MadeGauges()) {
            EXPECT_TRUE(g->IsDestroyed()) << c.what;
            EXPECT_EQ(g->awake.count, 0) << c.what << ": nothing of a bad document wakes";
        }
    }
}

TEST_F(TemplateFixture, SceneFileBuildsThroughTheSceneManagerOnTheNextFrame) {
    // The comment inside the document is deliberate input: scene files may contain // comments.
    // Main refers to UIRoot/Normal, which comes later in the file, so references can only be
    // resolved once all roots exist.
    auto path = Write("Main.json", R"({
      "name": "Main",
      // The entry object points at the UI root, another root of the same file.
      "roots": [
        {"name": "Main", "components": [
          {"type": "Tests.Gauge", "fields": {"value": 2, "target": {"ref": "UIRoot/Normal"}}}]},
        {"name": "UIRoot", "rect": true, "children": [
          {"name": "Normal", "rect": true, "components": [{"type": "Tests.Gauge", "fields": {"value": 3}}]}]}
      ]})");
    // The file is read here, but its objects are made when the scene loads. Leftover is created
    // before the load so that the test can see the old scene's content replaced.
    rt.scenes().AddScene(0, "Main", LoadSceneFile(path, options));
    auto old = GameObject::Create("Leftover");
    rt.scenes().LoadScene(0);
    EXPECT_EQ(RootCount(), 1) << "the load waits for the next frame";
    rt.RunFrames(1);

    Scene& scene = rt.scenes().GetActiveScene();
    EXPECT_EQ(scene.name(), "Main");
    EXPECT_FALSE(old);
    auto roots = scene.GetRootGameObjects();
    // Roots keep the order of the file, and the size is asserted because both are indexed below.
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0]->name(), "Main");
    EXPECT_EQ(roots[1]->name(), "UIRoot");
    auto main = roots[0]->GetComponent<Gauge>();
    auto normal = GameObject::Find("UIRoot/Normal");
    ASSERT_TRUE(main && normal);
    EXPECT_TRUE(main->target == normal);
    EXPECT_EQ(main->awake.count, 1);
    EXPECT_TRUE(main->awake.hadTarget) << "the scene wakes after its references are wired";
    EXPECT_TRUE(main->started()) << "Start ran in the load frame";
}

TEST_F(TemplateFixture, BadSceneFileIsRefusedEarlyOrLoadsAsAnEmptyScene) {
    // The text stops in the middle of the array, so it fails as JSON before the question of valid
    // content arises.
    auto broken = Write("Broken.json", R"({"name": "Broken", "roots": [)");
    try {
        LoadSceneFile(broken);
        ADD_FAILURE() << "bad JSON must be refused when the file is read";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(broken.string() + ": bad JSON"));
    }
    // This is well-formed JSON without a "roots" list, and it is refused at reading time too, not
    // at the later load.
    auto noRoots = Write("NoRoots.json", R"({"name": "X", "objects": []})");
    EXPECT_THROW(LoadSceneFile(noRoots), Error);

    // A bad field is only found when the objects are made: the load logs it and keeps nothing.
    auto path = Write("Level.json", R"({"roots": [
        {"name": "Good", "components": [{"type": "Tests.Gauge"}]},
        {"name": "Bad", "components": [{"type": "Tests.Gauge", "fields": {"count": "many"}}]}]})");
    rt.scenes().AddScene(1, "Level", LoadSceneFile(path, options));
    rt.scenes().LoadScene(1);
    // The exception must not leave the frame loop: the fault appears only as a log entry. The root
    // "Good" is valid by itself and is still removed, because a scene is built completely or not
    // at all.
    rt.RunFrames(1);
    EXPECT_EQ(RootCount(), 0);
    EXPECT_TRUE(log.Contains(LogLevel::Error,
                             path.string() + ": object 'Bad', component 'Tests.Gauge', field 'count'"));
    // Proves that gauges were made before the fault was found; with an empty list the loop below
    // would pass without checking anything.
    EXPECT_FALSE(MadeGauges().empty());
    for (auto& g : MadeGauges()) {
        EXPECT_TRUE(g->IsDestroyed());
        EXPECT_EQ(g->awake.count, 0);
    }
}

TEST_F(TemplateFixture, TemplateInstantiatedDuringASceneLoadWakesWithTheScene) {
    auto tpl = ObjectTemplate::Parse("Panel", kPanel);
    Ref<GameObject> made;
    // Starts at -1 so that a builder that never ran cannot be mistaken for one that saw an Awake
    // count of 0.
    int awakeDuringBuild = -1;
    // The builder runs inside RunFrames and writes to these locals by reference, so they have to
    // live until the frame is over. It reads the count right after Instantiate returns, when the
    // tree is complete but the scene is still loading, and waking must still be pending.
    rt.scenes().AddScene(0, "Main", [&](Scene&) {
        made = tpl->Instantiate(nullptr, options);
        awakeDuringBuild = made->GetComponent<Gauge>()->awake.count;
    });
    rt.scenes().LoadScene(0);
    rt.RunFrames(1);
    EXPECT_EQ(awakeDuringBuild, 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetComponent<Gauge>()->awake.count, 1);
    // Waking the scene does not switch on objects that the document marks inactive, so the gauge
    // on Hidden goes on sleeping.
    EXPECT_FALSE(Child(made, "Body/Hidden")->activeSelf());
    EXPECT_EQ(Child(made, "Body/Hidden")->GetComponent<Gauge>()->awake.count, 0);
}

}  // namespace
}  // namespace Engine::Tests
