#pragma once
// Typed conversion between Lua stack slots and C++ parameters and results, for the fast binding path.
//
// LuaArg<T> describes a parameter of type T:
//   Match(L, idx)  -> score (< 0: does not fit), checked without raising and without converting;
//   Get(L, idx)    -> the C++ value, called only after Match accepted the slot (may throw Error);
//   Expected()     -> the word for messages ("string", "integer", "Transform").
//   Category()     -> what tells overloads apart; two overloads with equal categories are ambiguous.
//   TryGet(L, idx, out) -> Match and Get in one step, where that saves work (numbers); see ArgRead.
// LuaRet<T>::Push(L, value) pushes a result (nil for null or destroyed objects).
//
// Scores rank overloads: an exact match beats a conversion, a nearer base class beats a farther one.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaStack.h"
#include "engine/math/Math.h"
#include "engine/types/TypeRegistry.h"
#include "engine/types/Value.h"

namespace Engine::LuaDetail {

enum Score : int {
    kNoMatch = -1,
    kAnyValue = 5,     // a Value parameter takes anything
    kNullObject = 10,  // nil for an object or function parameter
    kNumberAsString = 10,
    kPlainTable = 40,  // a table without the value type's metatable
    kWidened = 50,     // integral number for a float, Vector3 for a Vector2
    kExact = 100,      // objects: 100 minus the distance to the parameter's class
};

// A reference to a function argument on the stack: lets a bound function take "whatever the script passed"
// and read it itself (a table of options, a callback with a self table...). Valid during the call only.
struct LuaSlot {
    lua_State* L;
    int index;
};

// An integral number in [lo, hi] (hi excluded when it is a rounded 2^63 or 2^64); NaN is none.
inline bool IsIntegralValue(double d, double lo, double hi, bool hiInclusive) {
    if (!(d >= lo && (hiInclusive ? d <= hi : d < hi))) return false;
    if (d > -9.2e18 && d < 9.2e18) return d == static_cast<double>(static_cast<long long>(d));
    return std::floor(d) == d;
}
inline bool IsIntegralNumber(lua_State* L, int idx, double lo, double hi, bool hiInclusive) {
    return lua_type(L, idx) == LUA_TNUMBER && IsIntegralValue(lua_tonumber(L, idx), lo, hi, hiInclusive);
}
// A LuaFunction for the function at idx (a new registry reference); null for nil.
std::shared_ptr<LuaFunction> FunctionAt(lua_State* L, int idx);
// A LuaRef for any value at idx; null for nil.
std::shared_ptr<LuaRef> RefAt(lua_State* L, int idx);
// Throws Error("bad element #i (...)") for lists.
[[noreturn]] void ThrowBadElement(lua_State* L, int tableIdx, int element, const char* expected);

template <class T, class = void>
struct LuaArg {
    static_assert(sizeof(T) == 0, "this parameter type has no Lua conversion (see LuaArgs.h)");
};

template <>
struct LuaArg<bool> {
    static int Match(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN ? kExact : kNoMatch; }
    static bool TryGet(lua_State* L, int idx, bool& out) {
        if (lua_type(L, idx) != LUA_TBOOLEAN) return false;
        out = lua_toboolean(L, idx) != 0;
        return true;
    }
    static bool Get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
    static const char* Expected() { return "boolean"; }
    static const char* Category() { return "boolean"; }
};

// Integers take only integral numbers in range: 2.5 for an int is refused, not truncated.
template <class I>
struct LuaArg<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static constexpr double kLo = static_cast<double>(std::numeric_limits<I>::min());
    static constexpr double kHi = static_cast<double>(std::numeric_limits<I>::max());
    static constexpr bool kHiInclusive = sizeof(I) < sizeof(int64_t);
    static int Match(lua_State* L, int idx) {
        return IsIntegralNumber(L, idx, kLo, kHi, kHiInclusive) ? kExact : kNoMatch;
    }
    static bool TryGet(lua_State* L, int idx, I& out) {
        if (lua_type(L, idx) != LUA_TNUMBER) return false;
        const double d = lua_tonumber(L, idx);
        if (!IsIntegralValue(d, kLo, kHi, kHiInclusive)) return false;
        out = static_cast<I>(d);
        return true;
    }
    static I Get(lua_State* L, int idx) { return static_cast<I>(lua_tonumber(L, idx)); }
    static const char* Expected() { return "integer"; }
    static const char* Category() { return "integer"; }
};

