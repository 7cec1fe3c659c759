#pragma once
// A scrollbar: a handle of relative size `size` placed at `value` along its track, dragged by the pointer.
#include "engine/ui/Event.h"
#include "engine/ui/Selectable.h"

namespace Engine::UI {

class Scrollbar : public Selectable,
                  public EventSystems::IBeginDragHandler,
                  public EventSystems::IDragHandler,
                  public EventSystems::IInitializePotentialDragHandler {
public:
    QZ_COMPONENT(Scrollbar, "Scrollbar")
    Scrollbar() = default;
    Scrollbar(const Scrollbar&) = default;

    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    // The handle, a child of the track.
    const Ref<RectTransform>& handleRect() const { return mHandleRect; }
    void SetHandleRect(Ref<RectTransform> r);
    Direction direction() const { return mDirection; }
    void SetDirection(Direction d);
    // 0..1 along the track; snapped to the steps when numberOfSteps > 1.
    float value() const;
    void SetValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    // The handle's share of the track, 0..1.
    float size() const { return mSize; }
    void SetSize(float s);
    int numberOfSteps() const { return mNumberOfSteps; }
    void SetNumberOfSteps(int n);

    Event<float> onValueChanged;

    void OnBeginDrag(EventSystems::PointerEventData& eventData) override;
    void OnDrag(EventSystems::PointerEventData& eventData) override;
    void OnInitializePotentialDrag(EventSystems::PointerEventData& eventData) override;
    void OnEnable() override;
    void RemapReferences(const CloneMap& map) override;

    void UpdateVisuals();

private:
    int axis() const {
        return mDirection == Direction::LeftToRight || mDirection == Direction::RightToLeft ? 0 : 1;
    }
    bool reverseValue() const {
        return mDirection == Direction::RightToLeft || mDirection == Direction::TopToBottom;
    }
    void Set(float v, bool sendCallback);
    bool MayDrag(const EventSystems::PointerEventData& e) const;

    Ref<RectTransform> mHandleRect;
    Direction mDirection = Direction::LeftToRight;
    float mValue = 0;
    float mSize = 0.2f;
    int mNumberOfSteps = 0;
    Transient<Vector2> mOffset;
};

}  // namespace Engine::UI
