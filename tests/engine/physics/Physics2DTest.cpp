#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/Physics2DWorld.h"

using namespace Engine;

namespace {

class Physics : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = std::make_unique<Runtime>();
        runtime->SetClock(ClockMode::FixedStep, 0.02);  // one physics step per frame
        Physics2D::AttachTo(*runtime);
    }
    void TearDown() override {
        // The reverse of SetUp: the physics is detached while the runtime it was attached to still
        // exists.
        Physics2D::Detach();
        runtime.reset();
    }
    Ref<GameObject> Ball(Vector3 at, RigidbodyType2D type = RigidbodyType2D::Dynamic, float radius = 10) {
        auto go = GameObject::Create("ball");
        go->transform()->SetPosition(at);
        go->AddComponent<Rigidbody2D>()->SetBodyType(type);
        go->AddComponent<CircleCollider2D>()->radius = radius;
        return go;
    }
    std::unique_ptr<Runtime> runtime;
};

// Keeps one name per call, so comparing the whole list also catches a contact reported twice.
struct Recorder : MonoBehaviour, ITriggerEnter2DHandler {
    QZ_COMPONENT(Recorder, "Recorder")
    void OnTriggerEnter2D(const Ref<Collider2D>& other) override { hits.push_back(other->objectName()); }
    std::vector<std::string> hits;
};

TEST_F(Physics, BodyTypesFallFollowOrStay) {
    auto dyn = Ball({0, 0, 5});
    auto stat = Ball({300, 0, 0}, RigidbodyType2D::Static);
    auto kin = Ball({600, 0, 0}, RigidbodyType2D::Kinematic);
    kin->GetComponent<Rigidbody2D>()->SetVelocity({100, 0});
    runtime->RunFrames(50);  // one second
    // Adding up 50 steps that update velocity before position gives 981 x 0.02 x 0.02 x 1275 = 500
    // units, not the exact 490; the tolerance of 15 takes in that difference.
    Vector3 p = dyn->transform()->position();
    // Free fall at 981 UI units/s^2 for 1 s: about 490 units down; z is left alone.
    EXPECT_NEAR(p.y, -490, 15);
    EXPECT_FLOAT_EQ(p.z, 5);
    EXPECT_EQ(stat->transform()->position(), Vector3(300, 0, 0));
    // 600 + 100 units/s x 1 s = 700, and y stays at 0 because gravity does not pull a kinematic
    // body.
    EXPECT_NEAR(kin->transform()->position().x, 700, 1);
    EXPECT_NEAR(kin->transform()->position().y, 0, 1e-3);
}

TEST_F(Physics, ForcesLastOneStepAndImpulsesAreInstant) {
    Physics2D::SetGravity({0, 0});
    auto a = Ball({0, 0, 0}), b = Ball({500, 0, 0});
    a->GetComponent<Rigidbody2D>()->AddForce({1000, 0});
    b->GetComponent<Rigidbody2D>()->AddForce({20, 0}, ForceMode2D::Impulse);
    runtime->RunFrames(1);
    // v = F dt / m = 1000 x 0.02 / 1 = 20 UI units/s, the same as the impulse of 20 on a mass of 1.
    EXPECT_NEAR(a->GetComponent<Rigidbody2D>()->velocity().x, 20, 0.01);
    EXPECT_NEAR(b->GetComponent<Rigidbody2D>()->velocity().x, 20, 0.01);
    runtime->RunFrames(5);
    EXPECT_NEAR(a->GetComponent<Rigidbody2D>()->velocity().x, 20, 0.01);  // the force did not repeat
    auto heavy = Ball({0, 500, 0});
    heavy->GetComponent<Rigidbody2D>()->SetMass(4);
    heavy->GetComponent<Rigidbody2D>()->AddForce({1000, 0});
    runtime->RunFrames(1);
    // 1000 x 0.02 / 4 = 5: the same force gives a quarter of the speed to four times the mass.
    EXPECT_NEAR(heavy->GetComponent<Rigidbody2D>()->velocity().x, 5, 0.01);
}

