/*
 * Invokes onClick for left clicks or direct presses while the button is active and interactable.
 */
#include "engine/ui/Button.h"

namespace Engine::UI {

void Button::Press() {
    if (!IsActive() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnPointerClick(EventSystems::PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    Press();
}

}  // namespace Engine::UI