template <class E>
struct LuaArg<E, std::enable_if_t<std::is_enum_v<E>>> {
    using U = std::underlying_type_t<E>;
    static int Match(lua_State* L, int idx) { return LuaArg<U>::Match(L, idx); }
    static E Get(lua_State* L, int idx) { return static_cast<E>(LuaArg<U>::Get(L, idx)); }
    static const char* Expected() { return "integer"; }
    static const char* Category() { return "integer"; }
};

// A number a float takes: a finite one beyond the float's range is refused, not narrowed to an infinity
// (NaN and the infinities themselves pass: they are what they say, and members refuse them as they need).
inline bool FitsFloat(double d) {
    return !(std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) || std::isinf(d);
}

template <class F>
struct LuaArg<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr bool kNarrows = sizeof(F) < sizeof(double);
    static bool TryGet(lua_State* L, int idx, F& out) {
        if (lua_type(L, idx) != LUA_TNUMBER) return false;
        const double d = lua_tonumber(L, idx);
        if (kNarrows && !FitsFloat(d)) return false;
        out = static_cast<F>(d);
        return true;
    }
    static int Match(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TNUMBER) return kNoMatch;
        const double d = lua_tonumber(L, idx);
        if (kNarrows && !FitsFloat(d)) return kNoMatch;
        return std::floor(d) == d ? kWidened : kExact;
    }
    static F Get(lua_State* L, int idx) { return static_cast<F>(lua_tonumber(L, idx)); }
    static const char* Expected() { return "number"; }
    static const char* Category() { return "number"; }
};

struct StringArg {
    static int Match(lua_State* L, int idx) {
        const int t = lua_type(L, idx);
        return t == LUA_TSTRING ? kExact : t == LUA_TNUMBER ? kNumberAsString : kNoMatch;
    }
    static std::string_view View(lua_State* L, int idx) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        return s ? std::string_view(s, len) : std::string_view();
    }
    static const char* Expected() { return "string"; }
    static const char* Category() { return "string"; }
};
template <>
struct LuaArg<std::string> : StringArg {
    static std::string Get(lua_State* L, int idx) { return std::string(View(L, idx)); }
};
// Points into the script's string, which stays on the stack for the call.
template <>
struct LuaArg<std::string_view> : StringArg {
    static std::string_view Get(lua_State* L, int idx) { return View(L, idx); }
};
template <>
struct LuaArg<const char*> : StringArg {
    static const char* Get(lua_State* L, int idx) { return lua_tostring(L, idx); }
};

// Value types: a table with the type's metatable; a plain table with the fields converts.
template <class V, VectorKind K, int N>
struct VectorArg {
    static int Match(lua_State* L, int idx) {
        if (lua_type(L, idx) != LUA_TTABLE) return kNoMatch;
        if (IsVectorTable(L, idx, K)) return kExact;
        if constexpr (K == VectorKind::Vector2) {
            if (IsVectorTable(L, idx, VectorKind::Vector3)) return kWidened;
        }
        if constexpr (K == VectorKind::Vector3) {
            if (IsVectorTable(L, idx, VectorKind::Vector2)) return kWidened;
        }
        return lua_getmetatable(L, idx) ? (lua_pop(L, 1), kNoMatch) : kPlainTable;
    }
    static V Get(lua_State* L, int idx) {
        float c[4];
        // A plain table without alpha or w reads as opaque / unrotated.
        constexpr bool kOneAtW = K == VectorKind::Color || K == VectorKind::Quaternion;
        for (int i = 0; i < N; ++i) c[i] = VectorComponent(L, idx, K, i, (kOneAtW && i == 3) ? 1.f : 0.f);
        if constexpr (N == 2) return V(c[0], c[1]);
        if constexpr (N == 3) return V(c[0], c[1], c[2]);
        if constexpr (N == 4) return V(c[0], c[1], c[2], c[3]);
    }
};
template <>
struct LuaArg<Vector2> : VectorArg<Vector2, VectorKind::Vector2, 2> {
    static const char* Expected() { return "Vector2"; }
    static const char* Category() { return "Vector2"; }
};
template <>
struct LuaArg<Vector3> : VectorArg<Vector3, VectorKind::Vector3, 3> {
    static const char* Expected() { return "Vector3"; }
    static const char* Category() { return "Vector3"; }
};
template <>
struct LuaArg<Vector4> : VectorArg<Vector4, VectorKind::Vector4, 4> {
    static const char* Expected() { return "Vector4"; }
    static const char* Category() { return "Vector4"; }
};
template <>
struct LuaArg<Quaternion> : VectorArg<Quaternion, VectorKind::Quaternion, 4> {
    static const char* Expected() { return "Quaternion"; }
    static const char* Category() { return "Quaternion"; }
};
template <>
struct LuaArg<Color> : VectorArg<Color, VectorKind::Color, 4> {
    static const char* Expected() { return "Color"; }
    static const char* Category() { return "Color"; }
};
template <>
struct LuaArg<Rect> : VectorArg<Rect, VectorKind::Rect, 4> {
    static const char* Expected() { return "Rect"; }
    static const char* Category() { return "Rect"; }
};

