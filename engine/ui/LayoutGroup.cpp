/*
 * Supplies the arithmetic that concrete groups share. A group is in the rebuilder's list between
 * OnEnable and OnDisable; during a pass it can gather its children, ask for an aligned start and
 * write rectangles through SetChildAlongAxis. Axis 0 is x and any other value is treated as y.
 * Nothing is cached, so every helper reads the current transforms.
 */
#include "engine/ui/LayoutGroup.h"

namespace Engine::UI {

void LayoutGroup::OnEnable() {
    LayoutRebuilder::Register(this, this);
}

void LayoutGroup::OnDisable() {
    LayoutRebuilder::Unregister(this);
}

std::vector<RectTransform*> LayoutGroup::rectChildren() const {
    RectTransform* rt = rectTransformRaw();
    return rt ? LayoutUtility::LayoutChildren(*rt) : std::vector<RectTransform*>{};
}

float LayoutGroup::AlignmentOnAxis(int axis) const {
    return axis == 0 ? HorizontalFraction(mChildAlignment) : VerticalFraction(mChildAlignment);
}

float LayoutGroup::RectSize(int axis) const {
    RectTransform* rt = rectTransformRaw();
    if (!rt) return 0;
    Rect r = rt->rect();
    return axis == 0 ? r.width : r.height;
}

// With width 200, padding 10 on each side and content 100, the surplus is 80, so centre alignment
// starts at 10 + 80 * 0.5 = 50. Oversized content makes the surplus negative and shifts a centred
// or end-aligned start back past the padding.
float LayoutGroup::StartOffset(int axis, float requiredSpaceWithoutPadding) const {
    float padding = static_cast<float>(axis == 0 ? mPadding.horizontal() : mPadding.vertical());
    float surplus = RectSize(axis) - (requiredSpaceWithoutPadding + padding);
    return static_cast<float>(axis == 0 ? mPadding.left : mPadding.top) + surplus * AlignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
    Vector2 amin = child.anchorMin(), amax = child.anchorMax();
    Vector2 sd = child.sizeDelta(), ap = child.anchoredPosition();
    Vector2 pivot = child.pivot();
    if (axis == 0) {
        amin.x = amax.x = 0;
        sd.x = size;
        ap.x = pos + size * pivot.x;
    } else {
        amin.y = amax.y = 1;
        sd.y = size;
        // The anchor is at the top and y grows upwards, so distances down are negated: pos 10,
        // size 40 and pivot 0.5 give -30.
        ap.y = -pos - size * (1 - pivot.y);
    }
    child.SetAnchorMin(amin);
    child.SetAnchorMax(amax);
    child.SetSizeDelta(sd);
    child.SetAnchoredPosition(ap);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos) {
    // Keeps the child's current size on this axis.
    Rect r = child.rect();
    SetChildAlongAxis(child, axis, pos, axis == 0 ? r.width : r.height);
}

}  // namespace Engine::UI
