// The LuaJIT 2.1 side of LuaVm.h: the same 5.1 API, a trace compiler, and its own bit module.
//
// What differs for the host:
//   - Compiled traces never call debug hooks (Debian's LuaJIT is built without hook checks in compiled
//     code), so an endless loop compiled into a trace would outrun the watchdog's count hook for ever.
//     While such a hook is on, the compiler is off and its traces flushed; the interpreter calls the hook
//     as Lua 5.1 does. A script's own jit.on() cannot bring the compiler back meanwhile: it is remembered
//     and takes effect when the hook is removed.
//   - The ffi module reaches any memory and any C function; jit.attach and jit.profile run script code
//     where no hook sees it; jit.util reads the compiler's internals; jit.opt sets its limits, and its
//     machine code lies outside the allocator (so outside the memory cap), bounded by those limits.
//     None of them is there for scripts; jit.on, jit.off, jit.flush and jit.status are.
#include "engine/lua/LuaVm.h"

namespace Engine::LuaVm {

namespace {

// Registry keys (addresses of these): whether hooks hold the compiler off, and whether the scripts want
// it on (jit.on/jit.off without a function).
char kHooksOnKey;
char kScriptWantsJitKey;

bool Flag(lua_State* L, char* key, bool byDefault) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool value = lua_isnil(L, -1) ? byDefault : lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

void SetFlag(lua_State* L, char* key, bool value) {
    lua_pushlightuserdata(L, key);
    lua_pushboolean(L, value);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// jit.on/jit.off for the whole engine: no argument, or true. With a function they set that function's
// flag only, which changes nothing while the engine is off.
bool WholeEngine(lua_State* L) {
    return lua_isnoneornil(L, 1) || (lua_isboolean(L, 1) && lua_toboolean(L, 1));
}

// Plain C wrappers of the library's jit.on (upvalue 1) and jit.off (upvalue 1).
int JitOn(lua_State* L) {
    if (WholeEngine(L)) {
        SetFlag(L, &kScriptWantsJitKey, true);
        if (Flag(L, &kHooksOnKey, false)) return 0;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

int JitOff(lua_State* L) {
    if (WholeEngine(L)) SetFlag(L, &kScriptWantsJitKey, false);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void Wrap(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

}  // namespace

const char* Name() {
    return LUAJIT_VERSION;
}

bool IsLuaJit() {
    return true;
}

lua_State* NewState(lua_Alloc allocate, void* ud) {
    return lua_newstate(allocate, ud);
}

int OpenLibraries(lua_State* L) {
    luaL_openlibs(L);  // bit and jit included
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    if (lua_istable(L, -1)) {
        for (const char* name : {"ffi", "jit.util", "jit.profile"}) {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        for (const char* name : {"ffi", "jit.util", "jit.profile", "jit.opt"}) {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
    }
    lua_getglobal(L, "jit");
    if (lua_istable(L, -1)) {
        const int jit = lua_gettop(L);
        for (const char* name : {"attach", "opt"}) {
            lua_pushnil(L);
            lua_setfield(L, jit, name);
        }
        Wrap(L, jit, "on", &JitOn);
        Wrap(L, jit, "off", &JitOff);
    }
    lua_settop(L, 0);
    return 0;
}

void SetInstructionHooks(lua_State* L, bool on) {
    SetFlag(L, &kHooksOnKey, on);
    if (on) {
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    } else if (Flag(L, &kScriptWantsJitKey, true)) {
        luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_ON);
    }
}

Chunk OwnBytecode() {
    return Chunk::LuaJitBytecode;
}

}  // namespace Engine::LuaVm
