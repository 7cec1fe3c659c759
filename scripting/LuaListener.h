#pragma once
// Start, destroy and click of a scene object, handed to script functions stored on this behaviour, each
// call with the listener's data value. A script gets the listener with LuaListener.Get(obj [, data]) and
// assigns onStart, onDestroy and onClick.
//
// The listener owns the functions assigned to it: destruction calls onDestroy(data) once, then disposes of
// every function it still holds and clears data, so a destroyed view leaves no reference into the state. A
// function that is not live (never set, disposed, or its state closed) is skipped silently.
#include <memory>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaFunction.h"
#include "engine/types/Value.h"
#include "engine/ui/EventInterfaces.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::Component;
using Engine::GameObject;
using Engine::Ref;
using Engine::Value;

class LuaListener : public Engine::MonoBehaviour, public Engine::EventSystems::IPointerClickHandler {
public:
    QZ_COMPONENT(LuaListener, "LuaListener")
    LuaListener() = default;
    // A clone starts without functions or data: they belong to the original.
    LuaListener(const LuaListener& o) : MonoBehaviour(o) {}

    // The object's listener, added when it has none. Throws Engine::Error for a null or destroyed object.
    static Ref<LuaListener> Get(const Ref<GameObject>& go);
    // A transform or any other component: the listener of its scene object.
    static Ref<LuaListener> Get(const Ref<Component>& component);
    // The same, then data replaced (also on a listener that already existed).
    static Ref<LuaListener> Get(const Ref<GameObject>& go, const Value& data);
    static Ref<LuaListener> Get(const Ref<Component>& component, const Value& data);
    static Ref<LuaListener> GetGameObject(const Ref<GameObject>& go) { return Get(go); }

    void Start() override;
    void OnDestroy() override;
    // Calls onClick(the listener's object, data).
    void OnPointerClick(Engine::EventSystems::PointerEventData& eventData) override;

    std::shared_ptr<Engine::LuaFunction> onStart;
    std::shared_ptr<Engine::LuaFunction> onDestroy;
    std::shared_ptr<Engine::LuaFunction> onClick;
    Value data;

    static void Bind(Engine::TypeRegistry& r);
};

// Get(obj) of listener L for a script surface: obj may be a scene object or any of its components (a
// transform too). The registry keeps one function per argument count, so the object's kind is told
// apart here; cls names the class in the error.
template <class L>
Ref<L> ListenerOfScriptObject(const Value& target, const char* cls) {
    const Ref<Engine::Object>* o = target.TryGet<Ref<Engine::Object>>();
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

// True when fn holds a function reference that can still be called.
inline bool IsLive(const std::shared_ptr<Engine::LuaFunction>& fn) {
    return fn && fn->GetReference() > 0;
}

// Disposes of a held function (when live) and clears the field.
void DisposeField(std::shared_ptr<Engine::LuaFunction>& fn);

}  // namespace Quarzel
