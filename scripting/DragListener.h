#pragma once
// Pointer down, begin drag, drag, end drag and drop of a scene object, handed to script functions stored
// on this behaviour as (the listener's object, the pointer event). onDrag also gets the pointer's position
// in the local space of canvas (the listener's own rectangle unless a script set another).
//
// The pointer event reaches the script as a table: position, delta, pressPosition (Vector2), pointerId,
// clickCount, button (0 left, 1 right, 2 middle), dragging, and the objects pointerEnter, pointerPress,
// pointerDrag (nil when none). Scripts may call the On... entry points themselves with such a table (or
// nil).
//
// Destruction disposes of the five functions; none of them is called then.
#include <memory>
#include <span>

#include "engine/core/MonoBehaviour.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaFunction.h"
#include "engine/ui/EventInterfaces.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::Component;
using Engine::GameObject;
using Engine::Ref;
using Engine::Value;

class DragListener : public Engine::MonoBehaviour,
                     public Engine::EventSystems::IPointerDownHandler,
                     public Engine::EventSystems::IBeginDragHandler,
                     public Engine::EventSystems::IDragHandler,
                     public Engine::EventSystems::IEndDragHandler,
                     public Engine::EventSystems::IDropHandler {
public:
    QZ_COMPONENT(DragListener, "DragListener")
    using PointerEventData = Engine::EventSystems::PointerEventData;
    DragListener() = default;
    // A clone starts without functions: they belong to the original.
    DragListener(const DragListener& o) : MonoBehaviour(o), mouseDrag(o.mouseDrag), uguiPos(o.uguiPos) {}

    // The object's listener, added when it has none. Throws Engine::Error for a null or destroyed object.
    static Ref<DragListener> Get(const Ref<GameObject>& go);
    static Ref<DragListener> Get(const Ref<Component>& component);

    void OnPointerDown(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnDrop(PointerEventData& eventData) override;
    void OnDestroy() override;

    // A pointer event rebuilt from the table a script passes to an On... entry point (nil: a blank one).
    static PointerEventData EventFromScript(const Value& table);
    // A pointer entry point of class C for a script surface: a reflected function of one argument that
    // rebuilds the event from the script's table and hands it to handler.
    template <class C, class H>
    static auto PointerEntry(void (H::*handler)(PointerEventData&)) {
        return [handler](Engine::Object* self, std::span<const Value> args) {
            auto e = EventFromScript(args[0]);
            (dynamic_cast<C&>(*self).*handler)(e);
            return Value();
        };
    }

    static void Bind(Engine::TypeRegistry& r);

    std::shared_ptr<Engine::LuaFunction> onBeginDrag;
    std::shared_ptr<Engine::LuaFunction> onDrag;
    std::shared_ptr<Engine::LuaFunction> onEndDrag;
    std::shared_ptr<Engine::LuaFunction> onPointerDown;
    std::shared_ptr<Engine::LuaFunction> onDrop;
    // The pointer's screen position at the last drag, and that position in canvas's local space.
    Engine::Vector2 mouseDrag;
    Engine::Vector2 uguiPos;
    // The rectangle uguiPos is measured in; the listener's own when unset at the first drag.
    Ref<Engine::RectTransform> canvas;

private:
    void Fire(const std::shared_ptr<Engine::LuaFunction>& field, PointerEventData& eventData, bool withPos);
};

}  // namespace Quarzel
