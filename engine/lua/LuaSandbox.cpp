// The sandbox's rules, laid over the standard libraries of a fresh state (see LuaSandbox.h).
//
// The wrappers are plain C functions that call the library's own function (their first upvalue) once
// their check has passed, so the libraries keep their behaviour and their environments. Checks that need
// C++ (paths, file reads) run in an inner function between EnterHost and LeaveHost and report through a
// CallError, which the plain outer frame raises: Lua's longjmp never crosses a C++ frame.
#include "engine/lua/LuaSandbox.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Files.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine {

using namespace LuaDetail;

namespace {

bool gAllowDebug = false;
bool gBundleBytecode = false;

// A script file read whole into memory is at most this large.
constexpr uintmax_t kMaxScriptFile = 64u << 20;

// os.getenv answers these; everything else in the environment (home folders, tokens, the host's own
// settings) reads as unset.
constexpr const char* kVisibleEnvironment[] = {"LANG", "LC_ALL", "LC_MESSAGES", "TZ"};

// --- refused functions ---

int Refused(lua_State* L) {
    return luaL_error(L, "%s is not available to game scripts (the sandbox, docs/scripting.md)",
                      lua_tostring(L, lua_upvalueindex(1)));
}

void Refuse(lua_State* L, const char* table, const char* name) {
    lua_getglobal(L, table);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_pushfstring(L, "%s.%s", table, name);
    lua_pushcclosure(L, &Refused, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Replaces table.name with wrapper(original, extra...) where extra is a light userdata (may be null).
void Wrap(lua_State* L, const char* table, const char* name, lua_CFunction wrapper, const void* extra = nullptr) {
    if (table)
        lua_getglobal(L, table);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, name);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_pushlightuserdata(L, const_cast<void*>(extra));
    lua_pushcclosure(L, wrapper, 2);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Calls the wrapped function (upvalue 1) with every argument; its results.
int Forward(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// --- paths ---

// Which arguments of a file function are paths, and whether it writes.
struct PathRule {
    const char* what;
    int args[2];   // stack indices; 0: none
    int modeArg;   // io.open's mode: writes when it holds w, a or +; 0: use write
    bool write;
    bool entry = false;  // the entry itself (a link is removed or renamed, not followed)
};

const PathRule kIoOpen{"io.open", {1, 0}, 2, false};
const PathRule kIoLines{"io.lines", {1, 0}, 0, false};
const PathRule kIoInput{"io.input", {1, 0}, 0, false};
const PathRule kIoOutput{"io.output", {1, 0}, 0, true};
const PathRule kOsRemove{"os.remove", {1, 0}, 0, true, true};
const PathRule kOsRename{"os.rename", {1, 2}, 0, true, true};

bool Writes(lua_State* L, const PathRule& rule) {
    if (!rule.modeArg) return rule.write;
    const char* mode = lua_type(L, rule.modeArg) == LUA_TSTRING ? lua_tostring(L, rule.modeArg) : "r";
    return std::strpbrk(mode, "wa+") != nullptr;
}

// Replaces each path argument with its resolved form. Arguments that are not text are left to the
// library's own message.
int ResolvePathsInner(lua_State* L, CallError& err) noexcept {
    const auto* rule = static_cast<const PathRule*>(lua_touserdata(L, lua_upvalueindex(2)));
    return Guarded(err, [&] {
        const bool write = Writes(L, *rule);
        for (int idx : rule->args) {
            if (idx == 0 || lua_type(L, idx) != LUA_TSTRING) continue;
            size_t len = 0;
            const char* text = lua_tolstring(L, idx, &len);
            const std::string_view path(text, len);
            const std::string resolved = rule->entry ? ScriptFolders::WritableEntry(path, rule->what)
                                         : write     ? ScriptFolders::Writable(path, rule->what)
                                                     : ScriptFolders::Readable(path, rule->what);
            lua_pushlstring(L, resolved.data(), resolved.size());
            lua_replace(L, idx);
        }
        return 0;
    });
}

int PathChecked(lua_State* L) {
    CallError err;
    err.failed = false;
    RunInner(L, &ResolvePathsInner, err);
    if (err.failed) RaiseCallError(L, err);
    return Forward(L);
}

// --- loading chunks ---

int RefuseBytecode(lua_State* L) {
    lua_pushnil(L);
    lua_pushstring(L, LuaSandbox::kBytecodeRefused);
    return 2;
}

bool BytecodeAt(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return s && LuaSandbox::IsBytecode(std::string_view(s, len));
}

// loadstring(s [, name]): a compiled s gives nil and the reason, as any chunk that does not load.
int LoadString(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING && BytecodeAt(L, 1)) return RefuseBytecode(L);
    return Forward(L);
}

// load(reader [, name]): the pieces are joined first, so the whole chunk is seen before it loads. A VM
// whose load also takes a string (LuaJIT) gets it checked like loadstring's.
int Load(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) return LoadString(L);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 2);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    if (BytecodeAt(L, -1)) return RefuseBytecode(L);
    size_t len = 0;
    const char* chunk = lua_tolstring(L, -1, &len);
    if (luaL_loadbuffer(L, chunk, len, name) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

// Reads the file named at 1 (resolved in the game's folders) and pushes its text and its chunk name. A
// first line starting with "#" (a shebang) is blanked, as Lua's own loadfile skips it; what follows is
// the chunk the VM would see. Results: 2 pushed, or 1 (a message) when the file cannot be read.
int ReadScriptInner(lua_State* L, CallError& err) noexcept {
    const char* what = static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(2)));
    return Guarded(err, [&] {
        if (lua_type(L, 1) != LUA_TSTRING) {
            err.Format("%s: a file name is needed (scripts have no standard input)", what);
            return 0;
        }
        size_t len = 0;
        const char* text = lua_tolstring(L, 1, &len);
        const std::string name(text, len);
        const std::string path = ScriptFolders::Readable(name, what);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > kMaxScriptFile) {
            err.Format("%s: '%s' is larger than %u MiB", what, name.c_str(),
                       static_cast<unsigned>(kMaxScriptFile >> 20));
            return 0;
        }
        std::optional<std::string> bytes = ec ? std::nullopt : Files::Read(path);
        if (!bytes) {
            const std::string message = "cannot open " + name;
            lua_pushlstring(L, message.data(), message.size());
            return 1;
        }
        if (!bytes->empty() && (*bytes)[0] == '#') {
            const size_t end = bytes->find('\n');
            std::fill(bytes->begin(), end == std::string::npos ? bytes->end() : bytes->begin() + end, ' ');
        }
        lua_pushlstring(L, bytes->data(), bytes->size());
        const std::string chunk = "@" + name;
        lua_pushlstring(L, chunk.data(), chunk.size());
        return 2;
    });
}

