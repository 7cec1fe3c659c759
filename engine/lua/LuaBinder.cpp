// The binder: class tables in module tables, built from the type registry and the fast-path declarations.
//
// Per class:
//   class table   static functions, instance functions (inherited ones get closures of this class when it
//                 is finished), New when constructible; its own metatable serves static properties;
//   metatable     of its objects, shared by all of them: __index and __newindex look the key up in the
//                 class's key table (members and functions, inherited ones included, no chain to walk),
//                 then call the member's getter or setter or hand out the function. Functions and not
//                 tables, because Lua 5.1 hands a table's __index the table, not the object the properties
//                 belong to. Our userdata is told by the seal in its block (LuaObjects.cpp), not by it.
// Member tables map property and field names to light userdata pointing at the member's slot; derived
// classes copy them from their base.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/core/Log.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine::LuaDetail {

namespace {

// luaL_ref pops the value it stores, so callers that still need a table push a copy first. The
// returned number is the handle for a later lua_rawgeti on the registry.
int RefTop(lua_State* L) {
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Splits at the last dot: "A.B.C" gives module "A.B" and short name "C". A name without a dot gets
// an empty module, which PushModule treats as the global table.
void SplitPath(const std::string& full, std::string& module, std::string& shortName) {
    const size_t dot = full.rfind('.');
    if (dot == std::string::npos) {
        module.clear();
        shortName = full;
    } else {
        module = full.substr(0, dot);
        shortName = full.substr(dot + 1);
    }
}

// The maps, the base links and the boxes point at the elements of ctx.classes, so that container
// must keep its elements in place while it grows. A later class of the same name takes over the
// byName entry, but the earlier one stays in the list.
LuaClass& AddClass(LuaContext& ctx, const std::string& name) {
    LuaClass& cls = ctx.classes.emplace_back();
    cls.name = name;
    ctx.byName[name] = &cls;
    return cls;
}

// --- calls ---

[[gnu::noinline, gnu::cold]] void NotLive(const ObjectBox* box, CallError& err) {
    if (!box->raw)
        err.Format("the %s has been released", box->cls->name.c_str());
    else
        err.Format("the %s has been destroyed", box->raw->TypeName());
}

inline ObjectBox* LiveBox(ObjectBox* box, CallError& err) {
    if (box->raw && !box->raw->IsDestroyed()) [[likely]]
        return box;
    NotLive(box, err);
    return nullptr;
}

// The box's own class (sealed with the box, so a script cannot change it) decides: the closure's class
// itself is one comparison, anything else the walk up its classes.
ObjectBox* SelfFor(lua_State* L, const Overloads& ov, CallError& err) {
    ObjectBox* box = ToBox(L, 1);
    if (!box || (box->cls != ov.owner && !ov.reflected && !box->cls->IsA(ov.owner))) {
        err.Format("bad argument #1 to '%s' (%s expected, got %s)", ov.what.c_str(),
                   ov.owner ? ov.owner->name.c_str() : "object", TypeNameAt(L, 1));
        return nullptr;
    }
    return LiveBox(box, err);
}

// Gives the list for overload errors, such as "number, string" for two arguments starting at stack
// slot first. No arguments give an empty string, so the message ends in "()".
std::string ArgumentTypes(lua_State* L, int first, int argc) {
    std::string s;
    for (int i = 0; i < argc; ++i) {
        if (i) s += ", ";
        s += TypeNameAt(L, first + i);
    }
    return s;
}

// A number refused where a number is expected was out of a float's range.
bool OutOfFloatRange(lua_State* L, int idx, const char* expected) {
    return lua_type(L, idx) == LUA_TNUMBER && std::strcmp(expected, "number") == 0;
}

void BadArgument(lua_State* L, const Overloads& ov, const FunctionDecl& d, int first, CallError& err) {
    for (int i = 0; i < d.arity; ++i) {
        if (d.argMatch[i](L, first + i) >= 0) continue;
        if (OutOfFloatRange(L, first + i, d.argExpected[i]))
            err.Format("bad argument #%d to '%s' (%.9g is out of the float range)", first + i, ov.what.c_str(),
                       lua_tonumber(L, first + i));
        else
            err.Format("bad argument #%d to '%s' (%s expected, got %s)", first + i, ov.what.c_str(),
                       d.argExpected[i], TypeNameAt(L, first + i));
        return;
    }
    err.Format("bad arguments to '%s'", ov.what.c_str());
}

// Picks the most precise message the declarations allow, from a named argument over a wrong count
// to the plain list of types. Constructors get one fixed message whatever the cause.
void NoOverload(lua_State* L, const Overloads& ov, int first, int argc, CallError& err) {
    if (ov.isCtor) {
        err.Format("invalid arguments to ctor method: %s", ov.what.c_str());
        return;
    }
    const FunctionDecl* only = nullptr;
    int sameCount = 0;
    for (const FunctionDecl* d : ov.typed)
        if (d->arity == argc) only = d, ++sameCount;
    for (const FunctionInfo* f : ov.generic)
        if (f->arity == argc) ++sameCount;
    // Only one overload takes this many arguments, so it must be the one that was meant. With
    // typed arities 1 and 2 and a call with 2 arguments, the error names the bad argument of the
    // second. A generic one of the same arity raises the count to 2 and this step is skipped.
    if (sameCount == 1 && only) {
        BadArgument(L, ov, *only, first, err);
        return;
    }
    if (ov.typed.size() + ov.generic.size() == 1) {
        const int expected = ov.typed.empty() ? ov.generic[0]->arity : ov.typed[0]->arity;
        err.Format("wrong number of arguments to '%s' (%d expected, got %d)", ov.what.c_str(), expected,
                   argc);
        return;
    }
    const std::string types = ArgumentTypes(L, first, argc);
    err.Format("no overload of '%s' takes (%s)", ov.what.c_str(), types.c_str());
}

// Registry messages count arguments from the first one after the object; ours count stack slots.
[[noreturn]] void RethrowRenumbered(const std::exception& e, bool method) {
    const std::string msg = e.what();
    const std::string prefix = "bad argument #";
    // rfind with position 0 tests only the start of the text. For a method, "bad argument #1 to
    // ..." becomes "bad argument #2 to ...", with the rest of the message kept; without a digit
    // after the prefix, or for a static function, the text passes unchanged.
    if (method && msg.rfind(prefix, 0) == 0) {
        size_t end = prefix.size();
        while (end < msg.size() && std::isdigit(static_cast<unsigned char>(msg[end]))) ++end;
        if (end > prefix.size()) {
            const int n = std::atoi(msg.c_str() + prefix.size());
            throw Error(prefix + std::to_string(n + 1) + msg.substr(end));
        }
    }
    throw Error(msg);
}

int CallGeneric(lua_State* L, const Overloads& ov, const FunctionInfo& f, ObjectBox* self, int first,
                int argc) {
    // This must come before invoke, which receives the bare object pointer: SelfFor does not
    // compare the class for reflected overloads. Static functions have no self and skip it.
    if (self && f.owner->isInstance && !f.owner->isInstance(*self->raw))
        throw Error("'" + ov.what + "' called on a " + self->raw->TypeName());
    constexpr int kInline = 8;
    Value inlineArgs[kInline];
    std::vector<Value> manyArgs;
    Value* args = inlineArgs;
    // Up to 8 arguments live on the C++ stack and need no allocation of their array; a ninth moves
    // them all to the vector. The vector is sized once, so args stays valid for the whole call.
    if (argc > kInline) {
        manyArgs.resize(argc);
        args = manyArgs.data();
    }
    for (int i = 0; i < argc; ++i)
        args[i] = ToValue(L, first + i, ValueHint{ValueKind::Nil, ValueKind::Nil, !f.tablesByReference});
    Value result;
    try {
        result = f.invoke(self ? self->raw : nullptr, std::span<const Value>(args, argc));
    } catch (const std::exception& e) {
        RethrowRenumbered(e, !ov.isStatic);
    }
    // A nil result becomes no result at all. An assignment in Lua still reads nil, but select('#',
    // f()) gives 0 and not 1.
    if (result.IsNil()) return 0;
    PushValue(L, result);
    return 1;
}

// Tries the candidates in a fixed order: the best scoring typed overload, a generic function of
// the exact arity, a generic one with negative arity, which takes any count, and last the default
// constructor. Returns the number of Lua results; when nothing fits it fills err and returns 0.
int DispatchSlow(lua_State* L, const Overloads& ov, ObjectBox* self, int first, int argc, CallError& err) {
    const FunctionDecl* best = nullptr;
    int bestScore = kNoMatch;
    bool tie = false;
    for (const FunctionDecl* d : ov.typed) {
        if (d->arity != argc) continue;
        const int s = d->match(L, first);
        if (s < 0) continue;
        if (s > bestScore) {
            best = d;
            bestScore = s;
            // A strictly better score clears an earlier tie: scores 2, 2, 3 select the third
            // overload, while 2, 3, 3 end as ambiguous. Without the reset the first case would be
            // refused too.
            tie = false;
        } else if (s == bestScore) {
            tie = true;
        }
    }
    if (best) {
        if (tie) {
            const std::string types = ArgumentTypes(L, first, argc);
            err.Format("ambiguous call to '%s' with (%s)", ov.what.c_str(), types.c_str());
            return 0;
        }
        return best->invoke(L, best->data.get(), self, first);
    }
    // Neither loop stops at a hit, so of several generic functions that qualify the last one in
    // the list is called. Those with negative arity are looked at only when no exact arity was
    // found.
    const FunctionInfo* generic = nullptr;
    for (const FunctionInfo* f : ov.generic)
        if (f->arity == argc) generic = f;
    if (!generic)
        for (const FunctionInfo* f : ov.generic)
            if (f->arity < 0) generic = f;
    if (generic) return CallGeneric(L, ov, *generic, self, first, argc);
    // BuildClass sets constructible only on a New that nobody declared, so that entry has no
    // overloads of its own. New() creates the object here, and New(1) goes on to the constructor
    // message.
    if (ov.constructible && argc == 0) {
        PushObject(L, ov.constructible->constructor());
        return 1;
    }
    NoOverload(L, ov, first, argc, err);
    return 0;
}

// The function is noexcept, so an exception leaving it would end the process; the bound functions
// and setters therefore run inside Guarded. Errors are reported through err with 0 results.
int DispatchInner(lua_State* L, CallError& err) noexcept {
    const auto* ov = static_cast<const Overloads*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int first = ov->isStatic ? 1 : 2;
    // Counts the arguments after the object. obj:f(a, b) has 3 stack slots and first is 2, so argc
    // is 2; a static f(a, b) has 2 slots and first is 1, which gives 2 again.
    const int argc = lua_gettop(L) - first + 1;
    ObjectBox* self = nullptr;
    if (!ov->isStatic) {
        self = SelfFor(L, *ov, err);
        if (!self) return 0;
    }
    if (ov->typed.size() == 1 && ov->generic.empty() && !ov->constructible) {
        // The common case, kept short: one typed overload, its arguments read and checked in one pass.
        const FunctionDecl* d = ov->typed[0];
        const int results = d->arity == argc
                                ? Guarded(err, [&] { return d->tryInvoke(L, d->data.get(), self, first); })
                                : kArgumentsDoNotFit;
        // A wrong count and a refusal by tryInvoke share the same marker, so both get their
        // message here. The marker must not reach Lua as a result count, hence the 0 below.
        if (results == kArgumentsDoNotFit) NoOverload(L, *ov, first, std::max(argc, 0), err);
        return results == kArgumentsDoNotFit ? 0 : results;
    }
    return Guarded(err, [&] { return DispatchSlow(L, *ov, self, first, std::max(argc, 0), err); });
}

// --- members ---

void UnknownMember(lua_State* L, const LuaClass* cls, CallError& err) {
    // Tests the exact type, because lua_isstring also accepts numbers.
    if (lua_type(L, 2) == LUA_TSTRING)
        err.Format("field or property '%s' does not exist on '%s'", lua_tostring(L, 2), cls->name.c_str());
    else
        err.Format("'%s' has no member indexed by a %s", cls->name.c_str(), TypeNameAt(L, 2));
}

// Metamethods get their object from the VM's dispatch, which only needs the metatable; the debug library
// (or a script calling the metamethod itself) can hand them anything, so ObjectTrampoline checks the box
// like any argument (one size and one seal comparison) before they run. Its box names the class, whose key
// table finds the key without a Lua call. Upvalues of __index: the class's function array, its class table.
int IndexInner(lua_State* L, ObjectBox* box, CallError& err) noexcept {
    const KeyTable::Entry* entry = box->cls->keys.Find(lua_tostring(L, 2));
    if (entry && entry->get) {
        if (!LiveBox(box, err)) return 0;
        return Guarded(err, [&] { return entry->get(L, entry->data, box); });
    }
    if (entry) {
        lua_rawgeti(L, lua_upvalueindex(1), entry->function);
        return 1;
    }
    // Functions a script added to the class table after it was built.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    UnknownMember(L, box->cls, err);
    return 0;
}

// lua_rawset raises a Lua error of its own for a nil or NaN key. Testing beforehand keeps that
// error from jumping out of the C++ code and lets it go through err. NaN is the one number that
// differs from itself.
bool ValidKey(lua_State* L, CallError& err) {
    if (lua_isnil(L, 2)) {
        err.Set("table index is nil");
        return false;
    }
    if (lua_type(L, 2) == LUA_TNUMBER && lua_tonumber(L, 2) != lua_tonumber(L, 2)) {
        err.Set("table index is NaN");
        return false;
    }
    return true;
}

[[gnu::noinline, gnu::cold]] void BadValue(lua_State* L, const MemberSlot& slot, const char* expected,
                                          CallError& err) {
    if (OutOfFloatRange(L, 3, expected))
        err.Format("bad value for '%s' (%.9g is out of the float range)", slot.what.c_str(), lua_tonumber(L, 3));
    else
        err.Format("bad value for '%s' (%s expected, got %s)", slot.what.c_str(), expected, TypeNameAt(L, 3));
}

inline void Assign(lua_State* L, SetFn set, const void* data, const MemberSlot& slot, ObjectBox* box,
                   CallError& err) {
    const char* expected = "value";
    const int ok = Guarded(err, [&] { return set(L, data, box, 3, &expected) ? 1 : 0; });
    if (!ok && !err.failed) [[unlikely]]
        BadValue(L, slot, expected, err);
}

int NewIndexInner(lua_State* L, ObjectBox* box, CallError& err) noexcept {
    const KeyTable::Entry* entry = box->cls->keys.Find(lua_tostring(L, 2));
    if (entry && entry->set) {
        if (!LiveBox(box, err)) return 0;
        // A number for a numeric property: read here, stored without a further look at the stack.
        if (entry->setNumber && lua_type(L, 3) == LUA_TNUMBER) {
            const double value = lua_tonumber(L, 3);
            if (Guarded(err, [&] { return entry->setNumber(entry->data, box, value) ? 1 : 0; }) || err.failed)
                return 0;
        }
        Assign(L, entry->set, entry->data, *entry->slot, box, err);
        return 0;
    }
    if (!entry)
        UnknownMember(L, box->cls, err);
    else if (entry->slot)
        err.Format("'%s' is read-only", entry->slot->what.c_str());
    else
        err.Format("'%s.%s' is a function and cannot be assigned", box->cls->name.c_str(), lua_tostring(L, 2));
    return 0;
}

// The objects' __index and __newindex: Trampoline's contract, with the object checked first (the box's
// size and seal against the state's, the token the seal is read from being the one the host frame needs).
template <int (*Inner)(lua_State*, ObjectBox*, CallError&) noexcept>
int ObjectTrampoline(lua_State* L) {
    CallError err;
    err.failed = false;
#ifndef NDEBUG
    const int entryTop = lua_gettop(L);
#endif
    LuaStateToken& token = TokenOf(L);
    const HostFrame frame = EnterHost(token, L);
    if (!token.alive()) [[unlikely]] {
        LeaveHost(frame);
        RaiseStateClosing(L);
    }
    ObjectBox* box = SealedBox(L, 1, token);
    int results = 0;
    if (box) [[likely]]
        results = Inner(L, box, err);
    else
        err.Format("bad self for an object's member access (an engine object expected, got %s)", TypeNameAt(L, 1));
    LeaveHost(frame);
    if (err.failed) RaiseCallError(L, err);
#ifndef NDEBUG
    CheckResults(L, entryTop, results, "bound function");
#endif
    return results;
}

// A class table's metamethods can be called by hand (getmetatable(Engine.GameObject).__newindex(5, k, v)):
// their first argument is checked like any other.
bool ClassTableArgument(lua_State* L, const char* what, CallError& err) {
    if (lua_istable(L, 1)) return true;
    err.Format("bad argument #1 to '%s' (class table expected, got %s)", what, TypeNameAt(L, 1));
    return false;
}

// Class tables: unknown keys read as nil (scripts test for optional classes and functions).
int StaticIndexInner(lua_State* L, CallError& err) noexcept {
    if (!ClassTableArgument(L, "__index", err)) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    const auto* slot = static_cast<const MemberSlot*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!slot) {
        lua_pushnil(L);
        return 1;
    }
    return Guarded(err, [&] { return slot->get(L, slot->data, nullptr); });
}

// Unknown keys are stored in the class table: scripts may extend a class table with helpers.
int StaticNewIndexInner(lua_State* L, CallError& err) noexcept {
    if (!ClassTableArgument(L, "__newindex", err)) return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    const auto* slot = static_cast<const MemberSlot*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!slot) {
        if (!ValidKey(L, err)) return 0;
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, 1);
        return 0;
    }
    if (!slot->set) {
        err.Format("'%s' is read-only", slot->what.c_str());
        return 0;
    }
    Assign(L, slot->set, slot->data, *slot, nullptr, err);
    return 0;
}

