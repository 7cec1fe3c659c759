#pragma once
// The error contract of every bound function.
//
// Lua 5.1 raises errors with longjmp, which skips C++ destructors, and a C++ exception must never unwind
// through Lua's C frames. So each bound function is split in two:
//   - the outer lua_CFunction (Trampoline<Inner>) holds only plain data: an error flag and a fixed buffer;
//   - the inner function, never inlined, reads its arguments with calls that cannot raise, does the C++
//     work inside try, pushes its results, and on failure copies the message into the buffer.
// lua_error runs in the outer function only, after every C++ object of the call is gone.
//
// Inner functions may use only API calls marked '-' or 'm' in the manual, and never a raw-set with a nil
// key: while a bound function runs, allocation does not fail and the collector runs no script finaliser
// (see LuaState.cpp), so 'm' calls do not raise. Every push of a variable number of values checks the
// stack first (lua_checkstack) and reports "too many arguments" when it cannot grow.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <string_view>
#include <type_traits>

#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaStateToken.h"

namespace Engine::LuaDetail {

inline constexpr size_t kErrorCapacity = 512;

// Plain data only: it lives in the frame that lua_error unwinds.
struct CallError {
    bool failed;
    char message[kErrorCapacity];

    // Copies the text, cut at the buffer's size.
    void Set(std::string_view text) noexcept;
    void Format(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
};
static_assert(std::is_trivially_destructible_v<CallError>);

using InnerFunction = int (*)(lua_State*, CallError&) noexcept;

// The state's token, through the allocator's user data (any thread of the state).
inline LuaStateToken& TokenOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<LuaStateToken*>(ud);
}

// What a bound function changes on entry and puts back on exit: the thread the host works on (this one,
// so values the host keeps land on the coroutine that asked) and the host-frames flag. Plain data.
struct HostFrame {
    LuaStateToken* token;
    lua_State* thread;
    bool wasInHost;
};
inline HostFrame EnterHost(LuaStateToken& t, lua_State* L) {
    const HostFrame frame{&t, t.thread, t.inHost};
    t.thread = L;
    if (!frame.wasInHost) {
        t.inHost = true;
        if (t.holdCollector) HoldCollector(t);
    }
    return frame;
}
inline HostFrame EnterHost(lua_State* L) {
    return EnterHost(TokenOf(L), L);
}
inline void LeaveHost(const HostFrame& frame) {
    frame.token->thread = frame.thread;
    if (!frame.wasInHost) {
        if (frame.token->collectorHeld) ReleaseCollector(*frame.token);
        frame.token->inHost = false;
    }
}

// Raises err as a script error, prefixed with the calling script's position. Only for outer functions.
[[noreturn]] void RaiseCallError(lua_State* L, const CallError& err);

// Debug builds: a bound function's results must be values it pushed, above what it was given. (Values
// it leaves below its results are dropped by Lua on return; host-side calls restore the top exactly.)
void CheckResults(lua_State* L, int entryTop, int results, const char* where);

// An inner function run between EnterHost and LeaveHost, for hand-written outer functions.
inline int RunInner(lua_State* L, InnerFunction inner, CallError& err) {
    const HostFrame frame = EnterHost(L);
    const int results = inner(L, err);
    LeaveHost(frame);
    return results;
}

// While the state closes, finalisers still run; the host is no longer there for them (its side of the
// state is gone, and a restart or a close started from one would pull the state from under lua_close).
[[noreturn]] void RaiseStateClosing(lua_State* L);

// kWhileClosing: the one function the closing state still needs from the host (the objects' __gc, which
// lets go of their handles).
template <InnerFunction Inner, bool kWhileClosing = false>
int Trampoline(lua_State* L) {
    CallError err;
    err.failed = false;
#ifndef NDEBUG
    const int entryTop = lua_gettop(L);
#endif
    const HostFrame frame = EnterHost(L);
    if constexpr (!kWhileClosing) {
        if (!frame.token->alive()) {
            LeaveHost(frame);
            RaiseStateClosing(L);
        }
    }
    const int results = Inner(L, err);
    LeaveHost(frame);
    if (err.failed) RaiseCallError(L, err);
#ifndef NDEBUG
    CheckResults(L, entryTop, results, "bound function");
#endif
    return results;
}

// Runs body, turning whatever it throws into err. For use inside inner functions.
template <class Body>
inline int Guarded(CallError& err, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        err.Set(e.what());
    } catch (...) {
        err.Set("unknown error in host code");
    }
    return 0;
}

}  // namespace Engine::LuaDetail
