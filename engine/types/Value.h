#pragma once
// The value that reflection passes around: what a property getter returns, what a setter, a template field
// or a reflected call receives.
//
// Value holds one of: nil, bool, integer, number, string, Vector2, Vector3, Vector4, Quaternion, Color, Rect,
// an object reference (Ref<Object>) or a list of values. C++ types map onto these through ValueConvert<T>,
// which classes may specialise for their own value types (enums map to integers out of the box).
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace Engine {

enum class ValueKind {
    Nil,
    Bool,
    Integer,
    Number,
    String,
    Vector2,
    Vector3,
    Vector4,
    Quaternion,
    Color,
    Rect,
    Object,
    List
};

// "nil", "boolean", "integer", "number", "string", "Vector2", ..., "object", "list": the words error
// messages use ("number expected, got string").
const char* ValueKindName(ValueKind kind);

class Value;
using ValueList = std::vector<Value>;

class Value {
public:
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector3,
                                 Vector4, Quaternion, Color, Rect, Ref<Object>, ValueList>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : mData(b) {}
    template <class I>
    requires(std::integral<I> && !std::same_as<I, bool>) Value(I i) : mData(static_cast<int64_t>(i)) {}
    Value(double d) : mData(d) {}
    Value(float f) : mData(static_cast<double>(f)) {}
    Value(std::string s) : mData(std::move(s)) {}
    Value(std::string_view s) : mData(std::string(s)) {}
    Value(const char* s) : mData(std::string(s)) {}
    Value(Vector2 v) : mData(v) {}
    Value(Vector3 v) : mData(v) {}
    Value(Vector4 v) : mData(v) {}
    Value(Quaternion q) : mData(q) {}
    Value(Color c) : mData(c) {}
    Value(Rect r) : mData(r) {}
    Value(Ref<Object> o) : mData(std::move(o)) {}
    template <class T>
    requires(std::derived_from<T, Object> && !std::same_as<T, Object>) Value(const Ref<T>& o)
        : mData(Ref<Object>(o)) {}
    Value(ValueList list) : mData(std::move(list)) {}

    ValueKind kind() const { return static_cast<ValueKind>(mData.index()); }
    bool IsNil() const { return kind() == ValueKind::Nil; }
    // Integer or number.
    bool IsNumeric() const { return kind() == ValueKind::Integer || kind() == ValueKind::Number; }

    // The stored alternative, or nullptr when the value holds something else.
    template <class T>
    const T* TryGet() const {
        return std::get_if<T>(&mData);
    }
    // The stored alternative; throws Error("<kind> expected, got <kind>") otherwise.
    template <class T>
    const T& Get() const;

    // Numeric reads that accept either integer or number.
    double ToNumber() const;
    // An integer, or a number with no fractional part.
    int64_t ToInteger() const;
    const Ref<Object>& ToObject() const { return Get<Ref<Object>>(); }
    const ValueList& ToList() const { return Get<ValueList>(); }

    // A short readable form for logs and messages: 1.5, "text", (1.0, 2.0), GameObject 'Panel', [3 values].
    std::string ToString() const;

    const Storage& storage() const { return mData; }
    friend bool operator==(const Value& a, const Value& b);

private:
    Storage mData;
};

// Throws Error("<expected> expected, got <actual kind>").
[[noreturn]] void ThrowValueKind(const char* expected, const Value& got);

namespace detail {
template <class T>
constexpr ValueKind KindOfAlternative();
// Throws "integer out of range" naming the value.
[[noreturn]] void ThrowIntegerRange(int64_t v);
[[noreturn]] void ThrowFloatRange(double v);
// Throws "<expected> expected, got <type of got>".
[[noreturn]] void ThrowObjectType(const char* expected, const Object& got);
}  // namespace detail

template <class T>
const T& Value::Get() const {
    if (auto* p = std::get_if<T>(&mData)) return *p;
    ThrowValueKind(ValueKindName(detail::KindOfAlternative<T>()), *this);
}

// The mapping between a C++ type and a Value. Specialise it for further value types; each specialisation has
//   static constexpr ValueKind kind;
//   static Value To(const T&);
//   static T From(const Value&);        // throws Error with "<kind> expected, got <kind>"
// and, for object references, `static const char* TypeName()` naming the referenced engine type.
template <class T, class = void>
struct ValueConvert;

template <class T>
concept Reflectable = requires {
    ValueConvert<std::remove_cvref_t<T>>::kind;
};

template <>
struct ValueConvert<bool> {
    static constexpr ValueKind kind = ValueKind::Bool;
    static Value To(bool b) { return b; }
    static bool From(const Value& v) { return v.Get<bool>(); }
};

template <class I>
struct ValueConvert<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static constexpr ValueKind kind = ValueKind::Integer;
    static Value To(I i) { return Value(static_cast<int64_t>(i)); }
    static I From(const Value& v) {
        int64_t i = v.ToInteger();
        if (i < static_cast<int64_t>(std::numeric_limits<I>::min()) ||
            (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<I>::max())))
            detail::ThrowIntegerRange(i);
        return static_cast<I>(i);
    }
};

template <class E>
struct ValueConvert<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr ValueKind kind = ValueKind::Integer;
    static Value To(E e) { return Value(static_cast<int64_t>(e)); }
    static E From(const Value& v) { return static_cast<E>(v.ToInteger()); }
};

