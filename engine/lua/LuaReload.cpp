/*
 * Swaps new script code into a live Lua state in two phases, staging and applying. Stage compiles
 * and runs each module into a record table (module, new, env, genv), and ReloadInPlace gathers
 * these records in a list on the Lua stack. Only when the whole list is built does it run kApply,
 * a Lua chunk that pairs old functions with new ones and then walks the heap from the registry and
 * the globals to redirect references. That chunk touches Lua values through the small C functions
 * passed to it in one table. Its results, a count, module names and hooks, are read back by stack
 * position, after which the hooks run.
 */
#include "engine/lua/LuaReload.h"

#include <optional>

#include "engine/core/Log.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaState.h"

namespace Engine {
namespace {

using LuaDetail::ErrorText;
using LuaDetail::ProtectedCall;

// The primitives the swap below works with: plain C over the API, so neither a game's own `type` nor a
// reduced debug library changes what the swap sees. None of them touches a C++ object.
int GetUpvalue(lua_State* L) {
    // No result here reads as a nil name in the script, which is also how its loops over upvalues
    // end, so a non-function looks like a function without upvalues.
    if (!lua_isfunction(L, 1)) return 0;
    const char* name = lua_getupvalue(L, 1, static_cast<int>(luaL_checkinteger(L, 2)));
    if (!name) return 0;
    // The API leaves only the value on the stack and returns the name apart; the insert puts the
    // name below it, so the script receives name, value in that order.
    lua_pushstring(L, name);
    lua_insert(L, -2);
    return 2;
}

int SetUpvalue(lua_State* L) {
    // The value must be passed but may be nil: a local that held nil in the old code is carried
    // over as nil.
    luaL_checkany(L, 3);
    // lua_setupvalue takes its value from the top of the stack, so extra arguments have to go
    // first.
    lua_settop(L, 3);
    if (!lua_isfunction(L, 1)) return 0;
    lua_pushboolean(L, lua_setupvalue(L, 1, static_cast<int>(luaL_checkinteger(L, 2))) != nullptr);
    return 1;
}

// Returns nothing for types without an environment, so the walk can pass the result straight to
// push, which ignores nil.
int GetEnv(lua_State* L) {
    const int t = lua_type(L, 1);
    if (t != LUA_TFUNCTION && t != LUA_TUSERDATA && t != LUA_TTHREAD) return 0;
    lua_getfenv(L, 1);
    return 1;
}

int SetEnv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    // C functions keep their environment; only Lua functions can have been made by a staged chunk.
    if (!lua_isfunction(L, 1) || lua_iscfunction(L, 1)) return 0;
    lua_setfenv(L, 1);
    return 0;
}

// Reads the real metatable even when it has a __metatable field, which the script-level
// getmetatable would return in its place.
int GetMeta(lua_State* L) {
    return lua_getmetatable(L, 1) ? 1 : 0;
}

int SetMeta(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // A missing second argument becomes nil here, and nil removes the metatable.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 0;
}

int Next(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // With no key given the slot is filled with nil, which starts the traversal. The walk
    // overwrites fields while it iterates; Lua permits that for keys already present, but adding
    // new ones would break the traversal.
    lua_settop(L, 2);
    if (lua_next(L, 1)) return 2;
    return 0;
}

int Type(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

int RawGet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int RawSet(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    // Leaves exactly table, key, value; a nil value erases the key, which is how the staging
    // tables are emptied at the end of the swap.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// A name in capitals ("CARD_SIZE", "PAIRS"): a constant by convention, which takes the new file's value.
int IsConstant(lua_State* L) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    // The first character must be a letter, so "CARD_SIZE" and "X2" pass, while "_CACHE", "2D" and
    // the empty name fail. "Rules" passes here and fails in the loop at "u".
    bool constant = s && len > 0 && s[0] >= 'A' && s[0] <= 'Z';
    for (size_t i = 0; constant && i < len; ++i)
        constant = (s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= '0' && s[i] <= '9') || s[i] == '_';
    lua_pushboolean(L, constant);
    return 1;
}

// The swap, given the primitives, the staged modules and package.loaded. Each record holds the module's
// name, its new value, the table that caught its globals (env) and the globals themselves (genv).
// Returns the number of functions replaced, the names of the modules swapped and their on_reload
// functions.
constexpr const char* kApply = R"lua(
local P, records, loaded = ...
local next, type, rawget, rawset = P.next, P.type, P.rawget, P.rawset
local getupvalue, setupvalue = P.getupvalue, P.setupvalue
local getfenv, setfenv, getmetatable, setmetatable = P.getfenv, P.setfenv, P.getmetatable, P.setmetatable
local constant = P.constant

local map, queue, merged = {}, {}, {}
local count = 0
local function pair(old, new)
    if old == new or map[old] ~= nil then return end
    map[old] = new
    queue[#queue + 1] = old
    count = count + 1
end

-- New functions replace old ones, constants take their new value, new keys are added, data stays.
local function merge(old, new, withMeta)
    if merged[new] then return end
    merged[new] = true
    for k, nv in next, new do
        local ov = rawget(old, k)
        if type(nv) == "function" then
            if type(ov) == "function" then pair(ov, nv) end
            rawset(old, k, nv)
        elseif ov == nil or (type(k) == "string" and constant(k)) then
            rawset(old, k, nv)
        elseif type(nv) == "table" and type(ov) == "table" and ov ~= nv then
            merge(ov, nv, true)
        end
    end
    if withMeta then
        local om, nm = getmetatable(old), getmetatable(new)
        if type(om) == "table" and type(nm) == "table" and om ~= nm then merge(om, nm, true) end
    end
end

local names, hooks, globalOf = {}, {}, {}
for i = 1, #records do
    local r = records[i]
    globalOf[r.env] = r.genv
    local old = r.module ~= "" and rawget(loaded, r.module) or nil
    if type(old) == "table" and type(r.new) == "table" then
        merge(old, r.new, true)
        names[#names + 1] = r.module
        local hook = rawget(old, "on_reload")
        if type(hook) == "function" then hooks[#hooks + 1] = hook end
    elseif r.module ~= "" then
        if type(old) == "function" and type(r.new) == "function" then pair(old, r.new) end
        rawset(loaded, r.module, r.new)
        names[#names + 1] = r.module
    end
    merge(r.genv, r.env, false)
end

-- The new functions' locals: shared functions pair up, data keeps its old value (constants excepted),
-- a local table (the module's own) becomes the old one.
local i = 1
while i <= #queue do
    local old = queue[i]
    local new = map[old]
    i = i + 1
    local slot = {}
    local j = 1
    while true do
        local name = getupvalue(new, j)
        if name == nil then break end
        slot[name] = j
        j = j + 1
    end
    j = 1
    while true do
        local name, ov = getupvalue(old, j)
        if name == nil then break end
        local k = slot[name]
        if k then
            local _, nv = getupvalue(new, k)
            if type(ov) == "function" and type(nv) == "function" then
                pair(ov, nv)
            elseif ov ~= nv and not constant(name) then
                if type(ov) == "table" and type(nv) == "table" then merge(ov, nv, true) end
                setupvalue(new, k, ov)
            end
        end
        j = j + 1
    end
end

-- Every reference to a replaced function, from the registry (the host's stored callbacks, the loaded
-- modules) and the globals down: table values, upvalues; functions made in a staged module's top level
-- get the module's globals back as their environment.
local seen = {}
local stack, top = {}, 0
seen[seen], seen[stack], seen[map], seen[queue], seen[merged], seen[records], seen[P] = true, true, true, true, true, true, true
seen[names], seen[hooks], seen[globalOf] = true, true, true
local function push(v)
    local t = type(v)
    if (t == "table" or t == "function" or t == "userdata" or t == "thread") and not seen[v] then
        seen[v] = true
        top = top + 1
        stack[top] = v
    end
end
push(P.registry)
push(P.globals)
while top > 0 do
    local v = stack[top]
    stack[top] = nil
    top = top - 1
    local t = type(v)
    if t == "table" then
        for k, x in next, v do
            local n = map[x]
            if n ~= nil then rawset(v, k, n) else push(x) end
            push(k)
        end
        push(getmetatable(v))
    elseif t == "function" then
        local u = 1
        while true do
            local name, x = getupvalue(v, u)
            if name == nil then break end
            local n = map[x]
            if n ~= nil then setupvalue(v, u, n) else push(x) end
            u = u + 1
        end
        local env = getfenv(v)
        local g = env and globalOf[env]
        if g then setfenv(v, g) else push(env) end
    elseif t == "userdata" then
        push(getmetatable(v))
        push(getfenv(v))
    end
end

-- Whatever the walk did not reach (a function on a suspended coroutine's stack) reads and writes the
-- globals through its staging table.
for n = 1, #records do
    local r = records[n]
    local keys = {}
    for k in next, r.env do keys[#keys + 1] = k end
    for m = 1, #keys do rawset(r.env, keys[m], nil) end
    setmetatable(r.env, { __index = r.genv, __newindex = r.genv })
end
return count, names, hooks
)lua";

// Leaves the table the chunk knows as P on the stack. The field names are the ones kApply reads,
// so a rename has to be made in both places.
void PushPrimitives(lua_State* L) {
    lua_createtable(L, 0, 14);
    const luaL_Reg fns[] = {
        {"getupvalue", GetUpvalue}, {"setupvalue", SetUpvalue}, {"getfenv", GetEnv},     {"setfenv", SetEnv},
        {"getmetatable", GetMeta},  {"setmetatable", SetMeta},  {"next", Next},          {"type", Type},
        {"rawget", RawGet},         {"rawset", RawSet},         {"constant", IsConstant}};
    for (const luaL_Reg& f : fns) {
        lua_pushcfunction(L, f.func);
        lua_setfield(L, -2, f.name);
    }
    // The two roots of the walk: what neither the registry nor the globals lead to keeps its
    // references to old functions.
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfield(L, -2, "registry");
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_setfield(L, -2, "globals");
}

// Runs a module's new code apart: its globals land in a table of its own whose reads fall through to the
// real globals. Leaves a record (module, new, env, genv) on the stack, or sets error and leaves nothing.
bool Stage(lua_State* L, const ReloadModule& m, std::string& error) {
    const std::optional<std::string> bytes = LuaFileUtils::Instance().ReadFile(m.file);
    if (!bytes) {
        error = "cannot read " + m.file + " through the file reader";
        return false;
    }
    // The chunk names the first load gave: require's "@game/rules.lua", DoFile's "@main.lua".
    const std::string chunk = "@" + (m.module.empty() ? m.file : m.file + ".lua");
    // This only compiles; the chunk runs further down, once its environment has been replaced.
    if (luaL_loadbuffer(L, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
        error = ErrorText(L, -1);
        lua_pop(L, 1);
        return false;
    }
    const int fn = lua_gettop(L);
    lua_createtable(L, 0, 4);  // the record
    const int record = lua_gettop(L);
    lua_pushlstring(L, m.module.data(), m.module.size());
    lua_setfield(L, record, "module");
    // Read before lua_setfenv below: at this point the chunk still has the real globals as its
    // environment, and the swap later merges the caught globals into this table.
    lua_getfenv(L, fn);
    lua_setfield(L, record, "genv");
    lua_newtable(L);  // env
    // The metatable has __index but no __newindex: reading an unknown name finds the running
    // game's value, while assigning a global creates it in env.
    lua_createtable(L, 0, 1);
    lua_getfenv(L, fn);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, record, "env");
    lua_setfenv(L, fn);
    // Calls a copy, so the original stays at fn and marks where the cleanup cuts the stack. The
    // module name is the chunk's argument, as require passes it.
    lua_pushvalue(L, fn);
    lua_pushlstring(L, m.module.data(), m.module.size());
    if (!ProtectedCall(L, 1, 1, &error)) {
        lua_settop(L, fn - 1);
        return false;
    }
    // Without this, "new" would be absent from the record and the swap would store nil in
    // package.loaded, so the next require would run the file again.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);  // what require stores for a module that returns nothing
    }
    lua_setfield(L, record, "new");
    // With the chunk gone the record is the one value added to the stack, which the caller's
    // lua_rawseti takes.
    lua_remove(L, fn);
    return true;
}

}  // namespace

ReloadOutcome ReloadInPlace(LuaState& state, const std::vector<ReloadModule>& modules) {
    ReloadOutcome out;
    lua_State* L = state.L();
    if (!L) {
        out.error = "the Lua state is closed";
        return out;
    }
    // Every return from here on leaves the stack at this height, whatever the steps between have
    // pushed.
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 24)) {
        out.error = "the Lua stack cannot grow for the reload";
        return out;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const int loaded = lua_gettop(L);
    lua_newtable(L);
    const int records = lua_gettop(L);
    int staged = 0;
    for (const ReloadModule& m : modules) {
        // A run file has no name and no entry in package.loaded to look up, so it is staged each
        // time.
        if (!m.module.empty()) {
            lua_getfield(L, loaded, m.module.c_str());
            const bool isLoaded = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (!isLoaded) continue;
        }
        // Records staged so far are dropped with the stack; the swap has not begun, so no old
        // function has been replaced yet.
        if (!Stage(L, m, out.error)) {
            lua_settop(L, top);
            return out;
        }
        // Counts staged modules, not listed ones: if the second of three is skipped, the records
        // sit at 1 and 2. A gap would make the chunk's #records unreliable.
        lua_rawseti(L, records, ++staged);
    }
    if (staged == 0) {
        lua_settop(L, top);
        out.ok = true;
        return out;
    }
    // The chunk works in order: merge fills the old tables and pairs functions, the queue carries
    // locals over by name, the walk redirects references, and the staging tables become
    // pass-throughs. For example, if an old function holds a local hits at 7 and the new file
    // starts it at 0, the new function's hits is set to 7; a local MAX_HITS would keep the new
    // file's value. The queue can grow while it is read, since pairing two functions may reveal
    // further pairs among their upvalues.
    if (luaL_loadbuffer(L, kApply, std::char_traits<char>::length(kApply), "=[reload]") != 0) {
        out.error = "the reload's own code does not load: " + ErrorText(L, -1);
        lua_settop(L, top);
        return out;
    }
    // The push order is the chunk's parameter order: P, records, loaded.
    PushPrimitives(L);
    lua_pushvalue(L, records);
    lua_pushvalue(L, loaded);
    if (!ProtectedCall(L, 3, 3, &out.error)) {
        lua_settop(L, top);
        return out;
    }
    // The results lie in return order with hooks on top: if hooks is at 5, names is at 4 and the
    // count at 3.
    const int hooks = lua_gettop(L), names = hooks - 1;
    out.functions = static_cast<int>(lua_tointeger(L, names - 1));
    // The list has no gaps, so the first entry that is not a string is its end.
    for (int i = 1;; ++i) {
        lua_rawgeti(L, names, i);
        if (!lua_isstring(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        out.reloaded.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Set before the hooks run: an on_reload that raises is logged, but the swap stands and the
    // outcome stays a success.
    out.ok = true;
    // The new code is in; each module's on_reload once, its error a script error like any other.
    for (int i = 1;; ++i) {
        lua_rawgeti(L, hooks, i);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        // A fresh string for each hook, so one failure neither stops the hooks after it nor ends
        // up in out.error.
        std::string error;
        if (!ProtectedCall(L, 0, 0, &error)) Log::Error("on_reload: " + error);
    }
    lua_settop(L, top);
    return out;
}

}  // namespace Engine
