#pragma once
// What outlives a Lua state: a token every function reference and pending wait holds. Closing the state
// clears it, so a reference released afterwards never touches freed memory.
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
    bool alive() const { return L != nullptr; }
};

// Marks a call into the state for its duration (the state refuses to close under a running script).
class LuaRunning {
public:
    explicit LuaRunning(LuaStateToken& token) : mToken(token) { ++mToken.running; }
    ~LuaRunning() { --mToken.running; }
    LuaRunning(const LuaRunning&) = delete;
    LuaRunning& operator=(const LuaRunning&) = delete;

private:
    LuaStateToken& mToken;
};

// A script error seen by host code: the script's message with its traceback.
class LuaError : public Error {
public:
    using Error::Error;
};

}  // namespace Engine