// --- generic members (the registry's accessors, through Value) ---

int GenericGet(lua_State* L, const void* data, ObjectBox* self) {
    // Needs a box whose object is alive: self->raw is used unchecked, since IndexInner and
    // NewIndexInner run LiveBox before they call an accessor.
    const auto* m = static_cast<const MemberInfo*>(data);
    PushValue(L, m->Get(*self->raw));
    return 1;
}

bool GenericSet(lua_State* L, const void* data, ObjectBox* self, int idx, const char**) {
    const auto* m = static_cast<const MemberInfo*>(data);
    // The member's own kinds go along as the hint for the conversion. This setter returns true in
    // every case and leaves the expected name alone, so a refused value can only show as an
    // exception, which Assign catches through Guarded.
    m->Set(*self->raw, ToValue(L, idx, ValueHint{m->kind, m->elementKind, false}));
    return true;
}

// --- lazy classes ---

int LazyIndexInner(lua_State* L, CallError& err) noexcept {
    // Lua comes here only while the module table lacks the key. Building the class places its
    // table in the module, so later reads find it directly.
    const auto* module = static_cast<const LazyModule*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    auto it = module->entries.find(std::string_view(lua_tostring(L, 2)));
    if (it == module->entries.end()) {
        lua_pushnil(L);
        return 1;
    }
    LuaClass* cls = it->second;
    return Guarded(err, [&] {
        // BuildClass returns at once for a finished class. The table is then read by its registry
        // reference and not from the module, so the script gets it even if it could not be placed
        // there.
        BuildClass(L, Ctx(L), cls);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTableRef);
        return 1;
    });
}

