/*
 * Builds, activates, clones and finds scene objects, whose tree runs through their transforms
 * while each object owns its component list. The first entry of that list is the transform, and
 * creation, replacement and cloning all keep it there. Activation starts in SetActive, which
 * compares the effective state before and after and lets PropagateActivation carry a change down
 * the tree. Instantiate works in stages: copy the tree detached, remap references, place the copy
 * in a scene, and only then activate it, so that lifecycle calls see a finished copy.
 */
#include "engine/core/GameObject.h"

#include <algorithm>

#include "engine/core/CloneMap.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"

namespace Engine {

GameObject::GameObject(std::string name, bool rect) : Object(std::move(name)) {
    std::shared_ptr<Transform> t = rect ? std::make_shared<RectTransform>() : std::make_shared<Transform>();
    t->mGameObject = this;
    mComponents.push_back(t);
    mTransform = Ref<Transform>(t);
}

GameObject::~GameObject() {
    // Components outliving us (held by someone else) must not point back at freed memory.
    for (auto& c : mComponents) c->mGameObject = nullptr;
}

namespace {
Ref<GameObject> CreateIn(std::string name, bool rect) {
    auto& rt = Runtime::Current();
    auto go = std::make_shared<GameObject>(std::move(name), rect);
    rt.scenes().GetActiveScene().AddRoot(go);
    return Ref<GameObject>(go);
}
}  // namespace

Ref<GameObject> GameObject::Create(std::string name) { return CreateIn(std::move(name), false); }
Ref<GameObject> GameObject::CreateUI(std::string name) { return CreateIn(std::move(name), true); }

// Only roots carry mScene, so the walk climbs to the topmost object first; a tree not yet added to
// a scene gives null.
Scene* GameObject::scene() const {
    const GameObject* go = this;
    while (go->mTransform.Raw()->parentRaw()) go = go->mTransform.Raw()->parentRaw()->gameObjectRaw();
    return go->mScene;
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* go = this;;) {
        if (!go->mActiveSelf) return false;
        Transform* p = go->mTransform.Raw()->parentRaw();
        if (!p) return true;
        go = p->gameObjectRaw();
    }
}

void GameObject::SetActive(bool active) {
    if (IsDestroyed()) throw DestroyedObjectError(TypeName());
    if (mActiveSelf == active) return;
    // Under an inactive parent both was and now are false, so only the flag changes and no
    // lifecycle call runs.
    bool was = activeInHierarchy();
    mActiveSelf = active;
    bool now = activeInHierarchy();
    if (was != now) PropagateActivation(now);
}

void GameObject::PropagateActivation(bool nowActive) {
    // Lifecycle calls may change the component list: walk a copy and re-check each entry.
    auto comps = mComponents;
    for (auto& c : comps) {
        if (c->IsDestroyed() || c->mGameObject != this) continue;
        if (nowActive) {
            c->HandleActivated();
        } else {
            c->HandleDeactivated();
            if (auto* mb = dynamic_cast<MonoBehaviour*>(c.get())) mb->StopAllCoroutines();
        }
        // A lifecycle call may destroy this object or switch it again. A nested SetActive has then
        // already run its own walk, so going on here would send the remaining components stale
        // calls.
        if (IsDestroyed() || activeInHierarchy() != nowActive) return;
    }
    // Children follow their parent's components. One with its own flag off was inactive before and
    // stays so, which lets its whole subtree be skipped.
    auto children = mTransform.Raw()->mChildren;
    for (auto& child : children)
        if (child->mActiveSelf && !child->IsDestroyed()) child->PropagateActivation(nowActive);
}

// Appends depth first, parent before children: A with children B and D, and C under B, gives A, B,
// C, D. Inactive and destroyed objects are included, so filtering is left to the caller.
void GameObject::CollectHierarchy(std::vector<GameObject*>& out) const {
    out.push_back(const_cast<GameObject*>(this));
    for (auto& child : mTransform.Raw()->mChildren) child->CollectHierarchy(out);
}

Ref<Component> GameObject::GetComponentByName(std::string_view typeName) const {
    for (auto& c : mComponents)
        if (!c->IsDestroyed() && typeName == c->TypeName()) return Ref<Component>(c);
    return nullptr;
}

void GameObject::AttachComponent(const std::shared_ptr<Component>& component) {
    if (IsDestroyed()) throw DestroyedObjectError(TypeName());
    if (!component) throw Error("AddComponent: null component on '" + name() + "'");
    if (auto t = std::dynamic_pointer_cast<Transform>(component)) {
        // A transform is never added as an extra component: the one accepted case is a
        // RectTransform arriving while the current transform is not one, and it takes over the
        // first slot.
        bool replacingPlain = std::dynamic_pointer_cast<RectTransform>(t) &&
                              !dynamic_cast<RectTransform*>(mTransform.Raw());
        if (!replacingPlain)
            throw Error(std::string("Can't add component '") + component->TypeName() + "' to '" + name() +
                        "': it already has a transform");
        ReplaceTransform(t);
        return;
    }
    component->mGameObject = this;
    mComponents.push_back(component);
    auto* rt = Runtime::TryCurrent();
    // While activation is deferred, or without a runtime, the component is attached but not woken
    // here.
    if (activeInHierarchy() && rt && !rt->activationDeferred()) component->HandleActivated();
}

