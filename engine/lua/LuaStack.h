#pragma once
// Moving engine values across the Lua stack: object userdata, value types, reflected Values.
//
// Every function here is safe inside the inner half of a bound function: none raises a Lua error (they use
// only calls that cannot raise, or raise only on memory exhaustion, which aborts). Functions that can fail
// throw Engine::Error instead, for the inner function's catch.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaStateToken.h"
#include "engine/types/TypeRegistry.h"
#include "engine/types/Value.h"

namespace Engine::LuaDetail {

struct LuaClass;

// The full userdata of an engine object: a shared handle, so the object's memory (and address) stays while
// Lua holds it; one per object and state. Recognised by its seal: a secret of the state that no script can
// read, so another userdata of the same size given one of our metatables (through the debug library) is
// never taken for ours.
struct ObjectBox {
    std::shared_ptr<Object> object;
    Object* raw;    // null once the finaliser ran
    LuaClass* cls;  // the class of the object's dynamic type in this state
    int instanceId;
    // The class chain was checked against the object's C++ type: a static_cast to any class of the
    // chain is sound.
    bool castSafe;
    uint64_t seal;  // the state's secret (LuaStateToken::seal)
};

// idx as a positive index (pseudo-indices stay as they are).
inline int AbsIndex(lua_State* L, int idx) {
    return idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx;
}

// Our object userdata at idx, or null for anything else (other libraries' userdata included). O(1) and
// allocation-free, on every bound call's path: the block's size, then its seal against the state's secret
// (LuaStateToken::seal). The metatable proves nothing, since the debug library can give any userdata ours,
// and another library's block of the same size (an LPeg pattern) holds bytes a script chose; a secret it
// cannot read it cannot choose.
// The same with the state's token at hand (a bound function that has it already).
inline ObjectBox* SealedBox(lua_State* L, int idx, const LuaStateToken& token) {
    // lua_touserdata answers for userdata only, and lua_objlen of a light one is 0: two calls tell a full
    // userdata of our size (lua_objlen is never asked about a number, which it would turn into text).
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, idx));
    if (!box || lua_objlen(L, idx) != sizeof(ObjectBox)) return nullptr;
    return box->seal == token.seal ? box : nullptr;
}
inline ObjectBox* ToBox(lua_State* L, int idx) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return SealedBox(L, idx, *static_cast<const LuaStateToken*>(ud));
}
// Pushes the object's one userdata; nil for a null or destroyed object.
void PushObject(lua_State* L, const std::shared_ptr<Object>& object);
// How well the box at idx fits a parameter of type target (registered) or, for unregistered targets,
// of the class that isInstance accepts: a score for overload choice, or < 0 when it does not fit.
int ObjectScore(const ObjectBox* box, const TypeInfo* target, bool (*isInstance)(const Object&));
// True when a static_cast of the box's object to the registered class target is sound: target is in
// the box's verified class chain.
bool StaticCastable(const ObjectBox* box, const TypeInfo* target);

// The value types the base script defines (tables with these metatables).
enum class VectorKind { Vector2, Vector3, Vector4, Quaternion, Color, Rect, Count };
// True when idx holds a table with that value type's metatable.
bool IsVectorTable(lua_State* L, int idx, VectorKind kind);
// Reads component i (0-based: x y z w, r g b a, x y width height) of a table; a missing or non-numeric
// field reads defaultValue.
float VectorComponent(lua_State* L, int idx, VectorKind kind, int component, float defaultValue = 0);
void PushVector(lua_State* L, VectorKind kind, const float* components);

void PushValue(lua_State* L, const Value& value);
// What to turn a Lua value into when the target is known (a member's declared kind).
struct ValueHint {
    ValueKind kind = ValueKind::Nil;  // Nil: any value
    ValueKind element = ValueKind::Nil;
    // Nothing is known (a registry function's argument): a plain sequence becomes a list.
    bool guess = false;
};
// Converts the value at idx. Tables become lists when a list is wanted (or, with no hint, when they are
// plain sequences), value-type tables become their value type, functions become LuaFunction objects, other
// tables LuaRef objects. Throws Error for a value no Value can carry.
Value ToValue(lua_State* L, int idx, ValueHint hint = {});
// Every value above top as Values, then the stack back at top (also when a value cannot be converted).
std::vector<Value> PopResults(lua_State* L, int top);

// The type name messages use: an engine class name for our userdata, "Vector3" for value types, otherwise
// Lua's own ("nil", "number", "table" ...).
const char* TypeNameAt(lua_State* L, int idx);

}  // namespace Engine::LuaDetail
