#include "engine/lua/LuaState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaTrampoline.h"
#include "engine/lua/LuaWaitService.h"

// The native modules' headers declare their open functions without C linkage.
extern "C" {
int luaopen_bit(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace Engine {

using namespace LuaDetail;

namespace {

LuaState* gCurrent = nullptr;

// Out of memory is fatal: with this allocator no Lua call can raise a memory error, so every Lua error
// in the process is a script error or one of our own.
void* Allocate(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* p = std::realloc(block, size);
    if (!p) {
        std::fputs("fatal: the Lua state ran out of memory\n", stderr);
        std::abort();
    }
    return p;
}

int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "fatal: unprotected Lua error: %s\n", message ? message : "(no message)");
    std::abort();
}

// Plain C, run under lua_cpcall: the libraries and the native modules, in this order.
int OpenLibraries(lua_State* L) {
    luaL_openlibs(L);
    luaopen_bit(L);
    luaopen_sproto_core(L);
    luaopen_lpeg(L);
    // cjson: only as loaded modules, "cjson" and "cjson.safe", for require.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    luaopen_cjson(L);
    lua_setfield(L, -2, "cjson");
    luaopen_cjson_safe(L);
    lua_setfield(L, -2, "cjson.safe");
    lua_settop(L, 0);
    return 0;
}

// require's searcher: the file reader instead of package.path.
int SearcherInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        size_t len = 0;
        const char* module = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &len) : nullptr;
        if (!module) {
            lua_pushliteral(L, "\n\tthe module name is not a string");
            return 1;
        }
        std::string name(module, len);
        std::replace(name.begin(), name.end(), '.', '/');
        std::optional<std::string> bytes = LuaFileUtils::Instance().ReadFile(name);
        std::string file = name;
        // A library laid out as name/init.lua, as Lua's own "?/init.lua" path rule finds it.
        if (!bytes && !name.empty()) {
            bytes = LuaFileUtils::Instance().ReadFile(name + "/init");
            if (bytes) file = name + "/init";
        }
        if (!bytes) {
            const std::string text =
                "\n\tno script '" + name + "' or '" + name + "/init' through the file reader";
            lua_pushlstring(L, text.data(), text.size());
            return 1;
        }
        const std::string chunk = "@" + file + ".lua";
        if (luaL_loadbuffer(L, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
            const std::string text =
                "error loading module '" + std::string(module, len) + "': " + ErrorText(L, -1);
            lua_pop(L, 1);
            err.Set(text);
            return 0;
        }
        return 1;
    });
}

void InstallSearcher(lua_State* L) {
    lua_pushliteral(L, "package");
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_pushliteral(L, "loaders");
    lua_rawget(L, -2);
    // Keep the preload searcher; scripts come only through the reader, native modules are opened by us.
    lua_pushcfunction(L, &Trampoline<SearcherInner>);
    lua_rawseti(L, -2, 2);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pop(L, 2);
}

int PrintInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        size_t len = 0;
        const char* text = lua_tolstring(L, -1, &len);
        Log::Info(std::string_view(text ? text : "", len));
        return 0;
    });
}

// print goes to the engine log. Lua's own tostring runs first, in this plain frame, where it may raise.
int Print(lua_State* L) {
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        if (i > 1) lua_pushliteral(L, "\t");
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
    }
    lua_concat(L, n > 0 ? 2 * n - 1 : 0);
    CallError err;
    err.failed = false;
    PrintInner(L, err);
    if (err.failed) RaiseCallError(L, err);
    return 0;
}

// Engine.IsNull(x): nil, or an object that has been destroyed.
int IsNull(lua_State* L) {
    const ObjectBox* box = ToBox(L, 1);
    lua_pushboolean(L, lua_isnoneornil(L, 1) || (box && (!box->raw || box->raw->IsDestroyed())));
    return 1;
}

int SetupInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        LuaContext& ctx = Ctx(L);
        InstallMessageHandler(L, ctx);
        CreateValueTypes(L, ctx);
        CreateObjectSupport(L, ctx);
        InstallSearcher(L);
        lua_pushliteral(L, "print");
        lua_pushcfunction(L, &Print);
        lua_rawset(L, LUA_GLOBALSINDEX);
        RegisterClasses(L, ctx);
        if (PushModule(L, "Engine")) {
            lua_pushliteral(L, "IsNull");
            lua_pushcfunction(L, &IsNull);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        RegisterCallbackCreators(L, ctx);
        RegisterReflection(L, ctx);
        ctx.waits->Install(L);
        return 0;
    });
}

int CollectAll(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Plain C under a protected call: a global by dotted name, through metamethods like any script lookup.
int LookupPath(lua_State* L) {
    size_t len = 0;
    const char* path = lua_tolstring(L, 1, &len);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start <= len) {
        const char* dot = static_cast<const char*>(std::memchr(path + start, '.', len - start));
        const size_t end = dot ? static_cast<size_t>(dot - path) : len;
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushlstring(L, path + start, end - start);
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (!dot) break;
        start = end + 1;
    }
    return 1;
}

