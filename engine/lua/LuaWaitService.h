#pragma once
// Script waits: a script coroutine suspends itself until a frame has passed, some seconds of game time have
// gone by, the frame has ended, or a web request is done, and the frame loop resumes it.
//
//   coroutine.step([frames])    next frame (or after that many frames)
//   coroutine.wait(seconds)     game time, as WaitForSeconds
//   coroutine.waitforendofframe()
//   coroutine.www(request)      until request.isDone (an Engine.WebRequest, or any object with isDone)
//   coroutine.stop(co)          drops co's pending wait; it is never resumed
// (coroutine.start and the other helpers are Lua, in the base script.)
//
// Each wait is an engine routine owned by the behaviour given to SetBehaviour (the Lua VM host's manager),
// so destroying that object ends the waits; an error in the resumed coroutine is logged with its
// traceback. The waiting coroutine is anchored in the registry until it resumes or its wait ends.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaStateToken.h"

namespace Engine {

class LuaState;

class LuaWaitService {
public:
    explicit LuaWaitService(LuaState& state);
    ~LuaWaitService();
    LuaWaitService(const LuaWaitService&) = delete;
    LuaWaitService& operator=(const LuaWaitService&) = delete;

    // The behaviour whose routines run the waits; without one they run as routines without an owner.
    void SetBehaviour(Ref<MonoBehaviour> behaviour);
    // Ends every pending wait; none of their coroutines is resumed.
    void Shutdown();
    int PendingCount() const { return static_cast<int>(mWaiting.size()); }

    // Internal: the coroutine functions, and the bookkeeping of the routines.
    void Install(lua_State* L);
    struct Waiting {
        uint64_t serial;
        Coroutine routine;
    };
    uint64_t Begin(lua_State* co);
    void Started(lua_State* co, uint64_t serial, Coroutine routine);
    // True (and the entry gone) when serial is still co's current wait.
    bool Take(lua_State* co, uint64_t serial);
    void Stop(lua_State* co);
    Coroutine StartRoutine(Routine routine);
    const std::shared_ptr<LuaStateToken>& token() const;

private:
    LuaState& mState;
    Ref<MonoBehaviour> mBehaviour;
    uint64_t mNextSerial = 1;
    std::unordered_map<lua_State*, Waiting> mWaiting;
};

}  // namespace Engine
