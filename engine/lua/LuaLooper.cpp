/*
 * Forwards the engine's three frame events to global Lua functions of the same names, all through
 * CallGlobal, which skips names that hold no function.
 */
#include "engine/lua/LuaLooper.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaState.h"

namespace Engine {

void LuaLooper::SetLuaState(LuaState& state) {
    mToken = state.token();
}

void LuaLooper::Update() {
    CallGlobal("Update", 2, Time::deltaTime(), Time::unscaledDeltaTime());
}

void LuaLooper::LateUpdate() {
    CallGlobal("LateUpdate", 0);
}

void LuaLooper::FixedUpdate() {
    CallGlobal("FixedUpdate", 1, Time::fixedDeltaTime());
}

void LuaLooper::CallGlobal(const char* name, int nargs, float a, float b) {
    // The token is null before SetLuaState and after Shutdown.
    if (!mToken || !mToken->alive()) return;
    lua_State* L = mToken->L;
    const int top = lua_gettop(L);
    lua_pushstring(L, name);
    // A raw lookup runs no __index metamethod, so it cannot raise an error outside the protected
    // call.
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        lua_settop(L, top);
        return;
    }
    if (nargs > 0) lua_pushnumber(L, a);
    if (nargs > 1) lua_pushnumber(L, b);
    // Raised again every frame, most likely: logged in full once, then counted.
    std::string error;
    if (!LuaDetail::ProtectedCall(L, nargs, 0, &error)) Log::FrameError(std::string(name) + ": " + error);
    // Restores the stack whether or not the handler failed, so nothing builds up over frames.
    lua_settop(L, top);
}

}  // namespace Engine
