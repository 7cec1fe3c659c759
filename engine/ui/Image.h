#pragma once
// An image: a sprite drawn simple, nine-sliced, tiled or filled (a progress bar or a radial timer).
#include "engine/ui/Graphic.h"
#include "engine/ui/LayoutUtility.h"

namespace Engine::UI {

class Image : public MaskableGraphic, public ILayoutElement {
public:
    QZ_COMPONENT(Image, "Image")
    Image() = default;
    Image(const Image&) = default;

    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // fillOrigin values per method.
    enum class OriginHorizontal { Left = 0, Right = 1 };
    enum class OriginVertical { Bottom = 0, Top = 1 };
    enum class Origin90 { BottomLeft = 0, TopLeft = 1, TopRight = 2, BottomRight = 3 };
    enum class Origin180 { Bottom = 0, Left = 1, Top = 2, Right = 3 };
    enum class Origin360 { Bottom = 0, Right = 1, Top = 2, Left = 3 };

    // The sprite, any engine object the asset layer knows (see AssetMetrics).
    const Ref<Object>& sprite() const { return mSprite; }
    void SetSprite(Ref<Object> sprite);
    // Drawn instead of sprite while set.
    const Ref<Object>& overrideSprite() const { return mOverrideSprite; }
    void SetOverrideSprite(Ref<Object> sprite);
    // What is drawn: overrideSprite, else sprite.
    const Ref<Object>& activeSprite() const { return mOverrideSprite ? mOverrideSprite : mSprite; }

    Type type() const { return mType; }
    void SetType(Type t);
    // Changing the method resets fillOrigin to 0.
    FillMethod fillMethod() const { return mFillMethod; }
    void SetFillMethod(FillMethod m);
    int fillOrigin() const { return mFillOrigin; }
    void SetFillOrigin(int origin);
    // Clamped to 0..1.
    float fillAmount() const { return mFillAmount; }
    void SetFillAmount(float amount);
    bool fillClockwise() const { return mFillClockwise; }
    void SetFillClockwise(bool on);
    // Sliced and tiled: draw the centre part.
    bool fillCenter() const { return mFillCenter; }
    void SetFillCenter(bool on);
    bool preserveAspect() const { return mPreserveAspect; }
    void SetPreserveAspect(bool on);

    // The sprite has a nine-slice border.
    bool hasBorder() const;
    // Sprite pixels per canvas unit (sprite pixels per unit over the canvas's reference pixels per unit).
    float pixelsPerUnit() const;
    // Sizes the rectangle to the sprite's pixel size (simple and filled images only).
    void SetNativeSize();

    float minWidth() const override { return 0; }
    float preferredWidth() const override;
    float minHeight() const override { return 0; }
    float preferredHeight() const override;

private:
    Ref<Object> mSprite, mOverrideSprite;
    Type mType = Type::Simple;
    FillMethod mFillMethod = FillMethod::Radial360;
    int mFillOrigin = 0;
    float mFillAmount = 1;
    bool mFillClockwise = true;
    bool mFillCenter = true;
    bool mPreserveAspect = false;
};

}  // namespace Engine::UI
