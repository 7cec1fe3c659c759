#pragma once
// News of the patch channel for whoever waits for one of its files (an image whose bundle is not there
// yet), without knowing the update driver: the driver implements this, and the facade finds it among the
// managers. A subscription is named by the bundle it waits for and removed again by its identity.
#include <functional>
#include <string>

#include "base/AppFacade.h"

namespace Quarzel {

class PatchEvents {
public:
    virtual ~PatchEvents() = default;
    virtual void AddPatchEvent(const std::string& name, std::function<void()> action, const void* identity) = 0;
    virtual void RemovePatchEvent(const std::string& name, const void* identity) = 0;

    // The registered manager that carries the patch channel, or null before it exists.
    static PatchEvents* Find(const AppFacade& facade) {
        auto manager = facade.GetManager(kManagerName);
        return dynamic_cast<PatchEvents*>(manager.Get());
    }
    static constexpr const char* kManagerName = "GameManager";
};

}  // namespace Quarzel
