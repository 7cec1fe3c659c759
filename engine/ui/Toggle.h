#pragma once
// An on/off switch, optionally exclusive within a toggle group; its graphic (a checkmark) shows when on.
#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"

namespace Engine::UI {

class ToggleGroup;

class Toggle : public Selectable, public EventSystems::IPointerClickHandler {
public:
    QZ_COMPONENT(Toggle, "Toggle")
    Toggle() = default;
    Toggle(const Toggle&) = default;

    enum class ToggleTransition { None = 0, Fade = 1 };

    bool isOn() const { return mIsOn; }
    // Sends onValueChanged when the value changes; in a group that does not allow switching off, the toggle
    // that is on cannot be turned off directly.
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    const Ref<ToggleGroup>& group() const { return mGroup; }
    void SetGroup(Ref<ToggleGroup> group);
    // Shown when on, hidden when off.
    const Ref<Graphic>& graphic() const { return mGraphic; }
    void SetGraphic(Ref<Graphic> g);
    ToggleTransition toggleTransition() const { return mToggleTransition; }
    void SetToggleTransition(ToggleTransition t) { mToggleTransition = t; }

    Event<bool> onValueChanged;

    void OnPointerClick(EventSystems::PointerEventData& eventData) override;
    void OnEnable() override;
    void OnDisable() override;
    void RemapReferences(const CloneMap& map) override;

private:
    friend class ToggleGroup;
    void Set(bool on, bool sendCallback);
    void PlayEffect();
    bool InActiveGroup() const;

    bool mIsOn = false;
    Ref<ToggleGroup> mGroup;
    Ref<Graphic> mGraphic;
    ToggleTransition mToggleTransition = ToggleTransition::Fade;
    Transient<ToggleGroup*> mRegisteredIn;
};

}  // namespace Engine::UI