TEST_F(Physics, MovingTheTransformTeleportsTheBody) {
    Physics2D::SetGravity({0, 0});
    auto go = Ball({0, 0, 0});
    go->GetComponent<Rigidbody2D>()->SetVelocity({50, 0});
    runtime->RunFrames(10);
    go->transform()->SetPosition({-200, 40, 0});
    runtime->RunFrames(1);
    // The teleport keeps the velocity: one step from -200 adds 50 x 0.02 = 1. Without the teleport
    // the ball would be near x = 11.
    EXPECT_NEAR(go->transform()->position().x, -199, 0.01);
    EXPECT_NEAR(go->transform()->position().y, 40, 0.01);
    // A parent that moves carries its static children's colliders.
    auto parent = GameObject::Create("parent");
    auto wall = GameObject::Create("wall");
    wall->transform()->SetParent(parent->transform(), false);
    wall->AddComponent<BoxCollider2D>()->size = {20, 400};
    parent->transform()->SetPosition({100, 0, 0});
    auto ball = Ball({0, 0, 0});
    ball->GetComponent<Rigidbody2D>()->SetVelocity({200, 0});
    runtime->RunFrames(50);
    // The wall moved with its parent and spans x = 90 to 110, so a ball of radius 10 stops with
    // its centre at 80, plus 1 of slack. Unhindered it would have reached 200.
    EXPECT_LT(ball->transform()->position().x, 100 - 10 - 10 + 1);  // stopped at the wall's face
}

TEST_F(Physics, TriggersReportBeganContactsToBothObjects) {
    auto zone = GameObject::Create("zone");
    zone->transform()->SetPosition({0, -200, 0});
    auto box = zone->AddComponent<BoxCollider2D>();
    box->size = {400, 40};
    box->isTrigger = true;
    auto zoneRec = zone->AddComponent<Recorder>();
    auto ball = Ball({0, 0, 0});
    auto ballRec = ball->AddComponent<Recorder>();
    // 1.2 s of free fall is about 700 units, enough to enter the zone at y = -180 and leave it at
    // -220.
    runtime->RunFrames(60);
    EXPECT_EQ(zoneRec->hits, std::vector<std::string>{"ball"});
    EXPECT_EQ(ballRec->hits, std::vector<std::string>{"zone"});
    // A trigger does not stop what passes through it.
    EXPECT_LT(ball->transform()->position().y, -250);
}

TEST_F(Physics, InactiveAndDestroyedBodiesLeaveTheWorld) {
    auto a = Ball({0, 0, 0});
    auto b = Ball({100, 0, 0});
    runtime->RunFrames(2);
    EXPECT_EQ(Physics2D::bodyCount(), 2);
    a->SetActive(false);
    // Read before the ten frames run, then compared exactly: an inactive object must not drift at
    // all.
    Vector3 held = a->transform()->position();
    runtime->RunFrames(10);
    EXPECT_EQ(a->transform()->position(), held);
    a->SetActive(true);
    runtime->RunFrames(2);
    EXPECT_LT(a->transform()->position().y, held.y);
    Object::Destroy(b.Shared());
    runtime->RunFrames(2);
    EXPECT_EQ(Physics2D::bodyCount(), 1);
    // A clone gets a body of its own.
    auto c = GameObject::Instantiate(a);
    runtime->RunFrames(1);
    // Two again: a and its clone, since b was destroyed above.
    EXPECT_EQ(Physics2D::bodyCount(), 2);
    EXPECT_NE(c->GetComponent<Rigidbody2D>()->body(), a->GetComponent<Rigidbody2D>()->body());
}

TEST_F(Physics, ValuesThatAreNotNumbersAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto go = Ball({0, 0, 0});
    auto rb = go->GetComponent<Rigidbody2D>();
    runtime->RunFrames(5);
    // Not-a-number goes in by four ways: velocity, force, radius and position. Arithmetic on it
    // gives not-a-number again, so one value let into the body would still spoil the position many
    // steps later.
    rb->SetVelocity({nan, 0});
    rb->AddForce({nan, 1});
    go->GetComponent<CircleCollider2D>()->radius = nan;
    go->transform()->SetPosition({nan, 0, 0});
    runtime->RunFrames(5);
    go->transform()->SetPosition({0, 0, 0});
    runtime->RunFrames(5);
    Vector3 p = go->transform()->position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_LT(p.y, 0);  // falling again from where it was put
}

