/*
 * Takes the host from splash to running game by notifications sent through the AppFacade, and
 * rebuilds the UI and scripts for a restart. The end of the splash sends PRELOAD, whose command
 * adds the managers that the start-up command later finds in the facade and initialises. The
 * commands hold no state of their own: managers and the preload mediator live in the facade.
 * Start-up therefore needs preload to have run first, and unless it is stopped it takes down the
 * view that preload or RestartHost put up.
 */
#include "app/Commands.h"

#include <memory>
#include <mutex>

#include "app/HostStatus.h"
#include "assets/AssetManager.h"
#include "assets/PoolManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Log.h"
#include "engine/render/ErrorScreen.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/ui/CanvasGroup.h"
#include "scripting/LuaManager.h"
#include "services/NetworkManager.h"
#include "services/SoundManager.h"
#include "services/TimerManager.h"
#include "ui/LayerManager.h"
#include "ui/PreloadView.h"
#include "ui/StartupLook.h"
#include "update/ReleaseTrial.h"
#include "update/GameManager.h"
#include "update/ThreadManager.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::ObjectTemplate;
using Engine::Resources;

namespace {
constexpr float kFadeIn = 0.5f;
// Counted from the moment the fades are created, not from the end of the fade-in, so the splash
// stands at full alpha for 2.0 - 0.5 = 1.5 s.
constexpr float kHold = 2.0f;
constexpr float kFadeOut = 0.5f;
}  // namespace

// RESTART is left out here: RestartHost registers it when a restart gets that far.
void RegisterStartupCommands(AppFacade& facade) {
    facade.RegisterCommand<SplashCommand>(NotiConst::SPLASH);
    facade.RegisterCommand<PreloadCommand>(NotiConst::PRELOAD);
    facade.RegisterCommand<StartupCommand>(NotiConst::STARTUP);
}

// A coroutine spread over several frames. Each manager is looked up just before its use, and a
// missing one skips only its own steps; the registration at the end happens either way.
Engine::Routine RestartHost() {
    auto& facade = AppFacade::Instance();
    if (auto lua = facade.GetManager<LuaManager>()) co_await lua->Restart();
    if (auto layers = facade.GetManager<LayerManager>()) {
        layers->Initialize();
        co_await Engine::NextFrame{};
        if (auto go = StartupLook::Instantiate("PreloadView", layers->UIRoot()))
            if (auto preload = go->GetComponent<PreloadView>())
                facade.RegisterMediator(std::make_shared<PreloadMediator>(preload));
        co_await Engine::NextFrame{};
    }
    if (auto assets = facade.GetManager<AssetManager>()) assets->UnloadAllAssetBundle(true);
    co_await Engine::NextFrame{};
    Engine::Resources::UnloadUnusedAssets();
    if (auto lua = facade.GetManager<LuaManager>()) lua->LuaGC();
    co_await Engine::NextFrame{};
    // From here a RESTART notification finds RestartCommand, which takes this registration out
    // again when it runs.
    facade.RegisterCommand<RestartCommand>(NotiConst::RESTART);
}

void SplashCommand::Execute(const Engine::Mvc::INotification&) {
    Util::Log("App Splash...");
    auto& facade = AppFacade::Instance();
    // Added here rather than with the other managers in PreloadCommand, because the splash already
    // needs a UI root.
    auto layers = facade.AddManager<LayerManager>();
    layers->Initialize();
    // The game's own splash when it ships one (StartupLook.h), else the built-in one.
    auto splash = StartupLook::Instantiate("SplashView", layers->UIRoot());
    if (!splash) return;
    auto groupObject = splash->transform()->Find("Group");
    auto group = groupObject ? groupObject->gameObjectRaw()->GetComponent<Engine::UI::CanvasGroup>() : nullptr;
    if (!group) {
        Util::LogError("SplashView has no canvas group on its child \"Group\"");
        return;
    }
    group->SetAlpha(0);
    Engine::Tweening::DOFade(group, 1, kFadeIn);
    auto fadeOut = Engine::Tweening::DOFade(group, 0, kFadeOut);
    fadeOut->SetDelay(kHold);
    // PRELOAD is sent from this callback alone, so neither early return above leads on to preload.
    fadeOut->OnComplete([splash] {
        if (splash) Engine::Object::Destroy(splash.Shared());
        AppFacade::Instance().SendNotification(NotiConst::PRELOAD);
    });
}

