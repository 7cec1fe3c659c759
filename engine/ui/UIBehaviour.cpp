/*
 * Finds the RectTransform of objects and UI components, and adds one to a component's object
 * before Awake when it is needed and absent.
 */
#include "engine/ui/UIBehaviour.h"

namespace Engine::UI {

RectTransform* RectOf(const Transform* t) {
    // A plain Transform fails the cast and also gives null.
    return t ? dynamic_cast<RectTransform*>(const_cast<Transform*>(t)) : nullptr;
}

RectTransform* RectOf(const GameObject* go) {
    return go ? RectOf(go->transform().Raw()) : nullptr;
}

RectTransform* UIBehaviour::rectTransformRaw() const {
    return mGameObject ? RectOf(mGameObject) : nullptr;
}

Ref<RectTransform> UIBehaviour::rectTransform() const {
    return transform().As<RectTransform>();
}

void UIBehaviour::OnAwakeInternal() {
    if (NeedsRectTransform() && mGameObject && !rectTransformRaw())
        mGameObject->AddComponent<RectTransform>();
    MonoBehaviour::OnAwakeInternal();
}

}  // namespace Engine::UI
