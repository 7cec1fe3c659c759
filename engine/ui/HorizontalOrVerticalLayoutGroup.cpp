/*
 * Lays children out in a line, handling the main axis and the cross axis with different rules.
 * Each child is first reduced to min, preferred and flexible sizes; these are summed along the
 * line or maximised across it to give the group's own request. Placement recomputes the same sizes
 * and totals, so measuring and placing agree as long as the children do not change in between.
 */
#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"

#include <algorithm>

#include "engine/math/Mathf.h"

namespace Engine::UI {

HorizontalOrVerticalLayoutGroup::Sizes HorizontalOrVerticalLayoutGroup::ChildSizes(const RectTransform& child,
                                                                                   int axis) const {
    bool control = axis == 0 ? mControlWidth : mControlHeight;
    bool expand = axis == 0 ? mForceExpandWidth : mForceExpandHeight;
    Sizes s;
    if (control) {
        s.min = LayoutUtility::GetMinSize(child, axis);
        s.preferred = LayoutUtility::GetPreferredSize(child, axis);
        s.flexible = LayoutUtility::GetFlexibleSize(child, axis);
    } else {
        // A child whose size is not controlled cannot shrink or grow, so its current size serves
        // as both min and preferred, and flexible stays 0 unless expansion raises it.
        Rect r = child.rect();
        s.min = s.preferred = axis == 0 ? r.width : r.height;
    }
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    return s;
}

HorizontalOrVerticalLayoutGroup::Sizes HorizontalOrVerticalLayoutGroup::Totals(int axis) const {
    float padding = static_cast<float>(axis == 0 ? this->padding().horizontal() : this->padding().vertical());
    // True when the axis is perpendicular to the line: the height of a row (false != true) or the
    // width of a column (true != false).
    bool across = mVertical != (axis == 1);
    Sizes total{padding, padding, 0};
    auto children = rectChildren();
    for (RectTransform* child : children) {
        Sizes s = ChildSizes(*child, axis);
        if (across) {
            total.min = std::max(total.min, s.min + padding);
            total.preferred = std::max(total.preferred, s.preferred + padding);
            total.flexible = std::max(total.flexible, s.flexible);
        } else {
            total.min += s.min + mSpacing;
            total.preferred += s.preferred + mSpacing;
            total.flexible += s.flexible;
        }
    }
    // Each child added a spacing, but n children have only n - 1 gaps.
    if (!across && !children.empty()) {
        total.min -= mSpacing;
        total.preferred -= mSpacing;
    }
    total.preferred = std::max(total.min, total.preferred);
    return total;
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis) {
    if (!rectTransformRaw()) return;
    auto children = rectChildren();
    // This reverses the local copy, so the order of the children themselves is untouched.
    if (mReverse) std::reverse(children.begin(), children.end());
    float size = RectSize(axis);
    bool control = axis == 0 ? mControlWidth : mControlHeight;
    float alignment = AlignmentOnAxis(axis);
    bool across = mVertical != (axis == 1);
    float padding = static_cast<float>(axis == 0 ? this->padding().horizontal() : this->padding().vertical());
    float inner = size - padding;

    if (across) {
        for (RectTransform* child : children) {
            Sizes s = ChildSizes(*child, axis);
            // A flexible child fills the inner space; any other stops at its preferred size. The
            // min size wins even when it exceeds the inner space, so such a child overflows.
            float space = Mathf::Clamp(inner, s.min, s.flexible > 0 ? size : s.preferred);
            float start = StartOffset(axis, space);
            if (control) {
                SetChildAlongAxis(*child, axis, start, space);
            } else {
                Rect r = child->rect();
                float own = axis == 0 ? r.width : r.height;
                SetChildAlongAxis(*child, axis, start + (space - own) * alignment);
            }
        }
        return;
    }

    Sizes total = Totals(axis);
    float pos = static_cast<float>(axis == 0 ? this->padding().left : this->padding().top);
    float flexMultiplier = 0;
    float surplus = size - total.preferred;
    if (surplus > 0) {
        // With nothing flexible the spare space stays outside the children and the block is
        // aligned as a whole. Otherwise it is shared out: size 400, preferred 300 and total
        // flexible 2 give 50 per unit of flexibility.
        if (total.flexible == 0)
            pos = StartOffset(axis, total.preferred - padding);
        else
            flexMultiplier = surplus / total.flexible;
    }
    // The fraction of the way from min to preferred: with totals 100 and 300 and a size of 200 it
    // is 0.5, so a child of 20 to 80 gets 50. Equal totals would divide by zero and keep 0.
    float squeeze = 0;
    if (total.min != total.preferred)
        squeeze = Mathf::Clamp01((size - total.min) / (total.preferred - total.min));

    for (RectTransform* child : children) {
        Sizes s = ChildSizes(*child, axis);
        float childSize = Mathf::LerpUnclamped(s.min, s.preferred, squeeze) + s.flexible * flexMultiplier;
        if (control) {
            SetChildAlongAxis(*child, axis, pos, childSize);
        } else {
            Rect r = child->rect();
            float own = axis == 0 ? r.width : r.height;
            SetChildAlongAxis(*child, axis, pos + (childSize - own) * alignment);
        }
        // Advances by the slot, not by the child's own size, so an uncontrolled child does not
        // pull the next one closer.
        pos += childSize + mSpacing;
    }
}

}  // namespace Engine::UI