// Leaves the loaded function on the top; or returns false with nil and the message pushed.
bool LoadFileChunk(lua_State* L) {
    CallError err;
    err.failed = false;
    const int pushed = RunInner(L, &ReadScriptInner, err);
    if (err.failed) RaiseCallError(L, err);
    if (pushed == 1) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return false;
    }
    if (BytecodeAt(L, -2)) {
        lua_pop(L, 2);
        RefuseBytecode(L);
        return false;
    }
    size_t len = 0;
    const char* chunk = lua_tolstring(L, -2, &len);
    const int status = luaL_loadbuffer(L, chunk, len, lua_tostring(L, -1));
    lua_remove(L, -2);
    lua_remove(L, -2);
    if (status != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return false;
    }
    return true;
}

int LoadFile(lua_State* L) {
    lua_settop(L, 1);
    return LoadFileChunk(L) ? 1 : 2;
}

int DoFile(lua_State* L) {
    lua_settop(L, 1);
    if (!LoadFileChunk(L)) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// --- os ---

int GetEnv(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    for (const char* visible : kVisibleEnvironment)
        if (std::strcmp(name, visible) == 0) {
            const char* value = std::getenv(name);
            if (value)
                lua_pushstring(L, value);
            else
                lua_pushnil(L);
            return 1;
        }
    lua_pushnil(L);
    return 1;
}

// os.setlocale(nil [, category]) reads; setting one would change how the whole process writes and
// reads numbers.
int SetLocale(lua_State* L) {
    if (!lua_isnoneornil(L, 1))
        return luaL_error(L, "os.setlocale can only read the locale in game scripts (setting it would change "
                             "the host's number formats)");
    return Forward(L);
}

// --- debug, under AllowDebugLibrary: the host's guards ---

int GuardedSetMetatable(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA)
        return luaL_error(L, "debug.setmetatable of a userdata is refused: the host and the libraries tell "
                             "their objects by their metatables");
    return Forward(L);
}

int GuardedGetFenv(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA)
        return luaL_error(L, "debug.getfenv of a userdata is refused: its environment belongs to its library");
    if (lua_iscfunction(L, 1)) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return 1;
    }
    return Forward(L);
}

int GuardedSetFenv(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA || lua_iscfunction(L, 1))
        return luaL_error(L, "debug.setfenv of a userdata or a host function is refused");
    return Forward(L);
}

int GuardedSetUpvalue(lua_State* L) {
    if (lua_iscfunction(L, 1)) return luaL_error(L, "debug.setupvalue of a host function is refused");
    return Forward(L);
}

