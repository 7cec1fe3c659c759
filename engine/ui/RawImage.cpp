/*
 * Setters mark the vertices dirty; SetNativeSize changes nothing if the texture, its metrics or
 * the RectTransform is missing.
 */
#include "engine/ui/RawImage.h"

#include <cmath>

#include "engine/ui/AssetMetrics.h"

namespace Engine::UI {

void RawImage::SetTexture(Ref<Object> texture) {
    mTexture = std::move(texture);
    SetVerticesDirty();
}

void RawImage::SetUvRect(Rect r) {
    mUvRect = r;
    SetVerticesDirty();
}

void RawImage::SetNativeSize() {
    if (!mTexture) return;
    auto m = GetAssetMetrics(*mTexture);
    RectTransform* rt = rectTransformRaw();
    if (!m || !rt) return;
    // Equal anchors make sizeDelta the whole size: 256 pixels at UV width 0.5 give 128.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta({std::round(m->size.x * mUvRect.width), std::round(m->size.y * mUvRect.height)});
    SetVerticesDirty();
}

}  // namespace Engine::UI
