#pragma once
// Screen points against rectangles. Under overlay canvases world units are screen pixels, so the camera
// arguments (kept for scripts) are ignored.
#include "engine/core/Transform.h"
#include "engine/math/Math.h"

namespace Engine::UI {

class RectTransformUtility {
public:
    // The screen point projected onto the rectangle's plane, in its local space; false when the plane is
    // seen edge-on.
    static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                   const Ref<Object>& camera, Vector2& localPoint);
    static bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                   const Ref<Object>& camera, Vector3& worldPoint);
    static bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint,
                                             const Ref<Object>& camera = nullptr);
    static Vector2 WorldToScreenPoint(const Ref<Object>& camera, Vector3 worldPoint);
    // The screen-space bounding box of the rectangle.
    static Rect ScreenRect(const RectTransform& rect);
};

}  // namespace Engine::UI