// debug.getlocal / setlocal ([thread,] level, n): not in a host function's frame, whose values the host
// relies on. The level is counted from the caller, as the library counts it, and handed on one deeper.
int GuardedLocal(lua_State* L) {
    int arg = 1;
    lua_State* thread = L;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        thread = lua_tothread(L, 1);
        arg = 2;
    }
    if (lua_type(L, arg) != LUA_TNUMBER) return Forward(L);
    const int level = static_cast<int>(lua_tointeger(L, arg));
    lua_Debug ar;
    if (level >= 0 && lua_checkstack(thread, 1) && lua_getstack(thread, level, &ar)) {
        lua_getinfo(thread, "f", &ar);
        const bool host = lua_iscfunction(thread, -1);
        lua_pop(thread, 1);
        if (host) return luaL_error(L, "debug.getlocal and debug.setlocal of a host function's frame are refused");
    }
    if (thread == L) {
        lua_pushinteger(L, level + 1);
        lua_replace(L, arg);
    }
    return Forward(L);
}

int RefuseRegistryWrite(lua_State* L) {
    return luaL_error(L, "the registry is read-only for scripts (the host keeps its tables there)");
}

// Upvalue 1: the read-only view of the registry. Through the tables inside it a script can give the
// host's userdata finalisers of its own, so from here on the collector is held in the host's frames (as
// after newproxy).
int GetRegistry(lua_State* L) {
    TokenOf(L).holdCollector = true;
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

void GuardDebugLibrary(lua_State* L) {
    Wrap(L, "debug", "setmetatable", &GuardedSetMetatable);
    Wrap(L, "debug", "getfenv", &GuardedGetFenv);
    Wrap(L, "debug", "setfenv", &GuardedSetFenv);
    Wrap(L, "debug", "setupvalue", &GuardedSetUpvalue);
    Wrap(L, "debug", "getlocal", &GuardedLocal);
    Wrap(L, "debug", "setlocal", &GuardedLocal);
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushliteral(L, "getregistry");
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &RefuseRegistryWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &GetRegistry, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Without the switch: traceback and getinfo, what error messages and a traceback need.
void ReduceDebugLibrary(lua_State* L) {
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_createtable(L, 0, 2);
    for (const char* kept : {"traceback", "getinfo"}) {
        lua_getfield(L, -2, kept);
        lua_setfield(L, -2, kept);
    }
    lua_pushvalue(L, -1);
    lua_setglobal(L, "debug");
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "debug");
    lua_pop(L, 3);
}

int ApplyRules(lua_State* L) {
    for (const char* name : {"execute", "exit", "tmpname"}) Refuse(L, "os", name);
    for (const char* name : {"popen", "tmpfile"}) Refuse(L, "io", name);
    Refuse(L, "package", "loadlib");
    Refuse(L, "string", "dump");
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "");
        lua_setfield(L, -2, "cpath");
    }
    lua_pop(L, 1);

    Wrap(L, "io", "open", &PathChecked, &kIoOpen);
    Wrap(L, "io", "lines", &PathChecked, &kIoLines);
    Wrap(L, "io", "input", &PathChecked, &kIoInput);
    Wrap(L, "io", "output", &PathChecked, &kIoOutput);
    Wrap(L, "os", "remove", &PathChecked, &kOsRemove);
    Wrap(L, "os", "rename", &PathChecked, &kOsRename);
    Wrap(L, "os", "getenv", &GetEnv);
    Wrap(L, "os", "setlocale", &SetLocale);

    Wrap(L, nullptr, "loadstring", &LoadString);
    Wrap(L, nullptr, "load", &Load);
    Wrap(L, nullptr, "loadfile", &LoadFile, "loadfile");
    Wrap(L, nullptr, "dofile", &DoFile, "dofile");

    if (gAllowDebug)
        GuardDebugLibrary(L);
    else
        ReduceDebugLibrary(L);
    return 0;
}

}  // namespace

bool LuaSandbox::IsBytecode(std::string_view chunk) {
    return !chunk.empty() && chunk.front() == '\x1b';
}

void LuaSandbox::AllowDebugLibrary(bool allow) {
    gAllowDebug = allow;
}

bool LuaSandbox::DebugLibraryAllowed() {
    return gAllowDebug;
}

void LuaSandbox::AllowBundleBytecode(bool allow) {
    gBundleBytecode = allow;
}

bool LuaSandbox::BundleBytecodeAllowed() {
    return gBundleBytecode;
}

void LuaSandbox::Apply(LuaState& state, ScriptFolders::Folders folders) {
    lua_State* L = state.L();
    if (!L) throw Error("LuaSandbox: the Lua state is closed");
    if (lua_cpcall(L, &ApplyRules, nullptr) != 0) {
        const char* message = lua_tostring(L, -1);
        const std::string text = message ? message : "(no message)";
        lua_pop(L, 1);
        throw Error("LuaSandbox: setting up the sandbox failed: " + text);
    }
    std::weak_ptr<LuaStateToken> token = state.token();
    ScriptFolders::Set(std::move(folders), [token] {
        auto t = token.lock();
        return t && t->alive();
    });
}

}  // namespace Engine
