/*
 * Fixes the shared horizontal-or-vertical layout to one direction by passing true to the base
 * constructor; the arranging itself is inherited.
 */
#pragma once
// Children stacked, top to bottom.
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"

namespace Engine::UI {

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    QZ_COMPONENT(VerticalLayoutGroup, "VerticalLayoutGroup")
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
    VerticalLayoutGroup(const VerticalLayoutGroup&) = default;
};

}  // namespace Engine::UI