// Engine objects. Parameters of type Ref<T>, shared_ptr<T> and T* accept nil (null) and destroyed objects
// (they reach the host as handles that test false); T& requires a live object.
template <class T>
struct ObjectTarget {
    static const TypeInfo* Info() {
        static const TypeInfo* cached = nullptr;
        if (!cached) cached = TypeRegistry::Global().Find<T>();
        return cached;
    }
    static bool IsInstance(const Object& o) {
        if constexpr (std::is_same_v<T, Object>)
            return true;
        else
            return dynamic_cast<const T*>(&o) != nullptr;
    }
    static const char* Name() {
        if constexpr (requires { T::StaticTypeName(); })
            return T::StaticTypeName();
        else
            return "Object";
    }
    static int Score(lua_State* L, int idx, bool nullable) {
        if (lua_isnil(L, idx)) return nullable ? kNullObject : kNoMatch;
        ObjectBox* box = ToBox(L, idx);
        if (!box) return kNoMatch;
        if (!box->raw) return nullable ? kNullObject : kNoMatch;
        return ObjectScore(box, Info(), &IsInstance);
    }
    static std::shared_ptr<T> Shared(lua_State* L, int idx) {
        ObjectBox* box = ToBox(L, idx);
        if (!box || !box->raw) return nullptr;
        if constexpr (std::is_same_v<T, Object>) {
            return box->object;
        } else {
            if (StaticCastable(box, Info())) return std::static_pointer_cast<T>(box->object);
            return std::dynamic_pointer_cast<T>(box->object);
        }
    }
    static T* Raw(lua_State* L, int idx) {
        ObjectBox* box = ToBox(L, idx);
        if (!box || !box->raw) return nullptr;
        if constexpr (std::is_same_v<T, Object>) {
            return box->raw;
        } else {
            if (StaticCastable(box, Info())) return static_cast<T*>(box->raw);
            return dynamic_cast<T*>(box->raw);
        }
    }
};

template <class T>
constexpr bool kIsScriptObject = std::is_base_of_v<Object, T> && !std::is_base_of_v<LuaRef, T>;

template <class T>
struct LuaArg<Ref<T>, std::enable_if_t<kIsScriptObject<T>>> {
    static int Match(lua_State* L, int idx) { return ObjectTarget<T>::Score(L, idx, true); }
    static Ref<T> Get(lua_State* L, int idx) { return Ref<T>(ObjectTarget<T>::Shared(L, idx)); }
    static const char* Expected() { return ObjectTarget<T>::Name(); }
    static const char* Category() { return ObjectTarget<T>::Name(); }
};
template <class T>
struct LuaArg<std::shared_ptr<T>, std::enable_if_t<kIsScriptObject<T>>> {
    static int Match(lua_State* L, int idx) { return ObjectTarget<T>::Score(L, idx, true); }
    static std::shared_ptr<T> Get(lua_State* L, int idx) { return ObjectTarget<T>::Shared(L, idx); }
    static const char* Expected() { return ObjectTarget<T>::Name(); }
    static const char* Category() { return ObjectTarget<T>::Name(); }
};
template <class T>
struct LuaArg<T*, std::enable_if_t<kIsScriptObject<T>>> {
    static int Match(lua_State* L, int idx) { return ObjectTarget<T>::Score(L, idx, true); }
    static T* Get(lua_State* L, int idx) { return ObjectTarget<T>::Raw(L, idx); }
    static const char* Expected() { return ObjectTarget<T>::Name(); }
    static const char* Category() { return ObjectTarget<T>::Name(); }
};
// T itself stands for a T& parameter: a live object.
template <class T>
struct LuaArg<T, std::enable_if_t<kIsScriptObject<T>>> {
    static int Match(lua_State* L, int idx) { return ObjectTarget<T>::Score(L, idx, false); }
    static T& Get(lua_State* L, int idx) {
        T* p = ObjectTarget<T>::Raw(L, idx);
        if (!p) throw Error(std::string("the ") + ObjectTarget<T>::Name() + " is null");
        if (p->IsDestroyed()) throw DestroyedObjectError(p->TypeName());
        return *p;
    }
    static const char* Expected() { return ObjectTarget<T>::Name(); }
    static const char* Category() { return ObjectTarget<T>::Name(); }
};

