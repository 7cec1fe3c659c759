#pragma once
// Graphics: what a canvas draws and what raycasts hit.
#include "engine/math/Math.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class Canvas;

class Graphic : public UIBehaviour {
public:
    QZ_TYPE_NAME("Graphic")
    Graphic() = default;
    Graphic(const Graphic&) = default;

    Color color() const { return mColor; }
    void SetColor(Color c);
    // False lets raycasts pass through to what lies below.
    bool raycastTarget() const { return mRaycastTarget; }
    void SetRaycastTarget(bool on) { mRaycastTarget = on; }
    // The material slot; the renderer gives it meaning.
    const Ref<Object>& material() const { return mMaterial; }
    void SetMaterial(Ref<Object> m);

    // The nearest canvas at or above this object.
    Ref<Canvas> canvas() const;
    Canvas* canvasRaw() const;

    // A colour multiplier set by selectable transitions and toggles, on top of color. Fades are applied at
    // once: the toolkit does not animate them.
    Color tintColor() const { return mTint; }
    void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
    void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);

    // What the renderer draws with: color, times the tint, times the canvas groups' alpha.
    float GetInheritedAlpha() const;
    Color GetDrawColor() const;
    // The screen rectangle the RectMask2Ds at and above this graphic clip it to; false when none does.
    bool GetClipRect(Rect& clip) const;
    // True when the screen point hits this graphic: inside its rectangle, inside every RectMask2D above it,
    // and no canvas group above it lets raycasts through.
    virtual bool Raycast(Vector2 screenPoint) const;

    // Counts changes to what the graphic looks like, so a renderer can cache per graphic.
    unsigned changeCount() const { return mChangeCount; }
    void SetVerticesDirty() { ++mChangeCount; }

protected:
    // Clipped by RectMask2D when drawn (raycasts are clipped regardless).
    virtual bool IsMaskable() const { return false; }

private:
    Color mColor = Color::white();
    bool mRaycastTarget = true;
    Ref<Object> mMaterial;
    Color mTint = Color::white();
    unsigned mChangeCount = 0;
};

class MaskableGraphic : public Graphic {
public:
    QZ_TYPE_NAME("MaskableGraphic")
    MaskableGraphic() = default;
    MaskableGraphic(const MaskableGraphic&) = default;

    bool maskable() const { return mMaskable; }
    void SetMaskable(bool on) { mMaskable = on; }

protected:
    bool IsMaskable() const override { return mMaskable; }

private:
    bool mMaskable = true;
};

}  // namespace Engine::UI
