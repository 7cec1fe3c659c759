#pragma once
// Horizontal paging for the scroll view on the same object: after a drag longer than
// nextPageThreshold the content glides one page on (or back), otherwise back to where the drag began.
// Page q (from 1) sits at anchored x = -(viewWidth + offset) * (q - 1). Glides are anchored-position
// tweens of springStrength seconds with the tween library's default ease.
#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaCallback.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/ScrollRect.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class UIScrollPage : public Engine::MonoBehaviour,
                     public Engine::EventSystems::IBeginDragHandler,
                     public Engine::EventSystems::IEndDragHandler {
public:
    QZ_COMPONENT(UIScrollPage, "UIScrollPage")
    using PointerEventData = Engine::EventSystems::PointerEventData;

    // Clamped to 1..GetMaxPage(); always the absolute page position. Nothing for the current page.
    void MoveToPage(int page);
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;

    // ceil(content width / viewWidth).
    int GetMaxPage() const;
    void PageDown();
    void PageUp();
    void PageBack();

    void Start() override;

    int currentPage = 1;
    float nextPageThreshold = 100;
    float springStrength = 0.3f;
    float offset = 0;
    bool isAbsolute = false;
    Engine::LuaActionInt onFinish;

    Engine::Ref<Engine::UI::ScrollRect> target;
    Engine::Vector3 position;
    float viewWidth = 0;

    static void Bind(Engine::TypeRegistry& r);

private:
    Engine::RectTransform* Content() const;
    void Glide(Engine::Vector2 to);
    void Turned(float x);
};

}  // namespace Quarzel
