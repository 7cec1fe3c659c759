#pragma once
// The manager interface and base behaviour: every manager lives on the main object and is registered with
// the application facade under its bare type name.
#include "base/AppFacade.h"
#include "engine/core/MonoBehaviour.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class IManager {
public:
    virtual ~IManager() = default;
    virtual void Initialize() = 0;
};

class Manager : public Engine::MonoBehaviour, public IManager {
public:
    QZ_TYPE_NAME("Manager")
    // Managers are shared by every script: scripts cannot destroy them.
    Manager() : facade(&AppFacade::Instance()) { MarkShared(); }
    Manager(const Manager& o) : MonoBehaviour(o), facade(o.facade) { MarkShared(); }

    // The base only records that initialisation ran.
    void Initialize() override { isInit = true; }

    AppFacade* facade;
    bool isInit = false;

    static void Bind(Engine::TypeRegistry& r);
};

// Declares a concrete manager's registered name and its clone.
#define QZ_MANAGER(CLASS, NAME) QZ_COMPONENT(CLASS, NAME)

}  // namespace Quarzel
