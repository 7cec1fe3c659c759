#pragma once
// What the event system hands to handlers: the base event data, pointer event data, raycast results.
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Input.h"

namespace Engine::UI {
class GraphicRaycaster;
}

namespace Engine::EventSystems {

class EventSystem;

// One hit of a raycast into the UI.
struct RaycastResult {
    Ref<GameObject> gameObject;
    Ref<UI::GraphicRaycaster> module;  // the raycaster of the canvas the hit graphic belongs to
    float distance = 0;
    int index = 0;         // position in the hit list, 0 for the topmost
    int depth = 0;         // drawing position within its canvas layer, higher on top
    int sortingOrder = 0;  // of the canvas layer
    Vector2 screenPosition;

    bool isValid() const { return static_cast<bool>(gameObject); }
    void Clear() { *this = RaycastResult{}; }
};

class BaseEventData {
public:
    explicit BaseEventData(EventSystem* eventSystem = nullptr) : mEventSystem(eventSystem) {}
    virtual ~BaseEventData() = default;

    // A handler marks the event as taken.
    void Use() { mUsed = true; }
    bool used() const { return mUsed; }
    void Reset() { mUsed = false; }
    EventSystem* eventSystem() const { return mEventSystem; }
    // The event system's selected object.
    Ref<GameObject> selectedObject() const;

private:
    EventSystem* mEventSystem;
    bool mUsed = false;
};

// The state of one pointer, kept by the event system from press to release and handed to every handler.
class PointerEventData : public BaseEventData {
public:
    using InputButton = PointerButton;
    using BaseEventData::BaseEventData;

    Ref<GameObject> pointerEnter;     // the object the pointer is over (the raycast hit)
    Ref<GameObject> pointerPress;     // the object that took the press (its down or click handler)
    Ref<GameObject> lastPress;        // the previous press target, for click counting
    Ref<GameObject> rawPointerPress;  // the object hit at the press, handler or not
    Ref<GameObject> pointerDrag;      // the object receiving drag events
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<Ref<GameObject>> hovered;  // every object the pointer is inside, the hit and its parents
    bool eligibleForClick = false;
    int pointerId = -1;
    Vector2 position;       // screen pixels
    Vector2 delta;          // since the previous event of this pointer
    Vector2 pressPosition;  // where the press happened
    float clickTime = 0;    // unscaled time of the last press
    int clickCount = 0;     // presses in a row on the same object
    Vector2 scrollDelta;
    bool useDragThreshold = true;  // a potential-drag handler may turn it off to drag at once
    bool dragging = false;
    InputButton button = InputButton::Left;
    // Cameras of screen-space-camera canvases; overlay canvases need none, so both stay null.
    Ref<Object> enterEventCamera;
    Ref<Object> pressEventCamera;

    bool IsPointerMoving() const { return delta.sqrMagnitude() > 0; }
    bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0; }
};

// Text or a key for the focused input field. Exactly one of text and key is set.
class TextInputEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;
    std::string text;  // UTF-8
    KeyCode key = KeyCode::None;
};

}  // namespace Engine::EventSystems
