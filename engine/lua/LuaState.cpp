#include "engine/lua/LuaState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaHeapSnapshot.h"
#include "engine/lua/LuaHooks.h"
#include "engine/lua/LuaSandbox.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaTrampoline.h"
#include "engine/lua/LuaVm.h"
#include "engine/lua/LuaWaitService.h"

// The native modules' headers declare their open functions without C linkage.
extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace Engine {

using namespace LuaDetail;

namespace LuaDetail {
int64_t NowNsForWatchdog() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace LuaDetail

namespace LuaDetail {

void HoldCollector(LuaStateToken& token) {
    if (token.collectorHeld || !token.L) return;
    lua_gc(token.L, LUA_GCSTOP, 0);
    token.collectorHeld = true;
}

void ReleaseCollector(LuaStateToken& token) {
    if (!token.collectorHeld) return;
    token.collectorHeld = false;
    if (token.L && !token.scriptStoppedCollector) lua_gc(token.L, LUA_GCRESTART, 0);
}

void ArmWatchdog(LuaStateToken& token) {
    token.deadlineNs = NowNsForWatchdog() + static_cast<int64_t>(token.scriptTimeout * 1e9);
}

}  // namespace LuaDetail

namespace {

LuaState* gCurrent = nullptr;

// Kept for the host's own frames: when memory runs out there, this block is given back and the allocation
// tried again, so the host's push completes and the script's next allocation fails instead.
constexpr size_t kReserveBytes = 4u << 20;

// Running out of memory is a script error, never an abort, and never raised through C++ frames: while
// the host's own frames run (token.inHost) an allocation does not fail (it draws on the reserve, and only
// when that too is gone does the process stop with a message); while script code runs it fails, and Lua
// raises its "not enough memory" in the script.
void* Allocate(void* ud, void* block, size_t osize, size_t size) {
    auto& token = *static_cast<LuaStateToken*>(ud);
    auto& ctx = *static_cast<LuaContext*>(token.context);
    if (size == 0) {
        if (ctx.sites && block) [[unlikely]]
            ctx.sites->Note(token, reinterpret_cast<uintptr_t>(block), nullptr, 0);
        std::free(block);
        ctx.bytes -= block ? osize : 0;
        return nullptr;
    }
    const size_t old = block ? osize : 0;
    const uintptr_t was = reinterpret_cast<uintptr_t>(block);
    const bool overLimit = ctx.memoryLimit > 0 && size > old && ctx.bytes + (size - old) > ctx.memoryLimit;
    void* p = overLimit && !token.inHost ? nullptr : std::realloc(block, size);
    if (!p && token.inHost) {
        if (ctx.reserve) {
            std::free(ctx.reserve);
            ctx.reserve = nullptr;
            p = std::realloc(block, size);
        }
        if (!p) {
            std::fputs("fatal: the Lua state ran out of memory inside the host\n", stderr);
            std::abort();
        }
    }
    if (p) ctx.bytes += size - old;
    if (p && ctx.sites) [[unlikely]]
        ctx.sites->Note(token, was, p, size);
    return p;
}

int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "fatal: unprotected Lua error: %s\n", message ? message : "(no message)");
    std::abort();
}

// Instructions between two looks at the watchdog's clock.
constexpr int kWatchdogCount = 1000;

int64_t NowNs() {
    return NowNsForWatchdog();
}

// The watchdog: a count client of the state's hook. Plain C; raising here is raising in the script's own
// frame. Once the deadline has passed it raises at every count, so a script's pcall cannot keep the call
// alive.
void WatchdogHook(lua_State* L, lua_Debug* ar, void*) {
    LuaStateToken& token = TokenOf(L);
    LuaHooks& hooks = LuaHooks::Of(L);
    if (token.scriptTimeout <= 0 || token.running == 0 || token.inHost || NowNs() < token.deadlineNs) {
        if (hooks.countOf(LuaHooks::Watchdog) != kWatchdogCount)
            hooks.Set(L, LuaHooks::Watchdog, LUA_MASKCOUNT, kWatchdogCount, &WatchdogHook, nullptr);
        return;
    }
    // From now on at every instruction, so the error escapes each pcall in turn.
    if (hooks.countOf(LuaHooks::Watchdog) != 1)
        hooks.Set(L, LuaHooks::Watchdog, LUA_MASKCOUNT, 1, &WatchdogHook, nullptr);
    char where[160] = "?";
    if (lua_getinfo(L, "nSl", ar)) {
        if (ar->name)
            std::snprintf(where, sizeof where, "function '%s' at %s:%d", ar->name, ar->short_src, ar->currentline);
        else
            std::snprintf(where, sizeof where, "function <%s:%d> at line %d", ar->short_src, ar->linedefined,
                          ar->currentline);
    }
    char message[320];
    std::snprintf(message, sizeof message, "the script ran longer than %g s and was stopped (in %s)",
                  token.scriptTimeout, where);
    lua_pushstring(L, message);
    lua_error(L);
}

// Userdata that a script can give a finaliser of its own: from the first one on, the collector is held
// while the host's frames run (see LuaStateToken). Plain C wrappers around the library functions.
int GuardedFinaliserMaker(lua_State* L) {
    TokenOf(L).holdCollector = true;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// collectgarbage: a script that stops the collector keeps it stopped through the host's holds.
int CollectGarbage(lua_State* L) {
    const char* option = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (option && std::strcmp(option, "stop") == 0) TokenOf(L).scriptStoppedCollector = true;
    if (option && std::strcmp(option, "restart") == 0) TokenOf(L).scriptStoppedCollector = false;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void WrapLibraryFunction(lua_State* L, const char* table, const char* name, lua_CFunction wrapper) {
    if (table) {
        lua_getglobal(L, table);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return;
        }
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    lua_getfield(L, -1, name);
    if (lua_isfunction(L, -1)) {
        lua_pushcclosure(L, wrapper, 1);
        lua_setfield(L, -2, name);
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Plain C, run under lua_cpcall: the libraries and the native modules, in this order.
int OpenLibraries(lua_State* L) {
    LuaVm::OpenLibraries(L);
    luaopen_sproto_core(L);
    luaopen_lpeg(L);
    // cjson: only as loaded modules, "cjson" and "cjson.safe", for require.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    luaopen_cjson(L);
    lua_setfield(L, -2, "cjson");
    luaopen_cjson_safe(L);
    lua_setfield(L, -2, "cjson.safe");
    lua_settop(L, 0);
    WrapLibraryFunction(L, nullptr, "newproxy", &GuardedFinaliserMaker);
    WrapLibraryFunction(L, "debug", "setmetatable", &GuardedFinaliserMaker);
    WrapLibraryFunction(L, nullptr, "collectgarbage", &CollectGarbage);
    LuaHooks::Install(L);
    return 0;
}

// require's searcher: the file reader instead of package.path.
// Compiled chunks from the file reader are refused unless the host's bundles may carry them; another VM's
// bytecode is left to LuaVm::LoadChunk, whose refusal names both VMs.
bool RefusedBytecode(std::string_view bytes) {
    return LuaSandbox::IsBytecode(bytes) && !LuaSandbox::BundleBytecodeAllowed() &&
           LuaVm::KindOf(bytes) == LuaVm::OwnBytecode();
}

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
        if (RefusedBytecode(*bytes)) {
            err.Set("error loading module '" + std::string(module, len) + "': " + LuaSandbox::kBytecodeRefused);
            return 0;
        }
        if (LuaVm::LoadChunk(L, *bytes, chunk.c_str()) != 0) {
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

// print goes to the engine log. Lua's own tostring runs first, in this plain frame, where it may raise;
// the buffer keeps the stack small however many values there are.
int Print(lua_State* L) {
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&buffer, '\t');
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    CallError err;
    err.failed = false;
    RunInner(L, &PrintInner, err);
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

// The rest of a cycle that a raising finaliser cut short: the other finalisers run.
int FinishCycle(lua_State* L) {
    while (lua_gc(L, LUA_GCSTEP, 0) == 0) {
    }
    return 0;
}

// Finaliser errors one collection logs one by one; the rest are counted.
constexpr int kLoggedFinaliserErrors = 10;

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

// The thread the host works on now (a coroutine inside a bound call), with room for n more values.
lua_State* Room(const LuaStateToken& token, int n) {
    lua_State* L = token.Thread();
    if (!lua_checkstack(L, n)) throw LuaError("the Lua stack cannot grow for the call");
    return L;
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
    mContext->reserve = std::malloc(kReserveBytes);
    mToken = std::make_shared<LuaStateToken>();
    mToken->owner = this;
    mToken->context = mContext.get();
    mL = LuaVm::NewState(&Allocate, mToken.get());
    if (!mL)
        throw Error(std::string("cannot create a Lua state (") + LuaVm::Name() + ") on the host's allocator");
    mToken->L = mL;
    lua_atpanic(mL, &Panic);
    mWaits = std::make_unique<LuaWaitService>(*this);
    mHooks = std::make_unique<LuaHooks>(mL);
    mContext->hooks = mHooks.get();
    mContext->L = mL;
    mContext->token = mToken;
    mContext->waits = mWaits.get();
    try {
        Setup();
    } catch (...) {
        Close();
        throw;
    }
    if (LuaHeapSnapshot::tracksSites()) {
        mSites = std::make_unique<LuaHeapSites>();
        mContext->sites = mSites.get();
    }
    gCurrent = this;
    mObserved = true;
    LuaHooks::NotifyOpened(*this);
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
    // The handler's fixed slot, with the room a call from the bottom of the stack takes above it.
    lua_rawgeti(mL, LUA_REGISTRYINDEX, mToken->handlerRef);
    if (!lua_checkstack(mL, LUA_MINSTACK)) throw Error("cannot create a Lua state: no stack");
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
    lua_State* L = Room(*mToken, 4);
    const int top = lua_gettop(L);
    const std::string name(chunkName);
    if (LuaVm::LoadChunk(L, code, name.c_str()) != 0) {
        const std::string error = ErrorText(L, -1);
        lua_settop(L, top);
        throw LuaError(error);
    }
    return RunChunk(L, top);
}

std::vector<Value> LuaState::DoFile(const std::string& fileName) {
    if (!mL) throw Error("the Lua state is closed");
    lua_State* L = Room(*mToken, 4);
    const std::optional<std::string> bytes = LuaFileUtils::Instance().ReadFile(fileName);
    if (!bytes) throw LuaError("cannot open " + fileName + ": no such script through the file reader");
    if (RefusedBytecode(*bytes)) throw LuaError("cannot load " + fileName + ": " + LuaSandbox::kBytecodeRefused);
    const int top = lua_gettop(L);
    const std::string chunk = "@" + fileName;
    if (LuaVm::LoadChunk(L, *bytes, chunk.c_str()) != 0) {
        const std::string error = ErrorText(L, -1);
        lua_settop(L, top);
        throw LuaError(error);
    }
    return RunChunk(L, top);
}

Value LuaState::Require(const std::string& module) {
    if (!mL) throw Error("the Lua state is closed");
    lua_State* L = Room(*mToken, 4);
    const int top = lua_gettop(L);
    lua_getglobal(L, "require");
    lua_pushlstring(L, module.data(), module.size());
    std::string error;
    if (!ProtectedCall(L, 1, 1, &error)) {
        lua_settop(L, top);
        throw LuaError(error);
    }
    std::vector<Value> results = PopResults(L, top);
    return results.empty() ? Value() : results.front();
}

std::shared_ptr<LuaFunction> LuaState::GetFunction(std::string_view name, bool logMiss) const {
    if (!mL) return nullptr;
    lua_State* L = Room(*mToken, 4);
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &LookupPath);
    lua_pushlstring(L, name.data(), name.size());
    std::string error;
    std::shared_ptr<LuaFunction> fn;
    if (ProtectedCall(L, 1, 1, &error)) {
        fn = FunctionAt(L, -1);
    } else if (logMiss) {
        Log::Warning("looking up Lua function '" + std::string(name) + "' failed: " + error);
        logMiss = false;
    }
    lua_settop(L, top);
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

void LuaState::SetScriptTimeout(double seconds) {
    if (!mL) return;
    mToken->scriptTimeout = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    if (mToken->scriptTimeout > 0)
        mHooks->Set(mToken->Thread(), LuaHooks::Watchdog, LUA_MASKCOUNT, kWatchdogCount, &WatchdogHook,
                    nullptr);
    else
        mHooks->Remove(mToken->Thread(), LuaHooks::Watchdog);
}

double LuaState::ScriptTimeout() const {
    return mToken->scriptTimeout;
}

void LuaState::SetMemoryLimit(size_t bytes) {
    if (mContext) mContext->memoryLimit = bytes;
}

size_t LuaState::MemoryInUse() const {
    return mContext ? mContext->bytes : 0;
}

void LuaState::Collect() {
    if (!mL) return;
    // On the running thread: a script may ask for the collection from inside a coroutine.
    lua_State* L = mToken->Thread();
    // A finaliser that raises stops the collection at its object: the error is logged and the cycle
    // finished, so the finalisers behind it do not fire later at whatever allocation comes next (Lua 5.1
    // then waits a while, LuaJIT keeps its pace).
    // Each error ends one finaliser, and the cycle's objects are finite: the loop ends.
    long errors = 0;
    for (int status = lua_cpcall(L, &CollectAll, nullptr); status != 0;
         status = lua_cpcall(L, &FinishCycle, nullptr)) {
        if (++errors <= kLoggedFinaliserErrors) Log::Error("Lua garbage collection: " + ErrorText(L, -1));
        lua_pop(L, 1);
    }
    if (errors > kLoggedFinaliserErrors)
        Log::Error("Lua garbage collection: " + std::to_string(errors - kLoggedFinaliserErrors) +
                   " more finaliser errors");
    // A finished collection sets the collector's pace anew: held or stopped again as it was.
    if (mToken->collectorHeld || mToken->scriptStoppedCollector) lua_gc(L, LUA_GCSTOP, 0);
}

long LuaState::LiveObjectCount() const {
    return mContext ? mContext->liveBoxes : 0;
}

void LuaState::Close() {
    if (!mL) return;
    // Closing under a running script would free the stack it runs on.
    if (mToken->running > 0)
        throw Error("the Lua state cannot be closed while a script is running; close it between frames");
    // The tools let go of it while it is still whole.
    if (mObserved) {
        mObserved = false;
        LuaHooks::NotifyClosing(*this);
    }
    mWaits->Shutdown();
    // From here on every reference of this state reads as dead and releases nothing.
    lua_State* L = mL;
    mToken->L = nullptr;
    mToken->owner = nullptr;
    mL = nullptr;
    mToken->thread = nullptr;
    lua_close(L);
    // After the close: finalisers that ran in it still went through the hook.
    mHooks.reset();
    mContext->sites = nullptr;
    mSites.reset();
    std::free(mContext->reserve);
    mContext.reset();
    if (gCurrent == this) gCurrent = nullptr;
}

}  // namespace Engine
