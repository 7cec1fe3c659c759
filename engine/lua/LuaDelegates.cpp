// The callback kinds' creator functions: module.Kind(fn [, self]).
//
// Without self the creator hands back fn itself; with self, a function calling fn(self, ...). The kind
// matters to the host side only (LuaCallback<Sig> decides what is passed and returned), so every creator
// makes the same thing; they exist so scripts can say what they mean and pass methods with their table.
#include "engine/core/Log.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine::LuaDetail {

namespace {

// Plain C: it only forwards to Lua, and lets Lua's own errors pass.
int CallWithSelf(lua_State* L) {
    const int n = lua_gettop(L);
    if (!lua_checkstack(L, n + 2)) return luaL_error(L, "too many arguments (%d)", n);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
    lua_call(L, n + 1, LUA_MULTRET);
    return lua_gettop(L) - n;
}

int CreatorInner(lua_State* L, CallError& err) noexcept {
    if (lua_type(L, 1) != LUA_TFUNCTION) {
        err.Format("bad argument #1 to '%s' (function expected, got %s)",
                   lua_tostring(L, lua_upvalueindex(1)), TypeNameAt(L, 1));
        return 0;
    }
    if (lua_isnoneornil(L, 2)) {
        lua_pushvalue(L, 1);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, &CallWithSelf, 2);
    return 1;
}

}  // namespace

void RegisterCallbackCreators(lua_State* L, LuaContext&) {
    for (const auto& [module, name] : LuaBindings::Global().CallbackKinds()) {
        if (!PushModule(L, module)) {
            Log::Error("Lua binder: no module table '" + module + "' for the callback kind " + name);
            continue;
        }
        const std::string full = module.empty() ? name : module + "." + name;
        lua_pushstring(L, name.c_str());
        lua_pushstring(L, full.c_str());
        lua_pushcclosure(L, &Trampoline<CreatorInner>, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

}  // namespace Engine::LuaDetail
