/*
 * Holds a value within a range and shows it by anchoring a fill and a handle at its normalized
 * position. Changes through the setters for value, range and rounding meet in Set, which clamps,
 * stores, redraws and then notifies. Pointer input goes through UpdateDrag, which maps the pointer
 * to 0..1 along the parent of the handle or fill and calls SetNormalizedValue. OnPointerDown must
 * set the grab offset first, because UpdateDrag subtracts it.
 */
#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/core/CloneMap.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransformUtility.h"

namespace Engine::UI {
namespace {

float Axis(Vector2 v, int axis) {
    return axis == 0 ? v.x : v.y;
}
void SetAxis(Vector2& v, int axis, float value) {
    (axis == 0 ? v.x : v.y) = value;
}

}  // namespace

float Slider::ClampValue(float v) const {
    // NaN would pass through the clamp and never compare equal in Set, so it becomes the minimum.
    if (std::isnan(v)) v = mMinValue;
    // The bounds are sorted first, so a range running downwards works: with min 10 and max 0, an
    // input of 12 becomes 10.
    v = Mathf::Clamp(v, std::min(mMinValue, mMaxValue), std::max(mMinValue, mMaxValue));
    if (mWholeNumbers) v = std::round(v);
    return v;
}

void Slider::Set(float v, bool sendCallback) {
    float next = ClampValue(v);
    // The visuals are refreshed even for an equal value because the range may have changed: 5 in
    // 0..10 sits at 0.5, but at 0.25 once the maximum is 20.
    if (next == mValue) {
        UpdateVisuals();
        return;
    }
    mValue = next;
    UpdateVisuals();
    if (sendCallback) onValueChanged.Invoke(mValue);
}

void Slider::SetMinValue(float v) {
    mMinValue = v;
    Set(mValue, true);
}

void Slider::SetMaxValue(float v) {
    mMaxValue = v;
    Set(mValue, true);
}

void Slider::SetWholeNumbers(bool on) {
    mWholeNumbers = on;
    Set(mValue, true);
}

void Slider::SetDirection(Direction d) {
    mDirection = d;
    UpdateVisuals();
}

void Slider::SetFillRect(Ref<RectTransform> r) {
    mFillRect = std::move(r);
    UpdateVisuals();
}

void Slider::SetHandleRect(Ref<RectTransform> r) {
    mHandleRect = std::move(r);
    UpdateVisuals();
}

float Slider::normalizedValue() const {
    // An empty range would divide by zero. A downward range needs no special case: min 10, max 0
    // and value 4 give -6 / -10 = 0.6.
    if (Mathf::Approximately(mMinValue, mMaxValue)) return 0;
    return Mathf::Clamp01((mValue - mMinValue) / (mMaxValue - mMinValue));
}

void Slider::SetNormalizedValue(float n) {
    // Goes through SetValue, so rounding and notification apply: 0.34 of a whole-number range
    // 0..10 is 3.4 and is stored as 3.
    SetValue(Mathf::LerpUnclamped(mMinValue, mMaxValue, Mathf::Clamp01(n)));
}

void Slider::UpdateVisuals() {
    float n = normalizedValue();
    int a = axis();
    if (RectTransform* fill = mFillRect.Get()) {
        Vector2 lo(0, 0), hi(1, 1);
        auto img = fill->GetComponent<Image>();
        // A filled image keeps its full rectangle and shows the value by its fill amount;
        // shrinking the anchors too would apply the value twice.
        if (img && img->type() == Image::Type::Filled) {
            img->SetFillAmount(n);
        } else if (reverseValue()) {
            // Reversed, the fill grows from the high end: 0.25 covers 0.75..1.
            SetAxis(lo, a, 1 - n);
        } else {
            SetAxis(hi, a, n);
        }
        fill->SetAnchorMin(lo);
        fill->SetAnchorMax(hi);
    }
    if (RectTransform* handle = mHandleRect.Get()) {
        Vector2 lo(0, 0), hi(1, 1);
        float at = reverseValue() ? 1 - n : n;
        // Both anchors meet at the value on the slider's axis, while the other axis stays
        // stretched over 0..1.
        SetAxis(lo, a, at);
        SetAxis(hi, a, at);
        handle->SetAnchorMin(lo);
        handle->SetAnchorMax(hi);
    }
}

bool Slider::MayDrag(const EventSystems::PointerEventData& e) const {
    return IsActive() && IsInteractable() && e.button == PointerButton::Left;
}

void Slider::UpdateDrag(const EventSystems::PointerEventData& e) {
    // The value follows the pointer across the area the handle (or the fill) moves in.
    RectTransform* area = nullptr;
    if (RectTransform* h = mHandleRect.Get()) area = RectOf(h->parentRaw());
    // The fill's parent serves as the area when there is no handle or its parent gives no
    // rectangle.
    if (!area)
        if (RectTransform* f = mFillRect.Get()) area = RectOf(f->parentRaw());
    if (!area) return;
    Rect r = area->rect();
    int a = axis();
    float length = Axis(r.size(), a);
    if (length <= 0) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, e.position, e.pressEventCamera,
                                                                  local))
        return;
    // With an area starting at -50 and 200 long, a local position of 0 and no offset give 50 / 200
    // = 0.25, or 0.75 after reversal.
    float t = Mathf::Clamp01((Axis(local - *mOffset, a) - Axis(r.position(), a)) / length);
    SetNormalizedValue(reverseValue() ? 1 - t : t);
}

void Slider::OnPointerDown(EventSystems::PointerEventData& e) {
    if (!MayDrag(e)) return;
    Selectable::OnPointerDown(e);
    *mOffset = Vector2();
    RectTransform* h = mHandleRect.Get();
    // Pressing the handle only records the grab point and leaves the value alone; pressing
    // elsewhere moves the value to the pointer at once.
    if (h && RectTransformUtility::RectangleContainsScreenPoint(*h, e.position, e.enterEventCamera)) {
        Vector2 local;
        if (RectTransformUtility::ScreenPointToLocalPointInRectangle(*h, e.position, e.pressEventCamera,
                                                                     local))
            *mOffset = local - h->rect().center();
    } else {
        UpdateDrag(e);
    }
}

void Slider::OnDrag(EventSystems::PointerEventData& e) {
    if (MayDrag(e)) UpdateDrag(e);
}

void Slider::OnInitializePotentialDrag(EventSystems::PointerEventData& e) {
    e.useDragThreshold = false;
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Assigned directly rather than through Set, so bringing a stored value into range on enabling
    // raises no event.
    mValue = ClampValue(mValue);
    UpdateVisuals();
}

void Slider::RemapReferences(const CloneMap& map) {
    Selectable::RemapReferences(map);
    map.Remap(mFillRect);
    map.Remap(mHandleRect);
}

}  // namespace Engine::UI
