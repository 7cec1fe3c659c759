/*
 * Turns pointer and selection events into flags in mState, derives one visual state from them and
 * fades the target graphic to that state's colour. The handlers change a flag and call
 * UpdateVisualState, which does nothing while the state equals the one last shown. Update repeats
 * that check, so a change in a canvas group is picked up without an event. The event system owns
 * the selection: Select asks it for the change, and the selected flag is set in OnSelect.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/CloneMap.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"

namespace Engine::UI {

using EventSystems::EventSystem;

void Selectable::SetInteractable(bool on) {
    mInteractable = on;
    if (!on) {
        // A control turned off mid-press must not come back pressed.
        mState->pointerDown = false;
        // The selection is given up through the event system, and only if this object still holds
        // it, so another control's selection is not cleared.
        if (mState->selected)
            if (auto* es = EventSystem::current(); es && es->currentSelectedGameObject() == gameObject())
                es->SetSelectedGameObject(nullptr);
    }
    UpdateVisualState();
}

void Selectable::SetTransition(Transition t) {
    mTransition = t;
    // -1 equals no state, so the update below applies the transition again even though the state
    // is the same. SetColors and SetTargetGraphic rely on this too.
    mState->shown = -1;
    UpdateVisualState();
}

void Selectable::SetColors(const ColorBlock& c) {
    mColors = c;
    mState->shown = -1;
    UpdateVisualState();
}

void Selectable::SetTargetGraphic(Ref<Graphic> g) {
    mTargetGraphic = std::move(g);
    mState->shown = -1;
    UpdateVisualState();
}

Ref<Image> Selectable::image() const {
    return mTargetGraphic.As<Image>();
}

// Without a game object there are no groups to ask, and the control's own flag decides.
bool Selectable::IsInteractable() const {
    return mInteractable && (!mGameObject || CanvasGroup::AllowsInteraction(mGameObject));
}

// The order of the tests is the priority. A left press normally selects the control as well, so
// Pressed has to come before Selected or it would not show; a control that is not interactable is
// Disabled whatever its flags say.
Selectable::SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (mState->pointerDown) return SelectionState::Pressed;
    if (mState->selected) return SelectionState::Selected;
    if (mState->pointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

bool Selectable::IsPressed() const {
    return IsActive() && IsInteractable() && mState->pointerDown;
}

bool Selectable::IsHighlighted() const {
    return IsActive() && IsInteractable() && mState->pointerInside && !mState->pointerDown &&
           !mState->selected;
}

void Selectable::Select() {
    auto* es = EventSystem::current();
    // A selection change already under way is left to finish rather than having a second one
    // started inside it.
    if (!es || es->alreadySelecting()) return;
    es->SetSelectedGameObject(gameObject());
}

void Selectable::OnPointerDown(EventSystems::PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    if (IsInteractable()) Select();
    mState->pointerDown = true;
    UpdateVisualState();
}

void Selectable::OnPointerUp(EventSystems::PointerEventData& e) {
    // Only the left button sets pointerDown, so releasing another button must not end the press.
    if (e.button != PointerButton::Left) return;
    mState->pointerDown = false;
    UpdateVisualState();
}

void Selectable::OnPointerEnter(EventSystems::PointerEventData&) {
    mState->pointerInside = true;
    UpdateVisualState();
}

void Selectable::OnPointerExit(EventSystems::PointerEventData&) {
    mState->pointerInside = false;
    UpdateVisualState();
}

void Selectable::OnSelect(EventSystems::BaseEventData&) {
    mState->selected = true;
    UpdateVisualState();
}

void Selectable::OnDeselect(EventSystems::BaseEventData&) {
    mState->selected = false;
    UpdateVisualState();
}

void Selectable::Awake() {
    // A graphic assigned earlier is kept.
    if (!mTargetGraphic) mTargetGraphic = GetComponent<Graphic>();
}

void Selectable::OnEnable() {
    mState->shown = -1;
    UpdateVisualState();
}

void Selectable::OnDisable() {
    mState->pointerDown = false;
    mState->pointerInside = false;
    // If the event system is in the middle of a selection change, it is not called again from
    // here; the flag is therefore cleared directly below, whether or not OnDeselect arrives.
    if (mState->selected)
        if (auto* es = EventSystem::current();
            es && !es->alreadySelecting() && es->currentSelectedGameObject().Raw() == mGameObject)
            es->SetSelectedGameObject(nullptr);
    mState->selected = false;
    // Back to the plain look, so a re-shown control does not keep a stale tint.
    if (mTargetGraphic && mTransition == Transition::ColorTint)
        mTargetGraphic->CrossFadeColor(Color::white(), 0, true, true);
    mState->shown = -1;
}

void Selectable::RemapReferences(const CloneMap& map) {
    map.Remap(mTargetGraphic);
}

void Selectable::UpdateVisualState() {
    // Returns before recording anything, so a state that changes while inactive is still shown by
    // OnEnable.
    if (!IsActive()) return;
    SelectionState s = currentSelectionState();
    if (static_cast<int>(s) == mState->shown) return;
    // Recorded before the transition runs and for every transition type, including those for which
    // DoStateTransition shows nothing.
    mState->shown = static_cast<int>(s);
    DoStateTransition(s);
}

void Selectable::DoStateTransition(SelectionState state) {
    if (mTransition != Transition::ColorTint || !mTargetGraphic) return;
    Color c;
    switch (state) {
        case SelectionState::Normal:
            c = mColors.normalColor;
            break;
        case SelectionState::Highlighted:
            c = mColors.highlightedColor;
            break;
        case SelectionState::Pressed:
            c = mColors.pressedColor;
            break;
        case SelectionState::Selected:
            c = mColors.selectedColor;
            break;
        case SelectionState::Disabled:
            c = mColors.disabledColor;
            break;
    }
    mTargetGraphic->CrossFadeColor(c * mColors.colorMultiplier, mColors.fadeDuration, true, true);
}

}  // namespace Engine::UI
