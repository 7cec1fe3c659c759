/*
 * Drives a Runtime frame by frame and checks which behaviour callbacks run, in which order and in
 * which frame. Components append to a journal shared by the tests, which the fixture empties
 * before each one, and most tests compare it or a counter with what the ticks should have
 * produced. Changes made between ticks show what takes effect at once and what waits for the next
 * frame. The other tests cover thrown errors, delayed and repeated calls, and messages queued from
 * another thread.
 */
#include <gtest/gtest.h>

#include "TestBehaviours.h"
#include "engine/core/Log.h"

using namespace Engine;
using EngineTest::Journal;
using EngineTest::Recorder;

namespace {

class Lifecycle : public ::testing::Test {
protected:
    // The journal outlives a single test, so entries left by the previous one would break the
    // exact comparisons.
    void SetUp() override { Journal().clear(); }
    Runtime rt;
};

using Calls = std::vector<std::string>;

TEST_F(Lifecycle, AwakeAndOnEnableAtOnceStartBeforeFirstUpdate) {
    auto go = GameObject::Create("a");
    auto r = go->AddComponent<Recorder>();
    // AddComponent itself has run Awake and OnEnable, before any tick; only Start waits for the
    // first frame.
    EXPECT_EQ(Journal(), (Calls{"r:Awake", "r:OnEnable"}));
    rt.Tick();
    EXPECT_EQ(Journal(), (Calls{"r:Awake", "r:OnEnable", "r:Start", "r:Update"}));
    rt.Tick();
    EXPECT_EQ(r->updates, 2);
}

TEST_F(Lifecycle, DestroyRunsOnDisableAndOnDestroyAtEndOfFrame) {
    auto go = GameObject::Create("a");
    go->AddComponent<Recorder>();
    rt.Tick();
    Journal().clear();
    Object::Destroy(go.Shared());
    EXPECT_TRUE(go) << "destroyed only at the end of the frame";
    EXPECT_TRUE(Journal().empty());
    rt.Tick();
    EXPECT_FALSE(go);
    EXPECT_EQ(Journal(), (Calls{"r:OnDisable", "r:OnDestroy"}));
}

// A component added to an inactive object gets no callback at all, not even Awake, and a tick does
// not change that. Activation makes up for Awake and OnEnable, and the next tick brings Start and
// Update.
TEST_F(Lifecycle, InactiveObjectWakesOnActivation) {
    auto go = GameObject::Create("a");
    go->SetActive(false);
    auto r = go->AddComponent<Recorder>();
    rt.Tick();
    EXPECT_TRUE(Journal().empty());
    go->SetActive(true);
    rt.Tick();
    EXPECT_EQ(Journal(), (Calls{"r:Awake", "r:OnEnable", "r:Start", "r:Update"}));
    go->SetActive(false);
    EXPECT_EQ(Journal().back(), "r:OnDisable");
}

TEST_F(Lifecycle, DisabledBehaviourGetsNoUpdateAndStartsWhenEnabled) {
    auto go = GameObject::Create("a");
    auto r = go->AddComponent<Recorder>();
    // Awake and OnEnable have already run inside AddComponent, so disabling here holds back only
    // Start and the updates.
    r->SetEnabled(false);
    rt.RunFrames(2);
    EXPECT_EQ(r->updates, 0);
    EXPECT_FALSE(r->started());
    r->SetEnabled(true);
    rt.Tick();
    EXPECT_TRUE(r->started());
    EXPECT_EQ(r->updates, 1);
}

// Behaviours overriding some of the per-frame steps; each call is noted with the frame.
class Stepper : public MonoBehaviour {
public:
    QZ_COMPONENT(Stepper, "Stepper")
    std::string tag;
    // A mask, so 7 takes all three steps. It is set before the first frame, because a step whose
    // bit is clear goes to the base version and then counts as not overridden.
    unsigned steps = 0;  // 1 Update, 2 LateUpdate, 4 FixedUpdate
    std::function<void()> onLate;
    void Update() override { Step(1, "U"); }
    void LateUpdate() override {
        Step(2, "L");
        if (onLate) onLate();
    }
    void FixedUpdate() override { Step(4, "F"); }

private:
    void Step(unsigned bit, const char* what) {
        if (!(steps & bit)) return MarkNotOverridden(bit);
        // Tag, step and frame make one entry: "aF1" is FixedUpdate of the behaviour tagged a in
        // frame 1.
        Journal().push_back(tag + what + std::to_string(Time::frameCount()));
    }
    // What the base versions do: the step is not overridden.
    void MarkNotOverridden(unsigned bit) {
        if (bit == 1) MonoBehaviour::Update();
        if (bit == 2) MonoBehaviour::LateUpdate();
        if (bit == 4) MonoBehaviour::FixedUpdate();
    }
};

// Each step reaches exactly the behaviours that override it, in the order they were enabled, also after
// they were disabled and enabled again, and a behaviour disabled by another during a step is skipped.
TEST_F(Lifecycle, EachStepReachesTheBehavioursOverridingIt) {
    rt.SetClock(ClockMode::FixedStep, 0.02);  // one fixed step a frame
    auto make = [](const char* tag, unsigned steps) {
        auto s = GameObject::Create(tag)->AddComponent<Stepper>();
        s->tag = tag;
        s->steps = steps;
        return s;
    };
    auto all = make("a", 7), update = make("u", 1), late = make("l", 2), fixed = make("f", 4);
    rt.RunFrames(2);
    EXPECT_EQ(Journal(), (Calls{"aF1", "fF1", "aU1", "uU1", "aL1", "lL1",  //
                                "aF2", "fF2", "aU2", "uU2", "aL2", "lL2"}));
    Journal().clear();
    all->SetEnabled(false);
    all->SetEnabled(true);  // now last in every list, started already
    // Runs inside frame 3's LateUpdate, after uU3 is already noted, so u is missing only from
    // frame 4 on.
    late->onLate = [&] { update->SetEnabled(false); };
    rt.RunFrames(2);
    EXPECT_EQ(Journal(), (Calls{"fF3", "aF3", "uU3", "aU3", "lL3", "aL3",  //
                                "fF4", "aF4", "aU4", "lL4", "aL4"}));
    Journal().clear();
    late->onLate = nullptr;
    update->SetEnabled(true);
    // Deactivating the object takes its behaviour out of the steps just as disabling does: no fF5
    // follows. The re-enabled u has moved behind a.
    fixed->gameObject()->SetActive(false);
    rt.Tick();
    EXPECT_EQ(Journal(), (Calls{"aF5", "aU5", "uU5", "lL5", "aL5"}));
}

TEST_F(Lifecycle, ChildrenFollowParentActivation) {
    auto parent = GameObject::Create("p");
    auto child = GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    auto r = child->AddComponent<Recorder>();
    r->tag = "c";
    // Only the parent's own flag changes. The child keeps activeSelf true, which is why it comes
    // back with the parent without a call of its own.
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    EXPECT_EQ(Journal().back(), "c:OnDisable");
    parent->SetActive(true);
    EXPECT_EQ(Journal().back(), "c:OnEnable");
}

// Destroying from inside Update: the walk goes on over a list that changes under it.
class Destroyer : public MonoBehaviour {
public:
    QZ_COMPONENT(Destroyer, "Destroyer")
    Ref<GameObject> victim;
    bool immediate = false;
    void Update() override {
        // The handle tests false once the victim is destroyed, so later frames do nothing.
        if (!victim) return;
        if (immediate)
            Object::DestroyImmediate(victim.Shared());
        else
            Object::Destroy(victim.Shared());
    }
};

TEST_F(Lifecycle, DestroyImmediateDuringUpdateSkipsTheVictim) {
    // Created first, so its Update runs first and destroys b while b's recorder is still waiting
    // for its turn in the same walk.
    auto a = GameObject::Create("a");
    auto d = a->AddComponent<Destroyer>();
    auto b = GameObject::Create("b");
    auto r = b->AddComponent<Recorder>();
    d->victim = b;
    d->immediate = true;
    rt.Tick();
    EXPECT_FALSE(b);
    // The component is already destroyed here, so its counter is read through the raw pointer.
    EXPECT_EQ(r.Raw()->updates, 0);
    rt.Tick();  // the compacted list no longer holds it
}

TEST_F(Lifecycle, ExceptionInUpdateIsLoggedAndFrameGoesOn) {
    struct Thrower : MonoBehaviour {
        QZ_COMPONENT(Thrower, "Thrower")
        void Update() override { throw Error("boom"); }
    };
    LogCapture log;
    // The thrower comes before the recorder, so the recorder's update shows that the walk went on
    // past the exception.
    GameObject::Create("t")->AddComponent<Thrower>();
    auto r = GameObject::Create("r")->AddComponent<Recorder>();
    rt.Tick();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
    EXPECT_EQ(r->updates, 1);
}

TEST_F(Lifecycle, DestroyAfterDelayUsesGameTime) {
    rt.SetClock(ClockMode::FixedStep, 0.1);
    auto go = GameObject::Create("a");
    Object::Destroy(go.Shared(), 0.5f);
    // Four frames of 0.1 reach 0.4, short of the 0.5 delay, and six reach 0.6. The frame where
    // both meet at 0.5 is left unchecked, as it would hang on rounding.
    rt.RunFrames(4);
    EXPECT_TRUE(go);
    rt.RunFrames(2);
    EXPECT_FALSE(go);
}

TEST_F(Lifecycle, InvokeAndInvokeRepeating) {
    rt.SetClock(ClockMode::FixedStep, 0.1);
    auto r = GameObject::Create("a")->AddComponent<Recorder>();
    int once = 0, repeated = 0;
    // 0.25 falls between two frames, so the call comes with the first frame past it, at 0.3.
    r->Invoke("once", [&] { ++once; }, 0.25f);
    r->InvokeRepeating("rep", [&] { ++repeated; }, 0.1f, 0.2f);
    EXPECT_TRUE(r->IsInvoking("once"));
    rt.RunFrames(10);  // t = 1.0: repeats at 0.1, 0.3, 0.5, 0.7, 0.9
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 5);
    EXPECT_FALSE(r->IsInvoking("once"));
    r->CancelInvoke("rep");
    rt.RunFrames(5);
    EXPECT_EQ(repeated, 5);
    // With no delay, one call still gets through before the destroy takes effect, from 5 to 6.
    // Without the destroy, a period of 0.1 would bring more calls over the five frames.
    r->InvokeRepeating("rep", [&] { ++repeated; }, 0, 0.1f);
    Object::Destroy(r->gameObject().Shared());
    rt.RunFrames(5);
    EXPECT_EQ(repeated, 6) << "no invokes after the behaviour is destroyed";
}