// --- building ---

void CopyMissing(lua_State* L, int from, int to, const char* skip) {
    // Entries already in the target win, which is what lets a derived class override its base.
    // Both indexes must be absolute, as the pushes below move the top of the stack.
    lua_pushnil(L);
    while (lua_next(L, from)) {
        // key at -2, value at -1
        if (skip && lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), skip) == 0) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_rawget(L, to);
        const bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present) {
            // The first call copies the key; that moves the value to -2, so the same call then
            // copies the value. lua_rawset takes both copies, and the original key stays for
            // lua_next.
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, to);
        }
        lua_pop(L, 1);
    }
}

// The tables become upvalues 1 and up, and the pointer takes the last one: with {staticMembers}
// the table is 1 and the pointer 2. The stack indexes must be absolute, since each push shifts
// relative ones.
void PushClosure(lua_State* L, lua_CFunction fn, std::initializer_list<int> tableUpvalues, const void* last) {
    for (int t : tableUpvalues) lua_pushvalue(L, t);
    lua_pushlightuserdata(L, const_cast<void*>(last));
    lua_pushcclosure(L, fn, static_cast<int>(tableUpvalues.size()) + 1);
}

// table[key] = the value on top (popped).
void SetField(lua_State* L, int table, const char* key) {
    // The index is fixed before the key is pushed, as a relative one would then name another slot.
    // The raw store leaves any __newindex of the table alone.
    table = AbsIndex(L, table);
    lua_pushstring(L, key);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

void Place(lua_State* L, LuaClass* cls, int classTable) {
    if (!PushModule(L, cls->modulePath)) {
        Log::Error("Lua binder: cannot place '" + cls->name + "': '" + cls->modulePath + "' is not a table");
        return;
    }
    lua_pushstring(L, cls->shortName.c_str());
    // This has to be a raw read. In a module with lazy classes a normal one would call
    // LazyIndexInner, which returns this very class, already marked built, and its name would look
    // taken.
    lua_rawget(L, -2);
    const bool taken = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (taken) {
        Log::Error("Lua binder: '" + cls->name + "' would replace another value at " +
                   (cls->modulePath.empty() ? cls->shortName : cls->modulePath + "." + cls->shortName));
    } else {
        lua_pushstring(L, cls->shortName.c_str());
        lua_pushvalue(L, classTable);
        lua_rawset(L, -3);
        cls->placed = true;
    }
    lua_pop(L, 1);
}

// The first declaration of a name decides whether it is static; callers compare and drop later
// ones of the other kind. Closures hold a pointer to the returned element for as long as they
// live, so cls->functions must not move its elements. The label reads "A.f" for static functions
// and "A:f" for methods.
Overloads& Entry(LuaClass* cls, std::map<std::string, Overloads*>& byName, const std::string& name,
                 bool isStatic, bool isCtor) {
    if (auto it = byName.find(name); it != byName.end()) return *it->second;
    Overloads& ov = cls->functions.emplace_back();
    ov.owner = cls;
    ov.name = name;
    ov.isStatic = isStatic || isCtor;
    ov.isCtor = isCtor;
    ov.what = cls->name + (isCtor || isStatic ? "." : ":") + name;
    byName[name] = &ov;
    return ov;
}

}  // namespace

