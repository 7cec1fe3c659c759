#pragma once
// A fixed pool of clones of one object template (or scene object): filled at creation, never grown.
// Parked objects are inactive children of the pool root; the last parked is handed out first.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace Quarzel {

using Engine::GameObject;
using Engine::Ref;
using Engine::Transform;

class GameObjectPool {
public:
    // poolObjectPrefab: an Engine::ObjectTemplate, or a scene object to copy. Clones it initCount times.
    GameObjectPool(std::string poolName, Ref<Engine::Object> poolObjectPrefab, int32_t initCount,
                   int32_t maxSize, Ref<Transform> pool);

    // The last parked object, activated; null (with a warning) when none is left.
    Ref<GameObject> NextAvailableObject();
    // Parks po when pool is this pool's name; otherwise logs an error and leaves po alone.
    void ReturnObjectToPool(const std::string& pool, const Ref<GameObject>& po);

    int32_t maxSize;  // stored only
    int32_t poolSize;
    std::string poolName;
    Ref<Transform> poolRoot;
    Ref<Engine::Object> poolObjectPrefab;
    std::vector<Ref<GameObject>> availableObjStack;  // the top is the back

private:
    Ref<GameObject> MakeClone() const;
    void Park(const Ref<GameObject>& po);
};

}  // namespace Quarzel
