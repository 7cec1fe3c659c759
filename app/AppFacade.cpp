/*
 * Binds the first three start-up notifications to their commands and sets the chain going.
 */
#include "app/AppFacade.h"

#include "app/AppConst.h"
#include "app/Commands.h"

namespace Quarzel {

void AppFacade::InitializeController() {
    RegisterCommand<SplashCommand>(NotiConst::SPLASH);
    RegisterCommand<PreloadCommand>(NotiConst::PRELOAD);
    RegisterCommand<StartupCommand>(NotiConst::STARTUP);
}

void AppFacade::Startup(const Ref<GameObject>& main) {
    // Stored before the send, because SplashCommand calls AddManager, which throws while there is
    // no main object.
    mMainObject = main;
    SendNotification(NotiConst::SPLASH);
}

Ref<Engine::Component> AppFacade::GetManager(const std::string& typeName) const {
    auto it = mManagers.find(typeName);
    return it == mManagers.end() ? Ref<Engine::Component>() : it->second;
}

}  // namespace Quarzel
