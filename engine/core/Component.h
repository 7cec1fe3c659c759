#pragma once
// Components and behaviours: what a scene object is made of.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace Engine {

class GameObject;
class Transform;
class Runtime;
struct CloneMap;

class Component : public Object {
public:
    QZ_TYPE_NAME("Component")
    Component() = default;
    Component(const Component& other) : Object(other) {}

    Ref<GameObject> gameObject() const;
    Ref<Transform> transform() const;
    // The object's name (components share their object's name).
    const std::string& objectName() const;

    template <class T>
    Ref<T> GetComponent() const;

    // A copy for Instantiate; references are re-pointed afterwards by RemapReferences.
    virtual std::shared_ptr<Component> CloneComponent() const = 0;
    // Re-points references to objects inside a cloned hierarchy at their clones.
    virtual void RemapReferences(const CloneMap&) {}

protected:
    friend class GameObject;
    friend class Runtime;
    // Lifecycle entry points used by the scene object; behaviours override them.
    virtual void HandleActivated() {}
    virtual void HandleDeactivated() {}
    virtual void HandleDestroy() {}
    // Plain pointer to the owning object: valid for as long as this component is attached
    // (the object owns its components).
    GameObject* mGameObject = nullptr;
};

// Declares the type name and the clone of a concrete component class.
#define QZ_COMPONENT(CLASS, NAME) \
    QZ_TYPE_NAME(NAME)            \
    std::shared_ptr<::Engine::Component> CloneComponent() const override { return std::make_shared<CLASS>(*this); }

// A component that can be enabled and disabled.
class Behaviour : public Component {
public:
    QZ_TYPE_NAME("Behaviour")
    Behaviour() = default;
    Behaviour(const Behaviour& other) : Component(other), mEnabled(other.mEnabled) {}

    bool enabled() const { return mEnabled; }
    void SetEnabled(bool enabled);
    // Enabled and on an object that is active in the hierarchy.
    bool isActiveAndEnabled() const { return mEnabledActive; }

protected:
    void HandleActivated() override;
    void HandleDeactivated() override;
    void HandleDestroy() override;
    // Hooks the behaviour kinds build their lifecycle on.
    virtual void OnAwakeInternal() {}
    virtual void OnEnableInternal() {}
    virtual void OnDisableInternal() {}
    virtual void OnDestroyInternal() {}

    bool mEnabled = true;
    bool mAwoken = false;
    bool mEnabledActive = false;
};

}  // namespace Engine
