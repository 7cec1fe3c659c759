#include "app/Commands.h"

#include "app/AppConst.h"
#include "app/AppFacade.h"
#include "app/HostStatus.h"
#include "app/PreloadView.h"
#include "app/Services.h"
#include "app/StartupLook.h"
#include "assets/AssetManager.h"
#include "assets/PoolManager.h"
#include "engine/tween/Shortcuts.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/ui/CanvasGroup.h"
#include "scripting/LuaManager.h"
#include "ui/LayerManager.h"
#include "update/GameManager.h"
#include "update/ThreadManager.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::ObjectTemplate;
using Engine::Resources;

namespace {
constexpr float kFadeIn = 0.5f;
constexpr float kHold = 2.0f;
constexpr float kFadeOut = 0.5f;
}  // namespace

void SplashCommand::Execute(const Engine::Mvc::INotification&) {
    Util::Log("App Splash...");
    auto& facade = AppFacade::Instance();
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
    fadeOut->OnComplete([splash] {
        if (splash) Engine::Object::Destroy(splash.Shared());
        AppFacade::Instance().SendNotification(NotiConst::PRELOAD);
    });
}

void PreloadCommand::Execute(const Engine::Mvc::INotification&) {
    Util::Log("App Preload...");
    auto& facade = AppFacade::Instance();
    auto layers = facade.GetManager<LayerManager>();
    if (!layers) {
        Util::LogError("Preload: no LayerManager");
    } else if (auto go = StartupLook::Instantiate("PreloadView", layers->UIRoot())) {
        auto preload = go->GetComponent<PreloadView>();
        if (preload)
            facade.RegisterMediator(std::make_shared<PreloadMediator>(preload));
        else
            Util::LogError("PreloadView template has no PreloadView component");
    }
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
        if (!assets || !lua)
            throw Engine::Error(!assets ? "no AssetManager is registered" : "no LuaManager is registered");
        assets->Initialize();
        lua->Initialize();
    } catch (const std::exception& e) {
        Util::LogError(std::string("Startup stopped: ") + e.what());
        HostStatus::Fail(ExitCode::StartupStopped, e.what());
        return;
    }
    if (network) network->Initialize();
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