// Script functions and values kept by the host.
struct FunctionArg {
    static int Match(lua_State* L, int idx) {
        const int t = lua_type(L, idx);
        return t == LUA_TFUNCTION ? kExact : t == LUA_TNIL ? kNullObject : kNoMatch;
    }
    static const char* Expected() { return "function"; }
    static const char* Category() { return "function"; }
};
template <>
struct LuaArg<std::shared_ptr<LuaFunction>> : FunctionArg {
    static std::shared_ptr<LuaFunction> Get(lua_State* L, int idx) { return FunctionAt(L, idx); }
};
template <>
struct LuaArg<Ref<LuaFunction>> : FunctionArg {
    static Ref<LuaFunction> Get(lua_State* L, int idx) { return Ref<LuaFunction>(FunctionAt(L, idx)); }
};
template <class Sig>
struct LuaArg<LuaCallback<Sig>> : FunctionArg {
    static LuaCallback<Sig> Get(lua_State* L, int idx) { return LuaCallback<Sig>(FunctionAt(L, idx)); }
};
// An engine listener made from a script function (a control event's AddListener).
template <class R, class... A>
struct LuaArg<std::function<R(A...)>> : FunctionArg {
    static std::function<R(A...)> Get(lua_State* L, int idx) {
        auto fn = FunctionAt(L, idx);
        if (!fn) return {};
        return [cb = LuaCallback<R(A...)>(std::move(fn))](A... args) -> R { return cb(args...); };
    }
};
template <>
struct LuaArg<std::shared_ptr<LuaRef>> {
    static int Match(lua_State* L, int idx) { return lua_isnil(L, idx) ? kNullObject : kAnyValue; }
    static std::shared_ptr<LuaRef> Get(lua_State* L, int idx) { return RefAt(L, idx); }
    static const char* Expected() { return "value"; }
    static const char* Category() { return "any"; }
};

template <>
struct LuaArg<Value> {
    static int Match(lua_State*, int) { return kAnyValue; }
    static Value Get(lua_State* L, int idx) {
        return ToValue(L, idx, ValueHint{ValueKind::Nil, ValueKind::Nil});
    }
    static const char* Expected() { return "value"; }
    static const char* Category() { return "any"; }
};
template <>
struct LuaArg<LuaSlot> {
    static int Match(lua_State*, int) { return kAnyValue; }
    static LuaSlot Get(lua_State* L, int idx) { return {L, idx}; }
    static const char* Expected() { return "value"; }
    static const char* Category() { return "any"; }
};

template <class T>
struct LuaArg<std::vector<T>> {
    static int Match(lua_State* L, int idx) {
        return lua_type(L, idx) == LUA_TTABLE ? kPlainTable : kNoMatch;
    }
    static std::vector<T> Get(lua_State* L, int idx) {
        const int n = static_cast<int>(lua_objlen(L, idx));
        std::vector<T> out;
        out.reserve(n);
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, i);
            const int top = lua_gettop(L);
            if (LuaArg<T>::Match(L, top) < 0) {
                lua_pop(L, 1);
                ThrowBadElement(L, idx, i, LuaArg<T>::Expected());
            }
            // The element stays on the stack while it is read (string views point into it).
            out.push_back(T(LuaArg<T>::Get(L, top)));
            lua_pop(L, 1);
        }
        return out;
    }
    static const char* Expected() { return "table"; }
    static const char* Category() { return "table"; }
};

template <class T>
struct LuaArg<std::optional<T>> {
    static int Match(lua_State* L, int idx) {
        return lua_isnil(L, idx) ? kNullObject : LuaArg<T>::Match(L, idx);
    }
    static std::optional<T> Get(lua_State* L, int idx) {
        if (lua_isnil(L, idx)) return std::nullopt;
        return LuaArg<T>::Get(L, idx);
    }
    static const char* Expected() { return LuaArg<T>::Expected(); }
    static const char* Category() { return LuaArg<T>::Category(); }
};

// Reads a value that only has to fit (a property assignment, a call with one overload): one step for the
// types that have TryGet.
template <class T>
bool ArgRead(lua_State* L, int idx, T& out) {
    if constexpr (requires { LuaArg<T>::TryGet(L, idx, out); }) {
        return LuaArg<T>::TryGet(L, idx, out);
    } else {
        if (LuaArg<T>::Match(L, idx) < 0) return false;
        out = LuaArg<T>::Get(L, idx);
        return true;
    }
}

