/*
 * Resizes the object's rectangle along one axis, 0 for width and otherwise height, to the minimum
 * or preferred size from LayoutUtility, and leaves an unconstrained axis as it is.
 */
#include "engine/ui/ContentSizeFitter.h"

namespace Engine::UI {

void ContentSizeFitter::Fit(int axis) {
    FitMode mode = axis == 0 ? mHorizontalFit : mVerticalFit;
    RectTransform* rt = rectTransformRaw();
    if (mode == FitMode::Unconstrained || !rt) return;
    float size = mode == FitMode::MinSize ? LayoutUtility::GetMinSize(*rt, axis)
                                          : LayoutUtility::GetPreferredSize(*rt, axis);
    rt->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical,
                                  size);
}

}  // namespace Engine::UI
