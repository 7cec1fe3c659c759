#include "engine/core/Object.h"

#include "engine/core/Runtime.h"

namespace Engine {

int Object::NextInstanceId() {
    static std::atomic<int> next{1};
    return next.fetch_add(1);
}

Object::Object() : mInstanceId(NextInstanceId()) {}
Object::Object(std::string name) : mInstanceId(NextInstanceId()), mName(std::move(name)) {}
Object::Object(const Object& other)
    : std::enable_shared_from_this<Object>(), mInstanceId(NextInstanceId()), mName(other.mName) {}

void Object::MarkDestroyed() {
    if (mDestroyed) return;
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

void Object::DontDestroyOnLoad(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    Runtime::Current().KeepAcrossLoads(object);
}

}  // namespace Engine
