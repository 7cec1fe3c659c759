#pragma once
// Makes its toggles exclusive: turning one on turns the others off.
#include <vector>

#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class Toggle;

class ToggleGroup : public UIBehaviour {
public:
    QZ_COMPONENT(ToggleGroup, "ToggleGroup")
    ToggleGroup() = default;
    ToggleGroup(const ToggleGroup&) = default;

    // When false, one toggle always stays on: clicking the one that is on keeps it on.
    bool allowSwitchOff() const { return mAllowSwitchOff; }
    void SetAllowSwitchOff(bool on) { mAllowSwitchOff = on; }

    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool sendCallback = true);
    // Turns every other toggle of the group off.
    void NotifyToggleOn(Toggle* toggle, bool sendCallback = true);
    // Switch-off not allowed: at most one on, and one on when there are toggles.
    void EnsureValidState();

    // Toggles join while enabled.
    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);
    const std::vector<Toggle*>& toggles() const { return *mToggles; }

    void Start() override { EnsureValidState(); }
    void OnEnable() override { EnsureValidState(); }

private:
    bool mAllowSwitchOff = false;
    Transient<std::vector<Toggle*>> mToggles;
};

}  // namespace Engine::UI
