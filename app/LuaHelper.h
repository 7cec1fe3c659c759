#pragma once
// What scripts ask the host for by name: a type compiled into the program (for AddComponent and the
// reflection functions), and the registered managers of the application facade. Static, no state.
//
//   local t = LuaHelper.GetType("QZ_Game.QZText")        -- nil when no such class is compiled in
//   local assets = LuaHelper.GetAssetManager()           -- nil before the managers exist
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptType.h"

namespace Quarzel {

class AssetManager;
class GameManager;
class LayerManager;
class NetworkManager;
class SoundManager;
class TimerManager;

class LuaHelper {
public:
    // The registered type with this full name (namespace included), or null.
    static Engine::Ref<Engine::ScriptType> GetType(const std::string& classname);
    // The facade's registered manager of that class, or null when it is not registered.
    static Engine::Ref<LayerManager> GetLayerManager();
    static Engine::Ref<AssetManager> GetAssetManager();
    static Engine::Ref<NetworkManager> GetNetManager();
    static Engine::Ref<SoundManager> GetSoundManager();
    static Engine::Ref<GameManager> GetGameManager();
    static Engine::Ref<TimerManager> GetTimerManager();

    // The script surface: a static class of the Lua side (the global table's LuaHelper).
    static void Bind(Engine::LuaBindings& b);
};

}  // namespace Quarzel
