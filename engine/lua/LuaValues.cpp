// Values across the stack: the base script's value types, reflected Values, and the names in messages.
#include <cmath>
#include <cstdio>
#include <limits>
#include <iterator>

#include "engine/lua/LuaContext.h"

namespace Engine::LuaDetail {

namespace {

// Ties a value type to its Lua form: the global's name and the keys of its components, in the
// order of the host's floats. Slots past count are null.
struct VectorShape {
    const char* name;
    int count;
    const char* fields[4];
};

// Indexed by VectorKind's number, so the rows must stand in the enum's order. The assert below
// compares the number of rows with Count and would not notice two rows swapped.
const VectorShape kShapes[] = {
    {"Vector2", 2, {"x", "y", nullptr, nullptr}}, {"Vector3", 3, {"x", "y", "z", nullptr}},
    {"Vector4", 4, {"x", "y", "z", "w"}},         {"Quaternion", 4, {"x", "y", "z", "w"}},
    {"Color", 4, {"r", "g", "b", "a"}},           {"Rect", 4, {"x", "y", "width", "height"}},
};
static_assert(std::size(kShapes) == static_cast<size_t>(VectorKind::Count));

const VectorShape& Shape(VectorKind kind) {
    return kShapes[static_cast<int>(kind)];
}

// The value type whose metatable the table at idx has, or Count.
VectorKind VectorKindOf(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return VectorKind::Count;
    LuaContext& ctx = Ctx(L);
    VectorKind found = VectorKind::Count;
    for (int k = 0; k < static_cast<int>(VectorKind::Count) && found == VectorKind::Count; ++k) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ctx.vectorRefs[k]);
        if (lua_rawequal(L, -1, -2)) found = static_cast<VectorKind>(k);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return found;
}

// An absent component reads as 0, but the fourth one of a Color or Quaternion as 1: {r = 1, g =
// 0.5} gives Color(1, 0.5, 0, 1). Just count entries of c are filled, so a case must read no
// further than that.
Value VectorValue(lua_State* L, int idx, VectorKind kind) {
    float c[4];
    const bool oneAtW = kind == VectorKind::Color || kind == VectorKind::Quaternion;
    for (int i = 0; i < Shape(kind).count; ++i)
        c[i] = VectorComponent(L, idx, kind, i, oneAtW && i == 3 ? 1 : 0);
    switch (kind) {
        case VectorKind::Vector2:
            return Vector2(c[0], c[1]);
        case VectorKind::Vector3:
            return Vector3(c[0], c[1], c[2]);
        case VectorKind::Vector4:
            return Vector4(c[0], c[1], c[2], c[3]);
        case VectorKind::Quaternion:
            return Quaternion(c[0], c[1], c[2], c[3]);
        case VectorKind::Color:
            return Color(c[0], c[1], c[2], c[3]);
        case VectorKind::Rect:
            return Rect(c[0], c[1], c[2], c[3]);
        default:
            return Value();
    }
}

VectorKind VectorKindFor(ValueKind kind) {
    switch (kind) {
        case ValueKind::Vector2:
            return VectorKind::Vector2;
        case ValueKind::Vector3:
            return VectorKind::Vector3;
        case ValueKind::Vector4:
            return VectorKind::Vector4;
        case ValueKind::Quaternion:
            return VectorKind::Quaternion;
        case ValueKind::Color:
            return VectorKind::Color;
        case ValueKind::Rect:
            return VectorKind::Rect;
        default:
            return VectorKind::Count;
    }
}

// True when every key is 1..n with n = #t (an empty table included).
bool IsSequence(lua_State* L, int idx) {
    const size_t n = lua_objlen(L, idx);
    size_t keys = 0;
    lua_pushnil(L);
    // lua_next needs the key on top to go on, so the value is popped at once, and the key too on
    // an early return. {10, 20, x = 1} ends at x.
    while (lua_next(L, idx)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            return false;
        }
        ++keys;
    }
    // A hole shows up as a difference in the counts: {1, nil, 3} has two keys, while its length is
    // 1 or 3.
    return keys == n;
}

// Converts elements 1 to #t in order. Guessing is off for them, so with a Nil element hint a plain
// inner table becomes a reference, not a nested list.
Value ListValue(lua_State* L, int idx, ValueKind element) {
    ValueList list;
    const int n = static_cast<int>(lua_objlen(L, idx));
    list.reserve(n);
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, i);
        try {
            list.push_back(ToValue(L, lua_gettop(L), ValueHint{element, ValueKind::Nil, false}));
        } catch (...) {
            // The element is still on the stack when its conversion throws; dropping it keeps the
            // stack level for the caller.
            lua_pop(L, 1);
            throw;
        }
        lua_pop(L, 1);
    }
    return list;
}

}  // namespace

