/*
 * Holds the drawing settings of an image and derives its layout size from the active sprite. The
 * setters mark the vertices dirty, so a change reaches the next mesh build. Native and preferred
 * sizes both divide the sprite's pixel size by the same pixels-per-unit ratio, so they agree for
 * the same sprite and canvas.
 */
#include "engine/ui/Image.h"

#include <cmath>

#include "engine/math/Mathf.h"
#include "engine/ui/AssetMetrics.h"
#include "engine/ui/Canvas.h"

namespace Engine::UI {

void Image::SetSprite(Ref<Object> sprite) {
    mSprite = std::move(sprite);
    SetVerticesDirty();
}

void Image::SetOverrideSprite(Ref<Object> sprite) {
    mOverrideSprite = std::move(sprite);
    SetVerticesDirty();
}

void Image::SetType(Type t) {
    mType = t;
    SetVerticesDirty();
}

void Image::SetFillMethod(FillMethod m) {
    // Origin numbers mean different edges for each method: 1 is Right for Horizontal but Top for
    // Vertical.
    if (m != mFillMethod) mFillOrigin = 0;
    mFillMethod = m;
    SetVerticesDirty();
}

void Image::SetFillOrigin(int origin) {
    mFillOrigin = origin;
    SetVerticesDirty();
}

void Image::SetFillAmount(float amount) {
    // NaN fails every ordered comparison, so it is turned into 0 before the clamp.
    mFillAmount = std::isnan(amount) ? 0 : Mathf::Clamp01(amount);
    SetVerticesDirty();
}

void Image::SetFillClockwise(bool on) {
    mFillClockwise = on;
    SetVerticesDirty();
}

void Image::SetFillCenter(bool on) {
    mFillCenter = on;
    SetVerticesDirty();
}

void Image::SetPreserveAspect(bool on) {
    mPreserveAspect = on;
    SetVerticesDirty();
}

bool Image::hasBorder() const {
    const Ref<Object>& s = activeSprite();
    if (!s) return false;
    auto m = GetAssetMetrics(*s);
    return m && (m->border.x > 0 || m->border.y > 0 || m->border.z > 0 || m->border.w > 0);
}

float Image::pixelsPerUnit() const {
    float spritePpu = 100;
    if (const Ref<Object>& s = activeSprite())
        if (auto m = GetAssetMetrics(*s)) spritePpu = m->pixelsPerUnit;
    float refPpu = 100;
    if (Canvas* c = canvasRaw()) refPpu = c->referencePixelsPerUnit();
    // A sprite at 200 pixels per unit on a canvas with reference 100 gives 2, so 400 sprite pixels
    // span 200 canvas units.
    return refPpu > 0 ? spritePpu / refPpu : 1;
}

void Image::SetNativeSize() {
    const Ref<Object>& s = activeSprite();
    if (!s || (mType != Type::Simple && mType != Type::Filled)) return;
    auto m = GetAssetMetrics(*s);
    RectTransform* rt = rectTransformRaw();
    if (!m || !rt) return;
    float ppu = pixelsPerUnit();
    // Written as a negation so that NaN is rejected along with zero and negative ratios.
    if (!(ppu > 0)) return;
    // The anchors must coincide before the size is set, since the size delta is measured relative
    // to the anchor span.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(m->size / ppu);
    SetVerticesDirty();
}

float Image::preferredWidth() const {
    const Ref<Object>& s = activeSprite();
    auto m = s ? GetAssetMetrics(*s) : std::nullopt;
    float ppu = pixelsPerUnit();
    return m && ppu > 0 ? m->size.x / ppu : 0;
}

float Image::preferredHeight() const {
    const Ref<Object>& s = activeSprite();
    auto m = s ? GetAssetMetrics(*s) : std::nullopt;
    float ppu = pixelsPerUnit();
    return m && ppu > 0 ? m->size.y / ppu : 0;
}

}  // namespace Engine::UI
