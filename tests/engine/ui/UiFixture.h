#pragma once
// A 720x1280 screen, a root canvas (scale 1, so canvas units are screen pixels) with a raycaster, an event
// system, helpers that build rectangles by their lower-left corner, and handlers that record what reaches
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventInterfaces.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Input.h"

namespace Engine::UI::Testing {

using Journal = std::vector<std::string>;

inline Journal& Calls() {
    static Journal j;
    return j;
}

// Each recorder writes "<object>:<event>".
class RecorderBase : public MonoBehaviour {
protected:
    void Note(const char* what) { Calls().push_back(objectName() + ":" + what); }
};

class PressRecorder : public RecorderBase,
                      public EventSystems::IPointerDownHandler,
                      public EventSystems::IPointerUpHandler,
                      public EventSystems::IPointerClickHandler {
public:
    QZ_COMPONENT(PressRecorder, "PressRecorder")
    void OnPointerDown(EventSystems::PointerEventData&) override { Note("down"); }
    void OnPointerUp(EventSystems::PointerEventData&) override { Note("up"); }
    void OnPointerClick(EventSystems::PointerEventData&) override { Note("click"); }
};

class DragRecorder : public RecorderBase,
                     public EventSystems::IInitializePotentialDragHandler,
                     public EventSystems::IBeginDragHandler,
                     public EventSystems::IDragHandler,
                     public EventSystems::IEndDragHandler {
public:
    QZ_COMPONENT(DragRecorder, "DragRecorder")
    void OnInitializePotentialDrag(EventSystems::PointerEventData&) override { Note("potential"); }
    void OnBeginDrag(EventSystems::PointerEventData&) override { Note("begin"); }
    void OnDrag(EventSystems::PointerEventData& e) override {
        Note("drag");
        lastDelta = e.delta;
    }
    void OnEndDrag(EventSystems::PointerEventData&) override { Note("end"); }
    Vector2 lastDelta;
};

class DropRecorder : public RecorderBase, public EventSystems::IDropHandler {
public:
    QZ_COMPONENT(DropRecorder, "DropRecorder")
    void OnDrop(EventSystems::PointerEventData&) override { Note("drop"); }
};

class HoverRecorder : public RecorderBase,
                      public EventSystems::IPointerEnterHandler,
                      public EventSystems::IPointerExitHandler {
public:
    QZ_COMPONENT(HoverRecorder, "HoverRecorder")
    void OnPointerEnter(EventSystems::PointerEventData&) override { Note("enter"); }
    void OnPointerExit(EventSystems::PointerEventData&) override { Note("exit"); }
};

class UiTest : public ::testing::Test {
protected:
    UiTest() {
        Screen::SetSize(720, 1280);
        Calls().clear();
        canvas = MakeCanvas("Canvas", 0);
        eventSystem = GameObject::Create("EventSystem")->AddComponent<EventSystems::EventSystem>();
    }
    ~UiTest() override { Screen::SetSize(720, 1280); }

public:
    static Ref<GameObject> MakeCanvas(const std::string& name, int sortingOrder) {
        auto go = GameObject::CreateUI(name);
        go->AddComponent<Canvas>()->SetSortingOrder(sortingOrder);
        go->AddComponent<GraphicRaycaster>();
        return go;
    }

    // A rectangle in its parent, placed by its lower-left corner in the parent's lower-left-based space.
    static Ref<GameObject> MakeRect(const Ref<GameObject>& parent, const std::string& name, Rect r) {
        auto go = GameObject::CreateUI(name);
        go->transform()->SetParent(parent->transform(), false);
        auto rt = go->transform().As<RectTransform>();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition(r.position());
        rt->SetSizeDelta(r.size());
        return go;
    }
    // The same with an image on it, so raycasts hit it.
    static Ref<GameObject> MakeImage(const Ref<GameObject>& parent, const std::string& name, Rect r) {
        auto go = MakeRect(parent, name, r);
        go->AddComponent<Image>();
        return go;
    }

protected:
    // Input goes through the queue and is delivered at the next frame's input phase, as the window's does.
    void Down(Vector2 p, int id = 0) {
        Input::SendPointerDown(id, p);
        rt.Tick();
    }
    void Move(Vector2 p, int id = 0) {
        Input::SendPointerMove(id, p);
        rt.Tick();
    }
    void Up(Vector2 p, int id = 0) {
        Input::SendPointerUp(id, p);
        rt.Tick();
    }
    void Click(Vector2 p, int id = 0) {
        Down(p, id);
        Up(p, id);
    }

    // The topmost object at the point, or "" when nothing is hit.
    std::string TopHit(Vector2 p) {
        Canvas::ForceUpdateCanvases();
        auto hits = eventSystem->RaycastAll(p);
        return hits.empty() ? "" : hits.front().gameObject->name();
    }

    LogCapture logCapture;
    Runtime rt;
    Ref<GameObject> canvas;
    Ref<EventSystems::EventSystem> eventSystem;
};

}  // namespace Engine::UI::Testing
