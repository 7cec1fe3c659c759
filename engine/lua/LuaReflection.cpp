// The reflection functions: scripts reach any registered class through them, including classes the binder
// keeps out of the module tables (LuaBindings::Hide). The global table `reflection`:
//   reflection.findtype(name)                 -> Engine.Type or nil
//   reflection.loadlibrary(name)              -> true: every class is compiled into the program
//   reflection.getmethod(type, name [, argc]) -> a function: f(args...) for static, f(obj, args...) otherwise
//   reflection.getconstructor(type)           -> a function making an instance, or nil
//   reflection.getfield(type, name), reflection.getproperty(type, name)
//                                             -> {Name = name, Get = ..., Set = ...}: m:Get(obj), m:Set(obj,
//                                             v)
//   reflection.createinstance(type)           -> a new instance (an unattached component for components)
// type is an Engine.Type or a full type name.
#include "engine/core/Component.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaTrampoline.h"
#include "engine/lua/ScriptType.h"

namespace Engine::LuaDetail {

namespace {

// Null means no such type, and each caller decides what that becomes: nil for the lookups, an
// error for createinstance. The exact type test keeps a number from passing as a name, since Lua
// would otherwise convert it to a string in place.
const TypeInfo* TypeArg(lua_State* L, int idx) {
    if (lua_type(L, idx) == LUA_TSTRING) return TypeRegistry::Global().Find(lua_tostring(L, idx));
    if (ObjectBox* box = ToBox(L, idx); box && box->raw)
        if (auto* t = dynamic_cast<ScriptType*>(box->raw)) return &t->info();
    return nullptr;
}

// Anything but a real string reads as an empty name, which then goes through the ordinary lookup.
// The length is carried along, so a name with an embedded zero is not cut short.
std::string StringArg(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_type(L, idx) == LUA_TSTRING ? lua_tolstring(L, idx, &len) : nullptr;
    return s ? std::string(s, len) : std::string();
}

// One entry per type and key in this context: the first request gets a blank one for the caller to
// fill, later requests get the same one back. The index and the pushed functions hold its address,
// so entries in ctx.reflected must not move or be removed while the state lives.
Overloads& Reflected(LuaContext& ctx, const TypeInfo& type, const std::string& key) {
    auto it = ctx.reflectedIndex.find({&type, key});
    if (it != ctx.reflectedIndex.end()) return *it->second;
    Overloads& ov = ctx.reflected.emplace_back();
    ov.reflected = true;
    auto cls = ctx.byType.find(&type);
    // A type with no class in this state is still reflected, only with a null owner.
    ov.owner = cls == ctx.byType.end() ? nullptr : cls->second;
    ctx.reflectedIndex[{&type, key}] = &ov;
    return ov;
}

int FindTypeInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        const TypeInfo* t = TypeArg(L, 1);
        if (!t) {
            lua_pushnil(L);
            return 1;
        }
        PushObject(L, ScriptType::Of(*t).Shared());
        return 1;
    });
}

// The argument is not looked at, so any name gives true.
int LoadLibraryInner(lua_State* L, CallError&) noexcept {
    lua_pushboolean(L, 1);
    return 1;
}

int GetMethodInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        const TypeInfo* t = TypeArg(L, 1);
        const std::string name = StringArg(L, 2);
        const bool anyCount = lua_isnoneornil(L, 3);
        // -2 stands for "any count" and only has to differ from a real argument count, as it
        // becomes part of the cache key. A third argument that is not a number reads as 0.
        const int argc = anyCount ? -2 : static_cast<int>(lua_tonumber(L, 3));
        // Functions with a negative arity pass every count filter. An unknown type leaves the list
        // empty and so ends in nil too.
        std::vector<const FunctionInfo*> found;
        if (t)
            for (const FunctionInfo* f : TypeRegistry::Global().FindFunctions(t->name, name))
                if (anyCount || f->arity == argc || f->arity < 0) found.push_back(f);
        if (found.empty()) {
            lua_pushnil(L);
            return 1;
        }
        // The count is in the key because it changes which overloads are in the set: getmethod(t,
        // "Foo", 2) is kept under "Foo/2", getmethod(t, "Foo") under "Foo/-2". The slash also
        // keeps a method called New ("New/-2") apart from the constructor's plain "New".
        Overloads& ov = Reflected(Ctx(L), *t, name + "/" + std::to_string(argc));
        if (ov.generic.empty()) {
            ov.generic = found;
            ov.name = name;
            // The first match settles the calling form for the whole set.
            ov.isStatic = found.front()->isStatic;
            ov.what = t->name + (ov.isStatic ? "." : ":") + name;
        }
        PushOverloads(L, &ov);
        return 1;
    });
}

int GetConstructorInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        const TypeInfo* t = TypeArg(L, 1);
        // Nil here does not mean createinstance fails: that one also tries the registry's
        // component creation.
        if (!t || !t->constructor) {
            lua_pushnil(L);
            return 1;
        }
        // No first-use test is needed: every call writes the same values.
        Overloads& ov = Reflected(Ctx(L), *t, "New");
        ov.isStatic = ov.isCtor = true;
        ov.name = "New";
        ov.what = t->name + ".New";
        ov.constructible = t;
        PushOverloads(L, &ov);
        return 1;
    });
}

