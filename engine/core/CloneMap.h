#pragma once
// The original-to-clone correspondence of one Instantiate, for re-pointing references.
#include <unordered_map>

#include "engine/core/Object.h"

namespace Engine {

struct CloneMap {
    std::unordered_map<const Object*, std::shared_ptr<Object>> map;

    // Points ref at the clone of its object when that object was part of the cloned hierarchy.
    template <class T>
    void Remap(Ref<T>& ref) const {
        if (!ref.Raw()) return;
        auto it = map.find(ref.Raw());
        if (it != map.end()) ref = Ref<T>(std::dynamic_pointer_cast<T>(it->second));
    }
};

}  // namespace Engine
