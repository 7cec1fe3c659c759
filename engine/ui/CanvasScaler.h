#pragma once
// Fits a root canvas to the screen: a constant scale, or a scale from the screen size against a reference
// resolution. It sets the canvas's scale factor, which sizes the canvas rectangle to screen / factor.
#include "engine/math/Math.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class Canvas;

class CanvasScaler : public UIBehaviour {
public:
    QZ_COMPONENT(CanvasScaler, "CanvasScaler")
    CanvasScaler() = default;
    CanvasScaler(const CanvasScaler&) = default;

    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
    enum class Unit { Centimeters = 0, Millimeters = 1, Inches = 2, Points = 3, Picas = 4 };

    ScaleMode uiScaleMode() const { return mScaleMode; }
    void SetUiScaleMode(ScaleMode m);
    // The factor of constant-pixel-size mode.
    float scaleFactor() const { return mScaleFactor; }
    void SetScaleFactor(float f);
    Vector2 referenceResolution() const { return mReferenceResolution; }
    void SetReferenceResolution(Vector2 r);
    ScreenMatchMode screenMatchMode() const { return mScreenMatchMode; }
    void SetScreenMatchMode(ScreenMatchMode m);
    // 0 follows the width, 1 the height, in between a blend on a logarithmic scale; clamped to 0..1.
    float matchWidthOrHeight() const { return mMatch; }
    void SetMatchWidthOrHeight(float match);
    float referencePixelsPerUnit() const { return mReferencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float ppu);
    Unit physicalUnit() const { return mPhysicalUnit; }
    void SetPhysicalUnit(Unit u);
    float fallbackScreenDPI() const { return mFallbackDpi; }
    void SetFallbackScreenDPI(float dpi);

    // The scale factor these settings give for a screen of this size in pixels.
    float ComputeScaleFactor(Vector2 screenSize) const;
    // Applies the current screen size to the canvas; runs on enable and every frame.
    void Handle();

    void OnEnable() override { Handle(); }
    void Update() override { Handle(); }
    void OnDisable() override;

private:
    Canvas* TargetCanvas() const;

    ScaleMode mScaleMode = ScaleMode::ConstantPixelSize;
    float mScaleFactor = 1;
    Vector2 mReferenceResolution{800, 600};
    ScreenMatchMode mScreenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float mMatch = 0;
    float mReferencePixelsPerUnit = 100;
    Unit mPhysicalUnit = Unit::Points;
    float mFallbackDpi = 96;
};

}  // namespace Engine::UI