bool IsVectorTable(lua_State* L, int idx, VectorKind kind) {
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, Ctx(L).vectorRefs[static_cast<int>(kind)]);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// The raw read runs no metamethod, so no script code can run or raise here. Nothing is coerced: a
// string such as "5" gives the default, as a missing field does.
float VectorComponent(lua_State* L, int idx, VectorKind kind, int component, float defaultValue) {
    idx = AbsIndex(L, idx);
    lua_pushstring(L, Shape(kind).fields[component]);
    lua_rawget(L, idx);
    const double d = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : defaultValue;
    lua_pop(L, 1);
    // A component is a float: a finite number beyond its range is refused, not made an infinity.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()) && !std::isinf(d)) {
        // For example 1e39 is refused, since a float ends near 3.4e38, while an infinity the
        // script already had passes through, and so does NaN, which fails the comparison.
        char text[96];
        std::snprintf(text, sizeof text, "%s.%s = %.9g is out of the float range", Shape(kind).name,
                      Shape(kind).fields[component], d);
        throw Error(text);
    }
    return static_cast<float>(d);
}

void PushVector(lua_State* L, VectorKind kind, const float* components) {
    const VectorShape& shape = Shape(kind);
    lua_createtable(L, 0, shape.count);
    for (int i = 0; i < shape.count; ++i) {
        lua_pushstring(L, shape.fields[i]);
        lua_pushnumber(L, components[i]);
        lua_rawset(L, -3);
    }
    // This metatable is what VectorKindOf later recognises, so a value that comes back from script
    // keeps its kind.
    lua_rawgeti(L, LUA_REGISTRYINDEX, Ctx(L).vectorRefs[static_cast<int>(kind)]);
    lua_setmetatable(L, -2);
}

void PushValue(lua_State* L, const Value& value) {
    struct Pusher {
        lua_State* L;
        void operator()(std::monostate) const { lua_pushnil(L); }
        void operator()(bool b) const { lua_pushboolean(L, b); }
        // Lua's number is a double, so an integer beyond 2^53 may be rounded: 9007199254740993
        // arrives as 9007199254740992.
        void operator()(int64_t i) const { lua_pushnumber(L, static_cast<lua_Number>(i)); }
        void operator()(double d) const { lua_pushnumber(L, d); }
        void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
        // PushVector reads on from the address of the first member, so these types must keep their
        // floats adjacent and in the order of kShapes' fields.
        void operator()(const Vector2& v) const { PushVector(L, VectorKind::Vector2, &v.x); }
        void operator()(const Vector3& v) const { PushVector(L, VectorKind::Vector3, &v.x); }
        void operator()(const Vector4& v) const { PushVector(L, VectorKind::Vector4, &v.x); }
        void operator()(const Quaternion& q) const { PushVector(L, VectorKind::Quaternion, &q.x); }
        void operator()(const Color& c) const { PushVector(L, VectorKind::Color, &c.r); }
        void operator()(const Rect& r) const { PushVector(L, VectorKind::Rect, &r.x); }
        void operator()(const Ref<Object>& o) const {
            if (auto* ref = dynamic_cast<LuaRef*>(o.Raw())) {
                // A value the script handed over goes back as that value, in its own state only.
                if (ref->IsAlive() && Ctx(L).token == ref->token())
                    ref->PushValue(L);
                else
                    lua_pushnil(L);
                return;
            }
            PushObject(L, o.Shared());
        }
        void operator()(const ValueList& list) const {
            // An outer list's table stays on the stack while its inner lists are pushed, so every
            // level asks for room again. When this throws, those outer tables are still there and
            // the caller has to reset the top.
            if (!lua_checkstack(L, 4)) throw Error("the list is nested too deeply for the Lua stack");
            lua_createtable(L, static_cast<int>(list.size()), 0);
            for (size_t i = 0; i < list.size(); ++i) {
                PushValue(L, list[i]);
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
        }
    };
    std::visit(Pusher{L}, value.storage());
}

Value ToValue(lua_State* L, int idx, ValueHint hint) {
    idx = AbsIndex(L, idx);
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return Value();
        case LUA_TBOOLEAN:
            return Value(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            const double d = lua_tonumber(L, idx);
            // A whole number becomes an int64 unless Number is hinted: 3.0 gives 3, 3.5 stays a
            // double. -2^63 fits but 2^63 does not, and casting it would be undefined, so the
            // upper bound is strict. NaN fails the floor test and infinities fail the range.
            if (hint.kind != ValueKind::Number && std::floor(d) == d && d >= -9223372036854775808.0 &&
                d < 9223372036854775808.0)
                return Value(static_cast<int64_t>(d));
            return Value(d);
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return Value(std::string(s, len));
        }
        case LUA_TUSERDATA: {
            // An object box without its object reads as Nil; userdata that is no box of the host
            // is kept as a reference.
            if (ObjectBox* box = ToBox(L, idx)) return box->raw ? Value(Ref<Object>(box->object)) : Value();
            return Value(Ref<Object>(RefAt(L, idx)));
        }
        case LUA_TFUNCTION:
            return Value(Ref<Object>(FunctionAt(L, idx)));
        case LUA_TTABLE: {
            if (VectorKind k = VectorKindOf(L, idx); k != VectorKind::Count) {
                // A Vector3 where a Vector2 is wanted (and back) converts, as in typed calls.
                VectorKind wanted = VectorKindFor(hint.kind);
                // Vector3(1, 2, 3) hinted as Vector2 gives (1, 2), and Vector2(1, 2) hinted as
                // Vector3 gives (1, 2, 0).
                if (wanted != VectorKind::Count && wanted != k &&
                    (wanted == VectorKind::Vector2 || wanted == VectorKind::Vector3) &&
                    (k == VectorKind::Vector2 || k == VectorKind::Vector3))
                    return VectorValue(L, idx, wanted);
                return VectorValue(L, idx, k);
            }
            // Tested after the value types, so a Vector3 is not read as a list. A table with named
            // keys alone gives an empty list.
            if (hint.kind == ValueKind::List) return ListValue(L, idx, hint.element);
            if (VectorKind wanted = VectorKindFor(hint.kind); wanted != VectorKind::Count) {
                // A plain {x = 1, y = 2} hinted as Vector3 becomes (1, 2, 0). A table with some
                // other metatable is not reinterpreted and ends as a reference.
                if (!lua_getmetatable(L, idx)) return VectorValue(L, idx, wanted);
                lua_pop(L, 1);
            }
            if (hint.guess) {
                const bool hasMetatable = lua_getmetatable(L, idx);
                if (hasMetatable) lua_pop(L, 1);
                // With guess set, {1, 2} and {} become lists, while {a = 1} ends as a reference to
                // the same table.
                if (!hasMetatable && IsSequence(L, idx)) return ListValue(L, idx, ValueKind::Nil);
            }
            return Value(Ref<Object>(RefAt(L, idx)));
        }
        case LUA_TTHREAD:
            return Value(Ref<Object>(RefAt(L, idx)));
        default:
            throw Error(std::string(lua_typename(L, lua_type(L, idx))) + " cannot be passed to the host");
    }
}

