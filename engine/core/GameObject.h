#pragma once
// Scene objects: a name, an active flag, components, and (through the transform) children.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace Engine {

class Scene;
class Transform;

class GameObject : public Object {
public:
    QZ_TYPE_NAME("GameObject")

    // A new active object with a Transform at the root of the active scene.
    static Ref<GameObject> Create(std::string name = "GameObject");
    // The same with a RectTransform, for UI objects.
    static Ref<GameObject> CreateUI(std::string name = "GameObject");
    // The first active object with this name, or with this path ("UIRoot/Normal"), in the loaded scenes.
    static Ref<GameObject> Find(std::string_view nameOrPath);

    // A deep copy of original and its hierarchy, components with their field values; references inside
    // the copy point at the copy. Parent null: a root of the active scene.
    static Ref<GameObject> Instantiate(const Ref<GameObject>& original, const Ref<Transform>& parent = nullptr,
                                       bool worldPositionStays = false);

    GameObject(std::string name, bool rect);
    ~GameObject() override;

    const Ref<Transform>& transform() const { return mTransform; }
    const std::vector<std::shared_ptr<Component>>& components() const { return mComponents; }

    template <class T>
    Ref<T> GetComponent() const {
        for (auto& c : mComponents)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) return Ref<T>(t);
        return nullptr;
    }
    template <class T>
    std::vector<Ref<T>> GetComponents() const {
        std::vector<Ref<T>> out;
        for (auto& c : mComponents)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) out.emplace_back(t);
        return out;
    }
    template <class T>
    std::vector<Ref<T>> GetComponentsInChildren(bool includeInactive = false) const;
    template <class T>
    Ref<T> GetComponentInChildren(bool includeInactive = false) const {
        auto all = GetComponentsInChildren<T>(includeInactive);
        return all.empty() ? Ref<T>() : all.front();
    }
    template <class T>
    Ref<T> GetComponentInParent() const;
    // The first component whose type name is exactly typeName (the type registry's GetComponent honours bases).
    Ref<Component> GetComponentByName(std::string_view typeName) const;

    // Adds a component; it wakes at once when the object is active. Adding a RectTransform replaces the
    // plain Transform, keeping parent and children.
    template <class T, class... Args>
    Ref<T> AddComponent(Args&&... args) {
        auto c = std::make_shared<T>(std::forward<Args>(args)...);
        AttachComponent(c);
        return Ref<T>(c);
    }
    void AttachComponent(const std::shared_ptr<Component>& component);

    bool activeSelf() const { return mActiveSelf; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    // The scene this object belongs to (its root's).
    Scene* scene() const;

private:
    friend class Transform;
    friend class Runtime;
    friend class Scene;
    void OnObjectDestroyed() override {}
    void PropagateActivation(bool nowActive);
    void CollectHierarchy(std::vector<GameObject*>& out) const;
    void RemoveComponent(const Component* c);
    void ReplaceTransform(const std::shared_ptr<Transform>& t);

    std::vector<std::shared_ptr<Component>> mComponents;
    Ref<Transform> mTransform;
    Scene* mScene = nullptr;  // set on roots
    size_t mRootSlot = 0;     // the root's slot in its scene's list
    bool mActiveSelf = true;
};

}  // namespace Engine

#include "engine/core/Transform.h"

namespace Engine {

template <class T>
Ref<T> Component::GetComponent() const {
    return mGameObject ? mGameObject->GetComponent<T>() : Ref<T>();
}

template <class T>
std::vector<Ref<T>> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<Ref<T>> out;
    std::vector<GameObject*> all;
    CollectHierarchy(all);
    for (GameObject* go : all) {
        if (!includeInactive && !go->activeInHierarchy()) continue;
        for (auto& c : go->mComponents)
            if (auto t = std::dynamic_pointer_cast<T>(c); t && !c->IsDestroyed()) out.emplace_back(t);
    }
    return out;
}

template <class T>
Ref<T> GameObject::GetComponentInParent() const {
    for (Transform* t = mTransform.Raw(); t; t = t->parentRaw())
        if (auto c = t->gameObjectRaw()->GetComponent<T>()) return c;
    return nullptr;
}

}  // namespace Engine