// Where a parameter's value waits between reading and the call: the value itself, or a pointer for the
// T& parameters of live objects.
template <class P>
struct ArgSlot {
    using D = std::remove_cvref_t<P>;
    using Got = decltype(LuaArg<D>::Get(nullptr, 0));
    static constexpr bool kReference = std::is_lvalue_reference_v<Got>;
    using Stored = std::conditional_t<kReference, std::remove_reference_t<Got>*, D>;
    Stored value{};

    bool Read(lua_State* L, int idx) {
        if constexpr (kReference) {
            if (LuaArg<D>::Match(L, idx) < 0) return false;
            value = &LuaArg<D>::Get(L, idx);
            return true;
        } else {
            return ArgRead<D>(L, idx, value);
        }
    }
    decltype(auto) Pass() {
        if constexpr (kReference)
            return *value;
        else
            return std::move(value);
    }
};

// --- results ---

template <class T, class = void>
struct LuaRet {
    // Anything the reflected Value can carry.
    static int Push(lua_State* L, const T& v) {
        PushValue(L, ValueConvert<T>::To(v));
        return 1;
    }
};
template <>
struct LuaRet<bool> {
    static int Push(lua_State* L, bool b) {
        lua_pushboolean(L, b);
        return 1;
    }
};
template <class N>
struct LuaRet<N, std::enable_if_t<(std::is_arithmetic_v<N> || std::is_enum_v<N>)&&!std::is_same_v<N, bool>>> {
    static int Push(lua_State* L, N n) {
        lua_pushnumber(L, static_cast<lua_Number>(n));
        return 1;
    }
};
template <>
struct LuaRet<std::string> {
    static int Push(lua_State* L, const std::string& s) {
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
};
template <>
struct LuaRet<std::string_view> {
    static int Push(lua_State* L, std::string_view s) {
        lua_pushlstring(L, s.data(), s.size());
        return 1;
    }
};
template <>
struct LuaRet<const char*> {
    static int Push(lua_State* L, const char* s) {
        if (s)
            lua_pushstring(L, s);
        else
            lua_pushnil(L);
        return 1;
    }
};
template <class V, VectorKind K>
struct VectorRet {
    static int Push(lua_State* L, const V& v) {
        static_assert(sizeof(V) % sizeof(float) == 0);
        PushVector(L, K, reinterpret_cast<const float*>(&v));
        return 1;
    }
};
template <>
struct LuaRet<Vector2> : VectorRet<Vector2, VectorKind::Vector2> {};
template <>
struct LuaRet<Vector3> : VectorRet<Vector3, VectorKind::Vector3> {};
template <>
struct LuaRet<Vector4> : VectorRet<Vector4, VectorKind::Vector4> {};
template <>
struct LuaRet<Quaternion> : VectorRet<Quaternion, VectorKind::Quaternion> {};
template <>
struct LuaRet<Color> : VectorRet<Color, VectorKind::Color> {};
template <>
struct LuaRet<Rect> : VectorRet<Rect, VectorKind::Rect> {};

template <class T>
struct LuaRet<Ref<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static int Push(lua_State* L, const Ref<T>& r) {
        PushObject(L, std::static_pointer_cast<Object>(r.Shared()));
        return 1;
    }
};
template <class T>
struct LuaRet<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static int Push(lua_State* L, const std::shared_ptr<T>& p) {
        PushObject(L, std::static_pointer_cast<Object>(p));
        return 1;
    }
};
template <class T>
struct LuaRet<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static int Push(lua_State* L, T* p) {
        PushObject(L, p ? std::static_pointer_cast<Object>(p->shared_from_this()) : nullptr);
        return 1;
    }
};
template <class T>
struct LuaRet<std::vector<T>> {
    static int Push(lua_State* L, const std::vector<T>& xs) {
        lua_createtable(L, static_cast<int>(xs.size()), 0);
        for (size_t i = 0; i < xs.size(); ++i) {
            LuaRet<T>::Push(L, xs[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        return 1;
    }
};
template <class T>
struct LuaRet<std::optional<T>> {
    static int Push(lua_State* L, const std::optional<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return 1;
        }
        return LuaRet<T>::Push(L, *v);
    }
};
template <>
struct LuaRet<Value> {
    static int Push(lua_State* L, const Value& v) {
        PushValue(L, v);
        return 1;
    }
};

}  // namespace Engine::LuaDetail
