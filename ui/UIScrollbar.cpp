/*
 * Tests the bar only when the drag ends, not while it moves.
 */
#include "ui/UIScrollbar.h"

namespace Quarzel {

void UIScrollbar::OnEndDrag(Engine::EventSystems::PointerEventData&) {
    if (bar && bar->value() >= 1.0f && action) action();
}

}  // namespace Quarzel
