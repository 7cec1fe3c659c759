#pragma once
// After a drag, glides the scroll view's content (a world-position tween of 0.3 s with the tween
// library's default ease) so that the pivot of the active child nearest to the viewport's pivot lands
// on it, and reports that child's index.
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/ScrollRect.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class ScrollRectAutoCenter : public Engine::MonoBehaviour, public Engine::EventSystems::IEndDragHandler {
public:
    QZ_COMPONENT(ScrollRectAutoCenter, "ScrollRectAutoCenter")
    void OnEndDrag(Engine::EventSystems::PointerEventData& eventData) override;
    // Replaces the callback.
    void SetListener(Engine::LuaActionInt ls) { onPositionCount = std::move(ls); }
    // Glides child `child` of the content onto the viewport; nothing for an index outside the content.
    void MoveContent(int child);

    void BeginCenter();
    // The nearest of the first n children, n being how many children are active; 0 when over-scrolled
    // past the start.
    int CalcCenterChild() const;

    Engine::Ref<Engine::UI::ScrollRect> target;
    bool ishorizontal = true;
    Engine::LuaActionInt onPositionCount;

    static void Bind(Engine::TypeRegistry& r);

private:
    Engine::Transform* Viewport() const;
};

}  // namespace Quarzel
