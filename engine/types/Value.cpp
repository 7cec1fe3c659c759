/*
 * Reports, reads and compares the contents of a Value, a variant whose alternative index doubles
 * as its ValueKind. The numeric reads probe the stored alternative and convert between integer and
 * number only; anything else ends in ThrowValueKind, which builds its message from ValueKindName.
 * Text output visits the variant, and ToInteger reuses it to name a rejected number. Equality
 * checks kinds first, then contents.
 */
#include "engine/types/Value.h"

#include <cmath>
#include <cstdio>

namespace Engine {

const char* ValueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::Nil:
            return "nil";
        case ValueKind::Bool:
            return "boolean";
        case ValueKind::Integer:
            return "integer";
        case ValueKind::Number:
            return "number";
        case ValueKind::String:
            return "string";
        case ValueKind::Vector2:
            return "Vector2";
        case ValueKind::Vector3:
            return "Vector3";
        case ValueKind::Vector4:
            return "Vector4";
        case ValueKind::Quaternion:
            return "Quaternion";
        case ValueKind::Color:
            return "Color";
        case ValueKind::Rect:
            return "Rect";
        case ValueKind::Object:
            return "object";
        case ValueKind::List:
            return "list";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new kind lacks a case.
    return "?";
}

void ThrowValueKind(const char* expected, const Value& got) {
    throw Error(std::string(expected) + " expected, got " + ValueKindName(got.kind()));
}

namespace detail {
void ThrowFloatRange(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g is out of the float range", v);
    throw Error(text);
}

void ThrowIntegerRange(int64_t v) {
    throw Error("integer " + std::to_string(v) + " out of range");
}
void ThrowObjectType(const char* expected, const Object& got) {
    throw Error(std::string(expected) + " expected, got " + got.TypeName());
}
}  // namespace detail

// Integers beyond 2^53 in magnitude may round, as a double has 53 bits of precision. Bools and
// numeric strings are refused, not converted.
double Value::ToNumber() const {
    if (auto* d = std::get_if<double>(&mData)) return *d;
    if (auto* i = std::get_if<int64_t>(&mData)) return static_cast<double>(*i);
    ThrowValueKind("number", *this);
}

int64_t Value::ToInteger() const {
    // Integers return directly instead of passing through double, which keeps all 64 bits exact.
    if (auto* i = std::get_if<int64_t>(&mData)) return *i;
    if (auto* d = std::get_if<double>(&mData)) {
        // 2^63 itself does not fit; the bounds are exact doubles.
        if (std::isfinite(*d) && std::floor(*d) == *d && *d >= -9223372036854775808.0 &&
            *d < 9223372036854775808.0)
            return static_cast<int64_t>(*d);
        // A fractional, infinite, NaN or too large number lands here: 1.5 gives "integer expected,
        // got number 1.5", while 2.0 was returned as 2.
        throw Error("integer expected, got number " + ToString());
    }
    ThrowValueKind("integer", *this);
}

namespace {
std::string Number(double d) {
    char buf[32];
    // %g drops trailing zeros, so 1.0 prints as "1", just like the integer.
    std::snprintf(buf, sizeof buf, "%.14g", d);
    return buf;
}
std::string Floats(std::initializer_list<float> fs) {
    std::string s = "(";
    bool first = true;
    for (float f : fs) {
        if (!first) s += ", ";
        first = false;
        // Each float widens to double first, so 0.1f prints as 0.10000000149012.
        s += Number(f);
    }
    return s + ")";
}
}  // namespace

std::string Value::ToString() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "nil"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return Number(d); }
        std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
        std::string operator()(Vector2 v) const { return Floats({v.x, v.y}); }
        std::string operator()(Vector3 v) const { return Floats({v.x, v.y, v.z}); }
        std::string operator()(Vector4 v) const { return Floats({v.x, v.y, v.z, v.w}); }
        std::string operator()(Quaternion q) const { return Floats({q.x, q.y, q.z, q.w}); }
        std::string operator()(Color c) const { return "RGBA" + Floats({c.r, c.g, c.b, c.a}); }
        std::string operator()(Rect r) const { return "Rect" + Floats({r.x, r.y, r.width, r.height}); }
        std::string operator()(const Ref<Object>& o) const {
            // An empty reference still has kind Object, so it prints "null" rather than "nil" and
            // does not equal a nil Value.
            if (!o.Raw()) return "null";
            // Tested before the name is read, so a destroyed object is described by type alone.
            if (o.Raw()->IsDestroyed()) return std::string("destroyed ") + o.Raw()->TypeName();
            return std::string(o.Raw()->TypeName()) + " '" + o.Raw()->name() + "'";
        }
        std::string operator()(const ValueList& l) const {
            return "[" + std::to_string(l.size()) + " values]";
        }
    };
    return std::visit(Visitor{}, mData);
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) {
        // Integer 1 equals number 1.0. The integer is rounded to double here, so 2^53 + 1 equals
        // the number 2^53.
        if (a.IsNumeric() && b.IsNumeric()) return a.ToNumber() == b.ToNumber();
        return false;
    }
    // Objects compare by identity, so two destroyed objects are not the same value.
    if (auto* o = a.TryGet<Ref<Object>>()) return o->Raw() == b.TryGet<Ref<Object>>()->Raw();
    // Lists compare element by element through this same operator, so [1] equals [1.0]. A NaN
    // number is unequal even to itself.
    return a.storage() == b.storage();
}

}  // namespace Engine
