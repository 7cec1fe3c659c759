/*
 * Keeps a position and a handle size, both in 0..1, and turns them into the handle's anchors along
 * the axis of the direction. Dragging runs the other way: OnBeginDrag records where the handle was
 * grabbed, OnDrag turns the pointer into a position, and Set stores it, moves the handle and
 * notifies. Snapping to steps happens on reading, in value(), so the stored position stays
 * unrounded.
 */
#include "engine/ui/Scrollbar.h"

#include <cmath>

#include "engine/core/CloneMap.h"
#include "engine/math/Mathf.h"
#include "engine/ui/RectTransformUtility.h"

namespace Engine::UI {
namespace {

float Axis(Vector2 v, int axis) {
    return axis == 0 ? v.x : v.y;
}
void SetAxis(Vector2& v, int axis, float value) {
    (axis == 0 ? v.x : v.y) = value;
}

// Both ends count as steps, so 5 steps leave 4 intervals: 0.3 becomes round(1.2) / 4 = 0.25. The
// early return also keeps the divisor from being zero.
float Snap(float v, int steps) {
    if (steps <= 1) return v;
    return std::round(v * (steps - 1)) / (steps - 1);
}

}  // namespace

float Scrollbar::value() const {
    return Snap(mValue, mNumberOfSteps);
}

void Scrollbar::Set(float v, bool sendCallback) {
    float before = value();
    mValue = std::isnan(v) ? 0 : Mathf::Clamp01(v);
    UpdateVisuals();
    // Compares snapped values, so moving within one step stays silent.
    if (sendCallback && value() != before) onValueChanged.Invoke(value());
}

void Scrollbar::SetSize(float s) {
    mSize = std::isnan(s) ? 0 : Mathf::Clamp01(s);
    UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int n) {
    mNumberOfSteps = n < 0 ? 0 : n;
    Set(mValue, true);
}

void Scrollbar::SetDirection(Direction d) {
    mDirection = d;
    UpdateVisuals();
}

void Scrollbar::SetHandleRect(Ref<RectTransform> r) {
    mHandleRect = std::move(r);
    UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
    RectTransform* h = mHandleRect.Get();
    if (!h) return;
    int a = axis();
    // The handle travels only over the part of the track it does not cover. Value 0.25 with size
    // 0.2 starts at 0.2 and ends at 0.4; reversed, it starts at 1 - 0.2 - 0.2 = 0.6.
    float start = value() * (1 - mSize);
    if (reverseValue()) start = 1 - start - mSize;
    Vector2 lo(0, 0), hi(1, 1);
    SetAxis(lo, a, start);
    SetAxis(hi, a, start + mSize);
    h->SetAnchorMin(lo);
    h->SetAnchorMax(hi);
}

bool Scrollbar::MayDrag(const EventSystems::PointerEventData& e) const {
    return IsActive() && IsInteractable() && e.button == PointerButton::Left && mHandleRect;
}

void Scrollbar::OnBeginDrag(EventSystems::PointerEventData& e) {
    if (!MayDrag(e)) return;
    *mOffset = Vector2();
    RectTransform* h = mHandleRect.Get();
    Vector2 local;
    // A press outside the handle leaves the offset at zero, so the first drag centres the handle
    // on the pointer.
    if (RectTransformUtility::RectangleContainsScreenPoint(*h, e.position, e.enterEventCamera) &&
        RectTransformUtility::ScreenPointToLocalPointInRectangle(*h, e.position, e.pressEventCamera, local))
        *mOffset = local - h->rect().center();
}

void Scrollbar::OnDrag(EventSystems::PointerEventData& e) {
    if (!MayDrag(e)) return;
    RectTransform* track = RectOf(mHandleRect->parentRaw());
    if (!track) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*track, e.position, e.pressEventCamera,
                                                                  local))
        return;
    int a = axis();
    Rect r = track->rect();
    float length = Axis(r.size(), a);
    float room = length * (1 - mSize);
    // A handle as long as its track cannot move, and the division below needs a positive room.
    if (room <= 0) return;
    // Where the handle's lower edge goes so that the grabbed point stays under the pointer.
    float lowerEdge = Axis(local - *mOffset, a) - Axis(r.position(), a) - length * mSize / 2;
    // On a track 100 long with size 0.2, a pointer 50 from the low end and no offset gives (50 -
    // 10) / 80 = 0.5.
    float t = Mathf::Clamp01(lowerEdge / room);
    SetValue(reverseValue() ? 1 - t : t);
}

void Scrollbar::OnInitializePotentialDrag(EventSystems::PointerEventData& e) {
    e.useDragThreshold = false;
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Scrollbar::RemapReferences(const CloneMap& map) {
    Selectable::RemapReferences(map);
    map.Remap(mHandleRect);
}

}  // namespace Engine::UI
