#pragma once
// The Lua VM host: owns the one Lua state of the application, the script loader and the frame looper.
//
// Life of the state:
//   created    when the manager wakes (Preload adds it): a LuaLoader (which sets LuaLoader::mode), then the
//              state with its native modules, bindings, callback creators and script waits
//   running    after Initialize: script bundles searchable, base script run, "main.lua" run and its main()
//              called, the looper attached (Update/LateUpdate/FixedUpdate reach the scripts every frame)
//   closed     after Close: no state, no loader, no looper; Restart (or Initialize) creates them again
//
// Host code uses it like this:
//   auto lua = AppFacade::Instance().GetManager<LuaManager>();
//   lua->Initialize();                                   // throws Engine::Error naming what is missing
//   auto results = lua->CallFunction("sdkmanager.onmessage", {Value("LOGIN_SUCCEED"), Value("...")});
//   owner->StartCoroutine(lua->Restart());               // fresh state; the Startup command re-initialises
// Main thread only.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Manager.h"
#include "engine/core/Routine.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/LuaReload.h"
#include "engine/lua/LuaState.h"
#include "scripting/LuaLoader.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::Value;

class LuaManager : public Manager {
public:
    QZ_MANAGER(LuaManager, "LuaManager")
    LuaManager() = default;
    // A copy starts without a state: the process has one, owned by the registered manager.
    LuaManager(const LuaManager& o) : Manager(o) {}
    ~LuaManager() override;

    // The script bundle list and the entry file.
    static constexpr const char* kLuaConfigBundle = "luaconfig.ab";
    static constexpr const char* kLuaConfigAsset = "LuaConfig";
    static constexpr const char* kMainFile = "main.lua";
    static constexpr const char* kMainFunction = "main";
    // A module required right after main() has run, for tools (the unit tests of `quarzel test` run from
    // it); empty: none. An error in it is a script error like one in main().
    static inline std::string afterMain;

    // Runs the creation steps, so LuaLoader::mode is set before the update flow compares versions.
    void Awake() override;
    // Loads the script bundles listed in "luaconfig.ab", starts the state, runs "main.lua" and its main(),
    // attaches the looper. Throws Engine::Error naming what is missing ("luaconfig.ab", its "LuaConfig",
    // "main.lua", the function main) or the script error that stopped it; the looper is then not attached.
    void Initialize() override;
    // Runs a script file read through the loader; its results. Throws Engine::LuaError.
    std::vector<Value> DoFile(const std::string& filename);
    // Calls a global function by (dotted) name; its results, or nothing when there is no state, no such
    // function (logged) or the call failed (logged with the traceback).
    std::optional<std::vector<Value>> CallFunction(const std::string& funcName,
                                                   std::span<const Value> args = {});
    // A full garbage collection of the state.
    void LuaGC();
    // Stops the looper and closes the state; every function reference reads as dead afterwards. Throws
    // Engine::Error when called from inside a running script (Restart waits for the frame instead).
    void Close();
    // Close, wait a frame, create again, wait a frame. Does not Initialize: the restart flow's Startup does.
    // Asked for while one is under way, it joins that one.
    Engine::Routine Restart();

    // True once Initialize has run the scripts and attached the looper (and until Close).
    bool running() const { return lua && loop; }
    // Changed scripts into the running game without a restart (`quarzel play --watch`): the script bundles
    // named (file names, "lua64_game.ab") that are of this word size are opened from folder and searched
    // from then on, and the modules' new code goes into the running state (Engine::ReloadInPlace). When
    // that fails the loader searches its old bundles again and the game goes on with its old code.
    Engine::ReloadOutcome ReloadScripts(const std::string& folder, const std::vector<std::string>& bundles,
                                        const std::vector<Engine::ReloadModule>& modules);

    void OnDestroy() override;

    static void Bind(Engine::TypeRegistry& r);

    // The state; null after Close.
    std::unique_ptr<Engine::LuaState> lua;
    // The file reader made with the state; null after Close.
    std::unique_ptr<LuaLoader> loader;
    // The frame looper on this manager's object; null before Initialize and after Close.
    Ref<Engine::LuaLooper> loop;

private:
    void Create();
    void InitLuaBundle();
    void StartMain();
    void StartLooper();

    bool mRestarting = false;
};

}  // namespace Quarzel