void GameObject::ReplaceTransform(const std::shared_ptr<Transform>& t) {
    Transform* old = mTransform.Raw();
    t->mGameObject = this;
    t->mLocalPosition = old->mLocalPosition;
    t->mLocalRotation = old->mLocalRotation;
    t->mLocalScale = old->mLocalScale;
    t->mParent = old->mParent;
    t->mChildren = std::move(old->mChildren);
    // Each child's parent pointer must move to t, or it would keep pointing at the old transform.
    // The parent's own list needs no edit, because it holds objects rather than transforms.
    for (auto& child : t->mChildren) child->mTransform.Raw()->mParent = t.get();
    old->mParent = nullptr;
    old->mGameObject = nullptr;
    // Done before the first slot is overwritten below, since that may free the old transform.
    old->MarkDestroyed();
    mComponents[0] = t;
    mTransform = Ref<Transform>(t);
}

void GameObject::RemoveComponent(const Component* c) {
    auto it = std::find_if(mComponents.begin(), mComponents.end(), [c](auto& p) { return p.get() == c; });
    if (it != mComponents.end()) mComponents.erase(it);
}

Ref<GameObject> GameObject::Instantiate(const Ref<GameObject>& original, const Ref<Transform>& parent,
                                        bool worldPositionStays) {
    if (!original) {
        // A Ref that tests false but still has a raw pointer names a destroyed object; without one
        // it was null.
        if (original.Raw()) throw DestroyedObjectError("GameObject");
        throw Error("Instantiate: the object to clone is null");
    }
    auto& rt = Runtime::Current();
    // Filled completely before any remapping, since a component may refer to an object that is
    // cloned later than itself.
    CloneMap map;
    std::vector<Component*> cloned;

    // Builds the copy detached and inactive-in-effect, so that nothing wakes before references are fixed.
    struct Builder {
        CloneMap& map;
        std::vector<Component*>& cloned;
        std::shared_ptr<GameObject> Build(const GameObject& src) {
            auto go = std::make_shared<GameObject>(src.name(), false);
            // The copy of the source's transform takes the place of the one the constructor made,
            // which is detached first.
            auto t = std::static_pointer_cast<Transform>(src.mTransform.Raw()->CloneComponent());
            t->mGameObject = go.get();
            go->mComponents[0]->mGameObject = nullptr;
            go->mComponents[0] = t;
            go->mTransform = Ref<Transform>(t);
            go->mActiveSelf = src.mActiveSelf;
            map.map[&src] = go;
            map.map[src.mTransform.Raw()] = t;
            cloned.push_back(t.get());
            for (size_t i = 1; i < src.mComponents.size(); ++i) {
                auto& c = src.mComponents[i];
                if (c->IsDestroyed()) continue;
                auto copy = c->CloneComponent();
                copy->mGameObject = go.get();
                go->mComponents.push_back(copy);
                map.map[c.get()] = copy;
                cloned.push_back(copy.get());
            }
            for (auto& child : src.mTransform.Raw()->mChildren) {
                if (child->IsDestroyed()) continue;
                auto childCopy = Build(*child);
                t->AttachChild(childCopy);
            }
            return go;
        }
    } builder{map, cloned};

    auto root = builder.Build(*original);
    root->SetName(original->name() + "(Clone)");
    for (Component* c : cloned) c->RemapReferences(map);

    bool wasActive = root->mActiveSelf;
    // Switched off while it is placed, so that SetActive below makes the change in one walk. Under
    // an inactive parent nothing wakes even then, and a copy of an inactive source stays off.
    root->mActiveSelf = false;
    rt.scenes().GetActiveScene().AddRoot(root);
    if (parent) root->mTransform->SetParent(parent, worldPositionStays);
    if (wasActive) root->SetActive(true);
    return Ref<GameObject>(root);
}

Ref<GameObject> GameObject::Find(std::string_view nameOrPath) {
    auto* rt = Runtime::TryCurrent();
    if (!rt || nameOrPath.empty()) return nullptr;
    std::string_view first = nameOrPath, rest;
    if (auto slash = nameOrPath.find('/'); slash != std::string_view::npos) {
        first = nameOrPath.substr(0, slash);
        rest = nameOrPath.substr(slash + 1);
    }
    // By path: a root with the first name, then the rest below it. By name: any active object.
    std::vector<Scene*> scenes{&rt->scenes().GetActiveScene(), &rt->scenes().PersistentScene()};
    // The active scene is searched before the persistent one. For "UIRoot/Normal" each active root
    // called UIRoot is asked for Normal, and a miss moves on to the next root; a plain name is
    // matched at any depth.
    for (Scene* s : scenes) {
        for (auto& r : s->roots()) {
            if (r->IsDestroyed() || !r->activeInHierarchy()) continue;
            if (!rest.empty()) {
                if (r->name() == first)
                    if (auto t = r->transform()->Find(rest); t && t->gameObjectRaw()->activeInHierarchy())
                        return t->gameObject();
                continue;
            }
            std::vector<GameObject*> all;
            r->CollectHierarchy(all);
            for (GameObject* go : all)
                if (go->name() == first && go->activeInHierarchy() && !go->IsDestroyed())
                    return Ref<GameObject>(std::static_pointer_cast<GameObject>(go->shared_from_this()));
        }
    }
    return nullptr;
}

}  // namespace Engine
