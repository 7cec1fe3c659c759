// Engine objects as Lua userdata: one full userdata per object and state, holding a shared handle.
//
// Identity: a weak-valued table maps the object's address to its userdata, so pushing the same object
// again gives the same Lua value and == holds. The handle pins the object's memory, so its address cannot
// be reused while the userdata exists; the instance id is checked as well. Once the userdata is garbage,
// the collector drops the entry before the finaliser runs, and the finaliser lets go of the handle.
#include <cstdio>
#include <random>
#include <string>

#include "engine/core/Log.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine::LuaDetail {

namespace {

bool Live(const ObjectBox* box) {
    return box && box->raw && !box->raw->IsDestroyed();
}

void VerifyChain(LuaClass* cls, const Object& object) {
    cls->chainChecked = true;
    cls->chainOk = true;
    for (LuaClass* c = cls; c; c = c->base) {
        bool ok = true;
        if (c->type && c->type->isInstance)
            ok = c->type->isInstance(object);
        else if (c->decl && c->decl->isInstance)
            ok = c->decl->isInstance(object);
        if (!ok) {
            cls->chainOk = false;
            Log::Error("Lua binder: the registered bases of '" + cls->name +
                       "' do not match its C++ class (" + object.TypeName() + " is not a " + c->name +
                       "); its calls take the checked path");
            return;
        }
    }
}

int EqInner(lua_State* L, CallError&) noexcept {
    const ObjectBox* a = ToBox(L, 1);
    const ObjectBox* b = ToBox(L, 2);
    const bool liveA = Live(a), liveB = Live(b);
    // A destroyed object equals every other destroyed object, the way both equal null.
    lua_pushboolean(L, (!liveA && !liveB) || (liveA && liveB && a->raw == b->raw));
    return 1;
}

int GcInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        ObjectBox* box = ToBox(L, 1);
        if (box && box->raw) {
            // An emptied handle owns nothing, so Lua may free the block without running its destructor.
            box->object.reset();
            box->raw = nullptr;
            Ctx(L).liveBoxes--;
        }
        return 0;
    });
}

int ToStringInner(lua_State* L, CallError& err) noexcept {
    return Guarded(err, [&] {
        const ObjectBox* box = ToBox(L, 1);
        std::string text;
        if (!box)
            text = "?";
        else if (!box->raw)
            text = "released " + box->cls->name;
        else if (box->raw->IsDestroyed())
            text = std::string("destroyed ") + box->raw->TypeName();
        else
            text = std::string(box->raw->TypeName()) + " '" + box->raw->name() + "'";
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    });
}

int Ref(lua_State* L) {
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

void PushObject(lua_State* L, const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) {
        lua_pushnil(L);
        return;
    }
    LuaContext& ctx = Ctx(L);
    Object* raw = object.get();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ctx.objectsRef);
    lua_pushlightuserdata(L, raw);
    lua_rawget(L, -2);
    if (const ObjectBox* box = ToBox(L, -1);
        box && box->raw == raw && box->instanceId == raw->GetInstanceID()) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    LuaClass* cls = ClassOf(L, ctx, *raw);
    if (!cls->chainChecked) VerifyChain(cls, *raw);
    void* block = lua_newuserdata(L, sizeof(ObjectBox));
    new (block) ObjectBox{object, raw, cls, raw->GetInstanceID(), cls->chainOk, ctx.token->seal};
    ctx.liveBoxes++;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, raw);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

int ObjectScore(const ObjectBox* box, const TypeInfo* target, bool (*isInstance)(const Object&)) {
    if (!box || !box->raw) return kNoMatch;
    if (target) {
        int distance = 0;
        for (const LuaClass* c = box->cls; c; c = c->base, ++distance)
            if (c->type == target) return kExact - distance;
    }
    return isInstance && isInstance(*box->raw) ? kWidened : kNoMatch;
}

bool StaticCastable(const ObjectBox* box, const TypeInfo* target) {
    if (!target || !box->castSafe) return false;
    for (const LuaClass* c = box->cls; c; c = c->base)
        if (c->type == target) return true;
    return false;
}

void CreateObjectSupport(lua_State* L, LuaContext& ctx) {
    std::random_device entropy;
    do ctx.token->seal = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    while (ctx.token->seal == 0);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "__mode");
    lua_pushliteral(L, "v");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    ctx.objectsRef = Ref(L);
    // Lua 5.1 calls __eq only when both operands share the same metamethod value: one closure for all.
    lua_pushcfunction(L, &Trampoline<EqInner>);
    ctx.eqRef = Ref(L);
    lua_pushcfunction(L, (&Trampoline<GcInner, true>));
    ctx.gcRef = Ref(L);
    lua_pushcfunction(L, &Trampoline<ToStringInner>);
    ctx.tostringRef = Ref(L);
}

void SetObjectMetamethods(lua_State* L, LuaContext& ctx, int metatable) {
    metatable = AbsIndex(L, metatable);
    const struct {
        const char* name;
        int ref;
    } shared[] = {{"__eq", ctx.eqRef}, {"__gc", ctx.gcRef}, {"__tostring", ctx.tostringRef}};
    for (const auto& m : shared) {
        lua_pushstring(L, m.name);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m.ref);
        lua_rawset(L, metatable);
    }
}

}  // namespace Engine::LuaDetail
