#pragma once
// Sizes its own rectangle to what its content asks for (a layout group's or a text's min or preferred size).
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class ContentSizeFitter : public UIBehaviour, public ILayoutController {
public:
    QZ_COMPONENT(ContentSizeFitter, "ContentSizeFitter")
    ContentSizeFitter() = default;
    ContentSizeFitter(const ContentSizeFitter&) = default;

    enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

    FitMode horizontalFit() const { return mHorizontalFit; }
    void SetHorizontalFit(FitMode m) { mHorizontalFit = m; }
    FitMode verticalFit() const { return mVerticalFit; }
    void SetVerticalFit(FitMode m) { mVerticalFit = m; }

    void SetLayoutHorizontal() override { Fit(0); }
    void SetLayoutVertical() override { Fit(1); }
    int layoutOrder() const override { return 0; }

    void OnEnable() override { LayoutRebuilder::Register(this, this); }
    void OnDisable() override { LayoutRebuilder::Unregister(this); }

private:
    void Fit(int axis);

    FitMode mHorizontalFit = FitMode::Unconstrained;
    FitMode mVerticalFit = FitMode::Unconstrained;
};

}  // namespace Engine::UI