// What Box2D asserts on or is poisoned by never reaches it: a fresh ball beside the absurd ones falls as
// any ball does, and every body stays a number.
TEST_F(Physics, AbsurdValuesAreBoundedAndAPoisonedWorldNeverForms) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Ref<GameObject>> balls;
    for (int i = 0; i < 9; ++i) balls.push_back(Ball({i * 100.0f, 0, 0}));
    auto rb = [&](int i) { return balls[static_cast<size_t>(i)]->GetComponent<Rigidbody2D>(); };
    auto circle = [&](int i) { return balls[static_cast<size_t>(i)]->GetComponent<CircleCollider2D>(); };
    rb(0)->SetMass(inf);
    EXPECT_EQ(rb(0)->mass(), Physics2D::kMaxMass);
    circle(1)->radius = 1e30f;
    circle(2)->offset = {3e38f, -3e38f};
    circle(3)->radius = 0.001f;
    circle(3)->offset = {1e6f, 0};  // a speck far from its body: its inertia would round to nothing
    rb(4)->SetVelocity({3e38f, -3e38f});
    rb(5)->AddForce({3e38f, 3e38f});
    rb(5)->AddTorque(3e38f);
    rb(6)->gravityScale = 3e38f;
    rb(6)->drag = std::nanf("");
    circle(7)->density = 3e38f;
    circle(7)->bounciness = inf;
    balls[8]->transform()->SetLocalScale({3e38f, 3e38f, 1});
    runtime->RunFrames(20);
    // Away from the two balls now a million units wide.
    auto fresh = Ball({-5e6f, 0, 0});
    runtime->RunFrames(25);
    EXPECT_NEAR(fresh->transform()->position().y, -123, 10) << "half a second of free fall";
    for (auto& b : balls) {
        const Vector3 p = b->transform()->position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
    }
}

// Should a body leave the numbers anyway, it is put back where the last step left it, at rest, before
// its contacts carry the NaN to a neighbour.
TEST_F(Physics, ABodyThatLeavesTheNumbersIsPutBackBeforeItSpreads) {
    auto floor = GameObject::Create("floor");
    floor->transform()->SetPosition({0, -100, 0});
    floor->AddComponent<BoxCollider2D>()->size = {1000, 20};
    auto a = Ball({0, -80, 0});
    auto b = Ball({19, -80, 0});
    runtime->RunFrames(10);
    const Vector3 rested = a->transform()->position();
    b2Body* body = a->GetComponent<Rigidbody2D>()->body()->body;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    body->SetLinearVelocity({nan, nan});
    runtime->RunFrames(10);
    for (auto& go : {a, b}) {
        const Vector3 p = go->transform()->position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << go->name();
    }
    EXPECT_NEAR(a->transform()->position().y, rested.y, 2);
}

// Host work a script causes is bounded by counts: bodies beyond the cap wait switched off; a frame owing
// many steps runs as many as move the cap's worth of bodies eight times.
TEST_F(Physics, BodiesBeyondTheCapWaitAndAFrameMovesABoundedNumberOfBodies) {
    std::vector<Ref<GameObject>> balls;
    for (int i = 0; i < Physics2D::kMaxBodies + 10; ++i)
        balls.push_back(Ball({(i % 64) * 30.0f, (i / 64) * 30.0f, 0}, RigidbodyType2D::Dynamic, 5));
    runtime->RunFrames(1);
    EXPECT_EQ(Physics2D::bodyCount(), Physics2D::kMaxBodies);
    const Vector3 waiting = balls.back()->transform()->position();
    runtime->RunFrames(5);
    EXPECT_EQ(balls.back()->transform()->position(), waiting);
    // Ten bodies go: ten that waited take their place.
    for (int i = 0; i < 10; ++i) Object::DestroyImmediate(balls[static_cast<size_t>(i)].Shared());
    runtime->RunFrames(2);
    EXPECT_EQ(Physics2D::bodyCount(), Physics2D::kMaxBodies);
    EXPECT_NE(balls.back()->transform()->position(), waiting);
    // A frame of 0.02 s at a time scale of 100 owes 100 steps; it runs 8 and drops the rest.
    auto probe = balls.back();
    probe->GetComponent<Rigidbody2D>()->SetVelocity({0, 0});
    runtime->RunFrames(1);
    const float before = probe->transform()->position().y;
    runtime->time().timeScale = 100;
    runtime->RunFrames(1);
    runtime->time().timeScale = 1;
    const float fell = before - probe->transform()->position().y;
    EXPECT_LT(fell, 60) << "8 steps of 0.02 s fall about 13 units, 100 steps about 400";
}

