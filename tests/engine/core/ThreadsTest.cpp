// The one owner of threads and the one hand-over to the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/Mailbox.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

namespace {

using namespace std::chrono_literals;
using Engine::Mailbox;
using Engine::OwnedThread;
using Engine::Threads;

// Matches whole names against what Threads::Running() reports at that moment, so the tests give
// their threads distinct names.
bool Lists(const std::string& name) {
    for (const auto& n : Threads::Running())
        if (n == name) return true;
    return false;
}

TEST(ThreadOwner, AHandleStopsAndJoinsItsThreadWhenItGoes) {
    std::atomic<bool> ended{false};
    {
        // Capturing ended by reference holds because t, declared in the inner scope, is destroyed
        // first.
        OwnedThread t = Threads::Start("qz-test-loop", [&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            ended = true;
        });
        EXPECT_TRUE(Lists("qz-test-loop"));
        EXPECT_FALSE(t.finished());
    }
    // Storing to ended is the last act of the body, so reading true here needs the handle to have
    // both requested the stop and waited for the end.
    EXPECT_TRUE(ended);
    EXPECT_FALSE(Lists("qz-test-loop"));
}

TEST(ThreadOwner, MovedHandlesJoinOnceAndAnErrorInTheBodyEndsOnlyTheThread) {
    // An exception that escapes a plain std::thread calls std::terminate, so reaching the lines
    // below shows it was caught inside the owned thread.
    OwnedThread a = Threads::Start("qz-test-throw", [](std::stop_token) { throw std::runtime_error("boom"); });
    OwnedThread b = std::move(a);
    EXPECT_FALSE(a.joinable());
    b.Join();
    // A second Join on a handle already joined must simply return.
    b.Join();
    EXPECT_FALSE(b.joinable());
    EXPECT_FALSE(Lists("qz-test-throw"));
}

TEST(ThreadOwner, StopAllJoinsWhatStillRunsAndNamesAThreadThatWillNotStop) {
    std::atomic<bool> release{false};
    OwnedThread polite = Threads::Start("qz-test-polite", [](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    });
    // This body ignores its stop token and watches release instead, so a stop request cannot end
    // it.
    OwnedThread stubborn = Threads::Start("qz-test-stubborn", [&](std::stop_token) {
        while (!release) std::this_thread::sleep_for(1ms);
    });
    // The result counts the threads still running when the wait ran out: stubborn, but not polite.
    EXPECT_EQ(Threads::StopAll(0.05), 1u);
    EXPECT_TRUE(polite.finished());
    EXPECT_FALSE(Lists("qz-test-polite"));
    EXPECT_TRUE(Lists("qz-test-stubborn"));
    // Must come before Join, which would otherwise wait forever.
    release = true;
    stubborn.Join();
    // Counts the whole process, so a thread left over from elsewhere would fail this too.
    EXPECT_EQ(Threads::Count(), 0u);
}

TEST(Mailbox, TakesInOrderAndDropsWhenClosedOrFull) {
    auto box = Mailbox<int>::Make(3);
    OwnedThread poster = Threads::Start("qz-test-post", [box](std::stop_token) {
        for (int i = 0; i < 5; ++i) box->Post(i);
    });
    // Joining first means all five posts are done: 0, 1 and 2 fill the box, 3 and 4 are dropped.
    poster.Join();
    EXPECT_EQ(box->Take(), (std::vector<int>{0, 1, 2}));  // full at three
    EXPECT_TRUE(box->empty());
    box->Close();
    EXPECT_FALSE(box->Post(7));
    box->Reopen();
    EXPECT_TRUE(box->Post(8));
    EXPECT_EQ(box->Take(), (std::vector<int>{8}));
}

TEST(Mailbox, AMessagePostedWithItsPendingWorkLandsAtTheNextFrameUnderTheFixedStep) {
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::FixedStep);
    auto box = Mailbox<long>::Make();
    // Tracked before the thread starts, so the tick below already finds the work pending.
    Engine::PendingWork work = Engine::Runtime::TrackWork("a slow answer", 10);
    const long begun = rt.time().frameCount;
    // The lambda is mutable because PostAndEnd is handed the captured work, which would otherwise
    // be const.
    OwnedThread t = Threads::Start("qz-test-work", [box, work = std::move(work)](std::stop_token) mutable {
        std::this_thread::sleep_for(30ms);
        box->PostAndEnd(42, work);
    });
    // The body sleeps 30 ms before posting, yet a single tick must be enough: under the fixed step
    // it waits for the tracked work, and the frame count still rises by one.
    rt.Tick();
    EXPECT_EQ(rt.pendingWork(), 0);
    EXPECT_EQ(box->Take(), (std::vector<long>{42}));
    EXPECT_EQ(rt.time().frameCount, begun + 1);
}

}  // namespace
