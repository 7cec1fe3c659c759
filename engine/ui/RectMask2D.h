#pragma once
// Clips the graphics below it to its rectangle, for drawing and for raycasts.
#include "engine/math/Math.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class RectMask2D : public UIBehaviour {
public:
    QZ_COMPONENT(RectMask2D, "RectMask2D")
    RectMask2D() = default;
    RectMask2D(const RectMask2D&) = default;

    // Insets from the rectangle's edges: x left, y bottom, z right, w top.
    Vector4 padding() const { return mPadding; }
    void SetPadding(Vector4 p) { mPadding = p; }

    // The clip rectangle on the screen (the bounding box when the mask is rotated).
    Rect screenRect() const;
    bool IsRaycastLocationValid(Vector2 screenPoint) const;

private:
    Vector4 mPadding;
};

}  // namespace Engine::UI
