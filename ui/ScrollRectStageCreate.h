#pragma once
// Grows a scroll view's content while it is dragged: whenever the part of the content not yet scrolled
// past runs short of one more child and a margin, a clone of the template child is appended (one per
// drag event, up to maxCount children) and handed to a script's function.
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/ScrollRect.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class ScrollRectStageCreate : public Engine::MonoBehaviour, public Engine::EventSystems::IDragHandler {
public:
    QZ_COMPONENT(ScrollRectStageCreate, "ScrollRectStageCreate")
    // Replaces the callback.
    void SetListener(Engine::LuaActionGameObject ls) { onCreate = std::move(ls); }
    void OnDrag(Engine::EventSystems::PointerEventData& eventData) override;
    void CreateOneChild();

    int maxCount = 0;
    Engine::Ref<Engine::GameObject> model;
    Engine::Ref<Engine::UI::ScrollRect> target;
    Engine::LuaActionGameObject onCreate;

    static void Bind(Engine::TypeRegistry& r);
};

}  // namespace Quarzel
