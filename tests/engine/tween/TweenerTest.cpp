// One-value tweens: stepping, delay, start values, value types, loops, kill and complete.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/engine/tween/TweenFixture.h"

namespace Engine::Tweening {
namespace {

using TweenerTest = TweenTest;

TEST_F(TweenerTest, FloatStepsFrameByFrameAlongItsEase) {
    struct {
        const char* name;
        Ease ease;
        // Values after each quarter of the way to 8. For InQuad the first is 8 * 0.25^2 = 0.5; for
        // OutQuad it is 8 * (1 - 0.75^2) = 3.5.
        float expected[4];
    } cases[] = {
        {"Linear", Ease::Linear, {2, 4, 6, 8}},
        {"InQuad", Ease::InQuad, {0.5f, 2, 4.5f, 8}},
        {"OutQuad", Ease::OutQuad, {3.5f, 6, 7.5f, 8}},
        {"Unset is the default OutQuad", Ease::Unset, {3.5f, 6, 7.5f, 8}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        Prop p;
        int completed = 0;
        auto t = To(p.Get(), p.Set(), 8.0f, 1.0f);
        // The Unset case makes no call at all, so that it shows what a tween does when no ease is
        // given.
        if (c.ease != Ease::Unset) t->SetEase(c.ease);
        t->OnComplete([&] { ++completed; });
        EXPECT_TRUE(p.writes.empty()) << "nothing is written before the first step";
        // Four quarters add up to exactly 1 in binary floating point, so the tween completes on
        // the fourth step, not one later.
        for (int frame = 0; frame < 4; ++frame) {
            Step(0.25f);
            ASSERT_EQ(p.writes.size(), static_cast<size_t>(frame + 1));
            EXPECT_NEAR(p.value, c.expected[frame], 1e-5) << "frame " << frame;
            EXPECT_EQ(completed, frame == 3 ? 1 : 0) << "frame " << frame;
        }
        // Exact, unlike the checks on the way: the last step has to write the end value itself.
        EXPECT_EQ(p.value, 8.0f);
        for (int frame = 0; frame < 3; ++frame) Step(0.25f);
        EXPECT_EQ(p.writes.size(), 4u) << "a finished tween is not stepped again";
        EXPECT_EQ(completed, 1);
        EXPECT_FALSE(t->IsActive());
        EXPECT_EQ(TweenManager::TotalPlayingTweens(), 0);
    }
}

TEST_F(TweenerTest, StartValueIsReadWhenTheDelayEndsNotAtCreation) {
    Prop p;
    p.value = 1;
    int started = 0;
    auto t = To(p.Get(), p.Set(), 10.0f, 1.0f);
    t->SetEase(Ease::Linear).SetDelay(0.5f).OnStart([&] { ++started; });
    p.value = 2;  // changed after creation
    Step(0.25f);
    EXPECT_EQ(p.reads, 0);
    EXPECT_TRUE(p.writes.empty()) << "waiting out the delay writes nothing";
    EXPECT_TRUE(t->IsPlaying());
    p.value = 4;  // changed during the delay
    // The delay ends exactly with this step. The tween reads its start, calls OnStart and writes
    // the start value, as no time is left over to move it.
    Step(0.25f);
    EXPECT_EQ(p.reads, 1);
    EXPECT_EQ(started, 1);
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.value, 4.0f);
    // Halfway from the late start to the end: 4 + (10 - 4) * 0.5 = 7. With the value from creation
    // it would be 5.5.
    Step(0.5f);
    EXPECT_NEAR(p.value, 7.0f, 1e-5);
    Step(0.5f);
    EXPECT_EQ(p.value, 10.0f);
    EXPECT_EQ(p.reads, 1) << "the start value is read once";
    EXPECT_EQ(started, 1);
}

TEST_F(TweenerTest, ZeroDurationCompletesOnItsFirstStep) {
    Prop p;
    int completed = 0;
    To(p.Get(), p.Set(), 3.0f, 0.0f)->OnComplete([&] { ++completed; });
    // Even a step of no time has to finish a tween of no length, and the next step must not repeat
    // it.
    Step(0);
    EXPECT_EQ(p.value, 3.0f);
    EXPECT_EQ(completed, 1);
    Step(1);
    EXPECT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenerTest, LongFrameLandsExactlyOnTheEndValueAndCompletesOnce) {
    struct {
        const char* name;
        Ease ease;
        int loops;
        LoopType loopType;
        float expected;
    } cases[] = {
        {"OutQuad", Ease::OutQuad, 1, LoopType::Restart, 0.7f},
        {"OutElastic", Ease::OutElastic, 1, LoopType::Restart, 0.7f},
        {"InOutBack", Ease::InOutBack, 1, LoopType::Restart, 0.7f},
        {"InOutFlash", Ease::InOutFlash, 1, LoopType::Restart, 0.7f},
        {"3 restart loops", Ease::InSine, 3, LoopType::Restart, 0.7f},
        {"3 yoyo loops end forwards", Ease::InSine, 3, LoopType::Yoyo, 0.7f},
        {"2 yoyo loops end back at the start", Ease::InSine, 2, LoopType::Yoyo, 0.1f},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        Prop p;
        // Neither 0.1 nor 0.7 has an exact binary form, so computing start + (end - start) could
        // miss the target by a bit. The exact comparison below needs the stored end value, or the
        // stored start after an even number of yoyo loops.
        p.value = 0.1f;
        int completed = 0;
        auto t = To(p.Get(), p.Set(), 0.7f, 0.3f);
        t->SetEase(c.ease).SetLoops(c.loops, c.loopType).OnComplete([&] { ++completed; });
        // Covers all loops in one frame. They collapse into a single write and a single
        // completion, so values in between are never shown.
        Step(100);
        EXPECT_EQ(p.value, c.expected);
        EXPECT_EQ(p.writes.size(), 1u);
        EXPECT_EQ(completed, 1);
        Step(100);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(TweenerTest, IntTweenRoundsToNearest) {
    struct {
        int from, to;
        // Values after each quarter second. The last case passes 7.25, 7.5 and 7.75, which become
        // 7, 8 and 8. Cutting off the fraction would hold it at 7 until the very end.
        int expected[4];
    } cases[] = {
        {0, 10, {3, 5, 8, 10}},  // 2.5 and 7.5 round away from zero
        {0, -10, {-3, -5, -8, -10}},
        {7, 8, {7, 8, 8, 8}},
    };
    for (auto c : cases) {
        TweenManager::Clear();
        int value = c.from;
        To([&] { return value; }, [&](int v) { value = v; }, c.to, 1.0f)->SetEase(Ease::Linear);
        for (int frame = 0; frame < 4; ++frame) {
            Step(0.25f);
            EXPECT_EQ(value, c.expected[frame]) << c.from << " -> " << c.to << " frame " << frame;
        }
    }
}

TEST_F(TweenerTest, VectorColourAndRotationValuesInterpolate) {
    Vector2 v2(0, 0);
    Vector3 v3(1, 2, 3);
    Color color(0, 0, 0, 1);
    Quaternion q = Quaternion::identity();
    Quaternion e = Quaternion::identity();
    To([&] { return v2; }, [&](Vector2 v) { v2 = v; }, Vector2(4, -2), 1.0f)->SetEase(Ease::Linear);
    To([&] { return v3; }, [&](Vector3 v) { v3 = v; }, Vector3(3, 2, 1), 1.0f)->SetEase(Ease::Linear);
    To([&] { return color; }, [&](Color c) { color = c; }, Color(1, 0.5f, 0, 0), 1.0f)->SetEase(Ease::Linear);
    To([&] { return q; }, [&](Quaternion r) { q = r; }, Quaternion::AngleAxis(90, Vector3::up()), 1.0f)
        ->SetEase(Ease::Linear);
    // The end is given as angles, while the property is still read and written as a quaternion.
    // The three angles are interpolated as numbers, so halfway to 120 is 60.
    ToEuler([&] { return e; }, [&](Quaternion r) { e = r; }, Vector3(0, 0, 120), 1.0f)->SetEase(Ease::Linear);

    // One update moves all five tweens, each with its own value type. The colour's alpha falls
    // from 1 to 0 and is handled like the other channels, so it is at 0.5.
    Step(0.5f);
    EXPECT_EQ(v2, Vector2(2, -1));
    EXPECT_EQ(v3, Vector3(2, 2, 2));
    EXPECT_EQ(color, Color(0.5f, 0.25f, 0, 0.5f));
    EXPECT_EQ(q, Quaternion::AngleAxis(45, Vector3::up())) << "spherical: half the angle at half the time";
    EXPECT_EQ(e, Quaternion::Euler(0, 0, 60));

    Step(0.5f);
    EXPECT_EQ(v2, Vector2(4, -2));
    EXPECT_EQ(color, Color(1, 0.5f, 0, 0));
    EXPECT_EQ(q, Quaternion::AngleAxis(90, Vector3::up()));
    // The angle is worked out from the quaternion again, which costs some precision, hence the
    // margin.
    EXPECT_NEAR(e.EulerAngles().z, 120, 1e-3);
}

TEST_F(TweenerTest, EulerTweenRunsAngleByAngleFromTheReportedAngles) {
    // 350 to 10 degrees turns back through 180, as the numbers say, not the short way through 0.
    Quaternion r = Quaternion::Euler(0, 350, 0);
    ToEuler([&] { return r; }, [&](Quaternion q) { r = q; }, Vector3(0, 10, 0), 1.0f)->SetEase(Ease::Linear);
    Step(0.5f);
    // By the numbers, (350 + 10) / 2 = 180; a spherical blend would be at 0 degrees by now.
    EXPECT_EQ(r, Quaternion::Euler(0, 180, 0));
}

TEST_F(TweenerTest, RelativeAndFrom) {
    struct {
        const char* name;
        bool relative, from;
        // A relative end is added to the start, 2 + 5 = 7. From swaps the two ends, so the tween
        // begins at 5, or at 7 when relative as well, and runs to the value the property had, 2.
        float first, last;  // after 0 s and at the end
    } cases[] = {
        {"absolute", false, false, 2, 5},
        {"relative adds to the start", true, false, 2, 7},
        {"from plays from the given value to the start", false, true, 5, 2},
        {"relative from", true, true, 7, 2},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        Prop p;
        p.value = 2;
        auto t = To(p.Get(), p.Set(), 5.0f, 1.0f);
        t->SetRelative(c.relative).From(c.from);
        // A step of 0 starts the tween without advancing it, so the property shows the first value
        // of the run.
        Step(0);
        EXPECT_EQ(p.value, c.first);
        Step(1);
        EXPECT_EQ(p.value, c.last);
    }
}

TEST_F(TweenerTest, LoopsReplayOrRetrace) {
    struct {
        const char* name;
        LoopType type;
        // At 1 s the restarting tween already shows the start of its second loop, 0 and not 10,
        // while the yoyo is at its turning point, 10. At 2 s there is no further loop, so restart
        // stays at 10 and yoyo ends at 0.
        float expected[5];  // every 0.5 s over two loops of 1 s; the last is the end
    } cases[] = {
        {"restart", LoopType::Restart, {5, 0, 5, 10, 10}},
        {"yoyo", LoopType::Yoyo, {5, 10, 5, 0, 0}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        Prop p;
        int completed = 0;
        To(p.Get(), p.Set(), 10.0f, 1.0f)->SetEase(Ease::Linear).SetLoops(2, c.type).OnComplete([&] {
            ++completed;
        });
        for (int i = 0; i < 4; ++i) {
            Step(0.5f);
            EXPECT_NEAR(p.value, c.expected[i], 1e-5) << "at " << (i + 1) * 0.5;
            EXPECT_EQ(completed, i == 3 ? 1 : 0);
        }
        // A step after the end: the value and the number of completions must stay as they are.
        Step(0.5f);
        EXPECT_EQ(p.value, c.expected[4]);
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(TweenerTest, EndlessLoopsPlayUntilCompletedOrKilled) {
    Prop p;
    int completed = 0;
    auto t = To(p.Get(), p.Set(), 10.0f, 1.0f);
    t->SetEase(Ease::Linear).SetLoops(-1).OnComplete([&] { ++completed; });
    // Ten seconds are exactly ten loops; the half second that follows brings the eleventh to its
    // middle, 5.
    for (int i = 0; i < 40; ++i) Step(0.25f);
    Step(0.5f);
    EXPECT_NEAR(p.value, 5, 1e-4);
    EXPECT_TRUE(t->IsPlaying());
    t->Complete();
    EXPECT_EQ(p.value, 10.0f) << "Complete ends the current loop";
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenerTest, KillStopsWritingAndKillCompleteJumpsToTheEnd) {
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
        int completed = 0;
        auto t = To(p.Get(), p.Set(), 10.0f, 1.0f);
        t->SetEase(Ease::Linear).OnComplete([&] { ++completed; });
        Step(0.25f);
        t->Kill(c.complete);
        // The second kill must have no effect. In the completing case it would otherwise raise the
        // count to 2.
        t->Kill(c.complete);
        EXPECT_FALSE(t->IsActive());
        EXPECT_EQ(TweenManager::TotalPlayingTweens(), 0);
        // Taken after the kills, because a completing kill writes the end value itself.
        size_t writes = p.writes.size();
        Step(0.25f);
        Step(1);
        EXPECT_EQ(p.writes.size(), writes) << "a killed tween never writes again";
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(completed, c.completed);
        t->Complete();
        EXPECT_EQ(completed, c.completed) << "a killed tween cannot complete";
    }
}

TEST_F(TweenerTest, CompleteBeforeTheFirstStepReadsTheStartAndEnds) {
    Prop p;
    p.value = 4;
    int completed = 0;
    auto t = To(p.Get(), p.Set(), 10.0f, 1.0f);
    t->SetDelay(5).OnComplete([&] { ++completed; });
    // Skips the whole delay of 5 s. The start value is still read once, as in a normal start,
    // before the end is written.
    t->Complete();
    EXPECT_EQ(p.reads, 1);
    EXPECT_EQ(p.value, 10.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenerTest, WithoutAutoKillACompleteTweenStaysAndCanRestart) {
    Prop p;
    int completed = 0;
    auto t = To(p.Get(), p.Set(), 10.0f, 1.0f);
    t->SetEase(Ease::Linear).SetAutoKill(false).SetDelay(0.5f).OnComplete([&] { ++completed; });
    // Delay and duration take 1.5 s together, so this step finishes the tween. With auto-kill off
    // it stays in the manager: active and complete, but no longer playing.
    Step(2);
    EXPECT_EQ(p.value, 10.0f);
    EXPECT_TRUE(t->IsActive());
    EXPECT_TRUE(t->IsComplete());
    EXPECT_FALSE(t->IsPlaying());
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 1);

    p.value = 3;  // the start value read at the first start is kept
    // Writes the start value at once, without waiting for a step. The 3 set above is overwritten,
    // not taken as a new start.
    t->Restart();
    EXPECT_EQ(p.value, 0.0f) << "Restart rewinds to the start value";
    Step(0.5f);  // the delay again
    EXPECT_EQ(p.value, 0.0f);
    Step(0.5f);
    EXPECT_NEAR(p.value, 5, 1e-5);
    // Passes the end for the second time, and the callback set before the first run is called
    // again.
    Step(1);
    EXPECT_EQ(completed, 2);
}

TEST_F(TweenerTest, PausedTweensDoNotAdvance) {
    Prop p;
    auto t = To(p.Get(), p.Set(), 10.0f, 1.0f);
    t->SetEase(Ease::Linear);
    Step(0.25f);
    t->Pause();
    EXPECT_FALSE(t->IsPlaying());
    EXPECT_EQ(TweenManager::TotalPlayingTweens(), 0);
    // Time spent paused is dropped, not saved up: after Play a step of 0.25 s leads to 5, not to
    // the end.
    Step(5);
    EXPECT_NEAR(p.value, 2.5f, 1e-5);
    t->Play();
    Step(0.25f);
    EXPECT_NEAR(p.value, 5, 1e-5);
}

TEST_F(TweenerTest, IgnoringTheTimeScaleUsesTheUnscaledFrameTime) {
    Prop scaled, unscaled;
    To(scaled.Get(), scaled.Set(), 10.0f, 1.0f)->SetEase(Ease::Linear);
    To(unscaled.Get(), unscaled.Set(), 10.0f, 1.0f)->SetEase(Ease::Linear).SetUpdate(true);
    // The first argument is the scaled time, the second the unscaled. SetUpdate(true) makes the
    // second tween follow the latter, so it alone moves: half of 10 is 5.
    TweenManager::Update(0, 0.5f);  // the game is paused by a time scale of 0
    EXPECT_EQ(scaled.value, 0.0f);
    EXPECT_NEAR(unscaled.value, 5, 1e-5);
}

TEST_F(TweenerTest, BadInputIsRejectedOrSanitised) {
    Prop p;
    // The type is spelled out because a nullptr gives the compiler nothing to deduce it from.
    EXPECT_THROW(To<float>(nullptr, p.Set(), 1.0f, 1.0f), std::invalid_argument);
    EXPECT_THROW(To<float>(p.Get(), nullptr, 1.0f, 1.0f), std::invalid_argument);
    EXPECT_THROW(Shake(
                     nullptr, [](Vector3) {}, 1, 1.0f),
                 std::invalid_argument);

    auto t = To(p.Get(), p.Set(), 1.0f, -3.0f);  // a negative duration is 0
    EXPECT_EQ(t->Duration(), 0.0f);
    // Neither time is usable: one is not a number, the other is negative. The tween of zero length
    // must still land on its end value, just as it does for a step of 0.
    TweenManager::Update(std::nanf(""), -1);
    EXPECT_EQ(p.value, 1.0f);

    auto started = To(p.Get(), p.Set(), 2.0f, 1.0f);
    // A short step is enough to start the tween. From then on its delay, loops and relative mode
    // are fixed, and changing them throws.
    Step(0.1f);
    EXPECT_THROW(started->SetDelay(1), std::logic_error);
    EXPECT_THROW(started->SetLoops(2), std::logic_error);
    EXPECT_THROW(started->SetRelative(), std::logic_error);
}

}  // namespace
}  // namespace Engine::Tweening
