#pragma once
// The event system: turns pointer, key and text input into handler calls on the UI.
//
// Input reaches it through Engine::Input at the input phase of the frame. For each pointer:
// - down: raycast; pointer down to the first handler from the hit upwards (that object, or failing that
//   the first click handler, becomes the press target); the first drag handler from the hit upwards
//   becomes the drag target and gets initialize-potential-drag;
// - move: enter and exit along the hit's parent chain; while pressed, past the drag threshold (or at once
//   when a potential-drag handler turned the threshold off) begin drag, then drag on every move. Once a
//   drag begins the press is over: the press target gets pointer up and there will be no click;
// - up: pointer up to the press target; click when released over the press target's click handler;
//   after a drag, drop to the first drop handler from the object under the pointer, then end drag.
// Selection follows presses: pressing outside the selected object deselects it, and a selectable selects
// itself when pressed. Text and editing keys go to the selected object.
#include <map>
#include <memory>
#include <vector>

#include "engine/ui/EventData.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine::EventSystems {

class EventSystem : public UI::UIBehaviour {
public:
    QZ_COMPONENT(EventSystem, "EventSystem")
    EventSystem() = default;
    EventSystem(const EventSystem&) = default;

    // The event system that receives input: the first enabled one, unless another was made current.
    static EventSystem* current();
    static void SetCurrent(EventSystem* eventSystem);

    // Pixels a pressed pointer must travel before a drag begins.
    int pixelDragThreshold() const { return mPixelDragThreshold; }
    void SetPixelDragThreshold(int px) { mPixelDragThreshold = px < 0 ? 0 : px; }

    Ref<GameObject> currentSelectedGameObject() const { return mSelected; }
    Ref<GameObject> firstSelectedGameObject() const { return mFirstSelected; }
    void SetFirstSelectedGameObject(Ref<GameObject> go) { mFirstSelected = std::move(go); }
    // Deselects the current object and selects go (null: nothing). Ignored while a selection is under way.
    void SetSelectedGameObject(const Ref<GameObject>& go);
    bool alreadySelecting() const { return *mSelecting; }

    // The hits at the screen point, topmost first.
    std::vector<RaycastResult> RaycastAll(Vector2 screenPosition) const;
    // True when the pointer is over a UI object; -1 asks about the mouse.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    // The pointer's event data, or null before its first event.
    const PointerEventData* GetPointerEventData(int pointerId) const;

    // Called by Engine::Input at the input phase, in the order the input arrived.
    void ProcessPointerDown(int pointerId, Vector2 position, PointerButton button);
    void ProcessPointerMove(int pointerId, Vector2 position);
    void ProcessPointerUp(int pointerId, Vector2 position);
    void ProcessText(const std::string& utf8);
    // True when the selected object took the key.
    bool ProcessKey(KeyCode key);

    void OnEnable() override;
    void OnDisable() override;
    void RemapReferences(const CloneMap& map) override;

protected:
    bool NeedsRectTransform() const override { return false; }

private:
    struct Pointer {
        PointerEventData data;
        bool pressed = false;
        explicit Pointer(EventSystem* es) : data(es) {}
    };
    // Shared, so a handler that disables or destroys this event system mid-dispatch leaves the record
    // being worked on intact.
    std::shared_ptr<Pointer> PointerFor(int pointerId, bool* created = nullptr);
    void RaycastInto(Pointer& p);
    void HandleEnterExit(PointerEventData& data, const Ref<GameObject>& newEnter);
    void ProcessDrag(PointerEventData& data);
    void DeselectIfSelectionChanged(const Ref<GameObject>& hit);

    int mPixelDragThreshold = 10;
    Ref<GameObject> mSelected, mFirstSelected;
    UI::Transient<bool> mSelecting;
    UI::Transient<std::map<int, std::shared_ptr<Pointer>>> mPointers;
};

}  // namespace Engine::EventSystems
