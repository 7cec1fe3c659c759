#pragma once
// The base of the UI components: a behaviour with the full lifecycle, living on a RectTransform.
#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Transform.h"

namespace Engine::UI {

// Runtime state that a clone must not inherit (a press in progress, focus, registrations): copying yields
// a fresh value.
template <class T>
struct Transient {
    T value{};
    Transient() = default;
    Transient(const Transient&) {}
    Transient& operator=(const Transient&) = delete;
    T* operator->() { return &value; }
    const T* operator->() const { return &value; }
    T& operator*() { return value; }
    const T& operator*() const { return value; }
};

class UIBehaviour : public MonoBehaviour {
public:
    QZ_TYPE_NAME("UIBehaviour")
    UIBehaviour() = default;
    UIBehaviour(const UIBehaviour&) = default;

    // Enabled, on an object active in the hierarchy.
    bool IsActive() const { return isActiveAndEnabled(); }
    Ref<RectTransform> rectTransform() const;
    // For the toolkit's own walks: null when the object has a plain Transform.
    RectTransform* rectTransformRaw() const;

protected:
    // UI components sit on a RectTransform; one replaces a plain Transform before Awake runs.
    virtual bool NeedsRectTransform() const { return true; }
    void OnAwakeInternal() override;
};

// The RectTransform of an object, or null. Shared by the toolkit's walks.
RectTransform* RectOf(const GameObject* go);
RectTransform* RectOf(const Transform* t);

}  // namespace Engine::UI
