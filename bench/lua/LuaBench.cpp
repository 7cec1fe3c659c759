// The binding's cost against hand-written Lua C functions doing the same work on the same objects.
//
// Each pair runs the same Lua loop (1000 operations per iteration) once through the binder and once
// through a reference written directly against the C API, so the ratio of the two times is the binding's
// overhead including the Lua call itself:
//   BM_MethodBound / BM_MethodHand         obj:Add(1): the fast path vs a lua_CFunction in the same class
//   table BM_PropertyGetBound / BM_PropertyGetHand   local v = obj.value vs a hand-written __index
//   BM_PropertySetBound / BM_PropertySetHand   obj.value = i vs a hand-written __newindex
//   BM_PropertyGetHandChecked, BM_PropertySetHandChecked   the same hand-written pair on our sealed box with
//                                              the checks a bound access makes (size, seal, not destroyed)
//   BM_CallbackTyped / BM_CallbackRawPcall     the host calling a script function with two numbers
//                                              (BM_CallbackRawPcallHandler: the raw call with the traceback
//                                              handler every host call carries)
//   BM_UserdataBound / BM_UserdataHand         100,000 object userdata pushed, dropped and collected
//   BM_CreateBound / BM_CreateHand             100,000 engine objects made from a script (Bench.Counter.New()
//                                              against a hand-written constructor), then collected
// Goals (bound / hand): property get and set and the host calling a script function at most 1.15x;
// a method call at most 1.3x; pushing userdata and creating objects (every object keeps one userdata, found
// through the state's object cache, which the reference has not) at most 2x; the same on either VM
// (build/ for Lua 5.1, -DQUARZEL_LUA=luajit for LuaJIT). scripts/bench-table prints every pair as a ratio.
// The *Reflected benchmarks show the registry-only path (std::function and Value) for comparison, and
// BM_EmptyLoop the loop alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "engine/types/TypeRegistry.h"

