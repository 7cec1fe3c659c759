#pragma once
// The one hook of a Lua state, shared.
//
// Lua 5.1 keeps one hook per thread. The host has several users of it: the script watchdog (a count
// hook), the debugger (call, return and line events, and a count hook to see a pause asked for), the
// profiler (a count hook that takes its samples), and a script's own debug.sethook. LuaHooks installs one
// C hook on every thread of the state with the union of what its clients ask for, and hands each event to
// the clients that asked for it. With no client the threads carry no hook at all.
//
// Every thread is known: coroutine.create and coroutine.wrap register what they make in a weak table of
// the registry (thread -> its number), so a client that starts later reaches coroutines made before it,
// and each new coroutine gets the state's hook when it is made.
//
// A script's debug.sethook and debug.gethook see only the script's own hook, per thread as in Lua: a
// script cannot remove or replace the host's (debug.sethook() with no arguments clears the script's).
//
// LuaJIT keeps one hook for the whole VM instead (lua_sethook on any thread sets every thread's): there
// the hook carries the union over all threads, the scripts' hooks of every thread included (each event
// still reaches only the script hook of the thread it happened on), and the debugger's line and return
// events, once allowed, are on for every thread (vmWideHook()).
//
// Main thread only, like the state. SetHook is the one place a thread's hook is set.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lua/LuaApi.h"

namespace Engine {

class LuaState;

// A tool that follows every Lua state of the process (the debugger, the profiler): told when a state has
// been set up (no script has run yet) and when one is about to close (it is still whole).
class LuaStateObserver {
public:
    virtual ~LuaStateObserver() = default;
    virtual void OnStateOpened(LuaState& state) = 0;
    virtual void OnStateClosing(LuaState& state) = 0;
};

class LuaHooks {
public:
    // The host's clients, in the order an event reaches them: the watchdog last, since it may raise.
    enum Client { Profiler, Debugger, Watchdog, ClientCount };
    // Called inside the hook, on the thread the event happened on. May raise (the watchdog does): nothing
    // after it sees that event.
    using HookFn = void (*)(lua_State* L, lua_Debug* ar, void* data);
    // A script error the host caught: running is the thread the host works on, failing the thread whose
    // stack (still in place) raised it; message is null for an error value that is not a string.
    using ErrorFn = void (*)(lua_State* running, lua_State* failing, const char* message, void* data);

    explicit LuaHooks(lua_State* main);
    LuaHooks(const LuaHooks&) = delete;
    LuaHooks& operator=(const LuaHooks&) = delete;

    // Plain C, run once under the state's setup: the thread table, the coroutine creators that fill it, and
    // the scripts' debug.sethook and debug.gethook.
    static int Install(lua_State* L);
    // The hooks of the state L belongs to.
    static LuaHooks& Of(lua_State* L);

    // What client c wants: a mask of LUA_MASK* and, with LUA_MASKCOUNT, the instructions between two
    // count events. A mask of 0 removes the client. Applied to every thread at once; L is the thread to
    // work on (inside a hook: the hooked one).
    void Set(lua_State* L, Client c, int mask, int count, HookFn fn, void* data) noexcept;
    void Remove(lua_State* L, Client c) noexcept { Set(L, c, 0, 0, nullptr, nullptr); }
    int maskOf(Client c) const { return mSlots[c].mask; }
    int countOf(Client c) const { return mSlots[c].count; }
    // The union of the host's clients.
    int hostMask() const { return mHostMask; }

    // The debugger's line and return events, thread by thread: lines on while the thread runs a function
    // with a breakpoint, returns on while a function below it on the thread's stack has one (the call
    // events move them from function to function), so code away from breakpoints runs without either.
    // Allowed or not for the whole state; not allowed clears every thread's.
    void AllowThreadLines(lua_State* L, bool allowed) noexcept;
    void SetThreadLines(lua_State* thread, bool lines, bool returns) noexcept;
    bool threadLinesAllowed() const { return mThreadLines; }
    // One hook for every thread (LuaJIT): SetThreadLines changes nothing, lines and returns are on for
    // the whole VM while allowed.
    bool vmWideHook() const { return mVmWide; }
    // An event is being handed out: LuaJIT calls no hook until it returns, so no count event (the
    // watchdog, a time limit) can stop script code run from here.
    bool insideHook() const { return mInside; }

