#pragma once
// The base of the layout groups: padding, child alignment, and the helpers that place a child.
//
// A group drives the children it arranges: their anchors go to the upper left corner and their position
// (and size, where the group controls it) is set every layout pass. Distances run from the left and from
// the top, as rows and columns are read.
#include <vector>

#include "engine/ui/LayoutUtility.h"
#include "engine/ui/TextAnchor.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    int horizontal() const { return left + right; }
    int vertical() const { return top + bottom; }
};

class LayoutGroup : public UIBehaviour, public ILayoutElement, public ILayoutController {
public:
    QZ_TYPE_NAME("LayoutGroup")
    LayoutGroup() = default;
    LayoutGroup(const LayoutGroup&) = default;

    const RectOffset& padding() const { return mPadding; }
    void SetPadding(RectOffset p) { mPadding = p; }
    TextAnchor childAlignment() const { return mChildAlignment; }
    void SetChildAlignment(TextAnchor a) { mChildAlignment = a; }

    float minWidth() const override { return TotalMin(0); }
    float preferredWidth() const override { return TotalPreferred(0); }
    float flexibleWidth() const override { return TotalFlexible(0); }
    float minHeight() const override { return TotalMin(1); }
    float preferredHeight() const override { return TotalPreferred(1); }
    float flexibleHeight() const override { return TotalFlexible(1); }

    void OnEnable() override;
    void OnDisable() override;

protected:
    virtual float TotalMin(int axis) const = 0;
    virtual float TotalPreferred(int axis) const = 0;
    virtual float TotalFlexible(int axis) const = 0;

    std::vector<RectTransform*> rectChildren() const;
    // 0 start, 0.5 centre, 1 end, along the axis.
    float AlignmentOnAxis(int axis) const;
    // Where content of this size starts along the axis, aligned within the padded rectangle.
    float StartOffset(int axis, float requiredSpaceWithoutPadding) const;
    float RectSize(int axis) const;
    // Places the child at pos (from the left or the top) on the axis, with this size.
    static void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);
    // The same keeping the child's size.
    static void SetChildAlongAxis(RectTransform& child, int axis, float pos);

private:
    RectOffset mPadding;
    TextAnchor mChildAlignment = TextAnchor::UpperLeft;
};

}  // namespace Engine::UI
