/*
 * Gives each control event one script-side object, kept in a process-wide map under the event's
 * address. Of looks there with Find and stores a new object with Remember, which sweeps out dead
 * controls once the map has grown enough. Calls that touch the event go through CheckLive first,
 * because mOps holds a bare pointer into the control; only ReleaseScriptListeners skips that check
 * and leaves the control's lifetime to its caller.
 */
#include "engine/lua/ScriptControlEvent.h"

#include <unordered_map>

namespace Engine {

namespace {

struct Cached {
    std::weak_ptr<Object> owner;
    std::shared_ptr<ScriptControlEvent> event;
};

// Event objects by the address of their event; entries of dead controls are swept as the map grows.
struct Cache {
    std::unordered_map<const void*, Cached> byEvent;
    size_t sweepAt = 64;

    void Sweep() {
        for (auto it = byEvent.begin(); it != byEvent.end();) {
            // The lock keeps the control's memory, and so its event, in place while the listeners
            // are taken off. With an expired owner the event pointer dangles, so that entry is
            // erased without touching mOps.
            auto owner = it->second.owner.lock();
            if (owner && !owner->IsDestroyed()) {
                ++it;
                continue;
            }
            // A script function listening to its own control would keep the control alive for ever.
            if (owner) it->second.event->ReleaseScriptListeners();
            it = byEvent.erase(it);
        }
        // The threshold follows the survivors: 50 of them put the next sweep at 100 entries, while
        // 20 leave it at the floor of 64.
        sweepAt = std::max<size_t>(64, byEvent.size() * 2);
    }
};

Cache& TheCache() {
    static auto* cache = new Cache();  // lives for the process; the main thread only
    return *cache;
}

}  // namespace

ScriptControlEvent::ScriptControlEvent(Object& owner, std::unique_ptr<Ops> ops, const char* signature)
    : Object("event"),
      mOwner(owner.weak_from_this()),
      mOwnerType(owner.TypeName()),
      mOps(std::move(ops)),
      mSignature(signature) {}

std::shared_ptr<ScriptControlEvent> ScriptControlEvent::Find(const void* event, const Object& owner) {
    auto& cache = TheCache();
    auto it = cache.byEvent.find(event);
    if (it == cache.byEvent.end()) return nullptr;
    // A new control at the address of a dead one gets an event object of its own.
    auto alive = it->second.owner.lock();
    if (alive.get() != &owner) {
        cache.byEvent.erase(it);
        return nullptr;
    }
    return it->second.event;
}

void ScriptControlEvent::Remember(const void* event, const std::shared_ptr<ScriptControlEvent>& e) {
    auto& cache = TheCache();
    if (cache.byEvent.size() >= cache.sweepAt) cache.Sweep();
    cache.byEvent[event] = Cached{e->mOwner, e};
}

void ScriptControlEvent::CheckLive() const {
    auto owner = mOwner.lock();
    if (!owner || owner->IsDestroyed()) throw DestroyedObjectError(mOwnerType);
}

void ScriptControlEvent::AddListener(const std::shared_ptr<LuaFunction>& fn) {
    CheckLive();
    if (!fn) throw Error("AddListener: the listener is nil");
    mAdded.emplace_back(fn, mOps->Add(fn));
}

bool ScriptControlEvent::RemoveListener(const std::shared_ptr<LuaFunction>& fn) {
    CheckLive();
    bool removed = false;
    for (auto it = mAdded.begin(); it != mAdded.end();) {
        auto held = it->first.lock();
        // An expired function means its listener has already let go of it, so the entry is dropped
        // without counting as a removal, even when fn is nil.
        if (!held || (fn && (held == fn || held->Equals(*fn)))) {
            // Remove stands before the ||: the other way round, one success would skip the call
            // for later duplicates and leave them attached.
            if (held) removed = mOps->Remove(it->second) || removed;
            it = mAdded.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

void ScriptControlEvent::RemoveAllListeners() {
    CheckLive();
    ReleaseScriptListeners();
}

void ScriptControlEvent::ReleaseScriptListeners() {
    for (const auto& [fn, id] : mAdded) mOps->Remove(id);
    mAdded.clear();
}

int ScriptControlEvent::GetListenerCount() {
    CheckLive();
    return mOps->Count();
}

void ScriptControlEvent::Invoke() {
    Live<>("()").Invoke();
}
// On an event that carries a bool, Live<float> fails its cast and throws "this event takes
// (boolean), not (number)".
void ScriptControlEvent::Invoke(float value) {
    Live<float>("(number)").Invoke(value);
}
void ScriptControlEvent::Invoke(bool value) {
    Live<bool>("(boolean)").Invoke(value);
}
void ScriptControlEvent::Invoke(const std::string& value) {
    Live<std::string>("(string)").Invoke(value);
}
void ScriptControlEvent::Invoke(Vector2 value) {
    Live<Vector2>("(Vector2)").Invoke(value);
}

}  // namespace Engine
