#pragma once
// Describes a pool; kept for features that configure pools from data. Nothing in the host reads it.
#include <cstdint>
#include <string>

#include "engine/core/Object.h"

namespace Quarzel {

struct PoolInfo {
    std::string poolName;
    Engine::Ref<Engine::Object> prefab;
    int32_t poolSize = 0;
    bool fixedSize = false;
};

}  // namespace Quarzel
