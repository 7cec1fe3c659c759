#include "scripting/LuaManager.h"

#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/GameMarks.h"
#include "engine/core/GameObject.h"
#include "engine/core/HostLimits.h"
#include "engine/lua/LuaSandbox.h"
#include "engine/lua/LuaWaitService.h"
#include "engine/types/TypeRegistry.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::Error;

namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The game's own folders (docs/scripting.md, "What a script may touch"): its data folder (made here, so
// a script's first save finds it) and every version's cache to write in, the shipped folder to read.
Engine::ScriptFolders::Folders GameFolders() {
    const std::string persistent = Engine::Application::persistentDataPath();
    if (!persistent.empty()) Engine::Files::MakeDirectories(AppConst::DataPath());
    return {AppConst::DataPath(), {AppConst::DataPath(), persistent + "/cache/"},
            {Engine::Application::streamingAssetsPath()}};
}

}  // namespace

LuaManager::~LuaManager() {
    // Normally OnDestroy has closed the state. One still running a script here (the manager's last holder
    // let go from inside a call) cannot be closed under it: it is left to the process rather than freed
    // beneath the running call.
    if (lua && lua->token()->running > 0) (void)lua.release();
}

void LuaManager::Awake() {
    Create();
}

void LuaManager::Create() {
    // The loader first: it is the reader the state's start-up and every require will use.
    loader = std::make_unique<LuaLoader>();
    lua = std::make_unique<Engine::LuaState>();
    Engine::LuaSandbox::Apply(*lua, GameFolders());
    lua->SetScriptTimeout(AppConst::EffectiveScriptTimeout());
    lua->SetMemoryLimit(static_cast<size_t>(AppConst::ScriptMemoryMiB * 1024 * 1024));
    Engine::HostLimits::SetScriptMemoryCap(static_cast<size_t>(AppConst::ScriptMemoryMiB * 1024 * 1024));
    lua->waits().SetBehaviour(
        Ref<Engine::MonoBehaviour>(std::static_pointer_cast<Engine::MonoBehaviour>(shared_from_this())));
}

void LuaManager::Initialize() {
    if (!lua) Create();
    if (loop) throw Error("LuaManager.Initialize: the scripts are already running; Restart first");
    InitLuaBundle();
    try {
        lua->Start();
    } catch (const Engine::LuaError& e) {
        throw Error(std::string("LuaManager.Initialize: the runtime's base script ") +
                    Engine::LuaState::kBaseScript +
                    " failed (is it packed into the script bundles?): " + e.what());
    }
    StartMain();
    StartLooper();
    Manager::Initialize();
}

void LuaManager::InitLuaBundle() {
    if (!loader->beZip) return;
    auto assets = facade->GetManager<AssetManager>();
    if (!assets)
        throw Error("LuaManager.Initialize: no AssetManager is registered to read the script bundles");
    auto config = assets->GetAssetBundle(kLuaConfigBundle);
    if (!config)
        throw Error(std::string("LuaManager.Initialize: the script bundle list ") + kLuaConfigBundle +
                    " could not be loaded from " + assets->GetAssetBundlePath(kLuaConfigBundle));
    auto list = config->LoadAsset<Engine::TextAsset>(kLuaConfigAsset);
    if (!list)
        throw Error(std::string("LuaManager.Initialize: ") + kLuaConfigBundle + " has no text asset \"" +
                    kLuaConfigAsset + "\"");
    const std::string& text = list->text();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Lines of the other word size, and the empty line after a final line feed, are not ours.
        if (!StartsWith(line, LuaLoader::mode)) continue;
        // A bundle that does not load is skipped (the asset manager says why); its scripts read as missing.
        auto bundle = assets->GetAssetBundle(line);
        if (!bundle) continue;
        const size_t dot = line.rfind('.');
        loader->AddSearchBundle(dot == std::string::npos ? line : line.substr(0, dot), bundle);
    }
}

void LuaManager::StartMain() {
    // The game starts here: input files count their frames from this frame, the host seeds its numbers.
    Engine::GameMarks::Raise(Engine::GameMark::Starting);
    try {
        lua->DoFile(kMainFile);
    } catch (const Engine::LuaError& e) {
        if (!loader->ReadFile(kMainFile))
            throw Error(std::string("LuaManager.Initialize: the entry file ") + kMainFile +
                        " is not in the script bundles (looked for asset " +
                        LuaLoader::Locate(kMainFile).asset + " in bundle " +
                        LuaLoader::Locate(kMainFile).bundle + ".ab)");
        throw Error(std::string("LuaManager.Initialize: running ") + kMainFile + " failed: " + e.what());
    }
    auto main = lua->GetFunction(kMainFunction);
    if (!main)
        throw Error(std::string("LuaManager.Initialize: ") + kMainFile + " defines no global function " +
                    kMainFunction);
    // An error inside main() is the game's: it goes to the log with its traceback and start-up goes on.
    main->BeginPCall();
    main->PCall();
    main->EndPCall();
    main->Dispose();
    if (afterMain.empty()) return;
    try {
        lua->Require(afterMain);
    } catch (const Engine::LuaError& e) {
        Util::LogError(afterMain + ": " + e.what());
    }
}

