// The manager's walk under callbacks that change it: creating, killing and completing tweens (themselves
// included) mid-walk, links to destroyed objects, callbacks that throw.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "tests/engine/tween/TweenFixture.h"

namespace Engine::Tweening {
namespace {

using ManagerHazards = TweenTest;

// Callers may drop the returned pointer at once, as the manager holds the tween until it finishes
// or is killed. With linear easing the value is end * elapsed / duration.
std::shared_ptr<Tweener> Linear(Prop& p, float end, float duration) {
    auto t = To(p.Get(), p.Set(), end, duration);
    t->SetEase(Ease::Linear);
    return t;
}

TEST_F(ManagerHazards, TweenStartedInACallbackIsFirstSteppedOnTheNextFrame) {
    Prop a, b;
    std::shared_ptr<Tweener> second;
    // Creates a tween while the manager is walking its list. The new one must wait for the next
    // update, or it would be charged for a frame that began before it existed.
    Linear(a, 1, 0.5f)->OnComplete([&] { second = Linear(b, 10, 1); });
    Step(0.5f);
    ASSERT_TRUE(second);
    EXPECT_TRUE(b.writes.empty()) << "not stepped in the frame it was created in";
    EXPECT_EQ(TweenManager::TotalPlayingTweens(), 1);
    Step(0.5f);
    ASSERT_EQ(b.writes.size(), 1u);
    EXPECT_NEAR(b.value, 5, 1e-5) << "its first step gets the whole frame";
    Step(0.5f);
    EXPECT_EQ(b.value, 10.0f);
}

TEST_F(ManagerHazards, CallbackKillingEarlierAndLaterTweensSkipsNoneAndStepsNoneTwice) {
    Prop before, killer, after, bystander;
    // Tweens are stepped in the order of creation: before, killer, after, bystander. The callback
    // thus kills one tween that has had its turn in this walk and one that has not.
    auto first = Linear(before, 10, 1);
    Linear(killer, 1, 0.25f)->OnComplete([&] {
        first->Kill();
        // Kills by target: 7 is the target set on `after` below.
        TweenManager::Kill(7);
    });
    Linear(after, 10, 1)->SetTarget(7);
    Linear(bystander, 10, 1);
    Step(0.25f);
    EXPECT_EQ(before.writes.size(), 1u) << "stepped before the callback ran";
    EXPECT_EQ(killer.writes.size(), 1u);
    EXPECT_TRUE(after.writes.empty()) << "killed before its turn in the same walk";
    EXPECT_EQ(bystander.writes.size(), 1u) << "the walk goes on past the killed tween";
    Step(0.25f);
    EXPECT_EQ(before.writes.size(), 1u);
    EXPECT_TRUE(after.writes.empty());
    EXPECT_EQ(bystander.writes.size(), 2u);
    // Only the bystander is left: the killer finished and the other two were killed.
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 1);
}

TEST_F(ManagerHazards, KillingItselfInsideOnUpdate) {
    struct {
        const char* name;
        bool complete;
        float value;
        int completed;
    } cases[] = {
        {"kill", false, 2.5f, 0},
        {"kill and complete", true, 10, 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        Prop p;
        int completed = 0, updates = 0;
        auto t = Linear(p, 10, 1);
        // A raw pointer, because a callback holding a shared pointer to its own tween would keep
        // that tween alive in a cycle.
        Tween* self = t.get();
        t->OnUpdate([&] {
             // Runs at 0.25 s, when the value is 2.5. A plain kill leaves it there; a completing
             // one moves it to 10 and calls OnComplete. The later steps must add nothing to either
             // result.
             if (++updates == 1) self->Kill(c.complete);
         }).OnComplete([&] { ++completed; });
        // Makes the manager's reference the only one, so the tween is killed from within its own
        // callback with nobody else keeping it alive.
        t.reset();  // only the manager holds it now
        Step(0.25f);
        Step(0.25f);
        Step(1);
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(completed, c.completed);
        EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
    }
}

TEST_F(ManagerHazards, KillCompleteInsideTheFinalOnUpdateCompletesOnce) {
    Prop p;
    int completed = 0;
    auto t = Linear(p, 10, 1);
    t->OnUpdate([&] {
         // The single long step has already written 10 and is about to complete when OnUpdate
         // completes the tween itself. The step must notice this on return and neither write nor
         // complete a second time.
         if (p.value == 10.0f) t->Kill(true);
     }).OnComplete([&] { ++completed; });
    Step(5);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(p.writes.size(), 1u);
    t.reset();
}

TEST_F(ManagerHazards, KillAllFromACallback) {
    struct {
        const char* name;
        bool complete;
        int othersCompleted;
    } cases[] = {{"kill", false, 0}, {"kill and complete", true, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        Prop a, b, d;
        int completed = 0, killerCompleted = 0;
        Linear(a, 10, 1)->OnComplete([&] { ++completed; });
        Linear(b, 1, 0.25f)->OnComplete([&] {
            ++killerCompleted;
            // When this runs, `a` has been stepped and `d` is still waiting. With completion both
            // jump to their end, which gives the expected count of 2. The killer is already
            // completing and must not be completed again.
            TweenManager::KillAll(c.complete);
        });
        Linear(d, 10, 1)->OnComplete([&] { ++completed; });
        Step(0.25f);
        EXPECT_EQ(killerCompleted, 1);
        EXPECT_EQ(completed, c.othersCompleted);
        // In the completing case d gets its 10 from KillAll; in the plain case it was never
        // written.
        EXPECT_EQ(d.value, c.complete ? 10.0f : 0.0f) << "the later tween is not stepped after being killed";
        Step(1);
        EXPECT_EQ(completed, c.othersCompleted);
        EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
    }
}

TEST_F(ManagerHazards, LinkToADestroyedObjectStopsAllWrites) {
    // `alive` stands for the object's handle; the first tween destroys the second tween's object.
    auto alive = std::make_shared<bool>(true);
    Prop destroyer, victim;
    int victimUpdates = 0, victimCompleted = 0;
    // The destroyer was created first, so it is stepped first. At 0.5 s it clears the flag, and
    // the victim, later in the same walk, must already see its link as dead.
    Linear(destroyer, 1, 0.5f)->OnComplete([alive] { *alive = false; });
    auto t = Linear(victim, 10, 1);
    t->SetLink([alive] { return *alive; }).OnUpdate([&] { ++victimUpdates; }).OnComplete([&] {
        ++victimCompleted;
    });
    Step(0.25f);
    EXPECT_EQ(victim.writes.size(), 1u);
    Step(0.25f);  // the destroyer finishes first in this walk
    Step(1);
    // Explicit calls get no exception: completing would normally write the end value, but the
    // object to write to is gone.
    t->Complete();
    t->Kill(true);
    EXPECT_EQ(victim.writes.size(), 1u) << "never written after its object died";
    EXPECT_EQ(victimUpdates, 1);
    EXPECT_EQ(victimCompleted, 0);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(ManagerHazards, DeadLinkBeforeTheStartNeverReadsEither) {
    Prop p;
    bool alive = true;
    To(p.Get(), p.Set(), 1.0f, 1.0f)->SetDelay(0.5f).SetLink([&] { return alive; });
    // Ends halfway through the delay, so the start value has not been read. The next step would
    // pass the delay's end, where the getter would be called on an object that no longer exists.
    Step(0.25f);
    alive = false;
    Step(1);
    EXPECT_EQ(p.reads, 0);
    EXPECT_TRUE(p.writes.empty());
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
}

TEST_F(ManagerHazards, ThrowingCallbackKillsOnlyItsTweenAndIsLogged) {
    LogCapture log;
    Prop bad, good;
    // OnUpdate runs after the write, so the bad tween still gets one write before it is killed.
    // The good one comes later in the same walk and must be stepped in both frames.
    Linear(bad, 10, 1)->OnUpdate([] { throw std::runtime_error("script error in OnUpdate"); });
    Linear(good, 10, 1);
    Step(0.25f);
    Step(0.25f);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "script error in OnUpdate"));
    EXPECT_EQ(bad.writes.size(), 1u);
    EXPECT_EQ(good.writes.size(), 2u);
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 1);
}

TEST_F(ManagerHazards, UpdateFromInsideACallbackIsRefused) {
    LogCapture log;
    Prop p;
    // If the nested call were carried out, its full second would finish the tween at 10. It is
    // refused and logged, and the outer step goes on as usual.
    Linear(p, 10, 1)->OnUpdate([] { TweenManager::Update(1, 1); });
    Step(0.25f);
    EXPECT_NEAR(p.value, 2.5f, 1e-5) << "the nested Update did not step anything";
    EXPECT_TRUE(log.Contains(LogLevel::Error, "inside a tween callback"));
}

TEST_F(ManagerHazards, CallbackReplacingItselfRunsTheNewOneNextTime) {
    Prop p;
    std::vector<std::string> calls;
    auto t = Linear(p, 10, 0.25f);
    // Without auto-kill the tween survives its completion, so Restart can play it a second time.
    t->SetAutoKill(false).OnComplete([&] {
        calls.push_back("first");
        // Replaces the callback while it is running. The new one must wait for the next
        // completion, not be called as part of this one.
        t->OnComplete([&] { calls.push_back("second"); });
    });
    Step(0.25f);
    t->Restart();
    Step(0.25f);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    t->Kill();
    t.reset();
}

TEST_F(ManagerHazards, DroppedTweensReleaseTheirCallbacks) {
    // A script keeping the tween must not keep what its callbacks hold (script functions, objects).
    auto held = std::make_shared<int>(0);
    Prop p;
    auto t = Linear(p, 1, 0.25f);
    // The lambda holds a copy of the pointer, which raises the count to 2. Once the tween has
    // finished, the count must drop to 1 even though `t` still refers to the tween: callbacks are
    // released at its end, not at its destruction.
    t->OnComplete([held] {});
    EXPECT_EQ(held.use_count(), 2);
    Step(0.25f);
    EXPECT_FALSE(t->IsActive());
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(ManagerHazards, ClearFromACallbackIsSafe) {
    Prop a, b;
    // Empties the manager during its own walk. The walk must stop there, as b, next in line, must
    // not be stepped.
    Linear(a, 1, 0.25f)->OnComplete([] { TweenManager::Clear(); });
    Linear(b, 1, 1);
    Step(0.25f);
    Step(0.25f);
    EXPECT_TRUE(b.writes.empty());
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
}

}  // namespace
}  // namespace Engine::Tweening
