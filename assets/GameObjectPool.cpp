/*
 * Fills a stack with inactive clones at construction, then hands them out and takes them back
 * without creating more. Construction and return both go through Park, so every object put on the
 * stack has been deactivated. The pool keeps no list of objects in use; callers must bring them
 * back under the pool's name.
 */
#include "assets/GameObjectPool.h"

#include "engine/core/Log.h"
#include "engine/types/Template.h"

namespace Quarzel {

GameObjectPool::GameObjectPool(std::string name, Ref<Engine::Object> prefab, int32_t initCount, int32_t max,
                               Ref<Transform> pool)
    : maxSize(max),
      poolSize(initCount),
      poolName(std::move(name)),
      poolRoot(std::move(pool)),
      poolObjectPrefab(std::move(prefab)) {
    // A clone that cannot be made is skipped, so the stack may hold fewer than poolSize objects.
    for (int32_t i = 0; i < initCount; ++i)
        if (auto clone = MakeClone()) Park(clone);
}

Ref<GameObject> GameObjectPool::MakeClone() const {
    if (auto t = poolObjectPrefab.As<Engine::ObjectTemplate>()) return t->Instantiate();
    if (auto go = poolObjectPrefab.As<GameObject>()) return GameObject::Instantiate(go);
    Engine::Log::Error("GameObjectPool '" + poolName + "': nothing to clone (no template or scene object)");
    return nullptr;
}

void GameObjectPool::Park(const Ref<GameObject>& po) {
    po->SetActive(false);
    availableObjStack.push_back(po);
    if (poolRoot) po->transform()->SetParent(poolRoot, false);
}

Ref<GameObject> GameObjectPool::NextAvailableObject() {
    // An object destroyed while parked is gone from the pool.
    while (!availableObjStack.empty()) {
        Ref<GameObject> go = availableObjStack.back();
        availableObjStack.pop_back();
        if (!go) continue;
        // The object is still a child of the pool root when handed out; placing it elsewhere is up
        // to the caller.
        go->SetActive(true);
        return go;
    }
    Engine::Log::Warning("No object available & cannot grow pool: " + poolName);
    return nullptr;
}

void GameObjectPool::ReturnObjectToPool(const std::string& pool, const Ref<GameObject>& po) {
    if (pool != poolName) {
        Engine::Log::Error("Trying to add object to incorrect pool " + poolName + " ");
        return;
    }
    if (!po) {
        Engine::Log::Warning("Trying to return a destroyed object to pool " + poolName);
        return;
    }
    Park(po);
}

}  // namespace Quarzel
