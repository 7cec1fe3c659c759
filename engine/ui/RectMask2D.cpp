/*
 * Recomputes the padded screen rectangle on every call and tests raycast points against it, edges
 * included.
 */
#include "engine/ui/RectMask2D.h"

#include <algorithm>

#include "engine/ui/RectTransformUtility.h"

namespace Engine::UI {

Rect RectMask2D::screenRect() const {
    RectTransform* rt = rectTransformRaw();
    if (!rt) return {};
    Rect r = RectTransformUtility::ScreenRect(*rt);
    Vector3 scale = rt->lossyScale();
    // Padding is in local units, hence the scale. Insets of 60 and 60 on a width of 100 end at
    // width 0, not -20.
    float x0 = r.xMin() + mPadding.x * scale.x, y0 = r.yMin() + mPadding.y * scale.y;
    float x1 = r.xMax() - mPadding.z * scale.x, y1 = r.yMax() - mPadding.w * scale.y;
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool RectMask2D::IsRaycastLocationValid(Vector2 sp) const {
    Rect r = screenRect();
    return sp.x >= r.xMin() && sp.x <= r.xMax() && sp.y >= r.yMin() && sp.y <= r.yMax();
}

}  // namespace Engine::UI
