#pragma once
// The base of the controls: interactable or not, a visual state (normal, highlighted, pressed, selected,
// disabled) shown through a colour tint of its target graphic, and selection on press.
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/Graphic.h"

namespace Engine::UI {

class Image;

enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
};

class Selectable : public UIBehaviour,
                   public EventSystems::IPointerDownHandler,
                   public EventSystems::IPointerUpHandler,
                   public EventSystems::IPointerEnterHandler,
                   public EventSystems::IPointerExitHandler,
                   public EventSystems::ISelectHandler,
                   public EventSystems::IDeselectHandler {
public:
    QZ_COMPONENT(Selectable, "Selectable")
    Selectable() = default;
    Selectable(const Selectable&) = default;

    enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

    bool interactable() const { return mInteractable; }
    void SetInteractable(bool on);
    // Only the colour tint is shown; sprite swap and animation are kept for templates.
    Transition transition() const { return mTransition; }
    void SetTransition(Transition t);
    const ColorBlock& colors() const { return mColors; }
    void SetColors(const ColorBlock& c);
    // Defaults to the graphic on the same object.
    const Ref<Graphic>& targetGraphic() const { return mTargetGraphic; }
    void SetTargetGraphic(Ref<Graphic> g);
    // The target graphic when it is an image.
    Ref<Image> image() const;

    // Its own flag and every canvas group above it allow interaction.
    bool IsInteractable() const;
    SelectionState currentSelectionState() const;
    bool IsPressed() const;
    bool IsHighlighted() const;
    // Makes this the event system's selected object.
    void Select();

    void OnPointerDown(EventSystems::PointerEventData& eventData) override;
    void OnPointerUp(EventSystems::PointerEventData& eventData) override;
    void OnPointerEnter(EventSystems::PointerEventData& eventData) override;
    void OnPointerExit(EventSystems::PointerEventData& eventData) override;
    void OnSelect(EventSystems::BaseEventData& eventData) override;
    void OnDeselect(EventSystems::BaseEventData& eventData) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // Follows canvas groups turning interaction off or on.
    void Update() override { UpdateVisualState(); }
    void RemapReferences(const CloneMap& map) override;

protected:
    // Shows the current state; called whenever it may have changed.
    void UpdateVisualState();
    virtual void DoStateTransition(SelectionState state);

private:
    struct State {
        bool pointerInside = false;
        bool pointerDown = false;
        bool selected = false;
        int shown = -1;  // the state last shown
    };

    bool mInteractable = true;
    Transition mTransition = Transition::ColorTint;
    ColorBlock mColors;
    Ref<Graphic> mTargetGraphic;
    Transient<State> mState;
};

}  // namespace Engine::UI
