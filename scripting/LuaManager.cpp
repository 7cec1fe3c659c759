#include "scripting/LuaManager.h"

#include "app/AppConst.h"

namespace Quarzel {

LuaLoader::LuaLoader() { mode = AppConst::Is32Bit() ? "lua32" : "lua64"; }

void LuaManager::Awake() { LuaLoader loader; }

Engine::Routine LuaManager::Restart() {
    co_await Engine::NextFrame{};
    LuaLoader loader;
    co_await Engine::NextFrame{};
}

}  // namespace Quarzel
