#pragma once
// Moments of the game's life that tools outside the game anchor to: the input player counts frames from
// the game's start, holds events while the game restarts, and the host seeds the random numbers there.
// Main thread only.
#include <functional>

namespace Engine {

enum class GameMark {
    Starting,    // the game's scripts start: main.lua is about to run, then its main()
    Restarting,  // the game restarts (a reload, ExitGame): the old game is gone until the next Starting
};

class GameMarks {
public:
    // Listeners are called in the order added; returns an id for Unlisten.
    static int Listen(std::function<void(GameMark)> listener);
    static void Unlisten(int id);
    static void Raise(GameMark mark);
};

}  // namespace Engine
