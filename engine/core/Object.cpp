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
    Runtime::Current().ScheduleDestroy(object, delaySeconds);
}

void Object::DestroyImmediate(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    Runtime::Current().DestroyNow(object);
}

void Object::DontDestroyOnLoad(const std::shared_ptr<Object>& object) {
    if (!object || object->IsDestroyed()) return;
    Runtime::Current().KeepAcrossLoads(object);
}

}  // namespace Engine