namespace {

using namespace Engine;
using LuaDetail::ObjectBox;

class BenchCounter : public Object {
public:
    QZ_TYPE_NAME("Bench.Counter")
    int count = 0;
    float value = 0;
    void Add(int n) { count += n; }
    float Value() const { return value; }
    void SetValue(float v) { value = v; }
};

// The reference method: what a careful hand-written binding does, on our own userdata.
int HandAdd(lua_State* L) {
    ObjectBox* box = LuaDetail::ToBox(L, 1);
    if (!box || !box->raw || box->raw->IsDestroyed()) return luaL_error(L, "bad self");
    const lua_Integer n = luaL_checkinteger(L, 2);
    static_cast<BenchCounter*>(box->raw)->Add(static_cast<int>(n));
    return 0;
}

// The reference property: a userdata of the same object with a hand-written metatable.
struct HandBox {
    std::shared_ptr<BenchCounter> object;
};

bool IsValueKey(lua_State* L, int idx) {
    size_t len = 0;
    const char* k = lua_tolstring(L, idx, &len);
    return k && len == 5 && std::memcmp(k, "value", 5) == 0;
}

int HandIndex(lua_State* L) {
    auto* box = static_cast<HandBox*>(lua_touserdata(L, 1));
    if (!box || !IsValueKey(L, 2)) return luaL_error(L, "no such member");
    lua_pushnumber(L, box->object->Value());
    return 1;
}

int HandNewIndex(lua_State* L) {
    auto* box = static_cast<HandBox*>(lua_touserdata(L, 1));
    if (!box || !IsValueKey(L, 2)) return luaL_error(L, "no such member");
    box->object->SetValue(static_cast<float>(luaL_checknumber(L, 3)));
    return 0;
}

int HandGc(lua_State* L) {
    static_cast<HandBox*>(lua_touserdata(L, 1))->~HandBox();
    return 0;
}

// The checked reference: hand-written too, but on our sealed box with the checks every bound access
// makes (the box's size and seal, the object not destroyed), as HandAdd does for the method.
int HandCheckedIndex(lua_State* L) {
    ObjectBox* box = LuaDetail::ToBox(L, 1);
    if (!box || !box->raw || box->raw->IsDestroyed() || !IsValueKey(L, 2)) return luaL_error(L, "no such member");
    lua_pushnumber(L, static_cast<BenchCounter*>(box->raw)->Value());
    return 1;
}

int HandCheckedNewIndex(lua_State* L) {
    ObjectBox* box = LuaDetail::ToBox(L, 1);
    if (!box || !box->raw || box->raw->IsDestroyed() || !IsValueKey(L, 2)) return luaL_error(L, "no such member");
    static_cast<BenchCounter*>(box->raw)->SetValue(static_cast<float>(luaL_checknumber(L, 3)));
    return 0;
}

int HandCheckedGc(lua_State* L) {
    static_cast<ObjectBox*>(lua_touserdata(L, 1))->~ObjectBox();
    return 0;
}

// The reference constructor: a new object in a userdata with a hand-written metatable (a registry ref).
int gHandMeta = LUA_NOREF;
int HandNew(lua_State* L) {
    auto* box = static_cast<HandBox*>(lua_newuserdata(L, sizeof(HandBox)));
    new (box) HandBox{std::make_shared<BenchCounter>()};
    lua_rawgeti(L, LUA_REGISTRYINDEX, gHandMeta);
    lua_setmetatable(L, -2);
    return 1;
}

void Register() {
    static const bool once = [] {
        TypeRegistry::Global()
            .Class<BenchCounter>("Bench.Counter")
            .Base("Object")
            .Constructor()
            .Method("AddReflected", &BenchCounter::Add)
            .Property("valueReflected", &BenchCounter::Value, &BenchCounter::SetValue);
        LuaBindings::Global()
            .Class<BenchCounter>("Bench.Counter")
            .Method("Add", &BenchCounter::Add)
            .Property<&BenchCounter::Value, &BenchCounter::SetValue>("value")
            .Property("valuePointer", &BenchCounter::Value, &BenchCounter::SetValue)
            .Raw("HandAdd", &HandAdd);
        return true;
    }();
    (void)once;
}

struct Fixture {
    Fixture() : quiet(true) {
        Register();
        state = std::make_unique<LuaState>();
        L = state->L();
        object = std::make_shared<BenchCounter>();
        LuaDetail::PushObject(L, object);
        lua_setglobal(L, "obj");
        auto* hand = static_cast<HandBox*>(lua_newuserdata(L, sizeof(HandBox)));
        new (hand) HandBox{object};
        lua_createtable(L, 0, 3);
        lua_pushcfunction(L, &HandIndex);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &HandNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, &HandGc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "hand");
        // A copy of obj's box under a hand-written metatable (the copy holds the object like the original).
        LuaDetail::PushObject(L, object);
        auto* checked = static_cast<ObjectBox*>(lua_newuserdata(L, sizeof(ObjectBox)));
        new (checked) ObjectBox(*LuaDetail::ToBox(L, -2));
        lua_createtable(L, 0, 3);
        lua_pushcfunction(L, &HandCheckedIndex);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &HandCheckedNewIndex);
        lua_setfield(L, -2, "__newindex");
        lua_pushcfunction(L, &HandCheckedGc);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "handChecked");
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, &HandGc);
        lua_setfield(L, -2, "__gc");
        gHandMeta = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushcfunction(L, &HandNew);
        lua_setglobal(L, "handNew");
        state->DoString(R"(
            function empty(n) for i = 1, n do end end
            function methodBound(n) local o = obj for i = 1, n do o:Add(1) end end
            function methodHand(n) local o = obj for i = 1, n do o:HandAdd(1) end end
            function methodReflected(n) local o = obj for i = 1, n do o:AddReflected(1) end end
            function getBound(n) local o, s = obj, 0 for i = 1, n do s = s + o.value end return s end
            function getHand(n) local o, s = hand, 0 for i = 1, n do s = s + o.value end return s end
            function getHandChecked(n) local o, s = handChecked, 0 for i = 1, n do s = s + o.value end return s end
            function setHandChecked(n) local o = handChecked for i = 1, n do o.value = i end end
            function getPointer(n) local o, s = obj, 0 for i = 1, n do s = s + o.valuePointer end return s end
            function setPointer(n) local o = obj for i = 1, n do o.valuePointer = i end end
            function getReflected(n) local o, s = obj, 0 for i = 1, n do s = s + o.valueReflected end return s end
            function setBound(n) local o = obj for i = 1, n do o.value = i end end
            function setHand(n) local o = hand for i = 1, n do o.value = i end end
            function setReflected(n) local o = obj for i = 1, n do o.valueReflected = i end end
            function step(a, b) last = a + b end
            function createBound(n)
                local new = Bench.Counter.New
                for i = 1, n do local o = new() end
                collectgarbage()
            end
            function createHand(n)
                local new = handNew
                for i = 1, n do local o = new() end
                collectgarbage()
            end
        )");
    }
    void RunLoop(const char* name, benchmark::State& s) {
        auto fn = state->GetFunction(name);
        for (auto _ : s) {
            fn->BeginPCall();
            fn->Push(kOps);
            if (!fn->PCall()) s.SkipWithError("the loop failed");
            fn->EndPCall();
        }
        s.SetItemsProcessed(s.iterations() * kOps);
    }
    static constexpr int kOps = 1000;
    LogCapture quiet;
    std::unique_ptr<LuaState> state;
    lua_State* L = nullptr;
    std::shared_ptr<BenchCounter> object;
};

Fixture& Shared() {
    static Fixture* f = new Fixture();
    return *f;
}

