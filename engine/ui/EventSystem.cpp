/*
 * Turns pointer, text and key input into handler calls, working from one record per pointer id
 * that outlives a single press. A down or move stores the position, raycasts and settles enter and
 * exit against the new hit before any press or drag work; an up runs a move first when the
 * position changed. Down picks the press and drag targets that later moves and the release read,
 * so input has to arrive in order. Selection is kept apart from the pointers and decides where
 * text and keys go. Enabled systems share one static list whose front is the current one.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/core/CloneMap.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/ExecuteEvents.h"
#include "engine/ui/GraphicRaycaster.h"

namespace Engine::EventSystems {
namespace {

// Enabled event systems, the current one first.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> list;
    return list;
}

// Presses on the same object closer together than this count as one multi-click.
constexpr float kMultiClickSeconds = 0.3f;

GameObject* ParentObject(const GameObject* go) {
    Transform* p = go->transform().Raw()->parentRaw();
    return p ? p->gameObjectRaw() : nullptr;
}

Ref<GameObject> RefOf(GameObject* go) {
    return go ? Ref<GameObject>(std::static_pointer_cast<GameObject>(go->shared_from_this()))
              : Ref<GameObject>();
}

// The object and its parents, bottom up, stopping before stop.
std::vector<Ref<GameObject>> ChainUpTo(const Ref<GameObject>& from, const GameObject* stop) {
    std::vector<Ref<GameObject>> chain;
    for (GameObject* g = from.Get(); g && g != stop; g = ParentObject(g)) chain.push_back(RefOf(g));
    return chain;
}

// Walks b's whole chain for each step up from a, so the first match is the lowest shared object.
// That can be a or b itself: for a panel and its own child the result is the panel. Null when
// either is null or they share no root.
GameObject* CommonRoot(const Ref<GameObject>& a, const Ref<GameObject>& b) {
    if (!a || !b) return nullptr;
    for (GameObject* x = a.Get(); x; x = ParentObject(x))
        for (GameObject* y = b.Get(); y; y = ParentObject(y))
            if (x == y) return x;
    return nullptr;
}

}  // namespace

EventSystem* EventSystem::current() {
    auto& list = Systems();
    return list.empty() ? nullptr : list.front();
}

// Moves es to the front and keeps the others in order: with [A, B, C], making C current gives [C,
// A, B]. A system that is not enabled is not in the list, so the call does nothing for it or for
// null.
void EventSystem::SetCurrent(EventSystem* es) {
    auto& list = Systems();
    auto it = std::find(list.begin(), list.end(), es);
    if (it == list.end()) return;
    std::rotate(list.begin(), it, it + 1);
}

void EventSystem::OnEnable() {
    auto& list = Systems();
    // Appending leaves an already enabled system current; the search keeps a repeated call from
    // listing this one twice.
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void EventSystem::OnDisable() {
    // Leaving the list first means that handlers called below already see the next enabled system,
    // if there is one, as current.
    std::erase(Systems(), this);
    // Presses in progress end without clicks; hovering ends.
    for (auto& [id, p] : *mPointers) {
        // A dragged object gets its end-drag call so it can finish, but no drop is sent.
        if (p->pressed && p->data.dragging)
            ExecuteEvents::Execute<IEndDragHandler, PointerEventData>(p->data.pointerDrag, p->data,
                                                                      &IEndDragHandler::OnEndDrag);
        HandleEnterExit(p->data, nullptr);
    }
    mPointers->clear();
}

// These two are remapped by hand, so another object reference that should follow a clone needs its
// own line here.
void EventSystem::RemapReferences(const CloneMap& map) {
    map.Remap(mSelected);
    map.Remap(mFirstSelected);
}

// Finds or creates the record. Callers keep the returned shared pointer for their whole run,
// because a handler may disable this system and so empty the map.
std::shared_ptr<EventSystem::Pointer> EventSystem::PointerFor(int pointerId, bool* created) {
    auto& map = *mPointers;
    auto it = map.find(pointerId);
    if (created) *created = it == map.end();
    if (it == map.end()) {
        it = map.emplace(pointerId, std::make_shared<Pointer>(this)).first;
        it->second->data.pointerId = pointerId;
    }
    return it->second;
}

const PointerEventData* EventSystem::GetPointerEventData(int pointerId) const {
    auto it = mPointers->find(pointerId);
    // This points into the record, which stays in the map after release until OnDisable clears it,
    // so do not store it for long.
    return it == mPointers->end() ? nullptr : &it->second->data;
}

std::vector<RaycastResult> EventSystem::RaycastAll(Vector2 screenPosition) const {
    std::vector<RaycastResult> hits;
    UI::GraphicRaycaster::RaycastAll(screenPosition, hits);
    return hits;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    const PointerEventData* d = GetPointerEventData(pointerId);
    return d && d->pointerEnter;
}

void EventSystem::RaycastInto(Pointer& p) {
    auto hits = RaycastAll(p.data.position);
    if (hits.empty())
        p.data.pointerCurrentRaycast.Clear();
    else
        p.data.pointerCurrentRaycast = hits.front();
}

// Brings pointerEnter and the hovered list in line with newEnter, where null means the pointer is
// over nothing. With either end null there is no shared part to spare, so whatever is hovered gets
// an exit first; a non-null newEnter then enters its full chain up to the root.
void EventSystem::HandleEnterExit(PointerEventData& d, const Ref<GameObject>& newEnter) {
    if (!newEnter || !d.pointerEnter) {
        // Leave child first, as the chain was entered; anything hovered off the chain (its hierarchy
        // changed meanwhile) after.
        auto inList = [](const std::vector<Ref<GameObject>>& list, const Ref<GameObject>& g) {
            return std::any_of(list.begin(), list.end(), [&](auto& x) { return x.Raw() == g.Raw(); });
        };
        auto leaving = ChainUpTo(d.pointerEnter, nullptr);
        // Objects in the current parent chain that were not entered before get no exit, which
        // keeps enter and exit calls paired.
        std::erase_if(leaving, [&](auto& g) { return !inList(d.hovered, g); });
        for (auto& h : d.hovered)
            if (!inList(leaving, h)) leaving.push_back(h);
        // Emptied before the handlers run, so an exit handler that disables this system does not
        // cause a second round of exits.
        d.hovered.clear();
        for (auto& h : leaving)
            ExecuteEvents::Execute<IPointerExitHandler, PointerEventData>(
                h, d, &IPointerExitHandler::OnPointerExit);
        d.pointerEnter = nullptr;
        if (!newEnter) return;
    }
    if (d.pointerEnter == newEnter) return;

    // Exit and enter only below the part of the chain both objects share.
    GameObject* common = CommonRoot(d.pointerEnter, newEnter);
    auto leaving = ChainUpTo(d.pointerEnter, common);
    auto entering = ChainUpTo(newEnter, common);
    // Set before the calls, so these handlers already see the new object in pointerEnter.
    d.pointerEnter = newEnter;
    for (auto& g : leaving) {
        std::erase_if(d.hovered, [&](const Ref<GameObject>& h) { return h.Raw() == g.Raw(); });
        ExecuteEvents::Execute<IPointerExitHandler, PointerEventData>(g, d,
                                                                      &IPointerExitHandler::OnPointerExit);
    }
    for (auto& g : entering) {
        ExecuteEvents::Execute<IPointerEnterHandler, PointerEventData>(g, d,
                                                                       &IPointerEnterHandler::OnPointerEnter);
        d.hovered.push_back(g);
    }
}

void EventSystem::DeselectIfSelectionChanged(const Ref<GameObject>& hit) {
    // The search goes upwards, so pressing a label inside the selected button finds the button
    // again and keeps the selection. A press on empty space finds null and deselects.
    auto selectable = ExecuteEvents::GetEventHandler<ISelectHandler>(hit);
    if (!(selectable == mSelected)) SetSelectedGameObject(nullptr);
}

void EventSystem::SetSelectedGameObject(const Ref<GameObject>& go) {
    // Select and deselect handlers may call back into this method; refusing the nested call keeps
    // one change from starting inside another.
    if (*mSelecting) {
        Log::Error("SetSelectedGameObject: a selection is already under way");
        return;
    }
    if (go == mSelected) return;
    *mSelecting = true;
    BaseEventData data(this);
    auto old = mSelected;
    // Switched before either handler runs, so OnDeselect already reads the new selection, while
    // the old object is reached through the local copy.
    mSelected = go;
    ExecuteEvents::Execute<IDeselectHandler, BaseEventData>(old, data, &IDeselectHandler::OnDeselect);
    ExecuteEvents::Execute<ISelectHandler, BaseEventData>(go, data, &ISelectHandler::OnSelect);
    *mSelecting = false;
}

void EventSystem::ProcessPointerDown(int pointerId, Vector2 position, PointerButton button) {
    bool created = false;
    auto held = PointerFor(pointerId, &created);
    Pointer* p = held.get();
    if (p->pressed) {
        // A second press without a release (a lost up event): finish the first one where it is.
        ProcessPointerUp(pointerId, p->data.position);
        // Looked up again because a handler of the finished press may have disabled this system,
        // which drops the old record from the map.
        held = PointerFor(pointerId);
        p = held.get();
    }
    PointerEventData& d = p->data;
    d.Reset();
    // A new record has no earlier position, so its first delta is zero instead of a jump from the
    // origin. Enter and exit handlers see this delta; it is zeroed again before the press handlers
    // run.
    d.delta = created ? Vector2() : position - d.position;
    d.position = position;
    d.button = button;
    RaycastInto(*p);
    Ref<GameObject> hit = d.pointerCurrentRaycast.gameObject;
    HandleEnterExit(d, hit);

    d.eligibleForClick = true;
    d.delta = Vector2();
    d.dragging = false;
    d.useDragThreshold = true;
    d.pressPosition = position;
    d.pointerPressRaycast = d.pointerCurrentRaycast;
    p->pressed = true;

    // Has to come before pointer down: a selectable that selects itself in its handler would
    // otherwise be compared only after the change.
    DeselectIfSelectionChanged(hit);
    auto pressed = ExecuteEvents::ExecuteHierarchy<IPointerDownHandler, PointerEventData>(
        hit, d, &IPointerDownHandler::OnPointerDown);
    // With no down handler, the click handler still becomes the press target, since a release can
    // click nothing but the press target.
    if (!pressed) pressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit);

    float now = Runtime::TryCurrent() ? Time::unscaledTime() : 0;
    // The gap is measured from the previous press, not the first: presses at 1.0, 1.2 and 1.4 s
    // count 1, 2, 3, and one at 1.8 s starts again at 1. lastPress is written on release.
    if (pressed && pressed == d.lastPress && now - d.clickTime < kMultiClickSeconds)
        ++d.clickCount;
    else
        d.clickCount = 1;
    d.clickTime = now;

    d.pointerPress = pressed;
    d.rawPointerPress = hit;
    d.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(hit);
    if (d.pointerDrag)
        ExecuteEvents::Execute<IInitializePotentialDragHandler, PointerEventData>(
            d.pointerDrag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

void EventSystem::ProcessPointerMove(int pointerId, Vector2 position) {
    auto held = PointerFor(pointerId);
    Pointer& p = *held;
    PointerEventData& d = p.data;
    d.Reset();
    d.delta = position - d.position;
    d.position = position;
    RaycastInto(p);
    HandleEnterExit(d, d.pointerCurrentRaycast.gameObject);
    // A repeated event at the same position has zero delta and sends no drag.
    if (p.pressed && d.IsPointerMoving()) ProcessDrag(d);
}

void EventSystem::ProcessDrag(PointerEventData& d) {
    if (!d.pointerDrag) return;
    if (!d.dragging) {
        float threshold = static_cast<float>(mPixelDragThreshold);
        // Straight distance from the press point, compared as squares to avoid a root. With a
        // threshold of 10, an offset of (6, 8) gives 100 >= 100 and starts the drag.
        bool past = (d.position - d.pressPosition).sqrMagnitude() >= threshold * threshold;
        if (d.useDragThreshold && !past) return;
        ExecuteEvents::Execute<IBeginDragHandler, PointerEventData>(d.pointerDrag, d,
                                                                    &IBeginDragHandler::OnBeginDrag);
        // Set after the call, so OnBeginDrag still sees dragging as false.
        d.dragging = true;
    }
    // A drag ends the press: whatever was pressed is released now and will not be clicked.
    d.eligibleForClick = false;
    // When the press target is also the drag target, it stays pressed and gets its pointer up on
    // release. Otherwise it gets it here once, as clearing pointerPress stops later moves from
    // repeating it.
    if (d.pointerPress && !(d.pointerPress == d.pointerDrag)) {
        ExecuteEvents::Execute<IPointerUpHandler, PointerEventData>(d.pointerPress, d,
                                                                    &IPointerUpHandler::OnPointerUp);
        d.pointerPress = nullptr;
        d.rawPointerPress = nullptr;
    }
    ExecuteEvents::Execute<IDragHandler, PointerEventData>(d.pointerDrag, d, &IDragHandler::OnDrag);
}

void EventSystem::ProcessPointerUp(int pointerId, Vector2 position) {
    auto held = PointerFor(pointerId);
    Pointer& p = *held;
    PointerEventData& d = p.data;
    // Catches up with the release point first, which refreshes the hit and may even begin a drag.
    if (!(position == d.position)) ProcessPointerMove(pointerId, position);
    if (!p.pressed) return;
    d.Reset();
    Ref<GameObject> hit = d.pointerCurrentRaycast.gameObject;

    ExecuteEvents::Execute<IPointerUpHandler, PointerEventData>(d.pointerPress, d,
                                                                &IPointerUpHandler::OnPointerUp);
    // Searched from the object under the pointer now, so pressing a button's icon and releasing on
    // its label still clicks the button.
    auto clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit);
    if (d.pointerPress && d.pointerPress == clickHandler && d.eligibleForClick)
        ExecuteEvents::Execute<IPointerClickHandler, PointerEventData>(d.pointerPress, d,
                                                                       &IPointerClickHandler::OnPointerClick);
    bool dragged = d.pointerDrag && d.dragging;
    if (dragged)
        ExecuteEvents::ExecuteHierarchy<IDropHandler, PointerEventData>(hit, d, &IDropHandler::OnDrop);

    d.eligibleForClick = false;
    // Left alone when a drag already released the target, so the earlier press target stays in
    // lastPress.
    if (d.pointerPress) d.lastPress = d.pointerPress;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
    if (dragged)
        ExecuteEvents::Execute<IEndDragHandler, PointerEventData>(d.pointerDrag, d,
                                                                  &IEndDragHandler::OnEndDrag);
    // Cleared after end drag, whose handler can still read dragging and pointerDrag.
    d.dragging = false;
    d.pointerDrag = nullptr;
    p.pressed = false;
    // A lifted finger is over nothing; the mouse stays where it is.
    if (pointerId >= 0) HandleEnterExit(d, nullptr);
}

// Text goes to the selected object itself; parents are not searched for a handler.
void EventSystem::ProcessText(const std::string& utf8) {
    if (!mSelected) return;
    TextInputEventData data(this);
    data.text = utf8;
    ExecuteEvents::Execute<ITextInputHandler, TextInputEventData>(mSelected, data,
                                                                  &ITextInputHandler::OnTextInput);
}

bool EventSystem::ProcessKey(KeyCode key) {
    if (!mSelected) return false;
    TextInputEventData data(this);
    data.key = key;
    ExecuteEvents::Execute<ITextInputHandler, TextInputEventData>(mSelected, data,
                                                                  &ITextInputHandler::OnTextInput);
    // Stays false unless a handler called Use(), so a key that was merely seen counts as not
    // taken.
    return data.used();
}

}  // namespace Engine::EventSystems
