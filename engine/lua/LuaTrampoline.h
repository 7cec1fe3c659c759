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
// Inner functions may use only API calls marked '-' or 'm' in the manual (memory errors abort instead of
// raising, see LuaState), and never a raw-set with a nil key.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <string_view>
#include <type_traits>

#include "engine/lua/LuaApi.h"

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

// Raises err as a script error, prefixed with the calling script's position. Only for outer functions.
[[noreturn]] void RaiseCallError(lua_State* L, const CallError& err);

// Debug builds: a bound function's results must be values it pushed, above what it was given. (Values
// it leaves below its results are dropped by Lua on return; host-side calls restore the top exactly.)
void CheckResults(lua_State* L, int entryTop, int results, const char* where);

template <InnerFunction Inner>
int Trampoline(lua_State* L) {
    CallError err;
    err.failed = false;
#ifndef NDEBUG
    const int entryTop = lua_gettop(L);
#endif
    const int results = Inner(L, err);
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