// A failure is only recorded in err, not raised, so the caller must return at once on null. The
// raw test comes first because a finalised box has no object left to ask about destruction.
ObjectBox* LiveObject(lua_State* L, int idx, CallError& err) {
    ObjectBox* box = ToBox(L, idx);
    if (!box || !box->raw) {
        err.Format("bad argument #%d (object expected, got %s)", idx, TypeNameAt(L, idx));
        return nullptr;
    }
    if (box->raw->IsDestroyed()) {
        err.Format("the %s has been destroyed", box->raw->TypeName());
        return nullptr;
    }
    return box;
}

// m:Get(obj)
int MemberGetInner(lua_State* L, CallError& err) noexcept {
    // The closure carries a bare pointer put there by GetMemberWith, so the MemberInfo must
    // outlive every script that keeps the accessor.
    const auto* m = static_cast<const MemberInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Index 1 is the accessor table itself, from the colon call. With m.Get(obj) the object lands
    // at 1 and the call fails with "bad argument #2".
    ObjectBox* box = LiveObject(L, 2, err);
    if (!box) return 0;
    return Guarded(err, [&] {
        PushValue(L, m->Get(*box->raw));
        return 1;
    });
}

// m:Set(obj, value)
int MemberSetInner(lua_State* L, CallError& err) noexcept {
    const auto* m = static_cast<const MemberInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
    ObjectBox* box = LiveObject(L, 2, err);
    if (!box) return 0;
    return Guarded(err, [&] {
        // The member's declared kinds steer the conversion, with guessing off. A value that cannot
        // be converted throws, and Guarded turns that into the call's error.
        m->Set(*box->raw, ToValue(L, 3, ValueHint{m->kind, m->elementKind, false}));
        return 0;
    });
}

// Fields and properties share one lookup, so the kind is checked afterwards: getfield on a
// property's name gives nil, and the other way round.
int GetMemberWith(lua_State* L, CallError& err, MemberKind kind) {
    return Guarded(err, [&] {
        const TypeInfo* t = TypeArg(L, 1);
        const std::string name = StringArg(L, 2);
        const MemberInfo* m = t ? TypeRegistry::Global().FindMember(*t, name) : nullptr;
        if (!m || m->memberKind != kind) {
            lua_pushnil(L);
            return 1;
        }
        lua_createtable(L, 0, 3);
        lua_pushliteral(L, "Name");
        lua_pushlstring(L, m->name.data(), m->name.size());
        lua_rawset(L, -3);
        lua_pushliteral(L, "Get");
        // The const_cast only satisfies Lua's void* parameter; both accessors cast back to const.
        lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
        lua_pushcclosure(L, &Trampoline<MemberGetInner>, 1);
        lua_rawset(L, -3);
        // A read-only member has no Set entry at all, so a script can test m.Set before writing.
        if (!m->readOnly()) {
            lua_pushliteral(L, "Set");
            lua_pushlightuserdata(L, const_cast<MemberInfo*>(m));
            lua_pushcclosure(L, &Trampoline<MemberSetInner>, 1);
            lua_rawset(L, -3);
        }
        return 1;
    });
}

int GetFieldInner(lua_State* L, CallError& err) noexcept {
    return GetMemberWith(L, err, MemberKind::Field);
}
int GetPropertyInner(lua_State* L, CallError& err) noexcept {
    return GetMemberWith(L, err, MemberKind::Property);
}

int CreateInstanceInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        const TypeInfo* t = TypeArg(L, 1);
        // Unlike the lookups, which answer nil, an unknown type is an error here.
        if (!t) throw Error("reflection.createinstance: unknown type " + std::string(TypeNameAt(L, 1)));
        std::shared_ptr<Object> made;
        if (t->constructor)
            made = t->constructor();
        else
            made = TypeRegistry::Global().CreateComponent(t->name);
        PushObject(L, made);
        return 1;
    });
}

}  // namespace

void RegisterReflection(lua_State* L, LuaContext&) {
    const struct {
        const char* name;
        lua_CFunction fn;
    } functions[] = {
        {"findtype", &Trampoline<FindTypeInner>},
        {"loadlibrary", &Trampoline<LoadLibraryInner>},
        {"getmethod", &Trampoline<GetMethodInner>},
        {"getconstructor", &Trampoline<GetConstructorInner>},
        {"getfield", &Trampoline<GetFieldInner>},
        {"getproperty", &Trampoline<GetPropertyInner>},
        {"createinstance", &Trampoline<CreateInstanceInner>},
    };
    // Sized from the list above, so adding a function needs only a new row there.
    lua_createtable(L, 0, static_cast<int>(std::size(functions)));
    for (const auto& f : functions) {
        lua_pushstring(L, f.name);
        lua_pushcfunction(L, f.fn);
        lua_rawset(L, -3);
    }
    lua_pushliteral(L, "reflection");
    // rawset wants the key below the value, and the table was built first: the insert turns table,
    // "reflection" into "reflection", table.
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

}  // namespace Engine::LuaDetail
