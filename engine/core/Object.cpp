/*
 * Gives engine objects their identity and carries out their destruction, which sets a flag and
 * frees no memory. Destroy and DestroyImmediate hand the object to the current Runtime if there is
 * one, and otherwise end in MarkDestroyed. Null and already destroyed objects are ignored
 * throughout. CheckScriptMayDestroy is a separate gate that only throws or returns, so the caller
 * still has to destroy the object itself.
 */
#include "engine/core/Object.h"

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"

namespace Engine {

int Object::NextInstanceId() {
    // fetch_add returns the value before the addition, so the first object gets id 1. Being
    // atomic, it also gives distinct ids to objects built on different threads.
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}

Object::Object() : mInstanceId(NextInstanceId()) {}
Object::Object(std::string name) : mInstanceId(NextInstanceId()), mName(std::move(name)) {}
// The flags are left at their defaults, so a copy of a shared or destroyed object is neither. The
// base is built afresh because a copy has its own owners.
Object::Object(const Object& other)
    : std::enable_shared_from_this<Object>(), mInstanceId(NextInstanceId()), mName(other.mName) {}

void Object::MarkDestroyed() {
    if (mDestroyed) return;
    // The hook runs before the flag is set, so a Ref to this object still works inside it.
    OnObjectDestroyed();
    mDestroyed = true;
}

void Object::Destroy(const std::shared_ptr<Object>& object, float delaySeconds) {
    if (!object || object->IsDestroyed()) return;
    // Assets (textures, bundles, templates) need no frame to be destroyed in.
    if (auto* rt = Runtime::TryCurrent())
        rt->ScheduleDestroy(object, delaySeconds);
    else
        DestroyImmediate(object);
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    if (auto* rt = Runtime::TryCurrent())
        rt->DestroyNow(object);
    else
        object->MarkDestroyed();
}

namespace {

// The first shared object in a scene object's tree (its components and its children's), or null.
const Object* SharedIn(const GameObject& go) {
    // Depth first: own components come before children, and the first hit ends the search.
    for (const auto& c : go.components())
        if (c && c->IsShared()) return c.get();
    const Transform& t = *go.transform();
    for (int i = 0; i < t.childCount(); ++i) {
        const Ref<Transform> child = t.GetChild(i);
        if (!child) continue;
        const Ref<GameObject> childObject = child->gameObject();
        if (!childObject) continue;
        if (const Object* shared = SharedIn(*childObject)) return shared;
    }
    return nullptr;
}

}  // namespace

void Object::CheckScriptMayDestroy(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    const Object* shared = object->IsShared() ? object.get() : nullptr;
    if (!shared)
        if (const auto* go = dynamic_cast<const GameObject*>(object.get())) shared = SharedIn(*go);
    if (!shared) return;
    const bool component = dynamic_cast<const Component*>(shared) != nullptr;
    // A component is reported by its type name even if it has a name; other objects only when
    // their name is empty.
    const std::string name = component || shared->name().empty() ? shared->TypeName() : shared->name();
    throw Error("cannot destroy the shared " + name);
}

void Object::DontDestroyOnLoad(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    Runtime::Current().KeepAcrossLoads(object);
}

}  // namespace Engine
