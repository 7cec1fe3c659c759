/*
 * Registers the manager base type; isInit gets only a getter, and Initialize calls the concrete
 * manager's override.
 */
#include "base/Manager.h"

#include "engine/types/TypeRegistry.h"

namespace Quarzel {

void Manager::Bind(Engine::TypeRegistry& r) {
    r.Class<Manager>("Manager")
        .Base("MonoBehaviour")
        .Property("isInit", [](Manager& m) { return m.isInit; })
        .Method("Initialize", &Manager::Initialize);
}

}  // namespace Quarzel
