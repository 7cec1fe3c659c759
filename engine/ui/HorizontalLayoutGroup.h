#pragma once
// Children side by side, left to right.
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"

namespace Engine::UI {

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    QZ_COMPONENT(HorizontalLayoutGroup, "HorizontalLayoutGroup")
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
    HorizontalLayoutGroup(const HorizontalLayoutGroup&) = default;
};

}  // namespace Engine::UI