void PreloadCommand::Execute(const Engine::Mvc::INotification&) {
    Util::Log("App Preload...");
    auto& facade = AppFacade::Instance();
    auto layers = facade.GetManager<LayerManager>();
    // A missing layer manager, view or component costs only the preload view: the managers below
    // are added in every case.
    if (!layers) {
        Util::LogError("Preload: no LayerManager");
    } else if (auto go = StartupLook::Instantiate("PreloadView", layers->UIRoot())) {
        auto preload = go->GetComponent<PreloadView>();
        if (preload)
            facade.RegisterMediator(std::make_shared<PreloadMediator>(preload));
        else
            Util::LogError("PreloadView template has no PreloadView component");
    }
    // Adding comes before initialising: the asset, Lua and network managers get their Initialize
    // call only in StartupCommand.
    facade.AddManager<LuaManager>();
    facade.AddManager<SoundManager>();
    facade.AddManager<TimerManager>();
    facade.AddManager<NetworkManager>();
    facade.AddManager<AssetManager>();
    facade.AddManager<ThreadManager>();
    facade.AddManager<PoolManager>();
    facade.AddManager<GameManager>();
}

void StartupCommand::Execute(const Engine::Mvc::INotification&) {
    Util::Log("App Startup...");
    auto& facade = AppFacade::Instance();
    auto lua = facade.GetManager<LuaManager>();
    auto assets = facade.GetManager<AssetManager>();
    auto network = facade.GetManager<NetworkManager>();
    // A missing bundle list, entry file or main() stops start-up here, with the preload view left showing.
    try {
        // Thrown, so that a missing manager is reported the same way as a failed Initialize. With
        // both missing, the message names the AssetManager.
        if (!assets || !lua)
            throw Engine::Error(!assets ? "no AssetManager is registered" : "no LuaManager is registered");
        assets->Initialize();
        // A script error in main.lua or main() is logged and start-up goes on, with nothing of the game
        // on the screen: the error screen shows what went wrong.
        // (A sink may still run on another thread after it is removed: it holds what it writes to.)
        struct Seen {
            std::mutex mutex;
            std::string error;
        };
        auto seen = std::make_shared<Seen>();
        int sink = Engine::Log::AddSink([seen](Engine::LogLevel level, std::string_view text) {
            // Only an error that carries a Lua traceback counts as a script error; other error
            // lines logged meanwhile are ignored.
            if (level != Engine::LogLevel::Error || text.find("stack traceback") == std::string_view::npos)
                return;
            std::lock_guard lock(seen->mutex);
            // Keeps the first error, since later ones are often its consequences.
            if (seen->error.empty()) seen->error = text;
        });
        // The release the scripts belong to, before main.lua runs: main() may confirm it.
        ReleaseTrial::Starting();
        // The sink must come off on the failing path too, or it would go on listening after
        // start-up; the rethrow then reaches the outer handler.
        try {
            lua->Initialize();
        } catch (...) {
            Engine::Log::RemoveSink(sink);
            throw;
        }
        Engine::Log::RemoveSink(sink);
        std::string scriptError;
        {
            std::lock_guard lock(seen->mutex);
            scriptError = seen->error;
        }
        // No exception is raised for this case, so the steps after the outer handler still run.
        // The screen gets the whole text, the trial only its first line: "main.lua:3: oops\nstack
        // traceback: ..." is passed on as "main.lua:3: oops".
        if (!scriptError.empty()) Engine::ErrorScreen::Show("Script error during start-up", scriptError);
        // A release on trial fails it by an error in main.lua or main(), and starts it otherwise.
        if (!scriptError.empty())
            ReleaseTrial::StartFailed("an error in main: " + scriptError.substr(0, scriptError.find('\n')));
        else
            ReleaseTrial::Started();
    } catch (const std::exception& e) {
        Util::LogError(std::string("Startup stopped: ") + e.what());
        // Sets the exit code only if nothing failed earlier in this run, and requests the quit
        // when the run was asked to end at its first error.
        HostStatus::Fail(ExitCode::StartupStopped, e.what());
        ReleaseTrial::StartFailed(std::string("start-up stopped: ") + e.what());
        Engine::ErrorScreen::Show("Startup stopped", e.what());
        return;
    }
    // Optional, unlike the asset and Lua managers: without it start-up simply goes on.
    if (network) network->Initialize();
    // The cast gives null when no mediator is registered under the name. The mediator is removed
    // even if its view is already gone.
    if (auto mediator = std::dynamic_pointer_cast<PreloadMediator>(facade.RetrieveMediator(PreloadMediator::NAME))) {
        if (auto view = mediator->View()) Engine::Object::Destroy(view->gameObject().Shared());
        facade.RemoveMediator(PreloadMediator::NAME);
    }
}

void RestartCommand::Execute(const Engine::Mvc::INotification&) {
    Util::Log("App Restart...");
    AppFacade::Instance().RemoveCommand(NotiConst::RESTART);
}

}  // namespace Quarzel
