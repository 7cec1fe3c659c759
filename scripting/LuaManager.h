#pragma once
// The Lua VM host: the one Lua state, the script loader and the frame looper.
#include <string>

#include "app/Manager.h"
#include "engine/core/Routine.h"

namespace Quarzel {

// Reads script files from the script bundles of the device's word size.
class LuaLoader {
public:
    // "lua32" or "lua64", set by every new loader from the word size; empty until the first loader.
    static inline std::string mode;
    LuaLoader();
};

class LuaManager : public Manager {
public:
    QZ_MANAGER(LuaManager, "LuaManager")
    LuaManager() = default;
    LuaManager(const LuaManager& o) : Manager(o) {}

    // Created during Preload, before the update driver: the loader chooses the script bundle prefix.
    void Awake() override;
    // Closes the state, waits a frame, creates it again, waits a frame.
    Engine::Routine Restart();
    // A full collection of the Lua state.
    void LuaGC() {}
};

}  // namespace Quarzel
