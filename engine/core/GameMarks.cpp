/*
 * Keeps callbacks under rising ids and hands a raised mark to a snapshot of them.
 */
#include "engine/core/GameMarks.h"

#include <map>
#include <utility>
#include <vector>

namespace Engine {
namespace {

struct Listeners {
    int next = 1;
    std::map<int, std::function<void(GameMark)>> byId;
};

Listeners& L() {
    static Listeners listeners;
    return listeners;
}

}  // namespace

int GameMarks::Listen(std::function<void(GameMark)> listener) {
    auto& l = L();
    l.byId.emplace(l.next, std::move(listener));
    return l.next++;
}

void GameMarks::Unlisten(int id) {
    L().byId.erase(id);
}

void GameMarks::Raise(GameMark mark) {
    // A copy: a listener may remove itself.
    std::vector<std::function<void(GameMark)>> listeners;
    // The snapshot is fixed here: a listener removed by an earlier one is still called this time,
    // one added waits for the next Raise.
    for (auto& [id, fn] : L().byId) listeners.push_back(fn);
    for (auto& fn : listeners)
        if (fn) fn(mark);
}

}  // namespace Engine