void LuaManager::StartLooper() {
    loop = gameObject()->AddComponent<Engine::LuaLooper>();
    loop->SetLuaState(*lua);
}

std::vector<Value> LuaManager::DoFile(const std::string& filename) {
    if (!lua) throw Error("LuaManager.DoFile: the Lua state is closed");
    return lua->DoFile(filename);
}

std::optional<std::vector<Value>> LuaManager::CallFunction(const std::string& funcName,
                                                           std::span<const Value> args) {
    if (!lua) {
        Util::LogWarning("LuaManager.CallFunction(" + funcName + "): the Lua state is closed");
        return std::nullopt;
    }
    // The state looks the function up, calls it and lets the reference go afterwards.
    return lua->Call(funcName, args);
}

Engine::ReloadOutcome LuaManager::ReloadScripts(const std::string& folder,
                                                const std::vector<std::string>& bundles,
                                                const std::vector<Engine::ReloadModule>& modules) {
    Engine::ReloadOutcome out;
    if (!running()) {
        out.error = "the scripts are not running";
        return out;
    }
    const auto before = loader->searchBundles();
    for (const std::string& name : bundles) {
        if (!StartsWith(name, LuaLoader::mode)) continue;
        try {
            const size_t dot = name.rfind('.');
            std::string key = dot == std::string::npos ? name : name.substr(0, dot);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            loader->AddSearchBundle(key, Engine::AssetBundle::Open(folder + "/" + name));
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        if (!out.error.empty()) break;
    }
    if (out.error.empty()) out = Engine::ReloadInPlace(*lua, modules);
    if (!out.ok)
        for (auto& [key, bundle] : before) loader->AddSearchBundle(key, bundle);
    return out;
}

void LuaManager::LuaGC() {
    if (lua) lua->Collect();
}

void LuaManager::Close() {
    if (lua && lua->token()->running > 0)
        throw Error("LuaManager.Close: a script is running; close the state between frames");
    if (loop) {
        loop->Shutdown();
        Engine::Object::Destroy(loop.Shared());
        loop = nullptr;
    }
    if (lua) lua->Close();
    lua.reset();
    loader.reset();
}

Engine::Routine LuaManager::Restart() {
    // A second restart (a script's beside the restart flow's, one a timer asked for) joins the one under
    // way: one close, one new state.
    if (mRestarting) {
        Util::Log("LuaManager.Restart: a restart is already under way; joining it");
        while (mRestarting) co_await Engine::NextFrame{};
        co_return;
    }
    mRestarting = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{mRestarting};
    // Asked from a script, the state is busy until that script returns: close it on the next frame.
    while (lua && lua->token()->running > 0) co_await Engine::NextFrame{};
    Close();
    co_await Engine::NextFrame{};
    Create();
    co_await Engine::NextFrame{};
}

void LuaManager::OnDestroy() {
    Util::Log("LuaManager was destroyed");
    if (!lua) return;
    try {
        Close();
    } catch (const std::exception& e) {
        Util::LogError(std::string("LuaManager was destroyed with its state still in use: ") + e.what());
    }
}

void LuaManager::Bind(Engine::TypeRegistry& r) {
    using M = LuaManager;
    using Engine::Object;
    // No Component(): a second manager would make a second state; the facade's Preload adds the one.
    r.Class<M>("LuaManager")
        .Base("Manager")
        .Method("Initialize", &M::Initialize)
        .Method("DoFile", &M::DoFile)
        .Method("LuaGC", &M::LuaGC)
        .Method("Close", &M::Close)
        // A script cannot hold a host routine: Restart starts it on the manager and returns at once; the
        // state closes on the next frame, after the calling script has returned.
        .Function("Restart", 0,
                  [](Object* self, std::span<const Value>) {
                      auto& m = dynamic_cast<M&>(*self);
                      m.StartCoroutine(m.Restart());
                      return Value();
                  })
        .Types({})
        .Function("CallFunction", -1, [](Object* self, std::span<const Value> args) {
            if (args.empty()) throw Engine::Error("LuaManager:CallFunction needs the function's name");
            const std::string name = Engine::ValueConvert<std::string>::From(args[0]);
            auto results = dynamic_cast<M&>(*self).CallFunction(name, args.subspan(1));
            return results ? Value(Engine::ValueList(std::move(*results))) : Value();
        });
}

}  // namespace Quarzel
