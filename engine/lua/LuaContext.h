#pragma once
// Internal to the binding runtime: what it keeps per Lua state. The state's allocator carries a pointer to
// the state's token, which points here, so any lua_State of the state (coroutines included) finds it
// without a look-up.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaStateToken.h"

namespace Engine {
class LuaHeapSites;
class LuaHooks;
class LuaWaitService;
}

namespace Engine::LuaDetail {

struct LuaClass;

// One property or field of a class; getter and setter tables hold light userdata pointing here.
struct MemberSlot {
    const LuaClass* owner = nullptr;
    std::string name;
    std::string what;  // "Transform.position"
    bool isStatic = false;
    GetFn get = nullptr;
    SetFn set = nullptr;  // null: read-only
    SetNumberFn setNumber = nullptr;
    const void* data = nullptr;
};

// Every overload of one function name on one class; its closure's upvalue points here.
struct Overloads {
    LuaClass* owner = nullptr;
    std::string name;
    std::string what;  // "Transform:Find", "GameObject.Find", "AStar.New"
    bool isStatic = false;
    bool isCtor = false;
    // Handed out by the reflection functions: the object's class is checked by the registry, not here.
    bool reflected = false;
    std::vector<const FunctionDecl*> typed;
    std::vector<const FunctionInfo*> generic;
    const TypeInfo* constructible = nullptr;  // the registry's no-argument constructor
};

// The keys of a class's objects, by the address of the interned key string: Lua 5.1 interns every string,
// so equal keys share one address while the string lives, and ours live as keys of the class's index
// table. An open-addressing table over those addresses finds a member with no Lua call at all. An entry
// carries its accessors itself, so a property read is the probe and one call, with no slot to follow.
struct KeyTable {
    // A cache line each: a probe reads one line and the index is a shift.
    struct alignas(64) Entry {
        const char* key = nullptr;
        GetFn get = nullptr;                // a property or field: its getter
        SetFn set = nullptr;                // its setter; null when read-only
        SetNumberFn setNumber = nullptr;    // a numeric setter's number path
        const void* data = nullptr;         // the accessors' binding
        const MemberSlot* slot = nullptr;   // the property or field, for messages
        int function = 0;                   // else the index of a function in the class's function array
    };
    // Never empty once built (at least 8 slots, at most half full), so a probe always ends at a free slot.
    std::vector<Entry> entries;
    size_t mask = 0;

    static size_t Hash(const char* key) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ull >> 20);
    }
    // key may be null (a key that is neither string nor number): nothing is found.
    const Entry* Find(const char* key) const {
        const Entry* table = entries.data();
        for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            const Entry& e = table[i];
            if (!e.key) return nullptr;
            if (e.key == key) return &e;
        }
    }
    void Build(const std::vector<Entry>& items) {
        size_t size = 8;
        while (size < items.size() * 2) size *= 2;
        entries.assign(size, Entry{});
        mask = size - 1;
        for (const Entry& item : items) {
            size_t i = Hash(item.key) & mask;
            while (entries[i].key) i = (i + 1) & mask;
            entries[i] = item;
        }
    }
};

struct LuaClass {
    KeyTable keys;  // first: what an object's __index and __newindex read on every call
    std::string name;        // registry name or Lua path of a Lua-only class
    std::string modulePath;  // "Engine.UI", "QZ_Game", "" for the global table
    std::string shortName;   // the key in the module table
    const TypeInfo* type = nullptr;
    const ClassDecl* decl = nullptr;
    LuaClass* base = nullptr;
    bool staticOnly = false;
    bool built = false;
    bool building = false;
    bool placed = false;
    // Set by the first object pushed: whether the registered bases match the C++ bases of the object.
    bool chainChecked = false;
    bool chainOk = false;
    int classTableRef = LUA_NOREF;
    int metatableRef = LUA_NOREF;
    int indexRef = LUA_NOREF;  // keeps the key strings of `keys` alive
    // The member tables (name to slot), for derived classes to copy; kept out of the objects' metatable,
    // where every member access looks up __index or __newindex among as few keys as may be.
    int membersRef = LUA_NOREF;
    int staticMembersRef = LUA_NOREF;
    std::deque<MemberSlot> members;
    std::deque<Overloads> functions;
    // Every function set an object of this class can call (own and inherited, constructors left out),
    // for derived classes to make closures of their own from.
    std::vector<std::pair<std::string, Overloads*>> visible;

