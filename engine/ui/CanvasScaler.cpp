/*
 * Derives a scale factor from a fixed value, the screen size or the DPI, and hands it to the root
 * canvas on the same object along with the reference pixels per unit. Each setter stores its value
 * and calls Handle, which does nothing while the component is inactive; the calls on enable and
 * every frame apply the stored values later.
 */
#include "engine/ui/CanvasScaler.h"

#include <cmath>

#include "engine/core/Application.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Canvas.h"

namespace Engine::UI {

void CanvasScaler::SetUiScaleMode(ScaleMode m) {
    mScaleMode = m;
    Handle();
}
void CanvasScaler::SetScaleFactor(float f) {
    // Zero, negative and NaN all fail the comparison and become 1.
    mScaleFactor = f > 0 ? f : 1;
    Handle();
}
void CanvasScaler::SetReferenceResolution(Vector2 r) {
    mReferenceResolution = r;
    Handle();
}
void CanvasScaler::SetScreenMatchMode(ScreenMatchMode m) {
    mScreenMatchMode = m;
    Handle();
}
void CanvasScaler::SetMatchWidthOrHeight(float match) {
    mMatch = std::isnan(match) ? 0 : Mathf::Clamp01(match);
    Handle();
}
void CanvasScaler::SetReferencePixelsPerUnit(float ppu) {
    mReferencePixelsPerUnit = ppu;
    Handle();
}
void CanvasScaler::SetPhysicalUnit(Unit u) {
    mPhysicalUnit = u;
    Handle();
}
void CanvasScaler::SetFallbackScreenDPI(float dpi) {
    mFallbackDpi = dpi;
    Handle();
}

float CanvasScaler::ComputeScaleFactor(Vector2 screen) const {
    switch (mScaleMode) {
        case ScaleMode::ConstantPixelSize:
            return mScaleFactor;
        case ScaleMode::ScaleWithScreenSize: {
            // A degenerate reference or screen has no sensible ratio: keep pixels as they are.
            if (!(mReferenceResolution.x > 0 && mReferenceResolution.y > 0 && screen.x > 0 && screen.y > 0))
                return 1;
            float rw = screen.x / mReferenceResolution.x, rh = screen.y / mReferenceResolution.y;
            switch (mScreenMatchMode) {
                case ScreenMatchMode::Expand:
                    // A 1600x900 screen against 800x600 has ratios 2 and 1.5. Taking 1.5 gives a
                    // canvas of about 1067x600, at least the reference size on both axes.
                    return std::min(rw, rh);
                case ScreenMatchMode::Shrink:
                    // The same screen takes 2 here, giving 800x450, at most the reference size on
                    // both axes.
                    return std::max(rw, rh);
                case ScreenMatchMode::MatchWidthOrHeight:
                    break;
            }
            // Blending the logarithms keeps the blend symmetric: a screen twice as wide and half as
            // high at 0.5 scales by 1, where a plain average of the ratios would give 1.25.
            float lw = std::log2(rw), lh = std::log2(rh);
            // For ratios 2 and 1.5 at match 0.5 the exponent is about 0.79 and the factor about
            // 1.73.
            return std::pow(2.0f, Mathf::LerpUnclamped(lw, lh, mMatch));
        }
        case ScaleMode::ConstantPhysicalSize: {
            float dpi = Screen::dpi() > 0 ? Screen::dpi() : mFallbackDpi;
            float target = 72;
            switch (mPhysicalUnit) {
                case Unit::Centimeters:
                    target = 2.54f;
                    break;
                case Unit::Millimeters:
                    target = 25.4f;
                    break;
                case Unit::Inches:
                    target = 1;
                    break;
                case Unit::Points:
                    target = 72;
                    break;
                case Unit::Picas:
                    target = 6;
                    break;
            }
            // target is the number of units in an inch, so 96 DPI in points gives 96 / 72, about
            // 1.33 pixels per canvas unit.
            return dpi / target;
        }
    }
    return 1;
}

Canvas* CanvasScaler::TargetCanvas() const {
    if (!mGameObject) return nullptr;
    auto c = GetComponent<Canvas>();
    // A nested canvas yields null, so the scaler leaves it alone.
    return c && c->isRootCanvas() ? c.Get() : nullptr;
}

void CanvasScaler::Handle() {
    if (!isActiveAndEnabled()) return;
    Canvas* c = TargetCanvas();
    if (!c) return;
    c->SetReferencePixelsPerUnit(mReferencePixelsPerUnit);
    c->SetScaleFactor(
        ComputeScaleFactor({static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}));
}

void CanvasScaler::OnDisable() {
    if (Canvas* c = TargetCanvas()) {
        c->SetScaleFactor(1);
        c->SetReferencePixelsPerUnit(100);
    }
}

}  // namespace Engine::UI
