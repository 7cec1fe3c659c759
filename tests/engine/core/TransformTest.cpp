/*
 * Checks the arithmetic of rotations, of transform hierarchies and of anchored UI rectangles
 * against values worked out by hand. The hierarchy tests create objects in a fresh runtime, link
 * them with SetParent, and then read world values from local ones or the reverse. Comparisons
 * mostly go through ExpectNear, because the results are rounded floats.
 */
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"

using namespace Engine;

namespace {

class Transforms : public ::testing::Test {
protected:
    Runtime rt;
};

// Compares component by component; a failure is reported at these lines and not at the caller's.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Rotation, EulerRoundTripsAndRotatesAsTheEngineConventionDoes) {
    struct Case {
        // Angles are given as 0 to 360, so 350 must come back as 350 and not -10. The x values
        // stay clear of 90, where y and z turn about the same axis and the split between them is
        // not unique.
        Vector3 euler;
    } cases[] = {{{0, 0, 0}}, {{30, 45, 60}}, {{10, 200, 300}}, {{350, 5, 90}}, {{80, 0, 0}}};
    for (auto& c : cases) {
        // The tolerance is in degrees and wider than the default, since the trip through a
        // quaternion and back loses precision.
        ExpectNear(Quaternion::Euler(c.euler).EulerAngles(), c.euler, 1e-2f);
    }
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), {1, 0, 0});
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), {0, 1, 0});
    ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::up(), {0, 0, 1});
    // z first, then x, then y
    ExpectNear(Quaternion::Euler(90, 90, 0) * Vector3::up(), (Quaternion::Euler(0, 90, 0) * (Quaternion::Euler(90, 0, 0) * Vector3::up())));
}

TEST_F(Transforms, WorldPlacementThroughParents) {
    auto p = GameObject::Create("p");
    auto c = GameObject::Create("c");
    p->transform()->SetLocalPosition({10, 0, 0});
    p->transform()->SetLocalEulerAngles({0, 0, 90});
    p->transform()->SetLocalScale({2, 2, 2});
    c->transform()->SetParent(p->transform(), false);
    c->transform()->SetLocalPosition({1, 0, 0});
    // Scale, then rotate, then move: (1, 0, 0) doubles to (2, 0, 0), turns to (0, 2, 0) and lands
    // at (10, 2, 0).
    ExpectNear(c->transform()->position(), {10, 2, 0});
    ExpectNear(c->transform()->lossyScale(), {2, 2, 2});
    ExpectNear(c->transform()->eulerAngles(), {0, 0, 90});

    // The setter runs the same steps backwards: (10, 4, 0) less the parent's position is (0, 4,
    // 0), turned back (4, 0, 0), halved (2, 0, 0).
    c->transform()->SetPosition({10, 4, 0});
    ExpectNear(c->transform()->localPosition(), {2, 0, 0});
}

TEST_F(Transforms, SetParentKeepsWorldPlacementOrLocalValues) {
    auto p = GameObject::Create("p");
    p->transform()->SetLocalPosition({5, 5, 0});
    p->transform()->SetLocalScale({2, 2, 1});
    auto a = GameObject::Create("a");
    a->transform()->SetLocalPosition({1, 1, 0});
    // Passing true keeps the world placement, so local values are recomputed: (1 - 5) / 2 = -2 and
    // 1 / 2 = 0.5; z has scale 1 and stays.
    a->transform()->SetParent(p->transform(), true);
    ExpectNear(a->transform()->position(), {1, 1, 0});
    ExpectNear(a->transform()->localPosition(), {-2, -2, 0});
    ExpectNear(a->transform()->localScale(), {0.5f, 0.5f, 1});

    auto b = GameObject::Create("b");
    b->transform()->SetLocalPosition({1, 1, 0});
    // Passing false keeps the local values and lets the object jump: 5 + 1 * 2 = 7.
    b->transform()->SetParent(p->transform(), false);
    ExpectNear(b->transform()->localPosition(), {1, 1, 0});
    ExpectNear(b->transform()->position(), {7, 7, 0});

    // Without the second argument the world placement is kept, and the object becomes a root of
    // the active scene again.
    b->transform()->SetParent(nullptr);
    ExpectNear(b->transform()->position(), {7, 7, 0});
    EXPECT_EQ(b->scene(), &rt.scenes().GetActiveScene());
    EXPECT_THROW(p->transform()->SetParent(a->transform()), Error) << "no cycles";
}

