/*
 * Scrolls a content rectangle against a view by dragging, inertia, spring-back and scrollbars.
 * Drag events place the content from the positions stored in OnBeginDrag, while LateUpdate moves
 * it when no drag is running, measures velocity when one is, and then syncs the bars and raises
 * onValueChanged if the position changed. Both paths use CalculateOffset to find how far an edge
 * was passed. Scrollbar listeners capture this object, so they are added on enable and removed on
 * disable.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/CloneMap.h"
#include "engine/core/Runtime.h"
#include "engine/math/Mathf.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Scrollbar.h"

namespace Engine::UI {
namespace {

float& At(Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}
float At(const Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}

// How far content dragged past an edge by overStretching actually moves: less and less the further it
// goes, never more than the view's size.
float RubberDelta(float overStretching, float viewSize) {
    // A view without size would divide by zero below. For 100 past the edge of a 200 view: 100 *
    // 0.55 / 200 = 0.275, and (1 - 1 / 1.275) * 200 is about 43.
    if (viewSize <= 0) return 0;
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
           (overStretching < 0 ? -1.0f : 1.0f);
}

// A critically damped spring towards target: the usual smoothing used for springing back.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps omega finite when the elasticity is 0.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2 / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x). For x of 0 or more it stays between 0 and 1, so a long frame cannot
    // make the spring blow up.
    float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // Never overshoot the target.
    if ((target - current > 0) == (output > target)) {
        output = target;
        velocity = dt > 0 ? (output - target) / dt : 0;
    }
    return output;
}

}  // namespace

RectTransform* ScrollRect::ViewRect() const {
    if (RectTransform* v = mViewport.Get()) return v;
    return rectTransformRaw();
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
    RectTransform* view = ViewRect();
    if (!view) return {};
    Rect r = view->rect();
    return {{r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}};
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
    RectTransform* view = ViewRect();
    RectTransform* content = mContent.Get();
    if (!view || !content) return {};
    Vector3 corners[4];
    content->GetWorldCorners(corners);
    // Going through world space takes the content's own scale and rotation into account; rotated
    // content is measured by its bounding box.
    Matrix4x4 toView = view->worldToLocalMatrix();
    Bounds b;
    for (int i = 0; i < 4; ++i) {
        Vector2 p = toView.MultiplyPoint(corners[i]);
        b.min = i == 0 ? p : Vector2(std::min(b.min.x, p.x), std::min(b.min.y, p.y));
        b.max = i == 0 ? p : Vector2(std::max(b.max.x, p.x), std::max(b.max.y, p.y));
    }
    // Content smaller than the view counts as view-sized, grown around its pivot, so it rests where its
    // pivot puts it (a top-pivoted list sits at the top).
    Bounds view_ = ViewBounds();
    Vector2 pivot = content->pivot();
    // With a view 300 high, content 100 high and pivot y 1, the excess is 200: min drops by 200
    // and max stays.
    for (int a = 0; a < 2; ++a) {
        float excess = At(view_.size(), a) - At(b.size(), a);
        if (excess > 0) {
            At(b.min, a) -= excess * At(pivot, a);
            At(b.max, a) += excess * (1 - At(pivot, a));
        }
    }
    return b;
}

// With a view of 0..100 and content of -50..150, a delta of 70 puts min at 20, so the offset is
// -20. ContentBounds is never smaller than the view, so there is a gap at one end at most and the
// else is enough. Axes that do not scroll keep offset 0.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
    Vector2 offset;
    if (mMovementType == MovementType::Unrestricted) return offset;
    Bounds v = ViewBounds(), c = ContentBounds();
    Vector2 min = c.min + delta, max = c.max + delta;
    for (int a = 0; a < 2; ++a) {
        if (!(a == 0 ? mHorizontal : mVertical)) continue;
        if (At(min, a) > At(v.min, a))
            At(offset, a) = At(v.min, a) - At(min, a);
        else if (At(max, a) < At(v.max, a))
            At(offset, a) = At(v.max, a) - At(max, a);
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 p) {
    RectTransform* content = mContent.Get();
    if (!content) return;
    Vector2 now = content->anchoredPosition();
    // An axis that is switched off keeps its present value whatever the caller asks for.
    if (!mHorizontal) p.x = now.x;
    if (!mVertical) p.y = now.y;
    if (!(p == now)) content->SetAnchoredPosition(p);
}

float ScrollRect::horizontalNormalizedPosition() const {
    Bounds v = ViewBounds(), c = ContentBounds();
    float hidden = c.size().x - v.size().x;
    // Nothing is hidden, so a ratio would divide by zero or flip sign; the answer is just one end
    // or the other. Otherwise, a view of 0..100 over content of -50..250 hides 200 and gives 50 /
    // 200 = 0.25.
    if (hidden <= 0) return v.min.x > c.min.x ? 1 : 0;
    return (v.min.x - c.min.x) / hidden;
}

float ScrollRect::verticalNormalizedPosition() const {
    Bounds v = ViewBounds(), c = ContentBounds();
    float hidden = c.size().y - v.size().y;
    if (hidden <= 0) return v.min.y > c.min.y ? 1 : 0;
    return (v.min.y - c.min.y) / hidden;
}

void ScrollRect::SetNormalizedPosition(Vector2 p) {
    SetNormalizedPosition(p.x, 0);
    SetNormalizedPosition(p.y, 1);
}

// The inverse of the getters: 0.25 with 200 hidden and the view starting at 0 wants the content's
// min at -50. The value is not clamped, so 1.2 scrolls past the end.
void ScrollRect::SetNormalizedPosition(float value, int axis) {
    RectTransform* content = mContent.Get();
    if (!content) return;
    // Pending layout could still change the content's size, and the hidden length is derived from
    // it.
    LayoutRebuilder::ForceRebuildLayoutImmediate(*content);
    Bounds v = ViewBounds(), c = ContentBounds();
    float hidden = At(c.size(), axis) - At(v.size(), axis);
    float wantedMin = At(v.min, axis) - value * hidden;
    Vector2 move;
    At(move, axis) = wantedMin - At(c.min, axis);
    if (std::fabs(At(move, axis)) <= 0.01f) return;
    content->SetAnchoredPosition(content->anchoredPosition() + move);
    // Leftover inertia would carry the content away from the position just set.
    At(*mVelocity, axis) = 0;
}

void ScrollRect::OnInitializePotentialDrag(EventSystems::PointerEventData& e) {
    // Pressing on gliding content stops it, even if no drag follows.
    if (e.button == PointerButton::Left) *mVelocity = Vector2();
}

void ScrollRect::OnBeginDrag(EventSystems::PointerEventData& e) {
    RectTransform* view = ViewRect();
    if (e.button != PointerButton::Left || !IsActive() || !mContent || !view) return;
    LayoutRebuilder::ForceRebuildLayoutImmediate(*mContent);
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*view, e.position, e.pressEventCamera,
                                                                  local))
        return;
    mMotion->pointerStart = local;
    mMotion->contentStart = mContent->anchoredPosition();
    // Set last, so an early return above starts no drag and OnDrag ignores the gesture.
    mMotion->dragging = true;
}

void ScrollRect::OnDrag(EventSystems::PointerEventData& e) {
    RectTransform* view = ViewRect();
    if (!mMotion->dragging || e.button != PointerButton::Left || !IsActive() || !mContent || !view) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*view, e.position, e.pressEventCamera,
                                                                  local))
        return;
    // Measured from the start of the drag rather than added up per event, so errors do not
    // accumulate and the content meets the pointer again when it comes back from beyond an edge.
    Vector2 position = mMotion->contentStart + (local - mMotion->pointerStart);
    // Past an edge the content follows the pointer less and less (elastic) or not at all (clamped).
    Vector2 offset = CalculateOffset(position - mContent->anchoredPosition());
    // This alone is the clamped position. Elastic then gives part of the overshoot back: 100 too
    // far in a 200 view has offset -100, and subtracting about -43 leaves the content 43 past the
    // edge.
    position += offset;
    if (mMovementType == MovementType::Elastic) {
        Bounds v = ViewBounds();
        for (int a = 0; a < 2; ++a)
            if (At(offset, a) != 0) At(position, a) -= RubberDelta(At(offset, a), At(v.size(), a));
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(EventSystems::PointerEventData& e) {
    // Velocity is left as it is, so LateUpdate can carry on with it as inertia.
    if (e.button == PointerButton::Left) mMotion->dragging = false;
}

void ScrollRect::LateUpdate() {
    RectTransform* content = mContent.Get();
    if (!content) return;
    // Bounds are read from here on, so the content's layout has to be current first.
    LayoutRebuilder::ForceRebuildLayoutImmediate(*content);
    float dt = Time::unscaledDeltaTime();
    Vector2& velocity = *mVelocity;
    Vector2 offset = CalculateOffset(Vector2());
    // Resting content inside its bounds skips this block, as does a frame with no elapsed time.
    if (!mMotion->dragging && dt > 0 && (!(offset == Vector2()) || !(velocity == Vector2()))) {
        Vector2 position = content->anchoredPosition();
        for (int a = 0; a < 2; ++a) {
            if (mMovementType == MovementType::Elastic && At(offset, a) != 0) {
                // SmoothDamp updates the speed through its reference. Below 1 unit per second it
                // is cut to 0, so the spring does not creep on indefinitely.
                float speed = At(velocity, a);
                At(position, a) =
                    SmoothDamp(At(position, a), At(position, a) + At(offset, a), speed, mElasticity, dt);
                if (std::fabs(speed) < 1) speed = 0;
                At(velocity, a) = speed;
            } else if (mInertia) {
                // The power makes decay independent of frame rate: at rate 0.135, half a second
                // leaves about 0.37 of the velocity, in one step or in many.
                At(velocity, a) *= std::pow(mDecelerationRate, dt);
                if (std::fabs(At(velocity, a)) < 1) At(velocity, a) = 0;
                At(position, a) += At(velocity, a) * dt;
            } else {
                At(velocity, a) = 0;
            }
        }
        // Checks the planned move before it is applied, so the content is never placed past an
        // edge and then pulled back.
        if (mMovementType == MovementType::Clamped)
            position += CalculateOffset(position - content->anchoredPosition());
        SetContentAnchoredPosition(position);
    }
    Vector2 now = content->anchoredPosition();
    // Follows the drag so that release has a speed to continue with. A 0.02 second frame blends in
    // 20% of the new value, which evens out jerky pointer movement. It needs a previous position
    // to compare with.
    if (mMotion->dragging && mInertia && dt > 0 && mMotion->hasPrev) {
        Vector2 frameVelocity = (now - mMotion->prevPosition) / dt;
        velocity = Vector2::Lerp(velocity, frameVelocity, dt * 10);
    }
    // The first pass only records the position and sets up the bars; listeners hear of later
    // changes.
    if (!mMotion->hasPrev || !(now == mMotion->prevPosition)) {
        bool first = !mMotion->hasPrev;
        mMotion->prevPosition = now;
        mMotion->hasPrev = true;
        UpdateScrollbars();
        if (!first) onValueChanged.Invoke(normalizedPosition());
    }
}

void ScrollRect::UpdateScrollbars() {
    Bounds v = ViewBounds(), c = ContentBounds();
    auto sizeOf = [&](int a) {
        // A view of 100 over content of 400 makes the handle 0.25 long; content without size gives
        // a full handle.
        return At(c.size(), a) > 0 ? Mathf::Clamp01(At(v.size(), a) / At(c.size(), a)) : 1.0f;
    };
    if (Scrollbar* h = mHorizontalScrollbar.Get()) {
        h->SetSize(sizeOf(0));
        // A notifying setter would come back through the hooked listener as a scroll request.
        h->SetValueWithoutNotify(horizontalNormalizedPosition());
    }
    if (Scrollbar* s = mVerticalScrollbar.Get()) {
        s->SetSize(sizeOf(1));
        s->SetValueWithoutNotify(verticalNormalizedPosition());
    }
}

void ScrollRect::HookScrollbars() {
    // Removing first makes repeated calls harmless: a bar never ends up with two of these
    // listeners.
    UnhookScrollbars();
    if (Scrollbar* h = mHorizontalScrollbar.Get()) {
        // The bar is remembered along with the listener's id, since the id has to be removed from
        // the same bar that issued it.
        mMotion->hBar = h;
        mMotion->hListener =
            h->onValueChanged.AddListener([this](float v) { SetHorizontalNormalizedPosition(v); });
    }
    if (Scrollbar* s = mVerticalScrollbar.Get()) {
        mMotion->vBar = s;
        mMotion->vListener =
            s->onValueChanged.AddListener([this](float v) { SetVerticalNormalizedPosition(v); });
    }
}

void ScrollRect::UnhookScrollbars() {
    // The bars are still held by the Refs, destroyed or not, so the pointers are valid.
    if (mMotion->hBar) mMotion->hBar->onValueChanged.RemoveListener(mMotion->hListener);
    if (mMotion->vBar) mMotion->vBar->onValueChanged.RemoveListener(mMotion->vListener);
    mMotion->hBar = mMotion->vBar = nullptr;
}

void ScrollRect::SetHorizontalScrollbar(Ref<Scrollbar> s) {
    // Must come before the assignment: the old Ref may be what keeps the bar alive, and the stored
    // raw pointer relies on it.
    UnhookScrollbars();
    mHorizontalScrollbar = std::move(s);
    if (IsActive()) HookScrollbars();
}

void ScrollRect::SetVerticalScrollbar(Ref<Scrollbar> s) {
    UnhookScrollbars();
    mVerticalScrollbar = std::move(s);
    // Hooks both bars again, as both were unhooked above. While inactive this is left to OnEnable.
    if (IsActive()) HookScrollbars();
}

void ScrollRect::OnEnable() {
    HookScrollbars();
}

void ScrollRect::OnDisable() {
    UnhookScrollbars();
    // A drag cut off by disabling gets no further motion here, and enabling again starts at rest.
    mMotion->dragging = false;
    *mVelocity = Vector2();
}

void ScrollRect::RemapReferences(const CloneMap& map) {
    // References are handed over one by one, so a Ref added to the class needs its own line here.
    map.Remap(mContent);
    map.Remap(mViewport);
    map.Remap(mHorizontalScrollbar);
    map.Remap(mVerticalScrollbar);
}

}  // namespace Engine::UI
