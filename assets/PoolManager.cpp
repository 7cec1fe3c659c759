/*
 * Keeps pools of scene-object clones by name and routes get and release calls to the right one.
 * Every pool made here parks its clones under one shared root, which is created on demand below
 * this manager's own transform. A failed look-up is logged and never thrown, so callers must
 * expect null. The two name helpers at the end build the keys of the generic pools in the header.
 */
#include "assets/PoolManager.h"

#include "engine/core/Log.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

Ref<Transform> PoolManager::PoolRoot() {
    if (!mPoolRootObject) {
        auto root = GameObject::Create("ObjectPool");
        root->transform()->SetParent(transform(), false);
        root->transform()->SetLocalScale(Engine::Vector3::one());
        root->transform()->SetLocalPosition(Engine::Vector3());
        mPoolRootObject = root->transform();
    }
    return mPoolRootObject;
}

std::shared_ptr<GameObjectPool> PoolManager::CreatePool(const std::string& poolName, int32_t initSize,
                                                        int32_t maxSize, const Ref<Engine::Object>& prefab) {
    auto pool = std::make_shared<GameObjectPool>(poolName, prefab, initSize, maxSize, PoolRoot());
    // Objects of a replaced pool that are released later under this name are parked in the new
    // pool.
    mGameObjectPools[poolName] = pool;
    return pool;
}

std::shared_ptr<GameObjectPool> PoolManager::GetPool(const std::string& poolName) const {
    auto it = mGameObjectPools.find(poolName);
    return it == mGameObjectPools.end() ? nullptr : it->second;
}

Ref<GameObject> PoolManager::Get(const std::string& poolName) {
    auto pool = GetPool(poolName);
    if (!pool) {
        Engine::Log::Error("Invalid pool name specified: " + poolName);
        return nullptr;
    }
    auto go = pool->NextAvailableObject();
    // NextAvailableObject has already warned by now; this second warning adds which pool name was
    // asked for.
    if (!go)
        Engine::Log::Warning("No object available in pool. Consider setting fixedSize to false.: " +
                             poolName);
    return go;
}

void PoolManager::Release(const std::string& poolName, const Ref<GameObject>& go) {
    if (auto pool = GetPool(poolName))
        pool->ReturnObjectToPool(poolName, go);
    else
        Engine::Log::Warning("No pool available with name: " + poolName);
}

std::string PoolManager::Demangled(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : mangled;
    // The demangler allocates its result with malloc, so it is copied into out first and then
    // freed; on failure plain is null, which free accepts.
    std::free(plain);
    return out;
}

std::string PoolManager::StripNamespace(const std::string& name) {
    // Only the outermost name counts: "std::shared_ptr<Quarzel::Bullet>" stays a shared_ptr name.
    size_t angle = name.find('<');
    // Without "<" the head is the whole name. "Quarzel::Bullet" has its last colon at index 8, so
    // the result starts at 9: "Bullet".
    std::string head = name.substr(0, angle);
    size_t cut = head.find_last_of(":.");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

void PoolManager::Bind(Engine::TypeRegistry& r) {
    r.Class<PoolManager>("PoolManager").Base("Manager").Component();
}

}  // namespace Quarzel
