/*
 * Ties a scene object's start, click and destruction to script functions, and passes them the
 * listener's data value. The Get overloads all end in the scene object form, which reuses an
 * existing listener or adds one, and the two-argument forms then replace data. Destruction runs
 * onDestroy first and releases the functions and data afterwards, so that script still finds them
 * in place.
 */
#include "scripting/LuaListener.h"

#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"

namespace Quarzel {

namespace {

// what fills the message: "scene object" gives "LuaListener.Get: the scene object is null or
// destroyed".
Ref<GameObject> ObjectOf(const Ref<GameObject>& go, const char* what) {
    if (!go) throw Engine::Error(std::string("LuaListener.Get: the ") + what + " is null or destroyed");
    return go;
}

}  // namespace

void DisposeField(std::shared_ptr<Engine::LuaFunction>& fn) {
    // Dispose acts on the function itself, so other holders of the pointer lose it too; reset only
    // empties this field.
    if (IsLive(fn)) fn->Dispose();
    fn.reset();
}

Ref<LuaListener> LuaListener::Get(const Ref<GameObject>& go) {
    const Ref<GameObject> target = ObjectOf(go, "scene object");
    if (auto listener = target->GetComponent<LuaListener>()) return listener;
    return target->AddComponent<LuaListener>();
}

Ref<LuaListener> LuaListener::Get(const Ref<Component>& component) {
    if (!component) throw Engine::Error("LuaListener.Get: the component is null or destroyed");
    return Get(ObjectOf(component->gameObject(), "component's scene object"));
}

Ref<LuaListener> LuaListener::Get(const Ref<GameObject>& go, const Value& data) {
    // Throws for a null object before any data is changed.
    auto listener = Get(go);
    listener->data = data;
    return listener;
}

Ref<LuaListener> LuaListener::Get(const Ref<Component>& component, const Value& data) {
    auto listener = Get(component);
    listener->data = data;
    return listener;
}

void LuaListener::Start() {
    if (IsLive(onStart)) onStart->PCall({data});
}

void LuaListener::OnPointerClick(Engine::EventSystems::PointerEventData&) {
    if (!IsLive(onClick)) return;
    // Held for the call: the script may replace onClick (releasing this function) while it runs.
    const auto fn = onClick;
    fn->PCall({Value(Ref<Engine::Object>(gameObject())), data});
}

void LuaListener::OnDestroy() {
    if (IsLive(onDestroy)) {
        // Held because the script may assign a new onDestroy while it runs; Dispose must still
        // reach the function that was called.
        auto fn = onDestroy;
        fn->PCall({data});
        fn->Dispose();
    }
    // Also whatever the script assigned during its onDestroy.
    DisposeField(onDestroy);
    // Released after the onDestroy call, so functions the script assigned to these fields during
    // it are disposed of as well.
    DisposeField(onStart);
    DisposeField(onClick);
    // Cleared last, because onDestroy receives it.
    data = Value();
}

void LuaListener::Bind(Engine::TypeRegistry& r) {
    using L = LuaListener;
    using Engine::Object;
    r.Class<L>("LuaListener")
        .Base("MonoBehaviour")
        .Component()
        .Function(
            "Get", 1,
            [](Object*, std::span<const Value> args) {
                return Value(ListenerOfScriptObject<L>(args[0], "LuaListener"));
            },
            true)
        .Types({"Object"}, "LuaListener")
        .Function(
            "Get", 2,
            [](Object*, std::span<const Value> args) {
                auto listener = ListenerOfScriptObject<L>(args[0], "LuaListener");
                // Replaces data even with nil: Get(obj, nil) clears it, while Get(obj) leaves it
                // alone.
                listener->data = args[1];
                return Value(listener);
            },
            true, true)
        .Types({"Object", "value"}, "LuaListener")
        .StaticMethod("GetGameObject", &L::GetGameObject)
        .Function("OnPointerClick", 1, DragListener::PointerEntry<L>(&L::OnPointerClick))
        .Field("onStart", &L::onStart)
        .Field("onDestroy", &L::onDestroy)
        .Field("onClick", &L::onClick)
        .Field("data", &L::data);
}

}  // namespace Quarzel
