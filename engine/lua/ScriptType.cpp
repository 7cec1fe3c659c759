/*
 * Keeps one script object for each TypeInfo, so scripts can compare types by identity. Find and
 * BaseType both go through Of, which makes the object on first use; constructing one directly
 * would bypass the cache.
 */
#include "engine/lua/ScriptType.h"

#include <map>

namespace Engine {

namespace {
// Keyed by address, so a TypeInfo must stay where it is once wrapped.
std::map<const TypeInfo*, std::shared_ptr<ScriptType>>& Cache() {
    static auto* cache = new std::map<const TypeInfo*, std::shared_ptr<ScriptType>>();
    return *cache;
}
}  // namespace

ScriptType::ScriptType(const TypeInfo& info) : Object(info.name), mInfo(&info) {
    MarkShared();
}

Ref<ScriptType> ScriptType::Of(const TypeInfo& info) {
    auto& cache = Cache();
    auto it = cache.find(&info);
    if (it == cache.end()) it = cache.emplace(&info, std::make_shared<ScriptType>(info)).first;
    return Ref<ScriptType>(it->second);
}

Ref<ScriptType> ScriptType::Find(std::string_view fullName) {
    const TypeInfo* info = TypeRegistry::Global().Find(fullName);
    return info ? Of(*info) : nullptr;
}

// "QZ_Game.QZText" gives "QZText"; a name without a dot is returned whole.
std::string ScriptType::Name() const {
    const size_t dot = mInfo->name.rfind('.');
    return dot == std::string::npos ? mInfo->name : mInfo->name.substr(dot + 1);
}

Ref<ScriptType> ScriptType::BaseType() const {
    return mInfo->base ? Of(*mInfo->base) : nullptr;
}

// A type is not a subclass of itself, and a null other gives false.
bool ScriptType::IsSubclassOf(const Ref<ScriptType>& other) const {
    return other && mInfo != &other->info() && mInfo->IsA(other->info());
}

}  // namespace Engine
