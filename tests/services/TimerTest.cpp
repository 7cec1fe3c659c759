// The timer service on game time: events fire in the order they were added at their periods, pause and
// resume keep their elapsed time, handlers may remove or add events mid-tick, and scripts drive it all.
#include <algorithm>
#include <cmath>

#include "tests/scripting/ScriptingKit.h"

namespace ScriptingTest {
namespace {

using Quarzel::TimerManager;

// Drives a TimerManager on a clock that moves 0.05 s a frame, so the firings depend on the frames
// run and not on the machine's speed. Tests add events, start the timer, advance by whole frames
// and compare what the handlers recorded, in C++ or in a Lua table. An interval of 0.1 s is
// therefore one tick every two frames.
class Timers : public BareState {
protected:
    Timers() {
        rt.SetClock(Engine::ClockMode::FixedStep, 0.05);
        timer = Engine::GameObject::Create("Timers")->AddComponent<TimerManager>();
    }
    // Runs the frames of `seconds` of game time.
    void Advance(double seconds) { rt.RunFrames(static_cast<int>(seconds / 0.05 + 0.5)); }
    // The count handed to a handler numbers its firings from 1, so the second call of Record("a")
    // appends "a2".
    std::function<void(int)> Record(const std::string& name) {
        return [this, name](int count) { fired.push_back(name + std::to_string(count)); };
    }

    Ref<TimerManager> timer;
    std::vector<std::string> fired;
};

TEST_F(Timers, EventsFireInOrderAtTheirPeriods) {
    timer->AddTimerEvent("b", 0.2f, Record("b"));
    timer->AddTimerEvent("a", 0.1f, Record("a"));
    timer->AddTimerEvent("once", 0.3f, Record("once"), 1);
    Advance(0.5);
    EXPECT_TRUE(fired.empty()) << "nothing ticks before StartTimer";
    timer->StartTimer(0.1f);
    Advance(0.6);
    // Tick by tick: 0.1 s gives a1; 0.2 gives b1, a2; 0.3 gives a3, once1; 0.4 gives b2, a4; 0.5
    // gives a5; 0.6 gives b3, a6. Where both are due, b comes before a because it was added first,
    // although its period is longer.
    EXPECT_EQ(fired,
              (std::vector<std::string>{"a1", "b1", "a2", "a3", "once1", "b2", "a4", "a5", "b3", "a6"}));
    EXPECT_FALSE(timer->HasTimerEvent("once"));
    timer->StopTimer();
    Advance(1);
    EXPECT_EQ(fired.size(), 10u);
}

TEST_F(Timers, PausedEventsKeepTheirElapsedTime) {
    timer->StartTimer(0.1f);
    timer->AddTimerEvent("slow", 0.4f, Record("slow"));
    Advance(0.3);
    timer->StopTimerEvent("slow");
    Advance(1);
    EXPECT_TRUE(fired.empty());
    timer->ResumeTimerEvent("slow");
    // 0.3 s had passed before the pause, so 0.1 s more completes the period of 0.4. Had pausing
    // reset the event, nothing would fire yet.
    Advance(0.1);
    EXPECT_EQ(fired, std::vector<std::string>{"slow1"});
    // Game time stops with the time scale, and so do the timers.
    rt.time().timeScale = 0;
    Advance(1);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(Timers, HandlersMayRemoveAndAddEventsMidTick) {
    timer->StartTimer(0.1f);
    // The handler removes its own event while it runs, and "second" before its turn in the same
    // tick. Two ticks pass but only third1 is recorded, so an event added during a tick first
    // counts from the next one.
    timer->AddTimerEvent("first", 0.1f, [&](int) {
        fired.push_back("first");
        timer->RemoveTimerEvent("first");
        timer->RemoveTimerEvent("second");
        timer->AddTimerEvent("third", 0.1f, Record("third"));
    });
    timer->AddTimerEvent("second", 0.1f, Record("second"));
    Advance(0.2);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "third1"}));
}

