/*
 * Keeps the handlers in a list that is replaced whole, never edited in place. Connecting and
 * disconnecting hand an edit to Update, which applies it to a copy and swaps that in.
 */
#include "scripting/EventLib.h"

#include <algorithm>

namespace Quarzel {

std::shared_ptr<const EventLib::List> EventLib::Snapshot() const {
    return mHandler.load();
}

// The edit can run several times, each on a fresh copy; returning false leaves the list as it is.
template <class Edit>
void EventLib::Update(Edit edit) {
    std::shared_ptr<const List> current = mHandler.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        if (!edit(*next)) return;
        // On a conflict current is reloaded and the edit made again on the newer list.
        if (mHandler.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
}

void EventLib::Connect(const Handler& handler) {
    if (!handler) return;
    Update([&](List& list) {
        list.push_back(handler);
        return true;
    });
}

void EventLib::Disconnect(const Handler& handler) {
    Update([&](List& list) {
        auto it = std::find(list.rbegin(), list.rend(), handler);
        if (it == list.rend()) return false;
        // base() lies one past the element found, hence the next: removing a from [a, b, a] erases
        // index 2.
        list.erase(std::next(it).base());
        return true;
    });
}

void EventLib::DisconnectAll() {
    const auto list = Snapshot();
    for (const Handler& h : *list) Disconnect(h);
}

void EventLib::Fire(const Engine::Value& data) const {
    const auto list = Snapshot();
    for (const Handler& h : *list) (*h)(data);
}

}  // namespace Quarzel
