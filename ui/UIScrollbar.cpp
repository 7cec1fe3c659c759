/*
 * Tests the scrollbar only when a drag ends, so reaching the end value in mid-drag calls nothing.
 */
#include "ui/UIScrollbar.h"

#include "engine/types/TypeRegistry.h"
#include "scripting/DragListener.h"

namespace Quarzel {

void UIScrollbar::OnEndDrag(Engine::EventSystems::PointerEventData&) {
    // Without a bar or a callback, the drag's end does nothing.
    if (bar && bar->value() >= 1.0f && action) action();
}

void UIScrollbar::Bind(Engine::TypeRegistry& r) {
    using B = UIScrollbar;
    r.Class<B>("UIScrollbar")
        .Base("MonoBehaviour")
        .Component()
        .Field("bar", &B::bar)
        .Method("setCall", &B::setCall)
        .Function("OnEndDrag", 1, DragListener::PointerEntry<B>(&B::OnEndDrag));
}

}  // namespace Quarzel