std::vector<Value> RunChunk(lua_State* L, int top) {
    std::string error;
    if (!ProtectedCall(L, 0, LUA_MULTRET, &error)) {
        lua_settop(L, top);
        throw LuaError(error);
    }
    return PopResults(L, top);
}

}  // namespace

LuaState::LuaState() {
    mContext = std::make_unique<LuaContext>();
    mL = lua_newstate(&Allocate, mContext.get());
    if (!mL) throw Error("cannot create a Lua state");
    lua_atpanic(mL, &Panic);
    mToken = std::make_shared<LuaStateToken>(LuaStateToken{mL, this});
    mWaits = std::make_unique<LuaWaitService>(*this);
    mContext->L = mL;
    mContext->token = mToken;
    mContext->waits = mWaits.get();
    try {
        Setup();
    } catch (...) {
        Close();
        throw;
    }
    gCurrent = this;
}

LuaState::~LuaState() {
    Close();
}

void LuaState::Setup() {
    if (lua_cpcall(mL, &OpenLibraries, nullptr) != 0)
        throw Error("opening the Lua libraries failed: " + ErrorText(mL, -1));
    if (lua_cpcall(mL, &Trampoline<SetupInner>, nullptr) != 0)
        throw Error("registering the Lua bindings failed: " + ErrorText(mL, -1));
    mToken->handlerRef = mContext->handlerRef;
    lua_settop(mL, 0);
}

LuaState* LuaState::Current() {
    return gCurrent;
}

void LuaState::Start() {
    if (!mL) throw Error("the Lua state is closed");
    DoFile(kBaseScript);
}

std::vector<Value> LuaState::DoString(std::string_view code, std::string_view chunkName) {
    if (!mL) throw Error("the Lua state is closed");
    const int top = lua_gettop(mL);
    const std::string name(chunkName);
    if (luaL_loadbuffer(mL, code.data(), code.size(), name.c_str()) != 0) {
        const std::string error = ErrorText(mL, -1);
        lua_settop(mL, top);
        throw LuaError(error);
    }
    return RunChunk(mL, top);
}

std::vector<Value> LuaState::DoFile(const std::string& fileName) {
    if (!mL) throw Error("the Lua state is closed");
    const std::optional<std::string> bytes = LuaFileUtils::Instance().ReadFile(fileName);
    if (!bytes) throw LuaError("cannot open " + fileName + ": no such script through the file reader");
    const int top = lua_gettop(mL);
    const std::string chunk = "@" + fileName;
    if (luaL_loadbuffer(mL, bytes->data(), bytes->size(), chunk.c_str()) != 0) {
        const std::string error = ErrorText(mL, -1);
        lua_settop(mL, top);
        throw LuaError(error);
    }
    return RunChunk(mL, top);
}

Value LuaState::Require(const std::string& module) {
    if (!mL) throw Error("the Lua state is closed");
    const int top = lua_gettop(mL);
    lua_getglobal(mL, "require");
    lua_pushlstring(mL, module.data(), module.size());
    std::string error;
    if (!ProtectedCall(mL, 1, 1, &error)) {
        lua_settop(mL, top);
        throw LuaError(error);
    }
    std::vector<Value> results = PopResults(mL, top);
    return results.empty() ? Value() : results.front();
}

std::shared_ptr<LuaFunction> LuaState::GetFunction(std::string_view name, bool logMiss) const {
    if (!mL) return nullptr;
    const int top = lua_gettop(mL);
    lua_pushcfunction(mL, &LookupPath);
    lua_pushlstring(mL, name.data(), name.size());
    std::string error;
    std::shared_ptr<LuaFunction> fn;
    if (ProtectedCall(mL, 1, 1, &error)) {
        fn = FunctionAt(mL, -1);
    } else if (logMiss) {
        Log::Warning("looking up Lua function '" + std::string(name) + "' failed: " + error);
        logMiss = false;
    }
    lua_settop(mL, top);
    if (!fn && logMiss) Log::Warning("Lua function '" + std::string(name) + "' does not exist");
    return fn;
}

std::optional<std::vector<Value>> LuaState::Call(std::string_view name, std::span<const Value> args) {
    auto fn = GetFunction(name);
    if (!fn) return std::nullopt;
    try {
        return fn->Call(args);
    } catch (const LuaError& e) {
        Log::Error("calling Lua function '" + std::string(name) + "': " + e.what());
        return std::nullopt;
    }
}

void LuaState::Collect() {
    if (mL && lua_cpcall(mL, &CollectAll, nullptr) != 0) {
        Log::Error("Lua garbage collection: " + ErrorText(mL, -1));
        lua_pop(mL, 1);
    }
}

long LuaState::LiveObjectCount() const {
    return mContext ? mContext->liveBoxes : 0;
}

void LuaState::Close() {
    if (!mL) return;
    // Closing under a running script would free the stack it runs on.
    if (mToken->running > 0)
        throw Error("the Lua state cannot be closed while a script is running; close it between frames");
    mWaits->Shutdown();
    // From here on every reference of this state reads as dead and releases nothing.
    lua_State* L = mL;
    mToken->L = nullptr;
    mToken->owner = nullptr;
    mL = nullptr;
    lua_close(L);
    mContext.reset();
    if (gCurrent == this) gCurrent = nullptr;
}

}  // namespace Engine
