#pragma once
// The handler interfaces. A component implements the ones it wants; the event system finds them on the hit
// object or, searching upwards, on the first parent that has one.
#include "engine/ui/EventData.h"

namespace Engine::EventSystems {

class IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};

class IPointerEnterHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerExit(PointerEventData& eventData) = 0;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerDown(PointerEventData& eventData) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerUp(PointerEventData& eventData) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
public:
    virtual void OnPointerClick(PointerEventData& eventData) = 0;
};
// Sent on press to the object that would receive a drag, before the drag threshold is reached.
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnInitializePotentialDrag(PointerEventData& eventData) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDrag(PointerEventData& eventData) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
public:
    virtual void OnEndDrag(PointerEventData& eventData) = 0;
};
// Sent on release of a drag to the object under the pointer (or its first parent with a drop handler).
class IDropHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDrop(PointerEventData& eventData) = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
public:
    virtual void OnSelect(BaseEventData& eventData) = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
public:
    virtual void OnDeselect(BaseEventData& eventData) = 0;
};
// Typed text and editing keys, sent to the selected object; a handler that takes a key calls Use().
class ITextInputHandler : public virtual IEventSystemHandler {
public:
    virtual void OnTextInput(TextInputEventData& eventData) = 0;
};

}  // namespace Engine::EventSystems
