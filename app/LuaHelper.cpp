/*
 * Gives Lua a static class for finding a type by its name and for reaching the host's managers.
 * Each getter asks the facade anew and caches nothing, so a script gets the manager registered at
 * the time of the call.
 */
#include "app/LuaHelper.h"

#include "assets/AssetManager.h"
#include "base/AppFacade.h"
#include "services/NetworkManager.h"
#include "services/SoundManager.h"
#include "services/TimerManager.h"
#include "ui/LayerManager.h"
#include "update/GameManager.h"

namespace Quarzel {

Engine::Ref<Engine::ScriptType> LuaHelper::GetType(const std::string& classname) {
    return Engine::ScriptType::Find(classname);
}

// The result is empty while the facade has no such manager: this one is added by the splash
// command, those of the getters below by the preload command.
Engine::Ref<LayerManager> LuaHelper::GetLayerManager() {
    return AppFacade::Instance().GetManager<LayerManager>();
}

Engine::Ref<AssetManager> LuaHelper::GetAssetManager() {
    return AppFacade::Instance().GetManager<AssetManager>();
}

Engine::Ref<NetworkManager> LuaHelper::GetNetManager() {
    return AppFacade::Instance().GetManager<NetworkManager>();
}

Engine::Ref<SoundManager> LuaHelper::GetSoundManager() {
    return AppFacade::Instance().GetManager<SoundManager>();
}

Engine::Ref<GameManager> LuaHelper::GetGameManager() {
    return AppFacade::Instance().GetManager<GameManager>();
}

Engine::Ref<TimerManager> LuaHelper::GetTimerManager() {
    return AppFacade::Instance().GetManager<TimerManager>();
}

void LuaHelper::Bind(Engine::LuaBindings& b) {
    // Scripts use the quoted names, so renaming a C++ method leaves them working, while changing a
    // string breaks its callers.
    b.StaticClass("LuaHelper")
        .StaticMethod("GetType", &LuaHelper::GetType)
        .StaticMethod("GetLayerManager", &LuaHelper::GetLayerManager)
        .StaticMethod("GetAssetManager", &LuaHelper::GetAssetManager)
        .StaticMethod("GetNetManager", &LuaHelper::GetNetManager)
        .StaticMethod("GetSoundManager", &LuaHelper::GetSoundManager)
        .StaticMethod("GetGameManager", &LuaHelper::GetGameManager)
        .StaticMethod("GetTimerManager", &LuaHelper::GetTimerManager);
}

}  // namespace Quarzel
