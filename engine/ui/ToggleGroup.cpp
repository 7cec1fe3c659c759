/*
 * Keeps a list of enabled toggles and switches them through Toggle::Set, which calls back into
 * NotifyToggleOn when one turns on. Start and OnEnable run EnsureValidState to settle the starting
 * state.
 */
#include "engine/ui/ToggleGroup.h"

#include <algorithm>

#include "engine/ui/Toggle.h"

namespace Engine::UI {

void ToggleGroup::RegisterToggle(Toggle* t) {
    if (std::find(mToggles->begin(), mToggles->end(), t) == mToggles->end()) mToggles->push_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
    std::erase(*mToggles, t);
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(mToggles->begin(), mToggles->end(), [](Toggle* t) { return t->isOn(); });
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> on;
    for (Toggle* t : *mToggles)
        if (t->isOn()) on.push_back(t);
    return on;
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    // Callbacks may change the group: walk a copy.
    auto toggles = *mToggles;
    for (Toggle* t : toggles)
        if (t != toggle && t->isOn()) t->Set(false, sendCallback);
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    bool allow = mAllowSwitchOff;
    // Lifted for the loop, as Set would otherwise refuse to turn off the last toggle that is on.
    mAllowSwitchOff = true;
    auto toggles = *mToggles;
    for (Toggle* t : toggles) t->Set(false, sendCallback);
    mAllowSwitchOff = allow;
}

void ToggleGroup::EnsureValidState() {
    if (mAllowSwitchOff || mToggles->empty()) return;
    auto on = ActiveToggles();
    if (on.empty()) {
        mToggles->front()->SetIsOn(true);
    } else {
        // Starts at 1: the earliest registered toggle that is on stays on, so Set accepts turning
        // off the rest.
        for (size_t i = 1; i < on.size(); ++i) on[i]->SetIsOn(false);
    }
}

}  // namespace Engine::UI
