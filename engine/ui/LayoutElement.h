#pragma once
// Sizes an object asks of the layout group above it, overriding what its graphics would ask for.
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class LayoutElement : public UIBehaviour, public ILayoutElement {
public:
    QZ_COMPONENT(LayoutElement, "LayoutElement")
    LayoutElement() = default;
    LayoutElement(const LayoutElement&) = default;

    // The layout group above skips this object entirely.
    bool ignoreLayout() const { return mIgnoreLayout; }
    void SetIgnoreLayout(bool on) { mIgnoreLayout = on; }
    // -1 leaves a size to the other elements of the object.
    float minWidth() const override { return mMinWidth; }
    void SetMinWidth(float v) { mMinWidth = v; }
    float minHeight() const override { return mMinHeight; }
    void SetMinHeight(float v) { mMinHeight = v; }
    float preferredWidth() const override { return mPreferredWidth; }
    void SetPreferredWidth(float v) { mPreferredWidth = v; }
    float preferredHeight() const override { return mPreferredHeight; }
    void SetPreferredHeight(float v) { mPreferredHeight = v; }
    float flexibleWidth() const override { return mFlexibleWidth; }
    void SetFlexibleWidth(float v) { mFlexibleWidth = v; }
    float flexibleHeight() const override { return mFlexibleHeight; }
    void SetFlexibleHeight(float v) { mFlexibleHeight = v; }
    int layoutPriority() const override { return mLayoutPriority; }
    void SetLayoutPriority(int p) { mLayoutPriority = p; }

private:
    bool mIgnoreLayout = false;
    float mMinWidth = -1, mMinHeight = -1;
    float mPreferredWidth = -1, mPreferredHeight = -1;
    float mFlexibleWidth = -1, mFlexibleHeight = -1;
    int mLayoutPriority = 1;
};

}  // namespace Engine::UI
