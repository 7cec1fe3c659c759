// The fixed-step clock and outside work: a result handed over by another thread lands at the same frame
// however long the work takes; work past its own limit is given up once, with a warning; errors raised
// every frame are logged once and then counted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"

namespace {

using namespace Engine;
using namespace std::chrono_literals;

// Outside work of the given length, begun before frame `at`, its result posted to the main thread.
long FrameOfResult(std::chrono::milliseconds length) {
    Runtime rt;
    rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
    rt.RunFrames(3);
    long seen = -1;
    PendingWork work = Runtime::TrackWork("a test job", 30);
    std::thread worker([&rt, &seen, length, work = std::move(work)]() mutable {
        std::this_thread::sleep_for(length);
        rt.Post([&rt, &seen] { seen = rt.time().frameCount; });
        work.End();
    });
    rt.RunFrames(3);
    worker.join();
    return seen;
}

TEST(FixedStepClock, OutsideWorkLandsAtTheSameFrameWhateverItsLength) {
    const long quick = FrameOfResult(0ms);
    EXPECT_EQ(quick, 4) << "the first frame after the work began";
    EXPECT_EQ(FrameOfResult(150ms), quick);
}

TEST(FixedStepClock, WorkPastItsLimitIsGivenUpOnceWithAWarningAndCanEndLater) {
    LogCapture log;
    Runtime rt;
    rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
    PendingWork late = Runtime::TrackWork("a job that never answers", 0.05);
    EXPECT_EQ(rt.pendingWork(), 1);
    rt.RunFrames(3);
    EXPECT_EQ(log.Count(LogLevel::Warning, "fixed-step clock: gave up waiting for a job that never answers"), 1);
    late.End();
    late.End();  // a second end is nothing
    EXPECT_EQ(rt.pendingWork(), 0);
}

TEST(FixedStepClock, ProgressExtendsTheLimitAndTheRealTimeClockNeverWaits) {
    LogCapture log;
    {
        Runtime rt;
        rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
        long seen = -1;
        PendingWork work = Runtime::TrackWork("a slow download", 1);
        std::thread worker([&rt, &seen, work = std::move(work)]() mutable {
            // Bytes keep coming for longer than the first limit.
            for (int i = 0; i < 6; ++i) {
                work.Extend(10);
                std::this_thread::sleep_for(300ms);
            }
            rt.Post([&rt, &seen] { seen = rt.time().frameCount; });
            work.End();
        });
        rt.RunFrames(2);
        worker.join();
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(log.Count(LogLevel::Warning, "gave up waiting"), 0);
    }
    {
        Runtime rt;
        rt.SetClock(ClockMode::RealTime);
        rt.SetTargetFrameRate(0);
        PendingWork never = Runtime::TrackWork("work the player's clock ignores", 30);
        rt.RunFrames(3);
        EXPECT_EQ(rt.pendingWork(), 1);
    }
    // An item outliving its runtime ends safely.
    PendingWork orphan;
    {
        Runtime rt;
        orphan = Runtime::TrackWork("outlives the runtime", 30);
    }
    orphan.End();
    EXPECT_FALSE(orphan);
    EXPECT_FALSE(Runtime::TrackWork("no runtime", 1)) << "without a runtime there is nothing to wait";
}

int Lines(const LogCapture& log, const std::string& text) {
    int n = 0;
    for (auto& e : log.Entries()) n += e.text == text;
    return n;
}

class Failing : public MonoBehaviour {
public:
    QZ_COMPONENT(Failing, "Failing")
    void Update() override { throw Error("the same fault every frame"); }
};

TEST(FrameErrors, AnErrorRaisedEveryFrameIsLoggedOnceThenCountedOnceASecond) {
    LogCapture log;
    Runtime rt;
    rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
    auto go = GameObject::Create("Broken");
    auto failing = go->AddComponent<Failing>();
    rt.RunFrames(150);
    const char* full = "Update of 'Broken' (Failing): the same fault every frame";
    EXPECT_EQ(Lines(log, full), 1);
    EXPECT_EQ(Lines(log, std::string("The same error 60 more times in the last second: ") + full), 2);

    // When it stops, what was left is counted within the second; raised again later, it is news again.
    failing->SetEnabled(false);
    rt.RunFrames(120);
    EXPECT_EQ(Lines(log, std::string("The same error 29 more times in the last second: ") + full), 1);
    failing->SetEnabled(true);
    rt.RunFrames(1);
    EXPECT_EQ(Lines(log, full), 2);
}

}  // namespace
