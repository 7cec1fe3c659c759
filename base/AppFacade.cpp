#include "base/AppFacade.h"

#include <atomic>

#include "base/AppConst.h"

namespace Quarzel {

namespace {
std::atomic<AppFacade::CommandSet> startupCommands{nullptr};
}  // namespace

void AppFacade::SetStartupCommands(CommandSet commands) { startupCommands = commands; }

void AppFacade::InitializeController() {
    if (auto commands = startupCommands.load()) commands(*this);
}

void AppFacade::Startup(const Ref<GameObject>& main) {
    mMainObject = main;
    SendNotification(NotiConst::SPLASH);
}

Ref<Engine::Component> AppFacade::GetManager(const std::string& typeName) const {
    auto it = mManagers.find(typeName);
    return it == mManagers.end() ? Ref<Engine::Component>() : it->second;
}

}  // namespace Quarzel
