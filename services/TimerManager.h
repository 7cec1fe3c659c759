#pragma once
// The timer service: named timer events on game time (scaled, paused with the game), for the scripts.
// The service ticks every Interval seconds while started; at each tick every running event adds Interval
// to its elapsed time, and fires once its elapsed time reaches its period, in the order the events were
// added. Events added by a handler are first counted at the next tick.
//
// A long frame runs the ticks it covered, at most kMaxTicksPerFrame of them (as the frame loop bounds its
// fixed steps): a huge time scale or game time drops the rest of the time the timer owes. The time owed is
// summed from the frames' game time, so it holds whatever the game time has grown to.
//
//   timer:StartTimer(0.1)
//   timer:AddTimerEvent("blink", 0.5, function(name, count) ... end)      -- every 0.5 s, for ever
//   timer:AddTimerEvent("once", 2, function() ... end, 1)                 -- once, then removed
//   timer:StopTimerEvent("blink"); timer:ResumeTimerEvent("blink"); timer:RemoveTimerEvent("blink")
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Manager.h"
#include "engine/lua/LuaFunction.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

class TimerManager : public Manager {
public:
    QZ_MANAGER(TimerManager, "TimerManager")
    TimerManager() = default;
    // A copy starts with no events: they belong to the registered manager.
    TimerManager(const TimerManager& o) : Manager(o), mInterval(o.mInterval) {}

    // Sets the interval and starts ticking (the first tick one interval from now).
    void StartTimer(float value);
    void StopTimer();
    bool running() const { return mRunning; }

    // Adds (or replaces) the event under name: func(name, count) every period seconds; times > 0 fires it
    // that many times and then removes it, 0 for ever. Throws Engine::Error on a period not above 0.
    void AddTimerEvent(const std::string& name, float period, std::shared_ptr<Engine::LuaFunction> func,
                       int times = 0);
    // A C++ handler instead of a script function.
    void AddTimerEvent(const std::string& name, float period, std::function<void(int count)> fn,
                       int times = 0);
    void RemoveTimerEvent(const std::string& name);
    // Pauses the event: its elapsed time stays where it is until ResumeTimerEvent.
    void StopTimerEvent(const std::string& name);
    void ResumeTimerEvent(const std::string& name);
    bool HasTimerEvent(const std::string& name) const;

    float Interval() const { return mInterval; }
    // Seconds between ticks: a finite number of at least 0.001; anything else throws Engine::Error.
    void SetInterval(float value);

    static constexpr int kMaxTicksPerFrame = 1000;

    void Update() override;
    void OnDestroy() override;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    struct Event {
        std::string name;
        double period;
        double elapsed = 0;
        int times;  // 0: for ever
        int count = 0;
        bool paused = false;
        bool removed = false;
        std::shared_ptr<Engine::LuaFunction> func;
        std::function<void(int)> native;
    };
    void Tick();
    void Insert(std::shared_ptr<Event> e);
    void Compact();
    void MarkRemoved(Event& e);
    Event* Find(const std::string& name);
    const Event* Find(const std::string& name) const;

    float mInterval = 1;
    bool mRunning = false;
    double mOwed = 0;            // game time since the last tick
    int64_t mStartFrame = -1;    // the frame StartTimer ran in: its time is not owed
    std::vector<std::shared_ptr<Event>> mEvents;
    // The live events by name (removed ones leave it at once), so adding and finding are not a walk.
    std::unordered_map<std::string, Event*> mByName;
    size_t mRemoved = 0;  // removed events still in mEvents
};

}  // namespace Quarzel
