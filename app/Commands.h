#pragma once
// The start-up commands: each runs once per notification of its name and is discarded.
#include "engine/core/Routine.h"
#include "engine/mvc/SimpleCommand.h"

namespace Quarzel {

class AppFacade;

// Registers "Splash", "Preload" and "Startup" in a new facade (AppFacade::SetStartupCommands).
void RegisterStartupCommands(AppFacade& facade);

// The host-wide steps of a restart, between the reload of the first scene and the new update: a fresh Lua
// state, the UI root and preload view again, every bundle unloaded, memory freed, "Restart" registered.
Engine::Routine RestartHost();

// "Splash": the layer manager, then the splash view fading in over 0.5 s and out from 2.0 s to 2.5 s;
// its end sends "Preload".
class SplashCommand : public Engine::Mvc::SimpleCommand {
public:
    void Execute(const Engine::Mvc::INotification& notification) override;
};

// "Preload": the preload view with its mediator, then the managers in their fixed order, GameManager last.
class PreloadCommand : public Engine::Mvc::SimpleCommand {
public:
    void Execute(const Engine::Mvc::INotification& notification) override;
};

// "Startup": initialises the asset manager, the Lua host and the socket service; removes the preload view.
class StartupCommand : public Engine::Mvc::SimpleCommand {
public:
    void Execute(const Engine::Mvc::INotification& notification) override;
};

// "Restart": only during a restart; removes itself so that a later "Startup" is not followed by it.
class RestartCommand : public Engine::Mvc::SimpleCommand {
public:
    void Execute(const Engine::Mvc::INotification& notification) override;
};

}  // namespace Quarzel