void PushOverloads(lua_State* L, Overloads* overloads) {
    lua_pushlightuserdata(L, overloads);
    lua_pushcclosure(L, &Trampoline<DispatchInner>, 1);
}

// On success exactly one table is left on the stack, the global table for an empty path; on
// failure nothing is. Missing steps are created, so "A.B" may add both A and A.B. Raw reads keep
// the lazy lookup of a module from running.
bool PushModule(lua_State* L, std::string_view path) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start < path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) dot = path.size();
        const std::string_view part = path.substr(start, dot - start);
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            // The stack holds parent, new table, key and a copy of the new table, so -4 is the
            // parent. The original stays on top as the next step of the path.
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            return false;
        }
        lua_remove(L, -2);
        start = dot + 1;
    }
    return true;
}

LuaClass* FindClass(LuaContext& ctx, std::string_view name) {
    auto it = ctx.byName.find(std::string(name));
    return it == ctx.byName.end() ? nullptr : it->second;
}

void BuildClass(lua_State* L, LuaContext& ctx, LuaClass* cls) {
    if (cls->built) return;
    if (cls->building) throw Error("Lua binder: class '" + cls->name + "' derives from itself");
    cls->building = true;
    if (cls->base) BuildClass(L, ctx, cls->base);
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 16)) throw Error("Lua binder: no stack space");
    lua_newtable(L);
    const int classTable = top + 1;
    lua_newtable(L);
    const int members = top + 2;
    lua_newtable(L);
    const int staticMembers = top + 3;
    // Made at its final size and given __index and __newindex first, so those two, which the VM looks up
    // on every member access, sit where their hash puts them (a key added later that collides is the one
    // chained) and no growth moves them again.
    lua_createtable(L, 0, 16);
    const int metatable = top + 4;

    // Functions: the registry's, then the fast path's, which replace the registry's of the same name.
    std::map<std::string, Overloads*> byName;
    if (cls->type)
        for (const FunctionInfo& f : cls->type->functions) {
            // A registry's static "New" is a constructor with arguments (Texture2D.New(w, h)).
            Overloads& ov = Entry(cls, byName, f.name, f.isStatic, f.isStatic && f.name == "New");
            if (ov.isStatic != f.isStatic) {
                Log::Error("Lua binder: '" + ov.what +
                           "' has static and instance overloads; the instance ones are left out");
                continue;
            }
            ov.generic.push_back(&f);
        }
    if (cls->decl)
        for (const FunctionDecl& d : cls->decl->functions) {
            Overloads& ov = Entry(cls, byName, d.name, d.isStatic, d.isCtor);
            if (ov.isStatic != (d.isStatic || d.isCtor)) {
                Log::Error("Lua binder: '" + ov.what +
                           "' has static and instance overloads; one kind is left out");
                continue;
            }
            ov.generic.clear();
            ov.typed.push_back(&d);
        }
    if (cls->type && cls->type->constructor && !byName.count("New"))
        Entry(cls, byName, "New", true, true).constructible = cls->type;
    for (auto& [name, ov] : byName) {
        PushOverloads(L, ov);
        SetField(L, classTable, name.c_str());
        if (!ov->isCtor) cls->visible.emplace_back(name, ov);
    }
    if (cls->decl)
        for (const RawDecl& r : cls->decl->raw) {
            lua_pushcfunction(L, r.fn);
            SetField(L, classTable, r.name.c_str());
        }

    // Members: the registry's, replaced by fast-path properties of the same name.
    std::map<std::string, MemberSlot*> slots;
    auto slotFor = [&](const std::string& name) -> MemberSlot& {
        if (auto it = slots.find(name); it != slots.end()) return *it->second;
        MemberSlot& s = cls->members.emplace_back();
        s.owner = cls;
        s.name = name;
        s.what = cls->name + "." + name;
        slots[name] = &s;
        return s;
    };
    if (cls->type)
        for (const MemberInfo& m : cls->type->members) {
            MemberSlot& s = slotFor(m.name);
            s.get = &GenericGet;
            s.set = m.readOnly() ? nullptr : &GenericSet;
            s.data = &m;
        }
    if (cls->decl)
        for (const PropertyDecl& p : cls->decl->properties) {
            MemberSlot& s = slotFor(p.name);
            s.isStatic = p.isStatic;
            s.get = p.get;
            s.set = p.set;
            s.setNumber = p.setNumber;
            s.data = p.data.get();
        }
    for (auto& [name, slot] : slots) {
        lua_pushlightuserdata(L, slot);
        SetField(L, slot->isStatic ? staticMembers : members, name.c_str());
    }

    // Inheritance, flattened: the base is finished, so its tables already hold everything above it.
    if (cls->base && cls->base->built) {
        // Inherited functions get closures of this class.
        for (const auto& [name, ov] : cls->base->visible) {
            lua_pushstring(L, name.c_str());
            lua_rawget(L, classTable);
            const bool own = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (own) continue;
            PushOverloads(L, ov);
            SetField(L, classTable, name.c_str());
            cls->visible.emplace_back(name, ov);
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->base->classTableRef);
        CopyMissing(L, lua_gettop(L), classTable, "New");
        lua_pop(L, 1);
        const int inherited[][2] = {{members, cls->base->membersRef}, {staticMembers, cls->base->staticMembersRef}};
        for (const auto& [table, ref] : inherited) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            CopyMissing(L, lua_gettop(L), table, nullptr);
            lua_pop(L, 1);
        }
    }

    // What an object's key finds: its members' slots and its class's functions, in the key table.
    lua_newtable(L);
    const int index = lua_gettop(L);
    CopyMissing(L, members, index, nullptr);
    CopyMissing(L, classTable, index, nullptr);
    lua_newtable(L);
    const int functions = lua_gettop(L);
    std::vector<KeyTable::Entry> keys;
    int functionCount = 0;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            KeyTable::Entry e;
            e.key = lua_tostring(L, -2);
            if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
                e.slot = static_cast<const MemberSlot*>(lua_touserdata(L, -1));
                e.get = e.slot->get;
                e.set = e.slot->set;
                e.setNumber = e.slot->setNumber;
                e.data = e.slot->data;
            } else {
                e.function = ++functionCount;
                lua_pushvalue(L, -1);
                lua_rawseti(L, functions, e.function);
            }
            keys.push_back(e);
        }
        lua_pop(L, 1);
    }
    cls->keys.Build(keys);

    // The objects' metatable: the metamethods only.
    lua_pushvalue(L, functions);
    lua_pushvalue(L, classTable);
    lua_pushcclosure(L, &ObjectTrampoline<IndexInner>, 2);
    SetField(L, metatable, "__index");
    lua_pushcfunction(L, &ObjectTrampoline<NewIndexInner>);
    SetField(L, metatable, "__newindex");
    lua_pushvalue(L, classTable);
    SetField(L, metatable, "__metatable");
    SetObjectMetamethods(L, ctx, metatable);

    // The class table's own metatable: static properties.
    lua_createtable(L, 0, 2);
    const int classMeta = lua_gettop(L);
    PushClosure(L, &Trampoline<StaticIndexInner>, {staticMembers}, cls);
    SetField(L, classMeta, "__index");
    PushClosure(L, &Trampoline<StaticNewIndexInner>, {staticMembers}, cls);
    SetField(L, classMeta, "__newindex");
    lua_setmetatable(L, classTable);

    lua_pushvalue(L, classTable);
    cls->classTableRef = RefTop(L);
    lua_pushvalue(L, metatable);
    cls->metatableRef = RefTop(L);
    lua_pushvalue(L, index);
    cls->indexRef = RefTop(L);
    lua_pushvalue(L, members);
    cls->membersRef = RefTop(L);
    lua_pushvalue(L, staticMembers);
    cls->staticMembersRef = RefTop(L);
    cls->built = true;
    cls->building = false;
    if (!cls->placed) Place(L, cls, classTable);
    lua_settop(L, top);
}

