#pragma once
// A slider: a value between min and max, shown by a fill rectangle and a handle, set by pressing and
// dragging along it.
#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"

namespace Engine::UI {

class Slider : public Selectable,
               public EventSystems::IDragHandler,
               public EventSystems::IInitializePotentialDragHandler {
public:
    QZ_COMPONENT(Slider, "Slider")
    Slider() = default;
    Slider(const Slider&) = default;

    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    // Stretched along the slider from its start to the value; a filled image gets the fill amount instead.
    const Ref<RectTransform>& fillRect() const { return mFillRect; }
    void SetFillRect(Ref<RectTransform> r);
    // Anchored at the value; pressing the handle drags it without a jump.
    const Ref<RectTransform>& handleRect() const { return mHandleRect; }
    void SetHandleRect(Ref<RectTransform> r);
    Direction direction() const { return mDirection; }
    void SetDirection(Direction d);
    // Changing the range or the rounding re-clamps the value (with onValueChanged when it moves).
    float minValue() const { return mMinValue; }
    void SetMinValue(float v);
    float maxValue() const { return mMaxValue; }
    void SetMaxValue(float v);
    bool wholeNumbers() const { return mWholeNumbers; }
    void SetWholeNumbers(bool on);
    // Clamped to the range and rounded when whole numbers are on.
    float value() const { return mValue; }
    void SetValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    // The value as 0..1 of the range; 0 when the range is empty.
    float normalizedValue() const;
    void SetNormalizedValue(float n);

    Event<float> onValueChanged;

    void OnPointerDown(EventSystems::PointerEventData& eventData) override;
    void OnDrag(EventSystems::PointerEventData& eventData) override;
    void OnInitializePotentialDrag(EventSystems::PointerEventData& eventData) override;
    void OnEnable() override;
    void RemapReferences(const CloneMap& map) override;

    // Places fill and handle for the current value.
    void UpdateVisuals();

private:
    int axis() const {
        return mDirection == Direction::LeftToRight || mDirection == Direction::RightToLeft ? 0 : 1;
    }
    bool reverseValue() const {
        return mDirection == Direction::RightToLeft || mDirection == Direction::TopToBottom;
    }
    float ClampValue(float v) const;
    void Set(float v, bool sendCallback);
    bool MayDrag(const EventSystems::PointerEventData& e) const;
    void UpdateDrag(const EventSystems::PointerEventData& e);

    Ref<RectTransform> mFillRect, mHandleRect;
    Direction mDirection = Direction::LeftToRight;
    float mMinValue = 0, mMaxValue = 1;
    bool mWholeNumbers = false;
    float mValue = 0;
    Transient<Vector2> mOffset;  // where the handle was grabbed, from its centre
};

}  // namespace Engine::UI