TEST_F(Physics, ScaleSizesTheShape) {
    // Set here so that the fall does not depend on the zero gravity other tests use.
    Physics2D::SetGravity({0, -981});
    auto floor = GameObject::Create("floor");
    floor->transform()->SetPosition({0, -100, 0});
    floor->AddComponent<BoxCollider2D>()->size = {1000, 20};
    auto ball = Ball({0, 0, 0}, RigidbodyType2D::Dynamic, 10);
    ball->transform()->SetLocalScale({3, 3, 3});
    // The drop of 60 units takes about 0.35 s of these 2 s, which leaves time to settle. A ball
    // whose collider ignored the scale would rest at y = -80, outside the tolerance.
    runtime->RunFrames(100);
    // Resting on the floor's top face (y = -90) with a radius of 30.
    EXPECT_NEAR(ball->transform()->position().y, -60, 2);
}

// Every runtime has a world of its own. Three runtimes one after another, the second elsewhere, the third
// where the second was: each steps only its own bodies, a body held past its runtime has no body in the
// next world (and may be released there), and a world never removes a frame hook of a later runtime
// that happens to share its runtime's address.
TEST(PhysicsWorlds, EachRuntimeStepsItsOwnBodies) {
    std::optional<Runtime> slots[2];
    std::shared_ptr<Rigidbody2D> held;  // the first ball of the runtime before
    const Runtime* before = nullptr;
    for (int run : {0, 1, 2}) {
        SCOPED_TRACE("runtime " + std::to_string(run + 1));
        std::optional<Runtime>& slot = slots[run == 0 ? 0 : 1];
        Runtime& rt = slot.emplace();
        if (run == 1) {
            ASSERT_NE(&rt, before);
        }
        if (run == 2) {
            ASSERT_EQ(&rt, before);
        }
        before = &rt;
        rt.SetClock(ClockMode::FixedStep, 0.02);
        // Frame hooks of other services, more of them in each runtime, made before the physics.
        int steps = 0;
        for (int i = 0; i <= run; ++i) rt.AddHook(FramePhase::FixedStep, [&steps] { ++steps; });
        Physics2D::AttachTo(rt);
        std::vector<std::shared_ptr<Rigidbody2D>> balls;
        for (int i = 0; i <= run; ++i) {
            auto go = GameObject::Create("ball");
            go->transform()->SetPosition({100.f * static_cast<float>(i), 0, 0});
            go->AddComponent<CircleCollider2D>()->radius = 10;
            balls.push_back(go->AddComponent<Rigidbody2D>().Shared());
        }
        if (held) {
            EXPECT_EQ(held->body(), nullptr);
        }
        rt.RunFrames(10);
        EXPECT_EQ(steps, 10 * (run + 1)) << "every frame hook of the runtime runs every step";
        EXPECT_EQ(Physics2D::bodyCount(), run + 1) << "only this runtime's bodies";
        for (auto& ball : balls) EXPECT_LT(ball->position().y, -1);
        held.reset();  // the last runtime's ball goes while this world runs
        rt.RunFrames(1);
        EXPECT_EQ(Physics2D::bodyCount(), run + 1);
        held = balls.front();
        // Gone without a Detach, as a test's runtime may go.
        slot.reset();
        EXPECT_EQ(held->body(), nullptr);
    }
}

}  // namespace
