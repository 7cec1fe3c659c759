#include "engine/lua/LuaHooks.h"

#include <algorithm>
#include <cstring>

#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaVm.h"

namespace Engine {

namespace {

// registry[&gThreadsKey]: a weak-keyed table, coroutine -> the number it got when it was made.
char gThreadsKey;
// registry[&gScriptHooksKey]: the scripts' hook functions, keyed by their thread as light userdata (as
// Lua's own debug library keeps them).
char gScriptHooksKey;

bool gFollowResumes = false;

std::vector<LuaStateObserver*>& Observers() {
    static std::vector<LuaStateObserver*> observers;
    return observers;
}

void PushTable(lua_State* L, char* key) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

bool IsLuaFunction(lua_State* L, int idx) {
    return lua_isfunction(L, idx) && !lua_iscfunction(L, idx);
}

// coroutine.create, as the library has it, plus the thread's registration. Plain C.
int CreateCoroutine(lua_State* L) {
    lua_State* co = lua_newthread(L);
    luaL_argcheck(L, IsLuaFunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    LuaHooks::Of(L).Adopt(L, -1);
    return 1;
}

// The function coroutine.wrap gives, while resumes are followed: the library's (upvalue 1) around the
// running thread (upvalue 2). Its error is raised again once running() is put back.
int FollowedWrapped(lua_State* L) {
    LuaHooks& hooks = LuaHooks::Of(L);
    lua_State* const was = hooks.runningRaw();
    hooks.SetRunning(lua_tothread(L, lua_upvalueindex(2)));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    hooks.SetRunning(was);
    if (status != 0) lua_error(L);
    return lua_gettop(L);
}

// coroutine.wrap: the library's (upvalue 1), and the coroutine inside its function registered.
int WrapCoroutine(lua_State* L) {
    luaL_argcheck(L, IsLuaFunction(L, 1), 1, "Lua function expected");
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    if (lua_getupvalue(L, -1, 1)) {
        const bool isThread = lua_isthread(L, -1);
        if (isThread) LuaHooks::Of(L).Adopt(L, -1);
        if (isThread && gFollowResumes) {
            lua_pushcclosure(L, &FollowedWrapped, 2);
            return 1;
        }
        lua_pop(L, 1);
    }
    return 1;
}

// coroutine.resume while resumes are followed: the library's (upvalue 1), with running() set meanwhile.
int FollowedResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    LuaHooks& hooks = LuaHooks::Of(L);
    lua_State* const was = hooks.runningRaw();
    hooks.SetRunning(co);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    hooks.SetRunning(was);
    if (status != 0) lua_error(L);
    return lua_gettop(L);
}

int MakeMask(const char* text, int count) {
    int mask = 0;
    if (std::strchr(text, 'c')) mask |= LUA_MASKCALL;
    if (std::strchr(text, 'r')) mask |= LUA_MASKRET;
    if (std::strchr(text, 'l')) mask |= LUA_MASKLINE;
    if (count > 0) mask |= LUA_MASKCOUNT;
    return mask;
}

// debug.sethook([thread,] fn, mask [, count]) for scripts: the script's own hook of that thread, beside
// the host's. With no function it clears the script's hook and nothing else.
int ScriptSetHook(lua_State* L) {
    int arg = 0;
    lua_State* thread = L;
    if (lua_isthread(L, 1)) {
        arg = 1;
        thread = lua_tothread(L, 1);
    }
    int mask = 0;
    int count = 0;
    if (lua_isnoneornil(L, arg + 1)) {
        lua_settop(L, arg + 1);
    } else {
        const char* text = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        mask = MakeMask(text, count);
    }
    PushTable(L, &gScriptHooksKey);
    lua_pushlightuserdata(L, thread);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    LuaHooks::Of(L).SetScriptHook(L, thread, mask, count);
    return 0;
}

// debug.gethook([thread]) for scripts: the script's own hook (function, mask, count); nil, "", 0 when it
// has none, whatever the host's clients do.
int ScriptGetHook(lua_State* L) {
    lua_State* thread = lua_isthread(L, 1) ? lua_tothread(L, 1) : L;
    const LuaHooks::ScriptHook* hook = LuaHooks::Of(L).ScriptHookOf(thread);
    char text[4] = {};
    int n = 0;
    if (hook && hook->mask) {
        PushTable(L, &gScriptHooksKey);
        lua_pushlightuserdata(L, thread);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (hook->mask & LUA_MASKCALL) text[n++] = 'c';
        if (hook->mask & LUA_MASKRET) text[n++] = 'r';
        if (hook->mask & LUA_MASKLINE) text[n++] = 'l';
    } else {
        lua_pushnil(L);
    }
    lua_pushstring(L, text);
    lua_pushinteger(L, hook && (hook->mask & LUA_MASKCOUNT) ? hook->count : 0);
    return 3;
}

void Replace(lua_State* L, const char* table, const char* name, lua_CFunction fn, bool keepOld) {
    lua_getglobal(L, table);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, name);
    if (keepOld && !lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    if (keepOld)
        lua_pushcclosure(L, fn, 1);
    else {
        lua_pop(L, 1);
        lua_pushcfunction(L, fn);
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

}  // namespace

LuaHooks::LuaHooks(lua_State* main) : mMain(main), mVmWide(LuaVm::IsLuaJit()) {}

LuaHooks& LuaHooks::Of(lua_State* L) {
    return *LuaDetail::Ctx(L).hooks;
}

int LuaHooks::Install(lua_State* L) {
    lua_pushlightuserdata(L, &gThreadsKey);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &gScriptHooksKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);

    Replace(L, "coroutine", "create", &CreateCoroutine, false);
    Replace(L, "coroutine", "wrap", &WrapCoroutine, true);
    if (gFollowResumes) Replace(L, "coroutine", "resume", &FollowedResume, true);
    Replace(L, "debug", "sethook", &ScriptSetHook, false);
    Replace(L, "debug", "gethook", &ScriptGetHook, false);
    return 0;
}

void LuaHooks::FollowResumes(bool on) {
    gFollowResumes = on;
}

void LuaHooks::Adopt(lua_State* L, int index) noexcept {
    lua_State* co = lua_tothread(L, index);
    if (!co) return;
    const int idx = LuaDetail::AbsIndex(L, index);
    PushTable(L, &gThreadsKey);
    lua_pushvalue(L, idx);
    lua_pushinteger(L, mNextNumber++);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // A new thread starts with its maker's hook, the maker's own script hook included; it has none of
    // its own.
    ApplyTo(co);
}

void LuaHooks::Set(lua_State* L, Client c, int mask, int count, HookFn fn, void* data) noexcept {
    if (!fn) mask = 0;
    if (!(mask & LUA_MASKCOUNT) || count < 1) {
        mask &= ~LUA_MASKCOUNT;
        count = 0;
    }
    mSlots[c] = Slot{mask, count, count, mask ? fn : nullptr, data};
    mHostMask = 0;
    mHostCount = 0;
    for (const Slot& s : mSlots) {
        mHostMask |= s.mask;
        if (s.mask & LUA_MASKCOUNT) mHostCount = mHostCount ? std::min(mHostCount, s.count) : s.count;
    }
    SyncInstructionHooks();
    ApplyAll(L);
}

// LuaJIT's compiled code calls no hook: its compiler is off while a client counts instructions or follows
// lines. Told only when that changes (turning it off flushes every trace).
void LuaHooks::SyncInstructionHooks() noexcept {
    const bool on = (mHostMask & (LUA_MASKCOUNT | LUA_MASKLINE)) != 0 || mThreadLines;
    if (on == mInstructionHooks) return;
    mInstructionHooks = on;
    LuaVm::SetInstructionHooks(mMain, on);
}

void LuaHooks::SetScriptHook(lua_State* L, lua_State* thread, int mask, int count) noexcept {
    try {
        if (mask)
            mScript[thread] = ScriptHook{mask, count, count};
        else
            mScript.erase(thread);
    } catch (...) {
        // Out of memory for the record: the script's hook is not set.
    }
    (void)L;
    ApplyTo(thread);
}

const LuaHooks::ScriptHook* LuaHooks::ScriptHookOf(lua_State* thread) const {
    auto it = mScript.find(thread);
    return it == mScript.end() ? nullptr : &it->second;
}

void LuaHooks::ApplyTo(lua_State* thread) noexcept {
    int mask = mHostMask;
    int count = mHostCount;
    if (mVmWide) {
        // One hook for all: every thread's script hook and the debugger's lines everywhere.
        for (const auto& [t, s] : mScript) {
            mask |= s.mask;
            if (s.mask & LUA_MASKCOUNT) count = count ? std::min(count, s.count) : s.count;
        }
        if (mThreadLines) mask |= LUA_MASKLINE | LUA_MASKRET;
    } else if (!mScript.empty()) {
        if (auto it = mScript.find(thread); it != mScript.end()) {
            mask |= it->second.mask;
            if (it->second.mask & LUA_MASKCOUNT)
                count = count ? std::min(count, it->second.count) : it->second.count;
        }
    }
    // The debugger's line and return events of this thread stay as they are.
    if (!mVmWide && mThreadLines && lua_gethook(thread) == &Dispatch)
        mask |= lua_gethookmask(thread) & (LUA_MASKLINE | LUA_MASKRET);
    if (!(mask & LUA_MASKCOUNT)) count = 0;
    if (mask == 0) {
        if (lua_gethook(thread)) SetHook(thread, 0, 0);
        return;
    }
    if (lua_gethook(thread) == &Dispatch && lua_gethookmask(thread) == mask &&
        lua_gethookcount(thread) == count)
        return;
    SetHook(thread, mask, count);
}

// The one call that sets a thread's hook: a build whose hooks work otherwise (compiled traces that run no
// hook) adapts this.
void LuaHooks::SetHook(lua_State* thread, int mask, int count) noexcept {
    if (mask == 0)
        lua_sethook(thread, nullptr, 0, 0);
    else
        lua_sethook(thread, &Dispatch, mask, (mask & LUA_MASKCOUNT) ? count : 0);
}

void LuaHooks::AllowThreadLines(lua_State* L, bool allowed) noexcept {
    if (mThreadLines == allowed) return;
    mThreadLines = allowed;
    SyncInstructionHooks();
    if (mVmWide) {
        ApplyAll(L);
        return;
    }
    if (!allowed) {
        // ApplyTo keeps a thread's line events only while they are allowed: clear them from every thread.
        SetHook(mMain, 0, 0);
        lua_checkstack(L, 3);
        PushTable(L, &gThreadsKey);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                if (lua_State* thread = lua_tothread(L, -2)) SetHook(thread, 0, 0);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        ApplyAll(L);
    }
}

void LuaHooks::SetThreadLines(lua_State* thread, bool lines, bool returns) noexcept {
    if (!mThreadLines || mVmWide) return;
    const bool hooked = lua_gethook(thread) == &Dispatch;
    const int mask = hooked ? lua_gethookmask(thread) : 0;
    // What the host's clients and the thread's script hook want whatever the debugger says.
    int keep = mHostMask;
    if (!mScript.empty())
        if (const ScriptHook* s = ScriptHookOf(thread)) keep |= s->mask;
    int next = (mask & ~(LUA_MASKLINE | LUA_MASKRET)) | mHostMask | (lines ? LUA_MASKLINE : 0) |
               (returns ? LUA_MASKRET : 0) | (keep & (LUA_MASKLINE | LUA_MASKRET));
    if (next == mask && hooked) return;
    const int count = hooked ? lua_gethookcount(thread) : mHostCount;
    SetHook(thread, next, count);
    mCountRestarted = true;
}

void LuaHooks::ApplyAll(lua_State* L) noexcept {
    ApplyTo(mMain);
    if (mVmWide || !lua_checkstack(L, 3)) return;
    PushTable(L, &gThreadsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_State* thread = lua_tothread(L, -2)) ApplyTo(thread);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

std::vector<std::pair<lua_State*, int>> LuaHooks::Threads(lua_State* L) const {
    std::vector<std::pair<lua_State*, int>> threads{{mMain, 0}};
    if (!lua_checkstack(L, 3)) return threads;
    PushTable(L, &gThreadsKey);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_State* thread = lua_tothread(L, -2))
                threads.emplace_back(thread, static_cast<int>(lua_tointeger(L, -1)));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    std::sort(threads.begin(), threads.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return threads;
}

int LuaHooks::NumberOf(lua_State* L, lua_State* thread) const {
    if (thread == mMain) return 0;
    for (const auto& [t, n] : Threads(L))
        if (t == thread) return n;
    return -1;
}

bool LuaHooks::PushThread(lua_State* L, int number) const {
    if (!lua_checkstack(L, 4)) return false;
    if (number == 0) {
        if (L == mMain) {
            lua_pushthread(L);
            return true;
        }
        // Onto the main thread's own stack, then across: it is inside a resume or between calls.
        if (!lua_checkstack(mMain, 1)) return false;
        lua_pushthread(mMain);
        lua_xmove(mMain, L, 1);
        return true;
    }
    PushTable(L, &gThreadsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_tointeger(L, -1) == number && lua_isthread(L, -2)) {
            lua_pop(L, 1);
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

void LuaHooks::Dispatch(lua_State* L, lua_Debug* ar) {
    LuaHooks& h = Of(L);
    // Put back however the event ends (LuaJIT unwinds a raised error through C++ frames).
    struct Inside {
        LuaHooks& h;
        bool was;
        ~Inside() { h.mInside = was; }
    } inside{h, h.mInside};
    h.mInside = true;
    int bit;
    switch (ar->event) {
        case LUA_HOOKCALL:
            bit = LUA_MASKCALL;
            break;
        case LUA_HOOKRET:
        case LUA_HOOKTAILRET:
            bit = LUA_MASKRET;
            break;
        case LUA_HOOKLINE:
            bit = LUA_MASKLINE;
            break;
        default:
            bit = LUA_MASKCOUNT;
            break;
    }
    // Line and return events a thread carries for the debugger alone reach the debugger.
    const bool threadLine = (bit == LUA_MASKLINE || bit == LUA_MASKRET) && h.mThreadLines;
    if ((h.mHostMask & bit) || threadLine) {
        h.mCountRestarted = false;
        for (Slot& s : h.mSlots) {
            if (!(s.mask & bit) && !(threadLine && &s == &h.mSlots[Debugger] && s.fn)) continue;
            if (bit == LUA_MASKCOUNT) {
                s.left -= lua_gethookcount(L);
                if (s.left > 0) continue;
                s.left = s.count;
            }
            s.fn(L, ar, s.data);
        }
        if (h.mCountRestarted) {
            h.mCountRestarted = false;
            // Not the debugger, whose toggling it was: it looks at its mail on its call events too.
            for (Slot& s : h.mSlots)
                if ((s.mask & LUA_MASKCOUNT) && &s != &h.mSlots[Debugger]) s.fn(L, ar, s.data);
        }
    }
    if (!h.mScript.empty()) h.DispatchScript(L, ar, bit);
}

// The script's hook of this thread, called as Lua's own debug library calls it: (event name, line).
// Plain C past the look-up: the script's function may raise.
void LuaHooks::DispatchScript(lua_State* L, lua_Debug* ar, int bit) {
    auto it = mScript.find(L);
    if (it == mScript.end() || !(it->second.mask & bit)) return;
    if (bit == LUA_MASKCOUNT) {
        it->second.left -= lua_gethookcount(L);
        if (it->second.left > 0) return;
        it->second.left = it->second.count;
    }
    // Inside a hook no hook runs, so the count events that fall in the script's hook function are lost;
    // a loop whose every line calls that function could run for ever past the watchdog. So on a thread
    // with a script hook the watchdog looks at every event the script's hook gets.
    if (bit != LUA_MASKCOUNT && (mSlots[Watchdog].mask & LUA_MASKCOUNT))
        mSlots[Watchdog].fn(L, ar, mSlots[Watchdog].data);
    static const char* const kEvents[] = {"call", "return", "line", "count", "tail return"};
    const int event = ar->event >= 0 && ar->event <= 4 ? ar->event : 3;
    const int line = ar->currentline;
    PushTable(L, &gScriptHooksKey);
    lua_pushlightuserdata(L, L);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, kEvents[event]);
    if (line >= 0)
        lua_pushinteger(L, line);
    else
        lua_pushnil(L);
    lua_call(L, 2, 0);
}

LuaHooks::Resuming::Resuming(lua_State* L, lua_State* co) : mHooks(LuaDetail::Ctx(L).hooks) {
    mWas = mHooks ? mHooks->mRunning : nullptr;
    if (mHooks) mHooks->mRunning = co;
}

LuaHooks::Resuming::~Resuming() {
    if (mHooks) mHooks->mRunning = mWas;
}

void LuaHooks::AddObserver(LuaStateObserver* observer) {
    Observers().push_back(observer);
}

void LuaHooks::RemoveObserver(LuaStateObserver* observer) {
    std::erase(Observers(), observer);
}

void LuaHooks::NotifyOpened(LuaState& state) {
    // A copy: an observer may remove itself.
    const auto observers = Observers();
    for (LuaStateObserver* o : observers) o->OnStateOpened(state);
}

void LuaHooks::NotifyClosing(LuaState& state) {
    const auto observers = Observers();
    for (LuaStateObserver* o : observers) o->OnStateClosing(state);
}

}  // namespace Engine