// Takes what lies above top as results, first to last: with top 1 and four slots in use, slots 2
// to 4. The stack is cut back to top whether the conversion succeeds or throws.
std::vector<Value> PopResults(lua_State* L, int top) {
    std::vector<Value> results;
    const int n = lua_gettop(L) - top;
    results.reserve(n);
    try {
        for (int i = 1; i <= n; ++i) results.push_back(ToValue(L, top + i));
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
    return results;
}

const char* TypeNameAt(lua_State* L, int idx) {
    const int t = lua_type(L, idx);
    if (t == LUA_TUSERDATA) {
        if (const ObjectBox* box = ToBox(L, idx)) {
            if (!box->raw) return box->cls->name.c_str();
            return box->raw->TypeName();
        }
    } else if (t == LUA_TTABLE) {
        if (VectorKind k = VectorKindOf(L, idx); k != VectorKind::Count) return Shape(k).name;
    } else if (t == LUA_TNONE) {
        return "no value";
    }
    return lua_typename(L, t);
}

// luaL_ref pops what it stores, so a copy is pushed and the original stays at idx. The registry
// entry keeps the function from being collected.
std::shared_ptr<LuaFunction> FunctionAt(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TFUNCTION) return nullptr;
    lua_pushvalue(L, idx);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<LuaFunction>(Ctx(L).token, ref);
}

std::shared_ptr<LuaRef> RefAt(lua_State* L, int idx) {
    const int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return nullptr;
    if (t == LUA_TFUNCTION) return FunctionAt(L, idx);
    lua_pushvalue(L, idx);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<LuaRef>(Ctx(L).token, ref);
}

// Does not return. The message reads, for instance, bad element #3 (number expected, got string).
void ThrowBadElement(lua_State* L, int tableIdx, int element, const char* expected) {
    lua_rawgeti(L, tableIdx, element);
    std::string got = TypeNameAt(L, -1);
    lua_pop(L, 1);
    throw Error("bad element #" + std::to_string(element) + " (" + expected + " expected, got " + got + ")");
}

void CreateValueTypes(lua_State* L, LuaContext& ctx) {
    // The base script fills these tables in; the host only needs their identity to tell value types apart.
    for (int k = 0; k < static_cast<int>(VectorKind::Count); ++k) {
        const char* name = kShapes[k].name;
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
        // The table is its own __index, so values that have it as metatable find the functions
        // stored in it.
        lua_pushliteral(L, "__index");
        lua_pushvalue(L, -2);
        lua_rawset(L, -3);
        // The registry keeps this identity, so assigning the global anew does not change which
        // tables count as this type.
        lua_pushvalue(L, -1);
        ctx.vectorRefs[k] = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
    }
}

}  // namespace Engine::LuaDetail