TEST_F(Timers, ScriptsDriveTheServiceAndBadArgumentsAreScriptErrors) {
    state->DoString(R"(
        log = {}
        function setup(timer)
            timer:StartTimer(0.1)
            timer:AddTimerEvent("tick", 0.2, function(name, count) log[#log + 1] = name .. count end)
            timer:AddTimerEvent("twice", 0.1, function(name, count) log[#log + 1] = name .. count end, 2)
            return timer.Interval
        end
    )");
    auto r = state->Call("setup", std::vector<Value>{Value(Ref<Engine::Object>(timer))});
    ASSERT_TRUE(r && !r->empty());
    EXPECT_NEAR(r->front().ToNumber(), 0.1, 1e-6);
    Advance(0.4);
    // "twice" fires at 0.1 and 0.2 s and is then used up; "tick" fires at 0.2 and 0.4 s. At 0.2 s
    // "tick" goes first, having been added first.
    EXPECT_EQ(Run("return table.concat(log, ' ')"), Value("twice1 tick1 twice2 tick2"));
    state->DoString(R"(
        function bad(timer)
            local errors = {}
            for _, f in ipairs {
                function() timer:AddTimerEvent("x", 0, function() end) end,
                function() timer.Interval = 0 end,
                function() timer:AddTimerEvent("x", 1, function() end, -1) end,
            } do
                local ok, err = pcall(f)
                errors[#errors + 1] = not ok and err or "no error"
            end
            return table.concat(errors, "|")
        end
    )");
    r = state->Call("bad", std::vector<Value>{Value(Ref<Engine::Object>(timer))});
    ASSERT_TRUE(r && !r->empty());
    const std::string errors = r->front().Get<std::string>();
    EXPECT_NE(errors.find("must be above 0"), std::string::npos) << errors;
    EXPECT_NE(errors.find("below 0.001"), std::string::npos) << errors;
    EXPECT_NE(errors.find("negative count"), std::string::npos) << errors;
    // A handler's script error is logged; the other events go on.
    state->DoString(
        "function boom(timer) timer:AddTimerEvent('boom', 0.1, function() error('kaboom') end) end");
    state->Call("boom", std::vector<Value>{Value(Ref<Engine::Object>(timer))});
    Advance(0.2);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "kaboom"));
    // Four entries were there before. In these 0.2 s "tick" comes due once more and makes five,
    // while "twice" is already spent.
    EXPECT_EQ(Run("return #log"), Value(int64_t(5)));
}

TEST_F(Timers, ALongFrameRunsAtMostAFramesTicksAndTheTimerGoesOnAfterIt) {
    // This local counter hides the fixture's list of the same name.
    int fired = 0;
    timer->AddTimerEvent("fast", 0.001f, [&](int) { ++fired; });
    timer->StartTimer(0.001f);
    Advance(0.1);
    EXPECT_EQ(fired, 100);
    // 0.05 s frames at these scales owe 500,000 ticks, then more than a double can count in steps of a
    // millisecond: each such frame runs the frame loop's bound of ticks and drops the rest.
    for (float scale : {1e7f, 1e30f}) {
        fired = 0;
        rt.time().timeScale = scale;
        rt.RunFrames(1);
        // The event's period equals the interval, so it fires once a tick and its count is the
        // number of ticks run.
        EXPECT_EQ(fired, TimerManager::kMaxTicksPerFrame) << scale;
        rt.time().timeScale = 1;
        fired = 0;
        Advance(0.1);
        // Ticks still owed from the long frame would come on top of the 100 due in this 0.1 s.
        EXPECT_NEAR(fired, 100, 1) << "after a scale of " << scale;
    }
}

TEST_F(Timers, IntervalsThatAreNotFiniteOrTooSmallAreRefused) {
    // NaN compares false with every number, so a plain "below the minimum" test would let it
    // through, and infinity is not below it either. 1e-30 is above zero but still under the
    // smallest interval of 0.001.
    for (float bad : {std::nanf(""), INFINITY, 0.0f, 1e-30f, -1.0f}) {
        EXPECT_THROW(timer->StartTimer(bad), Engine::Error) << bad;
        EXPECT_THROW(timer->SetInterval(bad), Engine::Error) << bad;
    }
    // A refused value changes nothing: the timer stays stopped and keeps the interval of 1 s it
    // had from the start.
    EXPECT_FALSE(timer->running());
    EXPECT_FLOAT_EQ(timer->Interval(), 1.0f);
}

TEST_F(Timers, ManyEventsByNameReplaceAndRemoveInTheirOrder) {
    constexpr int kEvents = 100000;
    std::vector<int> order;
    for (int i = 0; i < kEvents; ++i)
        timer->AddTimerEvent("e" + std::to_string(i), 0.1f, [&order, i](int) { order.push_back(i); }, 1);
    // Replacing keeps one event per name, placed last; removing takes the name out.
    timer->AddTimerEvent("e0", 0.1f, [&order](int) { order.push_back(-1); }, 1);
    for (int i = 1; i < kEvents; i += 2) timer->RemoveTimerEvent("e" + std::to_string(i));
    EXPECT_FALSE(timer->HasTimerEvent("e1"));
    EXPECT_TRUE(timer->HasTimerEvent("e2"));
    timer->StartTimer(0.1f);
    Advance(0.1);
    // Removing the odd numbers leaves 50,000 events: 2, 4 and so on up to 99998, then the new e0.
    // Its -1 comes last, which is why the sorted check stops one short of the end.
    ASSERT_EQ(order.size(), static_cast<size_t>(kEvents / 2));
    EXPECT_EQ(order.front(), 2);
    EXPECT_EQ(order.back(), -1);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end() - 1));
    EXPECT_FALSE(timer->HasTimerEvent("e2")) << "fired its one time";
}

}  // namespace
}  // namespace ScriptingTest