TEST_F(Lifecycle, EngineMessageReachesObjectByName) {
    struct Receiver : MonoBehaviour {
        QZ_COMPONENT(Receiver, "Receiver")
        std::vector<std::string> got;
        bool OnEngineMessage(const std::string& m, const std::string& a) override {
            got.push_back(m + "=" + a);
            return true;
        }
    };
    LogCapture log;
    auto recv = GameObject::Create("SDKClient")->AddComponent<Receiver>();
    // Joined at once, so the message is surely queued before the checks and the tick below.
    std::thread([&] { rt.QueueMessage("SDKClient", "OnResult", "LOGIN_SUCCEED|1"); }).join();
    rt.QueueMessage("Nobody", "OnResult", "x");
    EXPECT_TRUE(recv->got.empty()) << "delivered on the next frame, not on the sender's thread";
    rt.Tick();
    EXPECT_EQ(recv->got, std::vector<std::string>{"OnResult=LOGIN_SUCCEED|1"});
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Nobody"));
}

}  // namespace

namespace {

TEST(LifecycleErrors, ExceptionInAwakeIsLoggedAndActivationGoesOn) {
    struct BadAwake : Engine::MonoBehaviour {
        QZ_COMPONENT(BadAwake, "BadAwake")
        void Awake() override { throw Engine::Error("awake broke"); }
    };
    Engine::Runtime rt;
    Engine::LogCapture log;
    auto go = Engine::GameObject::Create("a");
    // Deactivated first, so that both Awake calls happen together inside SetActive(true). The
    // failing one comes first, and the recorder behind it must still be enabled and updated.
    go->SetActive(false);
    go->AddComponent<BadAwake>();
    auto r = go->AddComponent<EngineTest::Recorder>();
    go->SetActive(true);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "awake broke"));
    EXPECT_TRUE(r->isActiveAndEnabled());
    rt.Tick();
    EXPECT_EQ(r->updates, 1);
}

}  // namespace
