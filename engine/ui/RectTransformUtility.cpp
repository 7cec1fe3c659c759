/*
 * Relates screen points to rectangles through a chain: the containment test calls the local
 * conversion, which calls the world one. A failed plane intersection travels up as false, and
 * output arguments are written only on success. ScreenRect takes a separate path through the world
 * corners.
 */
#include "engine/ui/RectTransformUtility.h"

#include <algorithm>
#include <cmath>

namespace Engine::UI {

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 sp,
                                                              const Ref<Object>&, Vector3& world) {
    // The screen ray runs along +z from the point; intersect it with the rectangle's plane.
    Vector3 normal = rect.rotation() * Vector3::forward();
    Vector3 origin(sp.x, sp.y, 0);
    Vector3 dir = Vector3::forward();
    float denom = Vector3::Dot(dir, normal);
    // A ray parallel to the plane would divide by almost zero. Only the magnitude is tested, so a
    // rectangle seen from behind still counts.
    if (std::fabs(denom) < 1e-6f) return false;
    // For an unrotated rectangle at z = 5 this is 5 / 1, giving (sp.x, sp.y, 5). A negative t is
    // accepted, so rectangles at negative z are reached too.
    float t = Vector3::Dot(rect.position() - origin, normal) / denom;
    world = origin + dir * t;
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 sp,
                                                              const Ref<Object>& camera, Vector2& local) {
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, sp, camera, world)) return false;
    local = rect.InverseTransformPoint(world);
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect, Vector2 sp,
                                                        const Ref<Object>& camera) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, sp, camera, local)) return false;
    Rect r = rect.rect();
    // Inclusive on both edges, so adjacent rectangles leave no gap and a zero-size one can still be hit.
    return local.x >= r.xMin() && local.x <= r.xMax() && local.y >= r.yMin() && local.y <= r.yMax();
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Ref<Object>&, Vector3 world) {
    return {world.x, world.y};
}

Rect RectTransformUtility::ScreenRect(const RectTransform& rect) {
    Vector3 c[4];
    rect.GetWorldCorners(c);
    // Starting from a real corner rather than zero keeps the origin out of the box. A 100 by 100
    // square turned 45 degrees gives about 141 by 141.
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, c[i].x);
        x1 = std::max(x1, c[i].x);
        y0 = std::min(y0, c[i].y);
        y1 = std::max(y1, c[i].y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace Engine::UI