    // Told of every script error the host catches (break on error); null to stop.
    void SetErrorHandler(ErrorFn fn, void* data) noexcept {
        mOnError = fn;
        mOnErrorData = data;
    }
    // From the host's message handler and its coroutine resume.
    void ScriptError(lua_State* running, lua_State* failing, const char* message) {
        if (mOnError) mOnError(running, failing, message, mOnErrorData);
    }

    lua_State* main() const { return mMain; }
    // The main thread (number 0) and every coroutine still alive, with the number it got when it was
    // made (1, 2, ...). L is the thread to work on. The pointers are good until script code runs again.
    std::vector<std::pair<lua_State*, int>> Threads(lua_State* L) const;
    // The number of a thread: 0 for the main one, -1 for one the table does not know.
    int NumberOf(lua_State* L, lua_State* thread) const;
    // Pushes the thread of that number onto L; false (nothing pushed) when there is none.
    bool PushThread(lua_State* L, int number) const;

    // The thread running script code now, as far as the host can tell (coroutine resumes are followed only
    // while FollowResumes is on, before the state was made): the main thread otherwise.
    lua_State* running() const { return mRunning ? mRunning : mMain; }
    // The host resumes a coroutine: what running() says for the duration.
    class Resuming {
    public:
        Resuming(lua_State* L, lua_State* co);
        ~Resuming();
        Resuming(const Resuming&) = delete;
        Resuming& operator=(const Resuming&) = delete;

    private:
        LuaHooks* mHooks;
        lua_State* mWas;
    };
    // States made from now on follow coroutine.resume and the wrapped functions of coroutine.wrap, so
    // running() is right inside coroutines (the heap snapshot's allocation sites need it).
    static void FollowResumes(bool on);

    // Tools that follow every state of the process.
    static void AddObserver(LuaStateObserver* observer);
    static void RemoveObserver(LuaStateObserver* observer);
    static void NotifyOpened(LuaState& state);
    static void NotifyClosing(LuaState& state);

    // Internal to LuaHooks.cpp: the scripts' own hooks and the running thread.
    struct ScriptHook {
        int mask = 0;
        int count = 0;
        int left = 0;
    };
    void SetScriptHook(lua_State* L, lua_State* thread, int mask, int count) noexcept;
    const ScriptHook* ScriptHookOf(lua_State* thread) const;
    void SetRunning(lua_State* thread) { mRunning = thread; }
    lua_State* runningRaw() const { return mRunning; }
    // A coroutine made by a script: numbered in the thread table, given the state's hook.
    void Adopt(lua_State* L, int index) noexcept;

private:
    struct Slot {
        int mask = 0;
        int count = 0;
        int left = 0;
        HookFn fn = nullptr;
        void* data = nullptr;
    };

    static void Dispatch(lua_State* L, lua_Debug* ar);
    void DispatchScript(lua_State* L, lua_Debug* ar, int bit);
    void ApplyAll(lua_State* L) noexcept;
    // A thread's hook from the host's clients and the thread's script hook together.
    void ApplyTo(lua_State* thread) noexcept;
    static void SetHook(lua_State* thread, int mask, int count) noexcept;
    void SyncInstructionHooks() noexcept;

    lua_State* mMain;
    const bool mVmWide;
    lua_State* mRunning = nullptr;
    Slot mSlots[ClientCount];
    int mHostMask = 0;
    int mHostCount = 0;
    std::unordered_map<lua_State*, ScriptHook> mScript;
    int mNextNumber = 1;
    bool mThreadLines = false;
    bool mInstructionHooks = false;
    bool mInside = false;
    // A thread's hook was set again during this event, which restarts its count: the count clients are
    // given the event instead, so a loop that keeps moving in and out of a function with a breakpoint
    // does not starve the watchdog.
    bool mCountRestarted = false;
    ErrorFn mOnError = nullptr;
    void* mOnErrorData = nullptr;
};

}  // namespace Engine
