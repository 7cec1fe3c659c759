#include <vector>

#include "engine/physics/Physics2D.h"
#include "tests/ui/game/PiecesFixture.h"
#include "ui/game/RigidBodyBallRoot.h"

using namespace Engine;
using Quarzel::RigidBodyBallRoot;

namespace PiecesTest {
namespace {

// A ball box as a template would build it: balls and the end ball under the root, a bottom point and one
// top point straight above it, and the end ball's trigger far to the right.
class BallBox : public Pieces {
protected:
    void Build() {
        root = GameObject::Create("BallRoot");
        auto bottom = Child(root, "bottom");
        bottom->SetLocalPosition({0, -150, 0});
        auto top = Child(root, "top");
        top->SetLocalPosition({0, 150, 0});
        for (int i = 0; i < 3; ++i) {
            auto t = Child(root, "ball");
            auto rb = t->gameObject()->AddComponent<Rigidbody2D>();
            t->gameObject()->AddComponent<CircleCollider2D>()->radius = 10;
            balls.push_back(rb);
        }
        auto endT = Child(root, "end");
        endT->SetLocalPosition({0, 40, 0});
        endBall = endT->gameObject()->AddComponent<Rigidbody2D>();
        endBall->gravityScale = 0;
        endT->gameObject()->AddComponent<CircleCollider2D>()->radius = 10;
        box = root->AddComponent<RigidBodyBallRoot>();
        box->balls = balls;
        box->bottom = bottom;
        box->tops = {top};
        box->SetEndBall(endBall);
    }
    Ref<GameObject> root;
    std::vector<Ref<Rigidbody2D>> balls;
    Ref<Rigidbody2D> endBall;
    Ref<RigidBodyBallRoot> box;
};

TEST_F(BallBox, BallsBelowTheLineArePushedEveryFrameAndStrayBallsComeBack) {
    // No world attached: the pushes pile up where they can be read.
    Build();
    EXPECT_FALSE(endBall->gameObject()->activeSelf());  // hidden from the start
    box->open = true;
    auto ball = balls[0]->transform();
    ball->SetLocalPosition({0, 29, 0});
    balls[1]->transform()->SetLocalPosition({0, 30, 0});
    balls[2]->transform()->SetLocalPosition({150, 0, 0});
    runtime->Tick();
    EXPECT_EQ(balls[0]->pendingForce(), Vector2(0, 10000));  // towards the top, full strength
    EXPECT_EQ(balls[1]->pendingForce(), Vector2(0, 0));      // not below 30
    EXPECT_EQ(balls[2]->transform()->localPosition(), Vector3(0, 0, 0));
    runtime->Tick();
    EXPECT_EQ(balls[0]->pendingForce(), Vector2(0, 20000));  // once per frame while it stays low
    box->open = false;
    runtime->Tick();
    EXPECT_EQ(balls[0]->pendingForce(), Vector2(0, 20000));
}

TEST_F(BallBox, ReSetPutsBackOnlyTheBallsBeyond500) {
    Build();
    balls[0]->transform()->SetLocalPosition({300, 0, 0});
    balls[1]->transform()->SetLocalPosition({0, -600, 0});
    endBall->gameObject()->SetActive(true);
    endBall->transform()->SetLocalPosition({250, 80, 0});
    endBall->transform()->SetLocalScale({0.5f, 0.5f, 1});
    box->open = true;
    box->ReSet();
    EXPECT_FALSE(box->open);
    EXPECT_EQ(balls[0]->transform()->localPosition(), Vector3(300, 0, 0));
    EXPECT_EQ(balls[1]->transform()->localPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(endBall->transform()->localPosition(), Vector3(0, 40, 0));
    EXPECT_EQ(endBall->transform()->localScale(), Vector3(1, 1, 1));
    EXPECT_FALSE(endBall->gameObject()->activeSelf());
    // The next stirred frame brings the one between 100 and 500 back.
    box->OnStart();
    runtime->Tick();
    EXPECT_EQ(balls[0]->transform()->localPosition(), Vector3(0, 0, 0));
}

TEST_F(BallBox, AClonedBoxDrivesItsOwnBallsAndEndBall) {
    Build();
    auto copy = GameObject::Instantiate(root)->GetComponent<RigidBodyBallRoot>();
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->endBall);
    EXPECT_NE(copy->endBall, endBall);
    EXPECT_TRUE(copy->endBall->transform()->IsChildOf(copy->transform()));
    EXPECT_TRUE(copy->balls[0]->transform()->IsChildOf(copy->transform()));
    copy->OnStart();
    copy->OnEnd(nullptr);
    EXPECT_TRUE(copy->endBall->gameObject()->activeSelf());
    EXPECT_FALSE(endBall->gameObject()->activeSelf());
}

TEST_F(BallBox, TheEndCallbackRunsOnceForTwoTriggerContacts) {
    Build();
    box->OnStart();
    EXPECT_EQ(endBall->bodyType(), RigidbodyType2D::Dynamic);
    int calls = 0;
    Ref<GameObject> got;
    box->OnEnd([&](const Ref<GameObject>& go) {
        ++calls;
        got = go;
    });
    EXPECT_TRUE(endBall->gameObject()->activeSelf());
    EXPECT_EQ(endBall->pendingForce(), Vector2(10000, 0));
    box->OnTriggerEnter2D(nullptr);
    box->OnTriggerEnter2D(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, endBall->gameObject());
    EXPECT_FALSE(box->open);
    EXPECT_EQ(endBall->bodyType(), RigidbodyType2D::Static);
}

TEST_F(BallBox, StirredInABoxTheEndBallFliesIntoTheTrigger) {
    WithPhysics();
    Build();
    // Walls round the balls and a trigger on the root, to the right of the box.
    auto wall = [&](Vector3 at, Vector2 size) {
        auto t = Child(root, "wall");
        t->SetLocalPosition(at);
        t->gameObject()->AddComponent<BoxCollider2D>()->size = size;
    };
    wall({0, -210, 0}, {220, 20});
    wall({-110, 0, 0}, {20, 440});
    wall({110, 60, 0}, {20, 320});  // a gap at the bottom right lets the end ball out
    auto trigger = root->AddComponent<BoxCollider2D>();
    trigger->isTrigger = true;
    trigger->offset = {400, 0};
    trigger->size = {40, 600};
    box->OnStart();
    runtime->RunFrames(120);
    for (auto& b : balls) {
        Vector3 p = b->transform()->localPosition();
        EXPECT_LE(std::abs(p.x), 100.f + 10);
        EXPECT_LE(std::abs(p.y), 220.f);
    }
    int calls = 0;
    endBall->transform()->SetLocalPosition({0, -150, 0});
    box->OnEnd([&](const Ref<GameObject>&) { ++calls; });
    EXPECT_TRUE(runtime->RunUntil([&] { return calls > 0; }, 240));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(endBall->bodyType(), RigidbodyType2D::Static);
    const float x = endBall->transform()->localPosition().x;
    runtime->RunFrames(30);
    EXPECT_NEAR(endBall->transform()->localPosition().x, x, 1e-3);  // frozen where it hit
}

}  // namespace
}  // namespace PiecesTest
