#include "services/TimerManager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

int64_t FrameCount() {
    auto* rt = Engine::Runtime::TryCurrent();
    return rt ? static_cast<int64_t>(rt->time().frameCount) : -1;
}

// Elapsed time is a sum of ticks: a period that is a whole number of ticks must not miss by a rounding.
constexpr double kSlack = 1e-6;

}  // namespace

void TimerManager::SetInterval(float value) {
    if (!std::isfinite(value))
        throw Engine::Error(std::string("TimerManager.Interval must be a finite number of seconds, got ") +
                            (std::isnan(value) ? "nan" : "inf"));
    if (!(value >= 0.001f))
        throw Engine::Error("TimerManager.Interval: " + std::to_string(value) + " is below 0.001 s");
    mInterval = value;
}

void TimerManager::StartTimer(float value) {
    SetInterval(value);
    mRunning = true;
    mOwed = 0;
    mStartFrame = FrameCount();
}

void TimerManager::StopTimer() {
    mRunning = false;
}

void TimerManager::AddTimerEvent(const std::string& name, float period,
                                 std::shared_ptr<Engine::LuaFunction> func, int times) {
    if (!func) throw Engine::Error("TimerManager.AddTimerEvent: no function for '" + name + "'");
    if (!(period > 0))
        throw Engine::Error("TimerManager.AddTimerEvent: the period of '" + name + "' must be above 0");
    if (times < 0) throw Engine::Error("TimerManager.AddTimerEvent: a negative count for '" + name + "'");
    auto e = std::make_shared<Event>();
    e->name = name;
    e->period = period;
    e->times = times;
    e->func = std::move(func);
    Insert(std::move(e));
}

void TimerManager::AddTimerEvent(const std::string& name, float period, std::function<void(int)> fn,
                                 int times) {
    if (!fn) throw Engine::Error("TimerManager.AddTimerEvent: no function for '" + name + "'");
    if (!(period > 0))
        throw Engine::Error("TimerManager.AddTimerEvent: the period of '" + name + "' must be above 0");
    auto e = std::make_shared<Event>();
    e->name = name;
    e->period = period;
    e->times = std::max(0, times);
    e->native = std::move(fn);
    Insert(std::move(e));
}

void TimerManager::Insert(std::shared_ptr<Event> e) {
    // One look-up: a live event of the name is replaced in place in the map.
    auto [it, added] = mByName.try_emplace(e->name, e.get());
    if (!added) {
        Event& old = *it->second;
        old.removed = true;
        ++mRemoved;
        old.func.reset();
        old.native = nullptr;
        it->second = e.get();
    }
    mEvents.push_back(std::move(e));
}

TimerManager::Event* TimerManager::Find(const std::string& name) {
    auto it = mByName.find(name);
    return it == mByName.end() ? nullptr : it->second;
}

void TimerManager::MarkRemoved(Event& e) {
    if (e.removed) return;
    e.removed = true;
    ++mRemoved;
    if (auto it = mByName.find(e.name); it != mByName.end() && it->second == &e) mByName.erase(it);
}

const TimerManager::Event* TimerManager::Find(const std::string& name) const {
    return const_cast<TimerManager*>(this)->Find(name);
}

void TimerManager::RemoveTimerEvent(const std::string& name) {
    // Marked only: a tick may be walking the list; the tick drops removed events when it is done.
    if (Event* e = Find(name)) {
        MarkRemoved(*e);
        e->func.reset();
        e->native = nullptr;
    }
}

void TimerManager::StopTimerEvent(const std::string& name) {
    if (Event* e = Find(name)) e->paused = true;
}

void TimerManager::ResumeTimerEvent(const std::string& name) {
    if (Event* e = Find(name)) e->paused = false;
}

bool TimerManager::HasTimerEvent(const std::string& name) const {
    return Find(name) != nullptr;
}

void TimerManager::Update() {
    auto* rt = Engine::Runtime::TryCurrent();
    if (mRunning && rt && FrameCount() != mStartFrame) {
        mOwed += rt->time().deltaTime;
        // A long frame runs the ticks it covered, so events keep their count; a frame owing more than a
        // frame may run drops the rest.
        for (int ticks = 0; mRunning && mOwed + kSlack >= mInterval; ++ticks) {
            if (ticks == kMaxTicksPerFrame || !std::isfinite(mOwed)) {
                mOwed = 0;
                break;
            }
            mOwed -= mInterval;
            Tick();
            // Events that are done go between ticks once they are half the list, so the walk stays short.
            if (mRemoved * 2 > mEvents.size()) Compact();
        }
    }
    if (mRemoved > 0) Compact();
}

void TimerManager::Compact() {
    std::erase_if(mEvents, [](const std::shared_ptr<Event>& e) { return e->removed; });
    mRemoved = 0;
}

void TimerManager::Tick() {
    // Only the events present when the tick began; each is held, so a handler removing it is safe.
    const size_t n = mEvents.size();
    for (size_t i = 0; i < n && i < mEvents.size(); ++i) {
        std::shared_ptr<Event> e = mEvents[i];
        // A script function of a closed Lua state (a restart) has nothing left to call.
        if (e->func && !e->func->IsAlive()) MarkRemoved(*e);
        if (e->removed || e->paused) continue;
        e->elapsed += mInterval;
        if (e->elapsed + kSlack < e->period) continue;
        e->elapsed -= e->period;
        const int count = ++e->count;
        if (e->times > 0 && count >= e->times) MarkRemoved(*e);
        if (e->func) {
            auto func = e->func;
            if (e->removed) e->func.reset();
            func->PCall({Engine::Value(e->name), Engine::Value(count)});
        } else if (e->native) {
            auto fn = e->native;
            if (e->removed) e->native = nullptr;
            fn(count);
        }
    }
}

void TimerManager::OnDestroy() {
    mRunning = false;
    mEvents.clear();
    mByName.clear();
    mRemoved = 0;
}

void TimerManager::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using T = TimerManager;
    using Fn = std::shared_ptr<Engine::LuaFunction>;
    // Two halves: the registry declares the manager (its base, and the factory that AddComponent and the
    // facade use); the members are typed calls of the fast path, which takes a script function as a
    // function rather than as a reflected value.
    r.Class<T>("TimerManager").Base("Manager").Component();
    b.Class<T>("TimerManager")
        .Method("StartTimer", &T::StartTimer)
        .Method("StopTimer", &T::StopTimer)
        .Method("AddTimerEvent", [](T& t, const std::string& name, float period,
                                    Fn fn) { t.AddTimerEvent(name, period, std::move(fn)); })
        .Method("AddTimerEvent", [](T& t, const std::string& name, float period, Fn fn,
                                    int times) { t.AddTimerEvent(name, period, std::move(fn), times); })
        .Method("RemoveTimerEvent", &T::RemoveTimerEvent)
        .Method("StopTimerEvent", &T::StopTimerEvent)
        .Method("ResumeTimerEvent", &T::ResumeTimerEvent)
        .Method("HasTimerEvent", &T::HasTimerEvent)
        .Property("Interval", &T::Interval, &T::SetInterval)
        .Property("running", &T::running);
}

}  // namespace Quarzel
