#include "ui/ScrapeImage.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Input.h"
#include "scripting/DragListener.h"
#include "scripting/LuaListener.h"

namespace Quarzel {

namespace {
void CallScript(const std::shared_ptr<Engine::LuaFunction>& field) {
    if (!IsLive(field)) return;
    // Held for the call: the script may replace the field while it runs.
    const Engine::LuaAction call(field);
    call();
}
}  // namespace

void ScrapeImage::Start() {
    mImage = gameObject()->GetComponent<Engine::UI::Image>();
    mTransform = mImage ? mImage->transform() : transform();
    if (mImage) mSprite = mImage->sprite().As<Engine::Sprite>();
    mInteraction = {};
    Reset();
}

void ScrapeImage::Reset() {
    // Copies from the sprite cached in Start, not from the image's current one, which after the
    // first Reset is the scratched copy.
    if (!mSprite || !mSprite->texture() || !mImage) return;
    const auto& source = mSprite->texture();
    auto copy = std::make_shared<Engine::Texture2D>(source->width(), source->height(), source->format());
    copy->SetName(source->name());
    copy->SetPixels32(source->GetPixels32());
    copy->Apply();
    mTexture = copy;
    mImage->SetSprite(Engine::Sprite::Create(copy, mSprite->rect(), mSprite->normalizedPivot(),
                                             mSprite->pixelsPerUnit()));
    mChangePixels = 0;
    const int w = copy->width(), h = copy->height();
    // A 200 x 100 texture with 10 texels of padding on each side leaves 180 x 80, so 14400 texels
    // in total. Padding larger than the texture gives an empty area, not a negative one.
    mInteraction = Engine::Rect(static_cast<float>(padding.left), static_cast<float>(padding.top),
                                static_cast<float>(std::max(0, w - padding.left - padding.right)),
                                static_cast<float>(std::max(0, h - padding.top - padding.bottom)));
    mTotalPixels = static_cast<int>(mInteraction.width * mInteraction.height);
    percent = std::min(1.0f, percent);
    SetEnabled(true);
    // A pointer still held across a Reset must be pressed again before it scratches the new copy.
    mIsDown = false;
}

void ScrapeImage::OnPointerDown(Engine::EventSystems::PointerEventData&) {
    mIsDown = true;
    CallScript(onStart);
}

void ScrapeImage::OnPointerUp(Engine::EventSystems::PointerEventData&) {
    mIsDown = false;
}

void ScrapeImage::Update() {
    if (!mIsDown || !mTexture || !mTransform) return;
    const Engine::Vector3 pointer = Engine::Input::mousePosition();
    const Engine::Vector3 local = mTransform->InverseTransformPoint({pointer.x, pointer.y, 0});
    // Moves the origin from the centre to the lower-left corner: at width 200, a local x of -30.5
    // becomes 69.5 and then texel 69.
    const double x = std::trunc(local.x + mTexture->width() * 0.5);
    const double y = std::trunc(local.y + mTexture->height() * 0.5);
    // A pointer far off the card lies outside every texel row; keep it in int range (a flattened card
    // maps the pointer nowhere).
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    constexpr double kFar = 1 << 30;
    SetPixel(static_cast<int>(std::clamp(x, -kFar, kFar)), static_cast<int>(std::clamp(y, -kFar, kFar)));
}

void ScrapeImage::SetPixel(int x, int y) {
    if (!mTexture) return;
    Engine::Texture2D& tex = *mTexture;
    const int w = tex.width(), h = tex.height();
    const bool counted = IsPointInRect(x, y, mInteraction);
    const int r = std::max(0, radius);
    const int64_t r2 = static_cast<int64_t>(r) * r;
    // Rows and columns clipped to the texture first: nothing wraps, and no texel is visited twice.
    const int64_t i0 = std::max<int64_t>(-r, -static_cast<int64_t>(y));
    const int64_t i1 = std::min<int64_t>(r - 1, static_cast<int64_t>(h) - 1 - y);
    const int64_t j0 = std::max<int64_t>(-r, -static_cast<int64_t>(x));
    const int64_t j1 = std::min<int64_t>(r - 1, static_cast<int64_t>(w) - 1 - x);
    uint8_t* pixels = tex.mutablePixelData();
    for (int64_t i = i0; i <= i1; ++i) {
        uint8_t* row = pixels + (static_cast<size_t>(y + i) * static_cast<size_t>(w)) * 4;
        for (int64_t j = j0; j <= j1; ++j) {
            if (j * j + i * i > r2) continue;
            uint8_t& alpha = row[static_cast<size_t>(x + j) * 4 + 3];
            if (alpha == 0) continue;
            alpha = 0;
            if (counted) ++mChangePixels;
        }
    }
    tex.Apply();
    // Finishing needs one counted texel at least; an empty area then counts as cleared.
    if (mChangePixels > 0 && IsLive(onFinish) &&
        (mTotalPixels <= 0 || static_cast<float>(mChangePixels) / static_cast<float>(mTotalPixels) >= percent)) {
        // Disabled before the call: a Reset() made in onFinish (a new card at once) enables it again and
        // stays.
        SetEnabled(false);
        CallScript(onFinish);
    }
}

void ScrapeImage::OnDestroy() {
    DisposeField(onStart);
    DisposeField(onFinish);
}

void ScrapeImage::Bind(Engine::TypeRegistry& r) {
    using S = ScrapeImage;
    // Padding travels as a Vector4 of left, right, top, bottom, as a layout group's does.
    r.Class<S>("ScrapeImage")
        .Base("MonoBehaviour")
        .Component()
        .Property(
            "padding",
            [](S& s) {
                return Engine::Vector4(static_cast<float>(s.padding.left),
                                       static_cast<float>(s.padding.right), static_cast<float>(s.padding.top),
                                       static_cast<float>(s.padding.bottom));
            },
            [](S& s, Engine::Vector4 v) {
                // Out of range counts as the largest inset (no area) rather than overflowing.
                auto inset = [](float f) {
                    return f == f ? static_cast<int>(std::clamp(f, -1e9f, 1e9f)) : 0;
                };
                s.padding = {inset(v.x), inset(v.y), inset(v.z), inset(v.w)};
            })
        .Field("radius", &S::radius)
        .Field("percent", &S::percent)
        .Field("onStart", &S::onStart)
        .Field("onFinish", &S::onFinish)
        .Method("Reset", &S::Reset)
        .Function("OnPointerDown", 1, DragListener::PointerEntry<S>(&S::OnPointerDown))
        .Function("OnPointerUp", 1, DragListener::PointerEntry<S>(&S::OnPointerUp));
}

}  // namespace Quarzel
