#pragma once
// A texture drawn as it is, through a UV rectangle.
#include "engine/ui/Graphic.h"

namespace Engine::UI {

class RawImage : public MaskableGraphic {
public:
    QZ_COMPONENT(RawImage, "RawImage")
    RawImage() = default;
    RawImage(const RawImage&) = default;

    // The texture, any engine object the asset layer knows (see AssetMetrics).
    const Ref<Object>& texture() const { return mTexture; }
    void SetTexture(Ref<Object> texture);
    // The part of the texture shown, in 0..1 texture coordinates.
    Rect uvRect() const { return mUvRect; }
    void SetUvRect(Rect r);
    // Sizes the rectangle to the texture's pixels covered by uvRect.
    void SetNativeSize();

private:
    Ref<Object> mTexture;
    Rect mUvRect{0, 0, 1, 1};
};

}  // namespace Engine::UI
