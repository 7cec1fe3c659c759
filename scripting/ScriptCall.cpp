#include "scripting/ScriptCall.h"

#include "base/AppFacade.h"
#include "engine/bundle/AssetBundle.h"
#include "scripting/LuaManager.h"

namespace Quarzel::ScriptCall {

std::optional<std::vector<Engine::Value>> CallMethod(const std::string& module, const std::string& func,
                                                     std::span<const Engine::Value> args) {
    auto lua = AppFacade::Instance().GetManager<LuaManager>();
    if (!lua) return std::nullopt;
    return lua->CallFunction(module + "." + func, args);
}

bool HasFunction(const std::string& name) {
    auto lua = AppFacade::Instance().GetManager<LuaManager>();
    return lua && lua->lua && lua->lua->GetFunction(name, false) != nullptr;
}

void ClearMemory() {
    // The host has no collected heap of its own (its objects go when their last holder does), so the
    // first step of a managed runtime's ClearMemory has nothing to do here.
    Engine::AssetBundle::UnloadUnusedAssets();
    if (auto lua = AppFacade::Instance().GetManager<LuaManager>()) lua->LuaGC();
}

}  // namespace Quarzel::ScriptCall
