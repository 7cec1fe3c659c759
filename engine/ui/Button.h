#pragma once
// A button: onClick when clicked while interactable.
#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"

namespace Engine::UI {

class Button : public Selectable, public EventSystems::IPointerClickHandler {
public:
    QZ_COMPONENT(Button, "Button")
    Button() = default;
    Button(const Button&) = default;

    Event<> onClick;

    // Clicks the button as a pointer would (nothing when inactive or not interactable).
    void Press();
    void OnPointerClick(EventSystems::PointerEventData& eventData) override;
};

}  // namespace Engine::UI
