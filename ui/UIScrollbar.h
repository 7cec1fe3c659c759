#pragma once
// Calls a script's function when a drag ends with the scrollbar at its end value (1.0 or more): the
// "load more" of a list.
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Scrollbar.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class UIScrollbar : public Engine::MonoBehaviour, public Engine::EventSystems::IEndDragHandler {
public:
    QZ_COMPONENT(UIScrollbar, "UIScrollbar")
    void OnEndDrag(Engine::EventSystems::PointerEventData& eventData) override;
    // Replaces the callback.
    void setCall(Engine::LuaAction func) { action = std::move(func); }

    Engine::Ref<Engine::UI::Scrollbar> bar;
    Engine::LuaAction action;

    static void Bind(Engine::TypeRegistry& r);
};

}  // namespace Quarzel
