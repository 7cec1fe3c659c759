#pragma once
// A group setting over a sub-tree: alpha multiplied down the tree, interaction and raycast blocking.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace Engine::UI {

class CanvasGroup : public Behaviour {
public:
    QZ_COMPONENT(CanvasGroup, "CanvasGroup")
    CanvasGroup() = default;
    CanvasGroup(const CanvasGroup&) = default;

    float alpha() const { return mAlpha; }
    void SetAlpha(float alpha);
    // False makes the selectables below it non-interactable.
    bool interactable() const { return mInteractable; }
    void SetInteractable(bool on) { mInteractable = on; }
    // False lets raycasts pass through the graphics below it.
    bool blocksRaycasts() const { return mBlocksRaycasts; }
    void SetBlocksRaycasts(bool on) { mBlocksRaycasts = on; }
    // The groups above this one no longer apply below it.
    bool ignoreParentGroups() const { return mIgnoreParentGroups; }
    void SetIgnoreParentGroups(bool on) { mIgnoreParentGroups = on; }

    // The product of the alphas of the enabled groups at and above go, up to one that ignores its parents.
    static float GetInheritedAlpha(const GameObject* go);
    // False when an enabled group at or above go (within the same rule) is not interactable.
    static bool AllowsInteraction(const GameObject* go);
    // False when an enabled group at or above go (within the same rule) does not block raycasts.
    static bool AllowsRaycasts(const GameObject* go);

private:
    float mAlpha = 1;
    bool mInteractable = true;
    bool mBlocksRaycasts = true;
    bool mIgnoreParentGroups = false;
};

}  // namespace Engine::UI
