/*
 * Drives coroutines through a runtime whose clock advances a fixed 1/60 s per frame, so frame
 * numbers and wake-up times are predictable. A test starts a routine on a component, steps frames
 * with Tick or RunFrames, then reads what the routine left in variables passed by reference. Those
 * variables are locals of the test and have to outlive the routine. The coroutine handle and the
 * scheduler's running count show whether it really ended.
 */
#include <gtest/gtest.h>

#include "TestBehaviours.h"
#include "engine/core/Log.h"

using namespace Engine;

namespace {

class Routines : public ::testing::Test {
protected:
    void SetUp() override { rt.SetClock(ClockMode::FixedStep, 1.0 / 60); }
    Runtime rt;
    Ref<EngineTest::Recorder> Host() { return GameObject::Create("host")->AddComponent<EngineTest::Recorder>(); }
};

Routine Steps(std::vector<std::string>& out) {
    out.push_back("begin@" + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    out.push_back("frame@" + std::to_string(Time::frameCount()));
    co_await WaitForEndOfFrame{};
    out.push_back("eof@" + std::to_string(Time::frameCount()));
    co_await NextFrame{};
    out.push_back("end@" + std::to_string(Time::frameCount()));
}

TEST_F(Routines, RunsAtOnceUntilFirstWaitThenOncePerFrame) {
    auto host = Host();
    rt.Tick();  // frame 1
    std::vector<std::string> out;
    auto c = host->StartCoroutine(Steps(out));
    EXPECT_EQ(out, std::vector<std::string>{"begin@1"});
    // Runs frames 2, 3 and 4; the routine is over in frame 3, so the last one adds nothing.
    rt.RunFrames(3);
    EXPECT_EQ(out, (std::vector<std::string>{"begin@1", "frame@2", "eof@2", "end@3"}));
    EXPECT_TRUE(c.IsDone());
    EXPECT_EQ(rt.routines().RunningCount(), 0u);
}

Routine Sleep(float seconds, double& wokeAt) {
    co_await WaitForSeconds{seconds};
    wokeAt = Time::time();
}

TEST_F(Routines, SecondsOfGameTimeInFixedStep) {
    auto host = Host();
    double woke = -1;
    host->StartCoroutine(Sleep(2.5f, woke));
    int frames = 0;
    // The cap ends the loop if the routine fails to wake; 2.5 s at 60 frames per second is 150
    // frames.
    while (woke < 0 && frames < 1000) {
        rt.Tick();
        ++frames;
    }
    EXPECT_EQ(frames, 150);
    EXPECT_NEAR(woke, 2.5, 1e-4);
}

Routine Inner(std::vector<std::string>& out, bool fail) {
    out.push_back("inner");
    co_await NextFrame{};
    // Thrown after a wait, so the error surfaces while a frame is being run and not inside
    // StartCoroutine.
    if (fail) throw std::runtime_error("inner broke");
    out.push_back("inner done");
}

Routine Outer(std::vector<std::string>& out, bool fail) {
    out.push_back("outer");
    co_await Inner(out, fail);
    out.push_back("outer resumed");
}

TEST_F(Routines, AwaitingARoutineResumesWhenItEnds) {
    auto host = Host();
    std::vector<std::string> out;
    auto c = host->StartCoroutine(Outer(out, false));
    rt.RunFrames(2);
    EXPECT_EQ(out, (std::vector<std::string>{"outer", "inner", "inner done", "outer resumed"}));
    EXPECT_TRUE(c.IsDone());
    EXPECT_FALSE(c.Failed());
}

TEST_F(Routines, ErrorInInnerRoutineEndsBothAndIsLogged) {
    LogCapture log;
    auto host = Host();
    std::vector<std::string> out;
    auto c = host->StartCoroutine(Outer(out, true));
    rt.RunFrames(3);
    EXPECT_EQ(out, (std::vector<std::string>{"outer", "inner"}));
    EXPECT_TRUE(c.IsDone());
    EXPECT_TRUE(c.Failed());
    EXPECT_EQ(log.Count(LogLevel::Error, "inner broke"), 1);
    EXPECT_EQ(rt.routines().RunningCount(), 0u);
}

Routine Forever(int& ticks) {
    for (;;) {
        ++ticks;
        co_await NextFrame{};
    }
}

TEST_F(Routines, StopByHandleDestroyOrDeactivate) {
    int a = 0, b = 0, d = 0;
    auto h1 = Host();
    auto c = h1->StartCoroutine(Forever(a));
    auto h2 = Host();
    h2->StartCoroutine(Forever(b));
    auto h3 = Host();
    h3->StartCoroutine(Forever(d));
    // The bodies already ran once when started, so two frames bring the counters to 3. Stop and
    // SetActive(false) freeze theirs there, while Destroy takes effect later and lets b reach 4.
    rt.RunFrames(2);
    c.Stop();
    Object::Destroy(h2->gameObject().Shared());
    h3->gameObject()->SetActive(false);
    rt.RunFrames(3);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4) << "resumed once more in the frame that destroyed it";
    EXPECT_EQ(d, 3);
    EXPECT_EQ(rt.routines().RunningCount(), 0u);
    EXPECT_THROW(h3->StartCoroutine(Forever(d)), Error) << "inactive objects cannot start routines";
}

struct FakeRequest {
    bool done = false;
    bool isDone() const { return done; }
};

// Taking the request by value keeps it alive in the coroutine's frame for as long as the routine
// waits.
Routine AwaitRequest(std::shared_ptr<FakeRequest> req, long& resumedAt) {
    co_await req;
    resumedAt = Time::frameCount();
}

TEST_F(Routines, WaitsForAWebRequestStyleObject) {
    auto host = Host();
    auto req = std::make_shared<FakeRequest>();
    long at = -1;
    host->StartCoroutine(AwaitRequest(req, at));
    rt.RunFrames(5);
    EXPECT_EQ(at, -1);
    req->done = true;
    rt.Tick();
    EXPECT_EQ(at, Time::frameCount());
}

TEST_F(Routines, StoppingFromInsideItselfIsSafe) {
    auto host = Host();
    int n = 0;
    auto self = std::make_shared<Coroutine>();
    // Handle and counter are parameters because a coroutine keeps its parameters in its frame,
    // while captures would stay in the lambda object.
    auto body = [](std::shared_ptr<Coroutine> me, int& n) -> Routine {
        ++n;
        // The shared handle is filled after StartCoroutine returns, so the body has to wait before
        // using it.
        co_await NextFrame{};
        me->Stop();
        // Stop does not cut off the stretch already running: n still becomes 2, and the next wait
        // is where the routine ends.
        ++n;
        co_await NextFrame{};
        ++n;
    };
    *self = host->StartCoroutine(body(self, n));
    rt.RunFrames(3);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(self->IsDone());
}

}  // namespace