template <class F>
struct ValueConvert<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr ValueKind kind = ValueKind::Number;
    static Value To(F f) { return Value(static_cast<double>(f)); }
    // A finite number beyond a float's range is refused, not narrowed to an infinity.
    static F From(const Value& v) {
        const double d = v.ToNumber();
        if constexpr (sizeof(F) < sizeof(double)) {
            if (std::fabs(d) > static_cast<double>(std::numeric_limits<F>::max()) && !std::isinf(d))
                detail::ThrowFloatRange(d);
        }
        return static_cast<F>(d);
    }
};

template <>
struct ValueConvert<std::string> {
    static constexpr ValueKind kind = ValueKind::String;
    static Value To(const std::string& s) { return s; }
    static std::string From(const Value& v) { return v.Get<std::string>(); }
};

// Arguments only: the view points into the Value, which outlives the call it is passed to.
template <>
struct ValueConvert<std::string_view> {
    static constexpr ValueKind kind = ValueKind::String;
    static Value To(std::string_view s) { return s; }
    static std::string_view From(const Value& v) { return v.Get<std::string>(); }
};

#define QZ_VALUE_CONVERT_PLAIN(TYPE)                               \
    template <>                                                    \
    struct ValueConvert<TYPE> {                                    \
        static constexpr ValueKind kind = ValueKind::TYPE;         \
        static Value To(const TYPE& x) { return x; }               \
        static TYPE From(const Value& v) { return v.Get<TYPE>(); } \
    };
QZ_VALUE_CONVERT_PLAIN(Vector2)
QZ_VALUE_CONVERT_PLAIN(Vector3)
QZ_VALUE_CONVERT_PLAIN(Vector4)
QZ_VALUE_CONVERT_PLAIN(Quaternion)
QZ_VALUE_CONVERT_PLAIN(Color)
QZ_VALUE_CONVERT_PLAIN(Rect)
#undef QZ_VALUE_CONVERT_PLAIN

// Ref<T> and shared_ptr<T> of engine objects. Nil converts to a null reference; an object of another type
// is refused ("Transform expected, got GameObject").
template <class T>
struct ValueConvert<Ref<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static constexpr ValueKind kind = ValueKind::Object;
    static const char* TypeName() {
        if constexpr (requires { T::StaticTypeName(); })
            return T::StaticTypeName();
        else
            return "Object";
    }
    static Value To(const Ref<T>& r) { return Value(Ref<Object>(r)); }
    static Ref<T> From(const Value& v) {
        if (v.IsNil()) return nullptr;
        const Ref<Object>& o = v.ToObject();
        if (!o.Raw()) return nullptr;
        if constexpr (std::is_same_v<T, Object>) {
            return o;
        } else {
            auto p = std::dynamic_pointer_cast<T>(o.Shared());
            if (!p) detail::ThrowObjectType(TypeName(), *o.Raw());
            return Ref<T>(std::move(p));
        }
    }
};

template <class T>
struct ValueConvert<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static constexpr ValueKind kind = ValueKind::Object;
    static const char* TypeName() { return ValueConvert<Ref<T>>::TypeName(); }
    static Value To(const std::shared_ptr<T>& p) { return Value(Ref<Object>(p)); }
    static std::shared_ptr<T> From(const Value& v) { return ValueConvert<Ref<T>>::From(v).Shared(); }
};

template <>
struct ValueConvert<Value> {
    // Any kind; used by members and functions that take values as they come.
    static constexpr ValueKind kind = ValueKind::Nil;
    static Value To(const Value& v) { return v; }
    static Value From(const Value& v) { return v; }
};

template <>
struct ValueConvert<ValueList> {
    static constexpr ValueKind kind = ValueKind::List;
    static Value To(const ValueList& l) { return l; }
    static ValueList From(const Value& v) { return v.Get<ValueList>(); }
};

template <class T>
struct ValueConvert<std::vector<T>, std::enable_if_t<!std::is_same_v<T, Value> && Reflectable<T>>> {
    static constexpr ValueKind kind = ValueKind::List;
    static constexpr ValueKind elementKind = ValueConvert<T>::kind;
    static Value To(const std::vector<T>& xs) {
        ValueList out;
        out.reserve(xs.size());
        for (auto& x : xs) out.push_back(ValueConvert<T>::To(x));
        return out;
    }
    static std::vector<T> From(const Value& v) {
        std::vector<T> out;
        for (auto& x : v.Get<ValueList>()) out.push_back(ValueConvert<T>::From(x));
        return out;
    }
};

// --- implementation details ---

namespace detail {
template <class T>
constexpr ValueKind KindOfAlternative() {
    if constexpr (std::is_same_v<T, std::monostate>)
        return ValueKind::Nil;
    else if constexpr (std::is_same_v<T, bool>)
        return ValueKind::Bool;
    else if constexpr (std::is_same_v<T, int64_t>)
        return ValueKind::Integer;
    else if constexpr (std::is_same_v<T, double>)
        return ValueKind::Number;
    else if constexpr (std::is_same_v<T, std::string>)
        return ValueKind::String;
    else if constexpr (std::is_same_v<T, Vector2>)
        return ValueKind::Vector2;
    else if constexpr (std::is_same_v<T, Vector3>)
        return ValueKind::Vector3;
    else if constexpr (std::is_same_v<T, Vector4>)
        return ValueKind::Vector4;
    else if constexpr (std::is_same_v<T, Quaternion>)
        return ValueKind::Quaternion;
    else if constexpr (std::is_same_v<T, Color>)
        return ValueKind::Color;
    else if constexpr (std::is_same_v<T, Rect>)
        return ValueKind::Rect;
    else if constexpr (std::is_same_v<T, Ref<Object>>)
        return ValueKind::Object;
    else
        return ValueKind::List;
}
}  // namespace detail

}  // namespace Engine
