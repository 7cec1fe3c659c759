#pragma once
// The timer service: named timer events on game time (scaled, paused with the game), for the scripts.
// The service ticks every Interval seconds while started; at each tick every running event adds Interval
// to its elapsed time, and fires once its elapsed time reaches its period, in the order the events were
// added. Events added by a handler are first counted at the next tick.
//
//   timer:StartTimer(0.1)
//   timer:AddTimerEvent("blink", 0.5, function(name, count) ... end)      -- every 0.5 s, for ever
//   timer:AddTimerEvent("once", 2, function() ... end, 1)                 -- once, then removed
//   timer:StopTimerEvent("blink"); timer:ResumeTimerEvent("blink"); timer:RemoveTimerEvent("blink")
#include <memory>
#include <string>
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
    // Seconds between ticks; at least 0.001.
    void SetInterval(float value);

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
    Event* Find(const std::string& name);
    const Event* Find(const std::string& name) const;

    float mInterval = 1;
    bool mRunning = false;
    double mNextTick = 0;
    std::vector<std::shared_ptr<Event>> mEvents;
};

}  // namespace Quarzel
