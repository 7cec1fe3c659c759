// What a pointer hits: drawing order across canvases and siblings, and everything that lets a raycast
// through (raycast target off, canvas groups, inactive or disabled parts, masks).
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectMask2D.h"
#include "tests/engine/ui/UiFixture.h"

namespace Engine::UI::Testing {
namespace {

using Raycast = UiTest;

// A 200x200 image centred on (300, 300), turned 45 degrees.
void Diamond(const Ref<GameObject>& root) {
    auto rt = UiTest::MakeImage(root, "A", {300, 300, 200, 200})->transform().As<RectTransform>();
    // Setting the pivot afterwards keeps the position and moves the rectangle around it, so (300,
    // 300) becomes the centre instead of a corner. The rotation then turns the image about its
    // middle.
    rt->SetPivot({0.5f, 0.5f});
    // The turned corners lie 141 px from the centre along each axis. (420, 300) is 120 px to the
    // right and so inside, although the unturned square ends at 400. (390, 390) is outside, since
    // 90 + 90 = 180 is more than 141, although it lies within the bounding box.
    rt->SetLocalEulerAngles({0, 0, 45});
}

// Each case asks for the name of the topmost hit at one point. "Back" as the answer means the
// pointer passed through everything the case added, which differs from the empty name that a miss
// gives.
TEST_F(Raycast, TopmostHitFollowsDrawingOrderAndPassThroughRules) {
    // Every case draws on a fresh root canvas with a full-screen "Back" image first.
    using Made = std::vector<Ref<GameObject>>;
    using Go = const Ref<GameObject>&;
    struct Case {
        const char* what;
        // Objects placed under root disappear with it. A case that makes root canvases of its own
        // has to put them in made, or they would stay for the cases after it.
        std::function<void(const Ref<GameObject>& root, Made& made)> build;
        Vector2 point;
        const char* hit;
    };
    const Case cases[] = {
        {"a later sibling is on top",
         [](Go root, Made&) {
             MakeImage(root, "A", {100, 100, 200, 200});
             // A covers 100 to 300 and B 150 to 350, so the point is inside both and only their
             // order decides.
             MakeImage(root, "B", {150, 150, 200, 200});
         },
         {200, 200},
         "B"},
        {"moving a sibling first puts it below",
         [](Go root, Made&) {
             MakeImage(root, "A", {100, 100, 200, 200});
             // This puts B below "Back" as well, since both are children of the same root.
             MakeImage(root, "B", {150, 150, 200, 200})->transform()->SetAsFirstSibling();
         },
         {200, 200},
         "A"},
        {"raycast target off passes through",
         [](Go root, Made&) {
             MakeImage(root, "A", {100, 100, 200, 200})->GetComponent<Image>()->SetRaycastTarget(false);
         },
         {200, 200},
         "Back"},
        {"a group that does not block raycasts passes its whole tree through",
         [](Go root, Made&) {
             auto panel = MakeRect(root, "Panel", {0, 0, 720, 1280});
             panel->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
             // The image is two levels below the group, with a plain parent in between, so the
             // setting has to carry down through objects that have no group.
             MakeImage(MakeRect(panel, "Row", {0, 0, 720, 400}), "A", {100, 100, 200, 200});
         },
         {200, 200},
         "Back"},
        {"a nested group ignoring its parents blocks again",
         [](Go root, Made&) {
             auto panel = MakeRect(root, "Panel", {0, 0, 720, 1280});
             panel->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
             auto inner = MakeRect(panel, "Inner", {0, 0, 720, 400});
             // With its parents ignored, only the inner group's own settings count, and it is left
             // blocking raycasts as it was made.
             inner->AddComponent<CanvasGroup>()->SetIgnoreParentGroups(true);
             MakeImage(inner, "A", {100, 100, 200, 200});
         },
         {200, 200},
         "A"},
        {"an inactive object is not hit",
         [](Go root, Made&) {
             MakeImage(root, "A", {100, 100, 200, 200})->SetActive(false);
         },
         {200, 200},
         "Back"},
        {"a disabled image is not hit",
         [](Go root, Made&) {
             MakeImage(root, "A", {100, 100, 200, 200})->GetComponent<Image>()->SetEnabled(false);
         },
         {200, 200},
         "Back"},
        {"a disabled nested canvas hides its tree",
         [](Go root, Made&) {
             auto panel = MakeRect(root, "Panel", {0, 0, 720, 1280});
             // The image itself stays active and enabled; only the canvas it belongs to is off.
             panel->AddComponent<Canvas>()->SetEnabled(false);
             MakeImage(panel, "A", {100, 100, 200, 200});
         },
         {200, 200},
         "Back"},
        {"outside a RectMask2D its children are not hit",
         [](Go root, Made&) {
             auto mask = MakeRect(root, "Mask", {100, 100, 100, 100});
             mask->AddComponent<RectMask2D>();
             // The position is relative to the mask, so the image covers 100 to 400 on the screen
             // while the mask shows only 100 to 200. The point (250, 250) is inside the image and
             // outside the mask; the next case uses the same scene with a point inside both.
             MakeImage(mask, "A", {0, 0, 300, 300});
         },
         {250, 250},
         "Back"},
        {"inside a RectMask2D they are",
         [](Go root, Made&) {
             auto mask = MakeRect(root, "Mask", {100, 100, 100, 100});
             mask->AddComponent<RectMask2D>();
             MakeImage(mask, "A", {0, 0, 300, 300});
         },
         {150, 150},
         "A"},
        {"the canvas with the higher sorting order wins, whichever came first",
         [](Go, Made& made) {
             // The canvas with the higher order is made first, so going by age alone would give
             // "OnMid".
             auto top = MakeCanvas("Top", 5);
             MakeImage(top, "OnTop", {100, 100, 200, 200});
             auto mid = MakeCanvas("Mid", 2);
             MakeImage(mid, "OnMid", {100, 100, 200, 200});
             made = {top, mid};
         },
         {200, 200},
         "OnTop"},
        {"canvases with equal orders: the later root is on top",
         [](Go, Made& made) {
             auto first = MakeCanvas("First", 0);
             MakeImage(first, "OnFirst", {100, 100, 200, 200});
             auto second = MakeCanvas("Second", 0);
             MakeImage(second, "OnSecond", {100, 100, 200, 200});
             made = {first, second};
         },
         {200, 200},
         "OnSecond"},
        {"a nested canvas overriding sorting is above later siblings",
         [](Go root, Made&) {
             auto layer = MakeRect(root, "Layer", {0, 0, 720, 1280});
             auto c = layer->AddComponent<Canvas>();
             // The order of 1 counts only with the override on. It lifts the layer above the root
             // canvas, whose order is 0, and so above B, a later sibling covering the same area.
             c->SetOverrideSorting(true);
             c->SetSortingOrder(1);
             layer->AddComponent<GraphicRaycaster>();
             MakeImage(layer, "A", {100, 100, 200, 200});
             MakeImage(root, "B", {100, 100, 200, 200});
         },
         {200, 200},
         "A"},
        {"a nested canvas needs its own raycaster to be hit",
         [](Go root, Made&) {
             // The same scene as the case before, without the raycaster: the layer still sorts
             // above B, but its image cannot be hit and the pointer reaches B.
             auto layer = MakeRect(root, "Layer", {0, 0, 720, 1280});
             auto c = layer->AddComponent<Canvas>();
             c->SetOverrideSorting(true);
             c->SetSortingOrder(1);
             MakeImage(layer, "A", {100, 100, 200, 200});
             MakeImage(root, "B", {100, 100, 200, 200});
         },
         {200, 200},
         "B"},
        {"a rotated image is hit inside its shape", [](Go root, Made&) { Diamond(root); }, {420, 300}, "A"},
        {"not in the corners of its bounding box", [](Go root, Made&) { Diamond(root); }, {390, 390}, "Back"},
        {"a scaled canvas maps its units onto screen pixels",
         [](Go root, Made&) {
             // "Back" is scaled too and still covers the whole screen, so a miss of A gives "Back"
             // here as in the other cases.
             root->GetComponent<Canvas>()->SetScaleFactor(2);
             MakeImage(root, "A", {100, 100, 50, 50});  // screen 200..300
         },
         {250, 250},
         "A"},
        {"a scaled canvas: the unscaled position misses",
         [](Go root, Made&) {
             root->GetComponent<Canvas>()->SetScaleFactor(2);
             // The point lies within 100 to 150, where the image would be if the scale were
             // ignored.
             MakeImage(root, "A", {100, 100, 50, 50});
         },
         {120, 120},
         "Back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = MakeCanvas("Root", 0);
        MakeImage(root, "Back", {0, 0, 720, 1280});
        Made made;
        c.build(root, made);
        EXPECT_EQ(TopHit(c.point), c.hit);
        Object::DestroyImmediate(root.Shared());
        // Leftover canvases would change later cases: one with an order of 5 would cover the next
        // root, which has 0.
        for (auto& m : made) Object::DestroyImmediate(m.Shared());
    }
}

// The point is inside all three images. Icon comes before Panel as the later sibling, and Floor is
// last because its canvas has the lower order of -1, although it was made first among the images.
TEST_F(Raycast, EveryHitIsListedTopmostFirstAndMissesHitNothing) {
    auto low = MakeCanvas("Low", -1);
    MakeImage(low, "Floor", {0, 0, 720, 1280});
    MakeImage(canvas, "Panel", {0, 0, 400, 400});
    MakeImage(canvas, "Icon", {100, 100, 100, 100});
    // No frame has run since the images were made, so the canvases are brought up to date by hand
    // before the event system is asked directly.
    Canvas::ForceUpdateCanvases();
    std::vector<std::string> names;
    for (auto& h : eventSystem->RaycastAll({150, 150})) names.push_back(h.gameObject->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Icon", "Panel", "Floor"}));
    // Floor covers the whole screen, so its canvas has to go before a miss can be shown: (600,
    // 1000) is outside Panel but would still hit Floor.
    Object::DestroyImmediate(low.Shared());
    EXPECT_EQ(TopHit({600, 1000}), "") << "outside every graphic";
    EXPECT_EQ(TopHit({-5, 150}), "") << "off the screen";
}

}  // namespace
}  // namespace Engine::UI::Testing
