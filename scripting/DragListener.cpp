/*
 * Carries pointer events between the UI event system and script functions, in both directions. An
 * incoming event passes its On... method to Fire, which calls the stored function with the
 * listener's object and a table built from the event. A script's own call goes the other way:
 * EventFromScript rebuilds an event from its table, and the same On... method then runs. OnDrag
 * also updates mouseDrag, canvas and uguiPos before it fires. The table helpers use raw Lua access
 * and leave the stack balanced, because they work in the middle of a prepared call.
 */
#include "scripting/DragListener.h"

#include "engine/core/GameObject.h"
#include "engine/lua/LuaApi.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/RectTransformUtility.h"
#include "scripting/LuaListener.h"

namespace Quarzel {

using Engine::Vector2;
using Engine::EventSystems::PointerEventData;

namespace {

// The pointer event as a plain table, built on top of the call being prepared. Only raw sets and pushes
// that cannot raise: a Lua error here would jump over this frame.
void PushEventTable(Engine::LuaFunction& fn, const PointerEventData& e) {
    lua_State* L = fn.state();
    // Sized for ten named fields: seven plain values and up to three objects.
    lua_createtable(L, 0, 10);
    // push must leave exactly one value: the key and that value then sit above the table, which is
    // why it is at -3, and the raw set pops both.
    auto field = [&](const char* name, auto&& push) {
        lua_pushstring(L, name);
        push();
        lua_rawset(L, -3);
    };
    // A null object adds no field at all, which the script reads as nil.
    auto object = [&](const char* name, const Ref<GameObject>& go) {
        if (go) field(name, [&] { fn.Push(go); });
    };
    field("position", [&] { fn.Push(e.position); });
    field("delta", [&] { fn.Push(e.delta); });
    field("pressPosition", [&] { fn.Push(e.pressPosition); });
    field("pointerId", [&] { lua_pushnumber(L, e.pointerId); });
    field("clickCount", [&] { lua_pushnumber(L, e.clickCount); });
    field("button", [&] { lua_pushnumber(L, static_cast<int>(e.button)); });
    field("dragging", [&] { lua_pushboolean(L, e.dragging); });
    object("pointerEnter", e.pointerEnter);
    object("pointerPress", e.pointerPress);
    object("pointerDrag", e.pointerDrag);
}

// Raw reads of a script's table (no metamethods run, nothing raises).
double RawNumber(lua_State* L, int table, const char* key, double fallback) {
    // table must be an absolute stack index, because pushing the key would shift a relative one.
    lua_pushstring(L, key);
    lua_rawget(L, table);
    // The type test is strict: the string "5" gives the fallback, where lua_tonumber alone would
    // convert it to 5.
    const double d = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback;
    lua_pop(L, 1);
    return d;
}

Vector2 RawVector2(lua_State* L, int table, const char* key) {
    Vector2 v;
    lua_pushstring(L, key);
    lua_rawget(L, table);
    if (lua_type(L, -1) == LUA_TTABLE) {
        // The nested table's absolute index, needed because RawNumber pushes its key on top of it.
        const int t = lua_gettop(L);
        v.x = static_cast<float>(RawNumber(L, t, "x", 0));
        v.y = static_cast<float>(RawNumber(L, t, "y", 0));
    }
    // Pops whatever the lookup left, a table or not; without a table, v stays as it was
    // constructed.
    lua_pop(L, 1);
    return v;
}

Ref<GameObject> ObjectOf(const Ref<GameObject>& go) {
    if (!go) throw Engine::Error("DragListener.Get: the scene object is null or destroyed");
    return go;
}

}  // namespace

Ref<DragListener> DragListener::Get(const Ref<GameObject>& go) {
    const Ref<GameObject> target = ObjectOf(go);
    if (auto listener = target->GetComponent<DragListener>()) return listener;
    return target->AddComponent<DragListener>();
}

Ref<DragListener> DragListener::Get(const Ref<Component>& component) {
    if (!component) throw Engine::Error("DragListener.Get: the component is null or destroyed");
    // A component can outlive its scene object, so the object is checked as well before the
    // lookup.
    return Get(ObjectOf(component->gameObject()));
}

PointerEventData DragListener::EventFromScript(const Value& table) {
    PointerEventData e;
    const Ref<Engine::Object>* o = table.TryGet<Ref<Engine::Object>>();
    auto* ref = o ? dynamic_cast<Engine::LuaRef*>(o->Raw()) : nullptr;
    // Nil, a value that is no Lua reference, or a reference no longer alive gives the blank event.
    if (!ref || !ref->IsAlive()) return e;
    lua_State* L = ref->state();
    // The height is kept so that the settop below removes everything pushed here, whether or not
    // the value was a table.
    const int top = lua_gettop(L);
    ref->PushValue();
    if (lua_type(L, -1) == LUA_TTABLE) {
        const int t = lua_gettop(L);
        e.position = RawVector2(L, t, "position");
        e.delta = RawVector2(L, t, "delta");
        e.pressPosition = RawVector2(L, t, "pressPosition");
        // A missing pointerId becomes -1, a missing clickCount 0. Fields not read here keep the
        // defaults of PointerEventData.
        e.pointerId = static_cast<int>(RawNumber(L, t, "pointerId", -1));
        e.clickCount = static_cast<int>(RawNumber(L, t, "clickCount", 0));
    }
    lua_settop(L, top);
    return e;
}

void DragListener::Fire(const std::shared_ptr<Engine::LuaFunction>& field, PointerEventData& eventData,
                        bool withPos) {
    if (!IsLive(field)) return;
    // Held for the call: the script may replace the field (releasing this function) while it runs.
    const auto fn = field;
    if (!fn->PushCall()) return;
    fn->Push(gameObject());
    PushEventTable(*fn, eventData);
    if (withPos) fn->Push(uguiPos);
    // The count must match the pushes above: object and event table make 2, uguiPos makes 3. No
    // results are asked for, and the call is popped only when it ran.
    if (fn->RunPushed(withPos ? 3 : 2, 0, "DragListener")) fn->PopCall(0);
}

void DragListener::OnPointerDown(PointerEventData& eventData) {
    Fire(onPointerDown, eventData, false);
}
void DragListener::OnBeginDrag(PointerEventData& eventData) {
    Fire(onBeginDrag, eventData, false);
}
void DragListener::OnEndDrag(PointerEventData& eventData) {
    Fire(onEndDrag, eventData, false);
}
void DragListener::OnDrop(PointerEventData& eventData) {
    Fire(onDrop, eventData, false);
}

void DragListener::OnDrag(PointerEventData& eventData) {
    // Tested before any work, so without a live onDrag the fields mouseDrag, uguiPos and canvas
    // keep their values.
    if (!IsLive(onDrag)) return;
    mouseDrag = eventData.position;
    // Looked up only while canvas is unset, so a rectangle assigned by a script stays in use. If
    // the transform is no RectTransform, canvas stays null, uguiPos keeps its last value and the
    // next drag tries again.
    if (!canvas) canvas = transform().As<Engine::RectTransform>();
    if (canvas)
        Engine::UI::RectTransformUtility::ScreenPointToLocalPointInRectangle(
            *canvas, mouseDrag, eventData.enterEventCamera, uguiPos);
    // Must follow the conversion, since Fire pushes uguiPos as the third argument.
    Fire(onDrag, eventData, true);
}

void DragListener::OnDestroy() {
    // Each field ends up null, so a pointer event arriving later stops at the IsLive test.
    DisposeField(onPointerDown);
    DisposeField(onBeginDrag);
    DisposeField(onDrag);
    DisposeField(onEndDrag);
    DisposeField(onDrop);
}

void DragListener::Bind(Engine::TypeRegistry& r) {
    using D = DragListener;
    // The On... functions are wrapped by PointerEntry, so a script's call takes the same path as a
    // real pointer event.
    r.Class<D>("DragListener")
        .Base("MonoBehaviour")
        .Component()
        .Function(
            "Get", 1,
            [](Engine::Object*, std::span<const Value> args) {
                return Value(ListenerOfScriptObject<D>(args[0], "DragListener"));
            },
            true)
        .Types({"Object"}, "DragListener")
        .Function("OnPointerDown", 1, PointerEntry<D>(&D::OnPointerDown))
        .Function("OnBeginDrag", 1, PointerEntry<D>(&D::OnBeginDrag))
        .Function("OnDrag", 1, PointerEntry<D>(&D::OnDrag))
        .Function("OnEndDrag", 1, PointerEntry<D>(&D::OnEndDrag))
        .Function("OnDrop", 1, PointerEntry<D>(&D::OnDrop))
        .Field("onBeginDrag", &D::onBeginDrag)
        .Field("onDrag", &D::onDrag)
        .Field("onEndDrag", &D::onEndDrag)
        .Field("onPointerDown", &D::onPointerDown)
        .Field("onDrop", &D::onDrop)
        .Field("mouseDrag", &D::mouseDrag)
        .Field("uguiPos", &D::uguiPos)
        .Field("canvas", &D::canvas);
}

}  // namespace Quarzel
