#pragma once
// Named pools of scene objects and of plain objects.
#include "app/Manager.h"

namespace Quarzel {

class PoolManager : public Manager {
public:
    QZ_MANAGER(PoolManager, "PoolManager")
};

}  // namespace Quarzel
