#include "engine/lua/LuaCall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Log.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaHooks.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine::LuaDetail {

namespace {

// The message handler: adds the traceback of the failing code. Plain C on purpose; it runs inside the
// error machinery, where raising is allowed and C++ objects would not be unwound.
int MessageHandler(lua_State* L) {
    // A debugger that breaks on script errors stops here, where the failing stack still is.
    if (LuaHooks* hooks = Ctx(L).hooks)
        hooks->ScriptError(L, L, lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr);
    if (!lua_isstring(L, 1)) return 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, Ctx(L).tracebackRef);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

}  // namespace

void CallError::Set(std::string_view text) noexcept {
    const size_t n = text.size() < kErrorCapacity - 1 ? text.size() : kErrorCapacity - 1;
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
    failed = true;
}

void CallError::Format(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, kErrorCapacity, format, args);
    va_end(args);
    failed = true;
}

void RaiseCallError(lua_State* L, const CallError& err) {
    luaL_where(L, 1);
    lua_pushstring(L, err.message);
    lua_concat(L, 2);
    lua_error(L);
    std::abort();  // lua_error does not return
}

void RaiseStateClosing(lua_State* L) {
    lua_pushliteral(L, "the Lua state is closing: host functions cannot be called from a finaliser now");
    lua_error(L);
    std::abort();  // lua_error does not return
}

void CheckResults(lua_State* L, int entryTop, int results, const char* where) {
    const int top = lua_gettop(L);
    if (results >= 0 && top - results >= entryTop) return;
    std::fprintf(stderr, "Lua stack out of balance in %s: entered with %d, returned %d results, left %d\n",
                 where, entryTop, results, top);
    std::abort();
}

void LogBadCallbackResult(const char* what) {
    Log::Error(std::string("callback result: ") + what);
}

std::string ErrorText(lua_State* L, int idx) {
    if (lua_isstring(L, idx)) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return std::string(s, len);
    }
    return std::string("(error object is a ") + lua_typename(L, lua_type(L, idx)) + " value)";
}

static int CollectAll(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Lua 5.1 raises a memory error without collecting first, so after a script's runaway allocation its
// garbage can keep the state at its cap and every later call fail for want of memory. A full collection
// (protected: finalisers may raise) gives the next call room again.
void CollectAfterMemoryError(lua_State* L, int status, const std::string& message) {
    if (status != LUA_ERRMEM && message.find("not enough memory") == std::string::npos) return;
    // As host work: the collection's own few allocations must not fail for want of the memory it frees.
    LuaStateToken& token = *Ctx(L).token;
    const bool wasInHost = token.inHost;
    token.inHost = true;
    if (token.holdCollector)
        lua_cpcall(L, CollectAll, nullptr);  // a script's finaliser may raise
    else
        lua_gc(L, LUA_GCCOLLECT, 0);
    token.inHost = wasInHost;
}

bool ProtectedCall(lua_State* L, int nargs, int nresults, std::string* error) {
    LuaContext& ctx = Ctx(L);
    const int fn = lua_gettop(L) - nargs;
    if (!lua_checkstack(L, 2)) {
        lua_settop(L, fn - 1);
        if (error) *error = "too many arguments (" + std::to_string(nargs) + ")";
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ctx.handlerRef);
    lua_insert(L, fn);
    LuaRunning running(*ctx.token);
    const int status = lua_pcall(L, nargs, nresults, fn);
    if (status == 0) {
        lua_remove(L, fn);
        return true;
    }
    std::string message = ErrorText(L, -1);
    lua_pop(L, 2);
    CollectAfterMemoryError(L, status, message);
    if (error) *error = std::move(message);
    return false;
}

bool ProtectedCallLogged(lua_State* L, int nargs, int nresults, const char* what) {
    std::string error;
    if (ProtectedCall(L, nargs, nresults, &error)) return true;
    Log::Error(std::string(what ? what : "Lua call") + ": " + error);
    return false;
}

int ResumeLogged(lua_State* L, lua_State* co, int nargs, const char* what) {
    LuaRunning running(*Ctx(L).token);
    int status;
    {
        LuaHooks::Resuming resuming(L, co);
        status = lua_resume(co, nargs);
    }
    if (status == 0 || status == LUA_YIELD) return status;
    // The dead coroutine's stack is still in place for a debugger that breaks on script errors.
    if (LuaHooks* hooks = Ctx(L).hooks)
        hooks->ScriptError(L, co, lua_type(co, -1) == LUA_TSTRING ? lua_tostring(co, -1) : nullptr);
    std::string message = ErrorText(co, -1);
    // debug.traceback(co, message) walks the dead coroutine's stack, which lua_resume leaves in place.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, Ctx(L).tracebackRef);
    if (lua_isfunction(L, -1)) {
        lua_pushthread(co);
        lua_xmove(co, L, 1);
        lua_pushlstring(L, message.data(), message.size());
        if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1)) message = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    CollectAfterMemoryError(L, status, message);
    // A routine started again every frame fails again every frame: logged in full once, then counted.
    Log::FrameError(std::string(what ? what : "coroutine") + ": " + message);
    return status;
}

bool IsMessageHandler(lua_State* L, int idx) {
    return lua_tocfunction(L, idx) == &MessageHandler;
}

void InstallMessageHandler(lua_State* L, LuaContext& ctx) {
    lua_pushliteral(L, "debug");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "traceback");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    ctx.tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, &MessageHandler);
    ctx.handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace Engine::LuaDetail
