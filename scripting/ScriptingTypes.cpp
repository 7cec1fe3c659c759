/*
 * Publishes the Lua host and the two event bridges to scripts by describing each class to the type
 * registry: its base, its functions and its fields. Members that fit the registry are bound
 * directly; the others go through small lambdas that receive the object as Object* and the
 * arguments as Values, bring both back to C++ types, call the member and wrap the result in a
 * Value. Both bridges share ListenerOf, which turns the object a script names into a listener.
 * Nothing is kept here between calls.
 */
#include "scripting/ScriptingTypes.h"

#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"
#include "scripting/LuaListener.h"
#include "scripting/LuaManager.h"

namespace Quarzel {

using Engine::Object;
using Engine::Value;
using Engine::ValueList;

namespace {

// The cast is to a reference, so an object of another class ends in std::bad_cast rather than in a
// member call on the wrong type.
template <class C>
C& Self(Object* self) {
    return dynamic_cast<C&>(*self);
}

// Get(obj [, data]) for listener L: obj may be a scene object or any of its components (a transform too).
// The registry keeps one function per argument count, so the object's kind is told apart here.
template <class L>
Ref<L> ListenerOf(const Value& target, const char* cls) {
    // Two kinds of value get past the next check: nil, and an object reference, which may itself
    // be null. Both nil and a null reference fall through to the last line; a number or a text is
    // refused at once with the name of its kind.
    const Ref<Object>* o = target.TryGet<Ref<Object>>();
    if (!target.IsNil() && !o)
        throw Engine::Error(std::string("bad argument #1 to '") + cls +
                            ".Get' (GameObject or Component expected, got " +
                            Engine::ValueKindName(target.kind()) + ")");
    if (o && !o->IsNull()) {
        if (auto go = o->As<GameObject>()) return L::Get(go);
        if (auto c = o->As<Component>()) return L::Get(c);
        throw Engine::Error(std::string("bad argument #1 to '") + cls +
                            ".Get' (GameObject or Component expected, got " + (*o)->TypeName() + ")");
    }
    return L::Get(Ref<GameObject>());  // raises the null-object error
}

void RegisterLuaManager(Engine::TypeRegistry& r) {
    using Self_ = LuaManager;
    // No Component(): a second manager would make a second state; the facade's Preload adds the one.
    r.Class<LuaManager>("LuaManager")
        .Base("Manager")
        .Method("Initialize", &Self_::Initialize)
        .Method("DoFile", &Self_::DoFile)
        .Method("LuaGC", &Self_::LuaGC)
        .Method("Close", &Self_::Close)
        // A script cannot hold a host routine: Restart starts it on the manager and returns at once; the
        // state closes on the next frame, after the calling script has returned.
        .Function("Restart", 0,
                  [](Object* self, std::span<const Value>) {
                      auto& m = Self<LuaManager>(self);
                      m.StartCoroutine(m.Restart());
                      return Value();
                  })
        .Function("CallFunction", -1, [](Object* self, std::span<const Value> args) {
            // Registered with -1 instead of a fixed count, so the argument list can be empty and
            // has to be checked before args[0] is read.
            if (args.empty()) throw Engine::Error("LuaManager:CallFunction needs the function's name");
            const std::string name = Engine::ValueConvert<std::string>::From(args[0]);
            // subspan(1) drops the name: CallFunction("a.b", 5, 6) hands 5 and 6 to the Lua
            // function.
            auto results = Self<LuaManager>(self).CallFunction(name, args.subspan(1));
            // A call that failed or found no function gives nil, while one that ran and returned
            // nothing gives an empty list, so the two stay distinct.
            return results ? Value(ValueList(std::move(*results))) : Value();
        });
}

void RegisterLuaListener(Engine::TypeRegistry& r) {
    using L = LuaListener;
    r.Class<LuaListener>("LuaListener")
        .Base("MonoBehaviour")
        .Component()
        .Function(
            "Get", 1,
            [](Object*, std::span<const Value> args) { return Value(ListenerOf<L>(args[0], "LuaListener")); },
            true)
        .Function(
            "Get", 2,
            [](Object*, std::span<const Value> args) {
                auto listener = ListenerOf<L>(args[0], "LuaListener");
                // The two-argument form overwrites data even when the second argument is nil; the
                // one-argument form does not write it.
                listener->data = args[1];
                return Value(listener);
            },
            true, true)
        .StaticMethod("GetGameObject", &L::GetGameObject)
        .Function("OnPointerClick", 1,
                  [](Object* self, std::span<const Value> args) {
                      auto e = DragListener::EventFromScript(args[0]);
                      Self<L>(self).OnPointerClick(e);
                      return Value();
                  })
        .Field("onStart", &L::onStart)
        .Field("onDestroy", &L::onDestroy)
        .Field("onClick", &L::onClick)
        .Field("data", &L::data);
}

void RegisterDragListener(Engine::TypeRegistry& r) {
    using D = DragListener;
    using Handler = void (D::*)(DragListener::PointerEventData&);
    // Builds the adapter for one pointer event. The returned lambda holds the member pointer by
    // value, so it stays usable after this function has returned.
    auto entry = [](Handler handler) {
        return [handler](Object* self, std::span<const Value> args) {
            // A named local is needed because the handlers take a non-const reference, to which a
            // temporary cannot bind.
            auto e = DragListener::EventFromScript(args[0]);
            (Self<D>(self).*handler)(e);
            return Value();
        };
    };
    r.Class<DragListener>("DragListener")
        .Base("MonoBehaviour")
        .Component()
        .Function(
            "Get", 1,
            [](Object*, std::span<const Value> args) {
                return Value(ListenerOf<D>(args[0], "DragListener"));
            },
            true)
        .Function("OnPointerDown", 1, entry(&D::OnPointerDown))
        .Function("OnBeginDrag", 1, entry(&D::OnBeginDrag))
        .Function("OnDrag", 1, entry(&D::OnDrag))
        .Function("OnEndDrag", 1, entry(&D::OnEndDrag))
        .Function("OnDrop", 1, entry(&D::OnDrop))
        .Field("onBeginDrag", &D::onBeginDrag)
        .Field("onDrag", &D::onDrag)
        .Field("onEndDrag", &D::onEndDrag)
        .Field("onPointerDown", &D::onPointerDown)
        .Field("onDrop", &D::onDrop)
        .Field("mouseDrag", &D::mouseDrag)
        .Field("uguiPos", &D::uguiPos)
        .Field("canvas", &D::canvas);
}

}  // namespace

void RegisterScriptingTypes(Engine::TypeRegistry& r) {
    RegisterLuaManager(r);
    RegisterLuaListener(r);
    RegisterDragListener(r);
}

}  // namespace Quarzel
