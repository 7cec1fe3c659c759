#pragma once
// The asset bundle manager: bundle naming, loading with dependencies, reference counts.
#include "app/Manager.h"

namespace Quarzel {

class AssetManager : public Manager {
public:
    QZ_MANAGER(AssetManager, "AssetManager")
};

}  // namespace Quarzel
