/*
 * Switches a toggle on or off, keeps it exclusive within its group and fades its graphic to match.
 * Property writes and clicks meet in Set, which may refuse the change, and otherwise tells the
 * group, the graphic and the listeners in that order. The group holds raw pointers to its toggles,
 * so enabling or SetGroup lists the toggle and disabling takes it out, with mRegisteredIn
 * recording where it is listed.
 */
#include "engine/ui/Toggle.h"

#include "engine/core/CloneMap.h"
#include "engine/ui/ToggleGroup.h"

namespace Engine::UI {

bool Toggle::InActiveGroup() const {
    return mGroup && mGroup->isActiveAndEnabled() && IsActive();
}

void Toggle::Set(bool on, bool sendCallback) {
    if (on == mIsOn) return;
    if (!on && InActiveGroup() && !mGroup->allowSwitchOff()) {
        bool otherOn = false;
        for (Toggle* t : mGroup->toggles())
            if (t != this && t->mIsOn) otherOn = true;
        if (!otherOn) return;
    }
    // Stored before the group is told, so a toggle that NotifyToggleOn switches off finds this one
    // on and is not refused above.
    mIsOn = on;
    if (on && InActiveGroup()) mGroup->NotifyToggleOn(this, sendCallback);
    PlayEffect();
    if (sendCallback) onValueChanged.Invoke(mIsOn);
}

void Toggle::SetGroup(Ref<ToggleGroup> group) {
    // Leaves through mRegisteredIn, as mGroup is about to be replaced.
    if (*mRegisteredIn) {
        (*mRegisteredIn)->UnregisterToggle(this);
        *mRegisteredIn = nullptr;
    }
    mGroup = std::move(group);
    if (mGroup && IsActive()) {
        mGroup->RegisterToggle(this);
        *mRegisteredIn = mGroup.Get();
        if (mIsOn && InActiveGroup()) mGroup->NotifyToggleOn(this);
    }
}

void Toggle::SetGraphic(Ref<Graphic> g) {
    mGraphic = std::move(g);
    PlayEffect();
}

void Toggle::PlayEffect() {
    if (mGraphic)
        mGraphic->CrossFadeAlpha(mIsOn ? 1.0f : 0.0f, mToggleTransition == ToggleTransition::Fade ? 0.1f : 0,
                                 true);
}

void Toggle::OnPointerClick(EventSystems::PointerEventData& e) {
    if (e.button != PointerButton::Left || !IsActive() || !IsInteractable()) return;
    SetIsOn(!mIsOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    // Skips a second registration when SetGroup has already listed this toggle.
    if (mGroup && !*mRegisteredIn) {
        mGroup->RegisterToggle(this);
        *mRegisteredIn = mGroup.Get();
        // Coming back on while on takes over from the toggle that is on now.
        if (mIsOn && InActiveGroup()) mGroup->NotifyToggleOn(this);
    }
    PlayEffect();
}

void Toggle::OnDisable() {
    if (*mRegisteredIn) {
        (*mRegisteredIn)->UnregisterToggle(this);
        *mRegisteredIn = nullptr;
    }
    Selectable::OnDisable();
}

void Toggle::RemapReferences(const CloneMap& map) {
    Selectable::RemapReferences(map);
    map.Remap(mGroup);
    map.Remap(mGraphic);
}

}  // namespace Engine::UI
