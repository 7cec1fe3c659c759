// Sequences: placement on the timeline (append, join, insert, intervals, callbacks), hand-over between
// tweens on the same property, loops, long frames, and the contract on what may be nested.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/tween/TweenFixture.h"

namespace Engine::Tweening {
namespace {

using SequenceTest = TweenTest;

// Linear easing makes each expected value a plain share of the elapsed time: end 10 over 1 s gives
// 2.5 at 0.25 s. A tween left without an ease would follow a curve instead. The result is not in a
// sequence yet, so a test can still set its delay, link or callbacks before appending it.
std::shared_ptr<Tweener> Linear(Prop& p, float end, float duration) {
    auto t = To(p.Get(), p.Set(), end, duration);
    t->SetEase(Ease::Linear);
    return t;
}

// x: 0 -> 10 over [0, 1], then -> 20 over [1, 2]; y: -> 5 over [0, 0.5] (joined with the first x);
// z: -> 1 over [0.25, 0.75] (inserted); an interval to 2.5, then a callback.
struct Built {
    // The getters and setters made by a Prop capture its address, so a Built must not be moved or
    // copied once its tweens exist. BuildTimeline therefore creates it on the heap and hands over
    // only the pointer.
    Prop x, y, z;
    std::vector<std::string> log;
    std::shared_ptr<Sequence> seq;
};

std::unique_ptr<Built> BuildTimeline() {
    auto b = std::make_unique<Built>();
    Built* raw = b.get();
    // Turns a name into a callback that logs it. It captures the raw pointer because `b` itself is
    // moved out to the caller, while the object it points to stays at the same address.
    auto note = [raw](const char* what) { return [raw, what] { raw->log.push_back(what); }; };
    auto x1 = Linear(b->x, 10, 1);
    x1->OnComplete(note("x1"));
    auto x2 = Linear(b->x, 20, 1);
    x2->OnStart(note("x2 start")).OnComplete(note("x2"));
    auto y = Linear(b->y, 5, 0.5f);
    y->OnComplete(note("y"));
    auto z = Linear(b->z, 1, 0.5f);
    z->OnComplete(note("z"));
    b->seq = NewSequence();
    // Append starts a tween at the current end and Join at the start of the tween appended last,
    // so x1 and y both start at 0 and x2 at 1. Insert takes an absolute time, and z ends at 0.75,
    // inside the timeline, so the end stays at 2. The interval moves it to 2.5, where the callback
    // lands.
    b->seq->Append(x1).Join(y).Append(x2).Insert(0.25f, z).AppendInterval(0.5f).AppendCallback(
        note("callback"));
    b->seq->OnComplete(note("sequence"));
    return b;
}

TEST_F(SequenceTest, AppendJoinInsertAndIntervalsPlaceTweensOnTheTimeline) {
    auto b = BuildTimeline();
    EXPECT_FLOAT_EQ(b->seq->Duration(), 2.5f);
    EXPECT_EQ(TweenManager::TotalPlayingTweens(), 1) << "nested tweens belong to the sequence";
    struct {
        float x, y, z;
    } expected[] = {
        {2.5f, 2.5f, 0},  // 0.25
        {5, 5, 0.5f},     // 0.5
        {7.5f, 5, 1},     // 0.75
        {10, 5, 1},       // 1.0
        {12.5f, 5, 1},    // 1.25: the second x tween started from where the first ended
        {15, 5, 1},       // 1.5
        {17.5f, 5, 1},    // 1.75
        {20, 5, 1},       // 2.0
        {20, 5, 1},       // 2.25: the interval
    };
    // Nine steps reach 2.25 s, one short of the end, so the callback and the sequence's completion
    // stay out of the log until the tenth. Row 4 is 1.25 s: x2 is a quarter through its way from
    // 10 to 20, hence 12.5.
    for (size_t i = 0; i < std::size(expected); ++i) {
        Step(0.25f);
        SCOPED_TRACE(testing::Message() << "at " << (i + 1) * 0.25);
        EXPECT_NEAR(b->x.value, expected[i].x, 1e-4);
        EXPECT_NEAR(b->y.value, expected[i].y, 1e-4);
        EXPECT_NEAR(b->z.value, expected[i].z, 1e-4);
    }
    EXPECT_EQ(b->x.reads, 2) << "each x tween read its start when it began";
    // With short frames the log follows the end times: y at 0.5, z at 0.75, x1 at 1.
    EXPECT_EQ(b->log, (std::vector<std::string>{"y", "z", "x1", "x2 start", "x2"}));
    Step(0.25f);
    EXPECT_EQ(b->log.back(), "sequence");
    EXPECT_EQ(b->log[b->log.size() - 2], "callback");
    EXPECT_FALSE(b->seq->IsActive());
    // Counted after the finish, so any later write by the finished sequence shows as a difference.
    size_t writes = b->x.writes.size();
    Step(1);
    EXPECT_EQ(b->x.writes.size(), writes);
}

TEST_F(SequenceTest, FinishedNestedTweenNoLongerWritesItsProperty) {
    Prop x, y;
    auto seq = NewSequence();
    seq->Append(Linear(x, 10, 1)).Append(Linear(y, 10, 1));
    Step(1);
    ASSERT_EQ(x.value, 10.0f);
    x.value = 99;  // someone else takes over x once its tween is done
    // The sequence goes on for y only. If it set finished children to their end value on each
    // step, x would go back to 10 here.
    Step(0.5f);
    Step(1);
    EXPECT_EQ(x.value, 99.0f);
    EXPECT_EQ(y.value, 10.0f);
}

TEST_F(SequenceTest, LongFrameRunsEverythingOnceInTimelineOrder) {
    auto b = BuildTimeline();
    Step(100);
    EXPECT_EQ(b->x.value, 20.0f);
    EXPECT_EQ(b->y.value, 5.0f);
    EXPECT_EQ(b->z.value, 1.0f);
    // Within one long frame, children run in order of their start times, not of their ends: x1 and
    // y start at 0, z at 0.25, x2 at 1. That is why x1 comes before y here, though y ends first
    // when the frames are short.
    EXPECT_EQ(b->log, (std::vector<std::string>{"x1", "y", "z", "x2 start", "x2", "callback", "sequence"}));
}

TEST_F(SequenceTest, KillCompleteFinishesEveryNestedTween) {
    auto b = BuildTimeline();
    Step(0.25f);
    // At 0.25 s x2 has not started, yet x must end at 20: completing runs the children still to
    // come as well, and the sequence's own callback comes last.
    b->seq->Kill(true);
    EXPECT_EQ(b->x.value, 20.0f);
    EXPECT_EQ(b->z.value, 1.0f);
    EXPECT_EQ(b->log.back(), "sequence");
    Step(1);
    EXPECT_EQ(TweenManager::TotalActiveTweens(), 0);
}

TEST_F(SequenceTest, PlainKillStopsNestedTweensWhereTheyAre) {
    auto b = BuildTimeline();
    Step(0.25f);
    // Without completion x stays at 10 * 0.25 = 2.5. No child has reached its end by then, and the
    // sequence's own OnComplete must stay silent too, so the log is empty.
    b->seq->Kill();
    Step(1);
    EXPECT_NEAR(b->x.value, 2.5f, 1e-5);
    EXPECT_TRUE(b->log.empty());
}

TEST_F(SequenceTest, DelaysAndPrependedIntervalsShiftNestedTweens) {
    Prop p;
    int called = 0;
    auto seq = NewSequence();
    auto t = Linear(p, 10, 1);
    // Set before the tween is appended, as the delay takes up room on the timeline: 0.5 interval +
    // 0.5 delay + 1 duration = 2.
    t->SetDelay(0.5f);
    // The prepended interval moves the tween already there from 0 to 0.5. The callback is inserted
    // after that, so its 0.75 counts from the start of the shifted timeline.
    seq->Append(t).PrependInterval(0.5f).InsertCallback(0.75f, [&] { ++called; });
    EXPECT_FLOAT_EQ(seq->Duration(), 2);
    Step(0.75f);
    EXPECT_TRUE(p.writes.empty()) << "still before 1.0 = interval + delay";
    EXPECT_EQ(called, 1);
    // Now at 1.25 s, a quarter second after the tween's real start at 1.0: 10 * 0.25 = 2.5.
    Step(0.5f);
    EXPECT_NEAR(p.value, 2.5f, 1e-5);
}

TEST_F(SequenceTest, LoopsReplayTheTimeline) {
    // Timeline of 2 s: x 0 -> 10 over [0, 1], x -> 20 over [1, 2], callbacks at 0.25 and 2; two loops.
    struct {
        const char* name;
        LoopType type;
        // Expected x at 2.5 s, at 3.5 s and after the end. Restart is then at 0.5 and 1.5 of the
        // timeline, giving 5 and 15; yoyo runs backwards and is at 4 - 2.5 = 1.5 and 4 - 3.5 =
        // 0.5, giving 15 and 5.
        float at2_5, at3_5, last;
        int callbacks;
    } cases[] = {
        {"restart rewinds to the start values", LoopType::Restart, 5, 15, 20, 2},
        {"yoyo plays back", LoopType::Yoyo, 15, 5, 0, 1},  // callbacks fire going forwards only
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty manager, so nothing from the case before can be stepped
        // or counted.
        TweenManager::Clear();
        Prop x;
        int callbacks = 0, early = 0, completed = 0;
        auto seq = NewSequence();
        seq->Append(Linear(x, 10, 1)).Append(Linear(x, 20, 1)).AppendCallback([&] { ++callbacks; });
        seq->InsertCallback(0.25f, [&] { ++early; });
        seq->SetLoops(2, c.type).OnComplete([&] { ++completed; });
        Step(0.5f);
        EXPECT_NEAR(x.value, 5, 1e-4);
        Step(1.0f);
        EXPECT_NEAR(x.value, 15, 1e-4);
        // This step goes from 1.5 to 2.5 and so crosses the loop boundary at 2. The callback
        // sitting exactly there has to fire once, neither lost in the wrap nor repeated by the new
        // loop.
        Step(1.0f);  // half a second into the second loop
        EXPECT_NEAR(x.value, c.at2_5, 1e-4);
        EXPECT_EQ(callbacks, 1);
        Step(1.0f);
        EXPECT_NEAR(x.value, c.at3_5, 1e-4);
        EXPECT_EQ(completed, 0);
        Step(1.0f);  // past the end
        EXPECT_EQ(x.value, c.last);
        EXPECT_EQ(callbacks, c.callbacks);
        EXPECT_EQ(early, c.callbacks) << "an early callback fires again in each forward loop";
        EXPECT_EQ(completed, 1);
    }
}

TEST_F(SequenceTest, SequenceEaseMapsTheWholeTimeline) {
    Prop x;
    auto seq = NewSequence();
    seq->Append(Linear(x, 10, 1)).Append(Linear(x, 20, 1));
    // The sequence's ease bends the timeline first, and the children then apply their own linear
    // ease to the resulting time.
    seq->SetEase(Ease::InQuad);
    Step(1);  // eased time 2 * (0.5)^2 = 0.5
    EXPECT_NEAR(x.value, 5, 1e-4);
}

TEST_F(SequenceTest, NestedSequencesPlayInsideTheirParent) {
    Prop a, b;
    auto inner = NewSequence();
    inner->Append(Linear(a, 10, 1));
    auto outer = NewSequence();
    // Places inner at 0.5 to 1.5 and the tween of b at 1.5 to 2.5. After 1 s a is halfway and b
    // untouched; after 2 s a is done and b is halfway.
    outer->AppendInterval(0.5f).Append(inner).Append(Linear(b, 10, 1));
    Step(1);
    EXPECT_NEAR(a.value, 5, 1e-4);
    EXPECT_TRUE(b.writes.empty());
    Step(1);
    EXPECT_EQ(a.value, 10.0f);
    EXPECT_NEAR(b.value, 5, 1e-4);
    // The inner sequence reports completion while its parent still plays, and only the parent
    // counts as playing.
    EXPECT_TRUE(inner->IsComplete());
    EXPECT_EQ(TweenManager::TotalPlayingTweens(), 1);
}

TEST_F(SequenceTest, NestedTweenWithADeadLinkStaysSilentWhileTheRestPlays) {
    Prop linked, other;
    bool alive = true;
    int linkedCompleted = 0;
    auto t = Linear(linked, 10, 1);
    t->SetLink([&] { return alive; }).OnComplete([&] { ++linkedCompleted; });
    auto seq = NewSequence();
    seq->Append(t).Join(Linear(other, 10, 1));
    Step(0.25f);
    alive = false;
    Step(0.25f);
    // Takes the sequence to 1.5 s, past its end at 1. The dead child must not hold it open:
    // `other` reaches 10 and the sequence ends, while `linked` keeps its single write from the
    // first step.
    Step(1);
    EXPECT_EQ(linked.writes.size(), 1u);
    EXPECT_EQ(linkedCompleted, 0);
    EXPECT_EQ(other.value, 10.0f);
    EXPECT_FALSE(seq->IsActive());
}

TEST_F(SequenceTest, NestedTweensCannotBeDrivenOnTheirOwn) {
    Prop p;
    auto t = Linear(p, 10, 1);
    auto seq = NewSequence();
    seq->Append(t);
    // On a nested tween these three calls do nothing and do not throw. The parent alone drives it,
    // so the step below still brings p to 5.
    t->Kill();
    t->Complete();
    t->Pause();
    EXPECT_TRUE(t->IsActive());
    EXPECT_TRUE(t->IsNested());
    Step(0.5f);
    EXPECT_NEAR(p.value, 5, 1e-4);
}

TEST_F(SequenceTest, WhatCannotGoIntoASequenceThrows) {
    Prop p;
    auto started = Linear(p, 1, 1);
    auto closed = NewSequence();
    auto nested = Linear(p, 1, 1);
    closed->Append(nested);
    // Starts `started` and `closed`. The sequence `open` is created after this step, so it can
    // still accept tweens, and each refusal below is due to what is passed in.
    Step(0.01f);

    auto open = NewSequence();
    auto killed = Linear(p, 1, 1);
    killed->Kill();
    auto endless = Linear(p, 1, 1);
    endless->SetLoops(-1);
    // A null, the sequence itself and an endless tween are bad arguments; the later cases are fine
    // as arguments but in the wrong state. std::invalid_argument derives from std::logic_error, so
    // the logic_error checks would accept either type, while these three are strict.
    EXPECT_THROW(open->Append(nullptr), std::invalid_argument);
    EXPECT_THROW(open->Append(open), std::invalid_argument);
    EXPECT_THROW(open->Append(endless), std::invalid_argument);
    EXPECT_THROW(open->Append(started), std::logic_error);
    EXPECT_THROW(open->Append(killed), std::logic_error);
    EXPECT_THROW(open->Append(nested), std::logic_error) << "already in a sequence";
    EXPECT_THROW(nested->SetLoops(2), std::logic_error);
    EXPECT_THROW(closed->Append(Linear(p, 1, 1)), std::logic_error) << "the sequence has started";
    EXPECT_THROW(closed->AppendInterval(1), std::logic_error);

    auto parent = NewSequence();
    auto child = NewSequence();
    parent->Append(child);
    // Neither sequence has been stepped here: being nested is enough to close the child.
    EXPECT_THROW(child->Append(parent), std::logic_error) << "a nested sequence is closed, so no cycles";
    EXPECT_THROW(child->AppendCallback([] {}), std::logic_error);
}

}  // namespace
}  // namespace Engine::Tweening
