#pragma once
// The callback kinds scripts hand to the host: a typed holder of one script function.
//
// A host field of a callback kind holds one function; assigning replaces (and so releases) the previous
// one, and the holder owns what it holds: the reference goes when the last holder does. Calling is a
// protected call with typed arguments pushed straight onto the stack (no std::function, no allocation;
// all-numeric signatures in one out-of-line step); a script error is logged with its traceback and the
// call answers R{} so the host goes on.
//
//   LuaAction onComplete;                       // a field, registered with Field("onComplete", ...)
//   if (onComplete) onComplete();
//   LuaCallback<bool(int)> accept; bool ok = accept(3);
#include <functional>
#include <memory>
#include <utility>

#include "engine/core/GameObject.h"
#include "engine/lua/LuaFunction.h"

namespace Engine {

namespace LuaDetail {
// Logs a callback result of the wrong type (the callback then answers R{}).
void LogBadCallbackResult(const char* what);
}  // namespace LuaDetail

template <class Sig>
class LuaCallback;

template <class R, class... A>
class LuaCallback<R(A...)> {
public:
    using Signature = R(A...);

    LuaCallback() = default;
    LuaCallback(std::nullptr_t) {}
    explicit LuaCallback(std::shared_ptr<LuaFunction> fn) : mFn(std::move(fn)) {}

    // True while it holds a live function.
    explicit operator bool() const { return mFn && mFn->IsAlive(); }
    const std::shared_ptr<LuaFunction>& function() const { return mFn; }
    void Reset() { mFn.reset(); }

    R operator()(A... args) const {
        if (!mFn) return R();
        if constexpr (kNumeric) {
            // Numbers and flags only: the whole call is one out-of-line step.
            const double values[sizeof...(A) + 1] = {static_cast<double>(args)...};
            if constexpr (std::is_void_v<R> && FlagBits() == 0) {
                mFn->CallNumbers(values, static_cast<int>(sizeof...(A)));
                return;
            }
            double result = 0;
            int kind = 0;
            if (!mFn->CallNumbers(values, FlagBits(), static_cast<int>(sizeof...(A)), !std::is_void_v<R>,
                                  &result, &kind))
                return R();
            if constexpr (!std::is_void_v<R>) return NumericResult(result, kind);
        } else {
            if (!mFn->PushCall()) return R();
            (mFn->Push(args), ...);
            constexpr int results = std::is_void_v<R> ? 0 : 1;
            if (!mFn->RunPushed(static_cast<int>(sizeof...(A)), results, "callback")) return R();
            if constexpr (std::is_void_v<R>) {
                mFn->PopCall(0);
            } else {
                R r{};
                try {
                    r = ValueConvert<std::remove_cvref_t<R>>::From(mFn->TopResult(1, 0));
                } catch (const std::exception& e) {
                    LuaDetail::LogBadCallbackResult(e.what());
                }
                mFn->PopCall(1);
                return r;
            }
        }
    }

    // An engine listener (a control's event) that calls this callback.
    std::function<void(A...)> AsListener() const {
        return [self = *this](A... args) { self(args...); };
    }

    // Same function (both empty counts as the same).
    friend bool operator==(const LuaCallback& a, const LuaCallback& b) {
        if (!a.mFn || !b.mFn) return !a.mFn && !b.mFn;
        return a.mFn == b.mFn || a.mFn->Equals(*b.mFn);
    }

private:
    template <class T>
    static constexpr bool kNumber = (std::is_arithmetic_v<T> || std::is_enum_v<T>);
    static constexpr bool kNumeric =
        (kNumber<A> && ...) && (std::is_void_v<R> || std::is_arithmetic_v<R>)&&!std::is_same_v<R, char>;

    static constexpr unsigned FlagBits() {
        unsigned bits = 0, bit = 1;
        ((bits |= std::is_same_v<A, bool> ? bit : 0u, bit <<= 1), ...);
        return bits;
    }

    // A numeric result as the script gave it: a number, or a flag for a flag; anything else is refused.
    static R NumericResult(double value, int kind) {
        constexpr int kLuaBoolean = 1, kLuaNumber = 3;  // LUA_TBOOLEAN, LUA_TNUMBER
        if constexpr (std::is_same_v<R, bool>) {
            if (kind == kLuaBoolean) return value != 0;
        } else if (kind == kLuaNumber) {
            if constexpr (std::is_integral_v<R>) {
                if (value == static_cast<double>(static_cast<R>(value))) return static_cast<R>(value);
            } else {
                return static_cast<R>(value);
            }
        }
        LuaDetail::LogBadCallbackResult(std::is_same_v<R, bool> ? "boolean expected" : "number expected");
        return R();
    }

    std::shared_ptr<LuaFunction> mFn;
};

// The kinds the host takes (see docs/scripting.md for the creator function of each).
using LuaAction = LuaCallback<void()>;                           // plain callback
using LuaEventCallback = LuaCallback<void()>;                    // a control's event listener
using LuaTweenCallback = LuaCallback<void()>;                    // tween completion
using LuaActionInt = LuaCallback<void(int)>;                     // callback with an integer
using LuaActionBool = LuaCallback<void(bool)>;                   // callback with a flag
using LuaActionString = LuaCallback<void(std::string)>;          // callback with a text
using LuaActionObject = LuaCallback<void(Ref<Object>)>;          // with an engine object (an operation...)
using LuaActionGameObject = LuaCallback<void(Ref<GameObject>)>;  // callback with a scene object
using LuaPredicateInt = LuaCallback<bool(int)>;
using LuaComparisonInt = LuaCallback<int(int, int)>;
using LuaFuncInt = LuaCallback<int(int)>;
using LuaFuncBool = LuaCallback<bool()>;

// Reflected members of a callback kind carry the function as a LuaFunction object.
template <class Sig>
struct ValueConvert<LuaCallback<Sig>, void> {
    static constexpr ValueKind kind = ValueKind::Object;
    static const char* TypeName() { return LuaFunction::StaticTypeName(); }
    static Value To(const LuaCallback<Sig>& c) {
        return c.function() ? Value(Ref<Object>(std::static_pointer_cast<Object>(c.function()))) : Value();
    }
    static LuaCallback<Sig> From(const Value& v) {
        if (v.IsNil()) return {};
        const Ref<Object>& o = v.ToObject();
        if (!o.Raw()) return {};
        auto fn = std::dynamic_pointer_cast<LuaFunction>(o.Shared());
        if (!fn) throw Error(std::string("function expected, got ") + o.Raw()->TypeName());
        return LuaCallback<Sig>(std::move(fn));
    }
};

}  // namespace Engine