TEST_F(Transforms, FindAndSiblingOrder) {
    auto root = GameObject::Create("root");
    std::vector<Ref<GameObject>> kids;
    for (const char* n : {"a", "b", "c"}) {
        kids.push_back(GameObject::Create(n));
        kids.back()->transform()->SetParent(root->transform());
    }
    auto deep = GameObject::Create("Text");
    deep->transform()->SetParent(kids[1]->transform());
    EXPECT_EQ(root->transform()->Find("b/Text"), deep->transform());
    EXPECT_FALSE(root->transform()->Find("b/Nope"));
    // The order becomes c, a, b, which puts a at index 1.
    kids[2]->transform()->SetAsFirstSibling();
    EXPECT_EQ(root->transform()->GetChild(0), kids[2]->transform());
    EXPECT_EQ(kids[0]->transform()->GetSiblingIndex(), 1);
    // An index past the end is clamped to the last place, whereas GetChild below throws for one.
    kids[2]->transform()->SetSiblingIndex(99);
    EXPECT_EQ(kids[2]->transform()->GetSiblingIndex(), 2);
    EXPECT_THROW(root->transform()->GetChild(3), Error);
}

TEST_F(Transforms, RectTransformFollowsAnchorsAndGivesWorldCorners) {
    auto canvas = GameObject::CreateUI("canvas");
    auto crt = canvas->transform().As<RectTransform>();
    crt->SetSizeDelta({720, 1280});
    auto panel = GameObject::CreateUI("panel");
    panel->transform()->SetParent(canvas->transform(), false);
    auto rt2 = panel->transform().As<RectTransform>();
    // Stretch across the parent with 10 px margins.
    rt2->SetAnchorMin({0, 0});
    rt2->SetAnchorMax({1, 1});
    rt2->SetSizeDelta({-20, -20});
    // Between stretched anchors the size delta is added to the parent's size: 720 - 20 and 1280 -
    // 20.
    EXPECT_EQ(rt2->rect().size(), Vector2(700, 1260));
    // Anchored to the top-left corner, pivot top-left.
    auto corner = GameObject::CreateUI("corner");
    corner->transform()->SetParent(canvas->transform(), false);
    auto c = corner->transform().As<RectTransform>();
    c->SetAnchorMin({0, 1});
    c->SetAnchorMax({0, 1});
    c->SetPivot({0, 1});
    c->SetSizeDelta({100, 50});
    c->SetAnchoredPosition({10, -10});
    // The canvas spans -360 to 360 and -640 to 640 about its centre, so its top-left corner is
    // (-360, 640); adding (10, -10) gives (-350, 630).
    ExpectNear(c->localPosition(), {-350, 630, 0});
    Vector3 w[4];
    c->GetWorldCorners(w);
    // Corner 0 is the bottom left and corner 2 the top right. The pivot is the top-left corner, so
    // the rectangle reaches 50 down and 100 to the right of it.
    ExpectNear(w[0], {-350, 580, 0});
    ExpectNear(w[2], {-250, 630, 0});
    // The parent grows: the anchored child follows.
    crt->SetSizeDelta({1000, 1280});
    // The left edge is now at -500, and 10 further in is -490.
    ExpectNear(c->localPosition(), {-490, 630, 0});
    c->SetLocalPosition({0, 0, 5});
    // Setting the local position rewrites the anchored one as the distance from the anchor (-500,
    // 640); z passes through unchanged.
    EXPECT_EQ(c->anchoredPosition3D(), Vector3(500, -640, 5));
}

}  // namespace
