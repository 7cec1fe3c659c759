#pragma once
// A scroll view: content larger than its viewport, moved by dragging, with inertia after release and a
// movement type that decides what happens past the edges (free, springing back, or stopped).
//
// Positions are those of the content's rectangle against the viewport's, in the viewport's space, so the
// content is a direct child of the viewport. The normalized position is 0 at the left/bottom end and 1 at
// the right/top end. Motion after a release runs in LateUpdate on unscaled time.
#include "engine/math/Math.h"
#include "engine/ui/Event.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

class Scrollbar;

class ScrollRect : public UIBehaviour,
                   public EventSystems::IInitializePotentialDragHandler,
                   public EventSystems::IBeginDragHandler,
                   public EventSystems::IDragHandler,
                   public EventSystems::IEndDragHandler {
public:
    QZ_COMPONENT(ScrollRect, "ScrollRect")
    ScrollRect() = default;
    ScrollRect(const ScrollRect&) = default;

    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

    const Ref<RectTransform>& content() const { return mContent; }
    void SetContent(Ref<RectTransform> c) { mContent = std::move(c); }
    // The visible area; this object's rectangle when unset.
    const Ref<RectTransform>& viewport() const { return mViewport; }
    void SetViewport(Ref<RectTransform> v) { mViewport = std::move(v); }
    bool horizontal() const { return mHorizontal; }
    void SetHorizontal(bool on) { mHorizontal = on; }
    bool vertical() const { return mVertical; }
    void SetVertical(bool on) { mVertical = on; }
    MovementType movementType() const { return mMovementType; }
    void SetMovementType(MovementType t) { mMovementType = t; }
    // Elastic: roughly the seconds it takes to spring back.
    float elasticity() const { return mElasticity; }
    void SetElasticity(float e) { mElasticity = e; }
    bool inertia() const { return mInertia; }
    void SetInertia(bool on) { mInertia = on; }
    // The share of the velocity left after one second, 0..1.
    float decelerationRate() const { return mDecelerationRate; }
    void SetDecelerationRate(float r) { mDecelerationRate = r >= 0 ? (r <= 1 ? r : 1) : 0; }
    float scrollSensitivity() const { return mScrollSensitivity; }
    void SetScrollSensitivity(float s) { mScrollSensitivity = s; }
    // Kept in step with the position; dragging them scrolls.
    const Ref<Scrollbar>& horizontalScrollbar() const { return mHorizontalScrollbar; }
    void SetHorizontalScrollbar(Ref<Scrollbar> s);
    const Ref<Scrollbar>& verticalScrollbar() const { return mVerticalScrollbar; }
    void SetVerticalScrollbar(Ref<Scrollbar> s);

    // Canvas units per second.
    Vector2 velocity() const { return *mVelocity; }
    void SetVelocity(Vector2 v) { *mVelocity = v; }
    Vector2 normalizedPosition() const {
        return {horizontalNormalizedPosition(), verticalNormalizedPosition()};
    }
    void SetNormalizedPosition(Vector2 p);
    float horizontalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float p) { SetNormalizedPosition(p, 0); }
    float verticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float p) { SetNormalizedPosition(p, 1); }
    // Stops inertia and spring-back.
    void StopMovement() { *mVelocity = Vector2(); }
    bool dragging() const { return mMotion->dragging; }

    Event<Vector2> onValueChanged;

    void OnInitializePotentialDrag(EventSystems::PointerEventData& eventData) override;
    void OnBeginDrag(EventSystems::PointerEventData& eventData) override;
    void OnDrag(EventSystems::PointerEventData& eventData) override;
    void OnEndDrag(EventSystems::PointerEventData& eventData) override;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void RemapReferences(const CloneMap& map) override;

private:
    struct Bounds {
        Vector2 min, max;
        Vector2 size() const { return max - min; }
    };
    struct Motion {
        bool dragging = false;
        Vector2 pointerStart;  // in the viewport's space
        Vector2 contentStart;  // content anchored position at the start of the drag
        Vector2 prevPosition;
        bool hasPrev = false;
        int hListener = 0, vListener = 0;
        Scrollbar* hBar = nullptr;
        Scrollbar* vBar = nullptr;
    };

    RectTransform* ViewRect() const;
    Bounds ViewBounds() const;
    Bounds ContentBounds() const;
    // How far the content must move, after moving by delta, to be back inside the viewport.
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 p);
    void SetNormalizedPosition(float value, int axis);
    void UpdateScrollbars();
    void HookScrollbars();
    void UnhookScrollbars();

    Ref<RectTransform> mContent, mViewport;
    bool mHorizontal = true, mVertical = true;
    MovementType mMovementType = MovementType::Elastic;
    float mElasticity = 0.1f;
    bool mInertia = true;
    float mDecelerationRate = 0.135f;
    float mScrollSensitivity = 1;
    Ref<Scrollbar> mHorizontalScrollbar, mVerticalScrollbar;
    Transient<Vector2> mVelocity;
    Transient<Motion> mMotion;
};

}  // namespace Engine::UI
