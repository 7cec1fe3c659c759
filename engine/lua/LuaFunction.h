#pragma once
// References from the host into the Lua state: LuaRef holds any Lua value (a table a script handed over as
// data), LuaFunction a function the host calls later.
//
// A reference lives in the state's registry; its number is > 0 while it is live. Each carries the token of
// its state: once the state is closed the reference reads as dead and releasing it touches nothing. Both are
// engine objects, so reflected members (Values) can carry them, and a Ref to one tests false once disposed.
// Main thread only, like the state.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaStateToken.h"
#include "engine/math/Math.h"
#include "engine/types/Value.h"

namespace Engine {

class LuaRef : public Object {
public:
    QZ_TYPE_NAME("LuaRef")
    // Adopts a registry reference of the token's state.
    LuaRef(std::shared_ptr<LuaStateToken> token, int reference);
    LuaRef(const LuaRef&) = delete;
    ~LuaRef() override;

    // The registry reference number: > 0 while live, 0 once disposed or once its state is closed.
    int GetReference() const { return mToken->alive() && mRef > 0 ? mRef : 0; }
    bool IsAlive() const { return GetReference() > 0; }
    // Releases the reference; safe after the state is closed and when called twice.
    void Dispose();

    // The thread the host works on now (the running coroutine inside a bound call), null once closed.
    lua_State* state() const { return mToken->alive() ? mToken->Thread() : nullptr; }
    const std::shared_ptr<LuaStateToken>& token() const { return mToken; }
    // Pushes the referenced value (nil when disposed) onto L, a thread of its state; the state must be
    // open. Without L: the thread the host works on now.
    void PushValue(lua_State* L) const;
    void PushValue() const { PushValue(state()); }

protected:
    std::shared_ptr<LuaStateToken> mToken;
    int mRef;
};

// The most arguments a host call hands to a Lua function (Lua's own limit on a call's values is near).
inline constexpr size_t kMaxCallArguments = 7000;
// The most arguments of the typed callbacks (LuaCallback) and of the host's hand-pushed calls.
inline constexpr int kTypedCallbackArguments = 16;

class LuaFunction : public LuaRef {
public:
    QZ_TYPE_NAME("LuaFunction")
    using LuaRef::LuaRef;

    // Calls with the given arguments and returns every result. Throws LuaError (message and traceback) on a
    // script error, Error when the reference is dead.
    std::vector<Value> Call(std::span<const Value> args) const;
    std::vector<Value> Call(std::initializer_list<Value> args = {}) const {
        return Call(std::span<const Value>(args.begin(), args.size()));
    }
    // Protected call: false on a script error, which goes to the log with its traceback; a dead reference
    // calls nothing and answers false.
    bool PCall(std::span<const Value> args) const;
    bool PCall(std::initializer_list<Value> args) const {
        return PCall(std::span<const Value>(args.begin(), args.size()));
    }

    // The step-by-step call, for hot paths: no Values, no allocation.
    //   fn.BeginPCall(); fn.Push(dt); fn.Push(go); if (fn.PCall()) n = fn.ResultCount(); ... fn.EndPCall();
    // Calls nest (a callback may run another); each BeginPCall needs its EndPCall.
    void BeginPCall();
    template <class T>
    void Push(const T& value);
    // Runs the prepared call, keeping every result until EndPCall; false (logged) on a script error.
    // Without BeginPCall it is a protected call with no arguments.
    bool PCall();
    int ResultCount() const;
    Value Result(int index) const;
    template <class R>
    R ResultAs(int index) const {
        return ValueConvert<R>::From(Result(index));
    }
    void EndPCall();

    // True when both refer to the same Lua function (both live).
    bool Equals(const LuaFunction& other) const;

    // The primitive pushes behind Push<T>.
    void PushNil();
    void PushBool(bool b);
    void PushNumber(double d);
    void PushString(std::string_view s);
    void PushObject(const std::shared_ptr<Object>& object);
    void PushReflected(const Value& value);

    // The typed callbacks' call, with no frame to keep: PushCall pushes the traceback handler and the
    // function (false, nothing pushed, when the reference is dead); the caller pushes nargs values;
    // RunPushed runs them, leaving the results on top (on failure it logs and leaves nothing); PopCall
    // drops the results and the handler.
    bool PushCall() const;
    bool RunPushed(int nargs, int results, const char* what) const;
    Value TopResult(int results, int index) const;
    void PopCall(int results) const;
    // The whole call in one step for numeric arguments: bit i of flags marks argument i as a flag (0 or
    // 1) rather than a number. With wantResult, *result gets the first result as a number (flags as 0/1)
    // and *resultKind its Lua type (LUA_TNUMBER...). False (logged) on failure or a dead reference.
    bool CallNumbers(const double* args, unsigned flags, int count, bool wantResult, double* result,
                     int* resultKind) const;
    // The same for numbers only and no result: the looper's and most per-frame callbacks.
    bool CallNumbers(const double* args, int count) const;

private:
    // One step-by-step call: above top, the traceback handler, the function and the arguments; after the
    // call the handler and the results.
    struct Frame {
        lua_State* L = nullptr;  // the thread the call runs on
        int top = -1;            // stack top before the call; -1 when nothing was prepared
        int results = 0;
        int overflow = 0;  // arguments that found no room on the stack (the call then fails)
    };
    lua_State* PushTarget();
    bool CallNumbersPushed(const double* args, unsigned flags, int count, bool wantResult, double* result,
                           int* resultKind) const;
    Frame Begin() const;
    bool Run(Frame& frame) const;
    void End(const Frame& frame) const;
    Value ResultOf(const Frame& frame, int index) const;

    std::vector<Frame> mFrames;  // the calls begun and not yet ended, innermost last
};

template <class T>
void LuaFunction::Push(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>)
        PushNil();
    else if constexpr (std::is_same_v<D, bool>)
        PushBool(value);
    else if constexpr (std::is_arithmetic_v<D> || std::is_enum_v<D>)
        PushNumber(static_cast<double>(value));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        PushString(std::string_view(value));
    else if constexpr (requires { value.Shared(); })
        PushObject(std::static_pointer_cast<Object>(value.Shared()));
    else if constexpr (requires { std::shared_ptr<Object>(value); })
        PushObject(std::shared_ptr<Object>(value));
    else
        PushReflected(ValueConvert<D>::To(value));
}

}  // namespace Engine
