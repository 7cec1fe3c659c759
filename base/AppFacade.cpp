/*
 * Connects the application facade to its start-up commands, its main object and the scripts.
 * SetStartupCommands has to run before the first Instance() call, because the commands are
 * registered while a new facade initialises. Startup then supplies the main object that managers
 * are attached to, and scripts reach the same facade through a thin wrapper object.
 */
#include "base/AppFacade.h"

#include <atomic>

#include "base/AppConst.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptFacade.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

namespace {
std::atomic<AppFacade::CommandSet> startupCommands{nullptr};
}  // namespace

void AppFacade::SetStartupCommands(CommandSet commands) { startupCommands = commands; }

void AppFacade::InitializeController() {
    // The pointer is loaded once, so the null test and the call see the same value; with none set,
    // the facade starts without commands.
    if (auto commands = startupCommands.load()) commands(*this);
}

void AppFacade::Startup(const Ref<GameObject>& main) {
    // Must come before the notification: a "Splash" handler that calls AddManager would otherwise
    // hit its exception for a missing main object.
    mMainObject = main;
    SendNotification(NotiConst::SPLASH);
}

Ref<Engine::Component> AppFacade::GetManager(const std::string& typeName) const {
    auto it = mManagers.find(typeName);
    return it == mManagers.end() ? Ref<Engine::Component>() : it->second;
}

namespace {

// The application facade for scripts: the MVC facade's members plus the start-up entry and main object.
class AppFacadeScript : public Engine::ScriptFacade {
public:
    QZ_TYPE_NAME("AppFacade")
    AppFacadeScript() : ScriptFacade(AppFacade::Instance()) {}
    static std::shared_ptr<AppFacadeScript> Instance() {
        // The holder is allocated once and never deleted, so no destructor runs on it at program
        // exit.
        static auto* instance = new std::shared_ptr<AppFacadeScript>();
        // A facade made anew (tests reset it) gets a new script object.
        if (!*instance || &(*instance)->facade() != &AppFacade::Instance())
            *instance = std::make_shared<AppFacadeScript>();
        return *instance;
    }
    // The downcast holds because the constructor passes in AppFacade::Instance().
    AppFacade& app() const { return static_cast<AppFacade&>(facade()); }
};

}  // namespace

void AppFacade::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    Engine::ScriptFacade::SetInstanceProvider(
        []() -> std::shared_ptr<Engine::ScriptFacade> { return AppFacadeScript::Instance(); });
    r.Class<AppFacadeScript>("AppFacade").Base("Engine.Mvc.Facade");
    b.Class<AppFacadeScript>("AppFacade")
        .StaticProperty("Instance", [] { return AppFacadeScript::Instance(); })
        .Property("MainObject", [](AppFacadeScript& f) { return f.app().MainObject(); })
        .Method("Startup", [](AppFacadeScript& f, const Ref<GameObject>& main) { f.app().Startup(main); });
}

}  // namespace Quarzel
