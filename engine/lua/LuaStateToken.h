#pragma once
// What outlives a Lua state: a token every function reference and pending wait holds. Closing the state
// clears it, so a reference released afterwards never touches freed memory.
//
// The token is also the state's gate between host and script: the allocator's user data points at it, so
// any thread of the state reaches it without a look-up. It knows which thread the host works on (the
// coroutine a bound function was called from), whether the host's own frames are running (where Lua must
// neither fail an allocation nor run a script's finaliser, both of which would raise through C++ frames),
// and the watchdog's deadline for the script call in progress.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Object.h"

struct lua_State;

namespace Engine {

class LuaState;

struct LuaStateToken {
    lua_State* L = nullptr;  // null once the state is closed
    LuaState* owner = nullptr;
    int handlerRef = 0;  // registry reference of the traceback handler every protected call uses
    int running = 0;     // calls from the host into the state in progress; the state stays open meanwhile
    // The thread a bound function runs on (a coroutine's own state), set for the duration of each bound
    // call; null between calls, when the host works on the main thread.
    lua_State* thread = nullptr;
    // The binding runtime's per-state record (LuaDetail::LuaContext).
    void* context = nullptr;
    // The secret every object userdata of the state carries (LuaDetail::ToBox); drawn when the state is made.
    uint64_t seal = 0;

    // True while host code runs (between frames, and inside every bound function); false while script
    // code runs. Allocation never fails while it is true (see LuaState.cpp).
    bool inHost = true;
    // A script has made userdata that can carry a finaliser of its own (newproxy, debug.setmetatable):
    // from then on the collector is held while the host's frames run, so no finaliser raises inside them.
    bool holdCollector = false;
    bool collectorHeld = false;
    bool scriptStoppedCollector = false;  // collectgarbage("stop") by a script: the host leaves it stopped

    // The watchdog: a host-to-script call running longer than this many seconds is stopped (0: off).
    double scriptTimeout = 0;
    int64_t deadlineNs = 0;  // steady clock; set when the outermost script call begins

    bool alive() const { return L != nullptr; }
    // Where the host pushes values and makes calls now: the running thread, else the main one.
    lua_State* Thread() const { return thread ? thread : L; }
};

namespace LuaDetail {
// Slot 1 of the main thread holds the traceback handler for the state's whole life, so a call the host
// makes between frames (no bound function running, nothing else on the stack) pushes no handler of its own.
// Host code keeps the main thread's stack above that slot.
inline constexpr int kHandlerSlot = 1;
// Collector hold and release around the host's frames (LuaState.cpp).
void HoldCollector(LuaStateToken& token);
void ReleaseCollector(LuaStateToken& token);
// Starts the watchdog's clock for an outermost script call.
void ArmWatchdog(LuaStateToken& token);
}  // namespace LuaDetail

// Marks a call from the host into script code for its duration: the state refuses to close under a
// running script, allocations may fail (as script errors), finalisers may run, and the watchdog counts.
class LuaRunning {
public:
    explicit LuaRunning(LuaStateToken& token) : mToken(token), mWasInHost(token.inHost) {
        if (mToken.running++ == 0 && mToken.scriptTimeout > 0) LuaDetail::ArmWatchdog(mToken);
        mToken.inHost = false;
        if (mToken.collectorHeld) LuaDetail::ReleaseCollector(mToken);
    }
    ~LuaRunning() {
        --mToken.running;
        mToken.inHost = mWasInHost;
        if (mWasInHost && mToken.holdCollector && mToken.alive()) LuaDetail::HoldCollector(mToken);
    }
    LuaRunning(const LuaRunning&) = delete;
    LuaRunning& operator=(const LuaRunning&) = delete;

private:
    LuaStateToken& mToken;
    bool mWasInHost;
};

// A script error seen by host code: the script's message with its traceback.
class LuaError : public Error {
public:
    using Error::Error;
};

}  // namespace Engine