void BM_EmptyLoop(benchmark::State& s) {
    Shared().RunLoop("empty", s);
}
void BM_MethodBound(benchmark::State& s) {
    Shared().RunLoop("methodBound", s);
}
void BM_MethodHand(benchmark::State& s) {
    Shared().RunLoop("methodHand", s);
}
void BM_MethodReflected(benchmark::State& s) {
    Shared().RunLoop("methodReflected", s);
}
void BM_PropertyGetBound(benchmark::State& s) {
    Shared().RunLoop("getBound", s);
}
void BM_PropertyGetHand(benchmark::State& s) {
    Shared().RunLoop("getHand", s);
}
void BM_PropertyGetHandChecked(benchmark::State& s) {
    Shared().RunLoop("getHandChecked", s);
}
void BM_PropertySetHandChecked(benchmark::State& s) {
    Shared().RunLoop("setHandChecked", s);
}
void BM_PropertyGetPointer(benchmark::State& s) {
    Shared().RunLoop("getPointer", s);
}
void BM_PropertySetPointer(benchmark::State& s) {
    Shared().RunLoop("setPointer", s);
}
void BM_PropertyGetReflected(benchmark::State& s) {
    Shared().RunLoop("getReflected", s);
}
void BM_PropertySetBound(benchmark::State& s) {
    Shared().RunLoop("setBound", s);
}
void BM_PropertySetHand(benchmark::State& s) {
    Shared().RunLoop("setHand", s);
}
void BM_PropertySetReflected(benchmark::State& s) {
    Shared().RunLoop("setReflected", s);
}
BENCHMARK(BM_EmptyLoop);
BENCHMARK(BM_MethodBound);
BENCHMARK(BM_MethodHand);
BENCHMARK(BM_MethodReflected);
BENCHMARK(BM_PropertyGetBound);
BENCHMARK(BM_PropertyGetHand);
BENCHMARK(BM_PropertyGetHandChecked);
BENCHMARK(BM_PropertyGetPointer);
BENCHMARK(BM_PropertyGetReflected);
BENCHMARK(BM_PropertySetBound);
BENCHMARK(BM_PropertySetHand);
BENCHMARK(BM_PropertySetHandChecked);
BENCHMARK(BM_PropertySetPointer);
BENCHMARK(BM_PropertySetReflected);

void BM_CallbackTyped(benchmark::State& s) {
    LuaCallback<void(float, float)> step(Shared().state->GetFunction("step"));
    for (auto _ : s) step(1.5f, 2.5f);
    s.SetItemsProcessed(s.iterations());
}
void BM_CallbackRawPcall(benchmark::State& s) {
    auto fn = Shared().state->GetFunction("step");
    lua_State* L = Shared().L;
    const int ref = fn->GetReference();
    for (auto _ : s) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.5);
        lua_pushnumber(L, 2.5);
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    }
    s.SetItemsProcessed(s.iterations());
}
// The raw call with a traceback handler, as every host call has: what the handler itself costs.
void BM_CallbackRawPcallHandler(benchmark::State& s) {
    auto fn = Shared().state->GetFunction("step");
    lua_State* L = Shared().L;
    const int ref = fn->GetReference();
    const int handler = Shared().state->token()->handlerRef;
    for (auto _ : s) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.5);
        lua_pushnumber(L, 2.5);
        if (lua_pcall(L, 2, 0, -4) != 0) lua_pop(L, 1);
        lua_pop(L, 1);
    }
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_CallbackTyped);
BENCHMARK(BM_CallbackRawPcall);
BENCHMARK(BM_CallbackRawPcallHandler);

constexpr int kUserdata = 100000;

std::vector<std::shared_ptr<Object>>& Objects() {
    static auto* objects = [] {
        auto* v = new std::vector<std::shared_ptr<Object>>();
        for (int i = 0; i < kUserdata; ++i) v->push_back(std::make_shared<BenchCounter>());
        return v;
    }();
    return *objects;
}

void BM_UserdataBound(benchmark::State& s) {
    lua_State* L = Shared().L;
    auto& objects = Objects();
    for (auto _ : s) {
        for (auto& o : objects) {
            LuaDetail::PushObject(L, o);
            lua_pop(L, 1);
        }
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    s.SetItemsProcessed(s.iterations() * kUserdata);
}
void BM_UserdataHand(benchmark::State& s) {
    lua_State* L = Shared().L;
    auto& objects = Objects();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, &HandGc);
    lua_setfield(L, -2, "__gc");
    const int mt = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : s) {
        for (auto& o : objects) {
            auto* box = static_cast<HandBox*>(lua_newuserdata(L, sizeof(HandBox)));
            new (box) HandBox{std::static_pointer_cast<BenchCounter>(o)};
            lua_rawgeti(L, LUA_REGISTRYINDEX, mt);
            lua_setmetatable(L, -2);
            lua_pop(L, 1);
        }
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, mt);
    s.SetItemsProcessed(s.iterations() * kUserdata);
}
void RunCreate(const char* name, benchmark::State& s) {
    auto fn = Shared().state->GetFunction(name);
    for (auto _ : s) {
        fn->BeginPCall();
        fn->Push(kUserdata);
        if (!fn->PCall()) s.SkipWithError("the loop failed");
        fn->EndPCall();
    }
    s.SetItemsProcessed(s.iterations() * kUserdata);
}
void BM_CreateBound(benchmark::State& s) {
    RunCreate("createBound", s);
}
void BM_CreateHand(benchmark::State& s) {
    RunCreate("createHand", s);
}
BENCHMARK(BM_CreateBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateHand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserdataBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserdataHand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