void RegisterClasses(lua_State* L, LuaContext& ctx) {
    const auto started = std::chrono::steady_clock::now();
    const TypeRegistry& registry = TypeRegistry::Global();
    const LuaBindings& bindings = LuaBindings::Global();

    for (const TypeInfo* t : registry.Types()) {
        if (bindings.IsHidden(t->name)) continue;
        LuaClass& cls = AddClass(ctx, t->name);
        cls.type = t;
        cls.decl = bindings.Find(t->name);
        if (t->name.find('.') != std::string::npos) {
            SplitPath(t->name, cls.modulePath, cls.shortName);
        } else {
            cls.shortName = t->name;
            cls.modulePath = bindings.ModuleOf(*t);
        }
        ctx.byType[t] = &cls;
    }
    for (const ClassDecl* d : bindings.Classes()) {
        if (!d->luaOnly) {
            if (!registry.Find(d->name))
                Log::Warning("Lua binder: fast path for '" + d->name +
                             "', which is not a registered type, ignored");
            continue;
        }
        LuaClass& cls = AddClass(ctx, d->name);
        cls.decl = d;
        cls.staticOnly = d->staticOnly;
        SplitPath(d->name, cls.modulePath, cls.shortName);
    }
    for (LuaClass& cls : ctx.classes) {
        if (cls.type && cls.type->base) {
            auto it = ctx.byType.find(cls.type->base);
            cls.base = it == ctx.byType.end() ? nullptr : it->second;
        } else if (cls.decl && !cls.decl->baseName.empty()) {
            cls.base = FindClass(ctx, cls.decl->baseName);
            if (!cls.base)
                Log::Error("Lua binder: base '" + cls.decl->baseName + "' of '" + cls.name + "' is unknown");
        }
        if (cls.decl && cls.decl->luaOnly && !cls.decl->typeName.empty()) {
            // Objects of a Lua-only class find it by their type name.
            ctx.byName.emplace(cls.decl->typeName, &cls);
        }
    }

    // The global module first, then the namespace modules; queued types wait for their first use.
    std::vector<LuaClass*> order;
    for (LuaClass& cls : ctx.classes) order.push_back(&cls);
    std::stable_sort(order.begin(), order.end(),
                     [](const LuaClass* a, const LuaClass* b) { return a->modulePath < b->modulePath; });
    for (LuaClass* cls : order) {
        if (cls->type && bindings.IsLazy(cls->name)) {
            LazyModule* module = nullptr;
            for (auto& m : ctx.lazyModules)
                if (m.path == cls->modulePath) module = &m;
            if (!module) {
                module = &ctx.lazyModules.emplace_back();
                module->path = cls->modulePath;
            }
            module->entries[cls->shortName] = cls;
            continue;
        }
        BuildClass(L, ctx, cls);
    }
    for (LazyModule& module : ctx.lazyModules) {
        if (module.path.empty()) {
            // The global table keeps no metatable of ours (scripts install their own); build now.
            for (auto& [name, cls] : module.entries) BuildClass(L, ctx, cls);
            continue;
        }
        if (!PushModule(L, module.path)) continue;
        if (!lua_getmetatable(L, -1)) lua_newtable(L);
        lua_pushlightuserdata(L, &module);
        lua_pushcclosure(L, &Trampoline<LazyIndexInner>, 1);
        SetField(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A measured duration differs from run to run: the stable log leaves it out.
    char text[64];
    if (Log::Stable())
        std::snprintf(text, sizeof text, "Register lua type cost time: -");
    else
        std::snprintf(text, sizeof text, "Register lua type cost time: %g", seconds);
    Log::Info(text);
}

// Looks in the cache by type name first, then among the class names, then for the nearest base,
// and at last makes a bare class. The answer is cached in each case, so the search runs once per
// type name, and the returned class is built and never null.
LuaClass* ClassOf(lua_State* L, LuaContext& ctx, const Object& object) {
    const char* typeName = object.TypeName();
    LuaClass* cls = nullptr;
    if (auto it = ctx.byTypeName.find(typeName); it != ctx.byTypeName.end()) {
        cls = it->second;
    } else {
        cls = FindClass(ctx, typeName);
        if (cls && cls->staticOnly) cls = nullptr;
        if (!cls) {
            // An unregistered class: the nearest registered class it derives from.
            int bestDepth = -1;
            for (LuaClass& c : ctx.classes) {
                bool is = false;
                if (c.type && c.type->isInstance)
                    is = c.type->isInstance(object);
                else if (c.decl && c.decl->isInstance)
                    is = c.decl->isInstance(object);
                if (!is) continue;
                int depth = 0;
                // The longest base chain marks the nearest class. If A, B derived from A, and C
                // derived from B are registered, an object of an unregistered class below C
                // matches all three with depths 1, 2 and 3, and C is taken.
                for (const LuaClass* b = &c; b; b = b->base) ++depth;
                if (depth > bestDepth) bestDepth = depth, cls = &c;
            }
        }
        if (!cls) {
            // Nothing registered at all (a registry without core types): a bare class of its own.
            cls = &AddClass(ctx, std::string("?") + typeName);
            cls->shortName = cls->name;
            // Marked as placed so that BuildClass does not put it into the global table, where
            // scripts would see it.
            cls->placed = true;
        }
        ctx.byTypeName[typeName] = cls;
    }
    if (!cls->built) BuildClass(L, ctx, cls);
    return cls;
}

}  // namespace Engine::LuaDetail
