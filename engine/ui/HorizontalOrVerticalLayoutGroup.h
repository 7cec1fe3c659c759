#pragma once
// Children in a row or a column. Along the main axis each child gets its preferred size, squeezed towards
// its min size when space is short and grown by its flexible share when there is more; across it, the
// available height (or width) limited to its preferred size unless it is flexible. Without size control
// a child keeps its size and is aligned within the slot it is given.
#include "engine/ui/LayoutGroup.h"

namespace Engine::UI {

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    QZ_TYPE_NAME("HorizontalOrVerticalLayoutGroup")
    HorizontalOrVerticalLayoutGroup() = default;
    HorizontalOrVerticalLayoutGroup(const HorizontalOrVerticalLayoutGroup&) = default;

    float spacing() const { return mSpacing; }
    void SetSpacing(float s) { mSpacing = s; }
    // Children get a flexible share of at least 1 on that axis.
    bool childForceExpandWidth() const { return mForceExpandWidth; }
    void SetChildForceExpandWidth(bool on) { mForceExpandWidth = on; }
    bool childForceExpandHeight() const { return mForceExpandHeight; }
    void SetChildForceExpandHeight(bool on) { mForceExpandHeight = on; }
    // The group sets the children's size on that axis (otherwise only their position).
    bool childControlWidth() const { return mControlWidth; }
    void SetChildControlWidth(bool on) { mControlWidth = on; }
    bool childControlHeight() const { return mControlHeight; }
    void SetChildControlHeight(bool on) { mControlHeight = on; }
    // Children in reverse order.
    bool reverseArrangement() const { return mReverse; }
    void SetReverseArrangement(bool on) { mReverse = on; }

    void SetLayoutHorizontal() override { SetChildrenAlongAxis(0); }
    void SetLayoutVertical() override { SetChildrenAlongAxis(1); }

protected:
    explicit HorizontalOrVerticalLayoutGroup(bool vertical) : mVertical(vertical) {}
    float TotalMin(int axis) const override { return Totals(axis).min; }
    float TotalPreferred(int axis) const override { return Totals(axis).preferred; }
    float TotalFlexible(int axis) const override { return Totals(axis).flexible; }

private:
    struct Sizes {
        float min = 0, preferred = 0, flexible = 0;
    };
    Sizes ChildSizes(const RectTransform& child, int axis) const;
    Sizes Totals(int axis) const;
    void SetChildrenAlongAxis(int axis);

    bool mVertical = false;
    float mSpacing = 0;
    bool mForceExpandWidth = true, mForceExpandHeight = true;
    bool mControlWidth = true, mControlHeight = true;
    bool mReverse = false;
};

}  // namespace Engine::UI