    bool IsA(const LuaClass* other) const {
        for (const LuaClass* c = this; c; c = c->base)
            if (c == other) return true;
        return false;
    }
};

struct LazyModule {
    std::string path;
    std::map<std::string, LuaClass*, std::less<>> entries;
};

struct LuaContext {
    lua_State* L = nullptr;
    std::shared_ptr<LuaStateToken> token;
    LuaWaitService* waits = nullptr;
    LuaHooks* hooks = nullptr;      // the state's one hook and its clients (LuaHooks.h)
    LuaHeapSites* sites = nullptr;  // allocation sites, while tracked (LuaHeapSnapshot.h)

    int objectsRef = LUA_NOREF;  // weak-valued table: object address -> its userdata
    int eqRef = LUA_NOREF;       // the one __eq every engine class shares
    int gcRef = LUA_NOREF;
    int tostringRef = LUA_NOREF;
    int tracebackRef = LUA_NOREF;  // debug.traceback as it was when the state was made
    int handlerRef = LUA_NOREF;    // the message handler of every protected call
    int vectorRefs[static_cast<int>(VectorKind::Count)] = {};
    long liveBoxes = 0;
    size_t bytes = 0;        // what the state holds, as the allocator counts it
    size_t memoryLimit = 0;  // 0: no limit beyond the machine's
    void* reserve = nullptr;  // see Allocate in LuaState.cpp

    std::deque<LuaClass> classes;
    std::unordered_map<std::string, LuaClass*> byName;
    std::unordered_map<const char*, LuaClass*> byTypeName;  // TypeName() pointers seen so far
    std::unordered_map<const TypeInfo*, LuaClass*> byType;
    std::deque<LazyModule> lazyModules;
    std::deque<Overloads> reflected;  // functions handed out by the reflection functions
    std::map<std::pair<const TypeInfo*, std::string>, Overloads*> reflectedIndex;
};

inline LuaContext& Ctx(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return *static_cast<LuaContext*>(static_cast<LuaStateToken*>(ud)->context);
}

// --- binder (LuaBinder.cpp); C++ work, for inner functions and registration ---

// Creates the per-class records from the registry and the fast-path declarations and builds every class
// table except the lazy ones.
void RegisterClasses(lua_State* L, LuaContext& ctx);
// The class of an object's dynamic type (built on first use); never null.
LuaClass* ClassOf(lua_State* L, LuaContext& ctx, const Object& object);
LuaClass* FindClass(LuaContext& ctx, std::string_view name);
// Builds the class table, its bases first, and places it in its module.
void BuildClass(lua_State* L, LuaContext& ctx, LuaClass* cls);
// Pushes the module table of a dotted path, creating missing tables; false (nothing pushed) when a
// non-table value is in the way.
bool PushModule(lua_State* L, std::string_view path);
// The function dispatcher's closure for an overload set.
void PushOverloads(lua_State* L, Overloads* overloads);

// --- objects (LuaObjects.cpp) ---
void CreateObjectSupport(lua_State* L, LuaContext& ctx);
// Fills a class's instance metatable (on the stack top) with the shared metamethods.
void SetObjectMetamethods(lua_State* L, LuaContext& ctx, int metatable);

// --- values (LuaValues.cpp) ---
void CreateValueTypes(lua_State* L, LuaContext& ctx);

// --- delegates, reflection, waits ---
void RegisterCallbackCreators(lua_State* L, LuaContext& ctx);
void RegisterReflection(lua_State* L, LuaContext& ctx);

}  // namespace Engine::LuaDetail
