#pragma once
// A multicast event of a UI control (a button's onClick, a slider's onValueChanged): listeners by id,
// called in the order they were added.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Object.h"

namespace Engine::UI {

template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    Event() = default;
    // A cloned control starts without listeners: they belong to whoever added them, and usually capture
    // the original control, not the copy.
    Event(const Event&) {}
    Event& operator=(const Event&) = delete;

    // Adds a listener and returns its id for RemoveListener. Adding the same function twice calls it twice.
    int AddListener(Listener listener) {
        if (!listener) throw Error("Event.AddListener: the listener is empty");
        int id = mNextId++;
        mEntries.push_back(std::make_shared<Entry>(Entry{id, std::move(listener)}));
        return id;
    }
    // False when no listener has this id.
    bool RemoveListener(int id) {
        for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
            if ((*it)->id == id) {
                (*it)->removed = true;
                mEntries.erase(it);
                return true;
            }
        return false;
    }
    void RemoveAllListeners() {
        for (auto& e : mEntries) e->removed = true;
        mEntries.clear();
    }
    int GetListenerCount() const { return static_cast<int>(mEntries.size()); }

    // Calls every listener. The walk is over a snapshot: a listener may add or remove listeners (itself
    // included); one added during the call first runs next time, one removed before its turn does not run.
    // An exception from a listener propagates and the remaining listeners are skipped.
    void Invoke(Args... args) const {
        if (mEntries.empty()) return;
        auto snapshot = mEntries;
        for (auto& e : snapshot)
            if (!e->removed) e->fn(args...);
    }

private:
    struct Entry {
        int id;
        Listener fn;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> mEntries;
    int mNextId = 1;
};

}  // namespace Engine::UI
