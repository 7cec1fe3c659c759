#pragma once
// The packed demo on the whole host in this process, as the tests that drive its screens start it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "engine/core/Application.h"
#include "engine/core/Runtime.h"
#include "engine/mvc/Facade.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace DemoTest {

// Packs demo/ into folder/packed with its server folder served by server, points the engine at it (data in
// folder/data), opens a headless 720x1280 player with options and a fixed-step runtime with the web and
// tween services, and loads the first scene (built at the next tick). beforePlayer runs once the engine's
// state is reset, before the player opens. Use with ASSERT_NO_FATAL_FAILURE.
inline void StartDemoHost(const std::filesystem::path& folder, Quarzel::Tools::StaticServer& server,
                          std::unique_ptr<Engine::Player>& player, std::unique_ptr<Engine::Runtime>& rt,
                          Engine::PlayerOptions options = {}, const std::function<void()>& beforePlayer = {}) {
    namespace fs = std::filesystem;
    const fs::path out = folder / "packed";
    fs::create_directories(out / "server");
    fs::create_directories(folder / "data");
    server.Start((out / "server").string());
    Quarzel::Tools::PackOptions pack;
    pack.project = fs::path(QZ_SOURCE_DIR) / "demo";
    pack.out = out;
    pack.server = server.address();
    pack.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua", fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
    Quarzel::Tools::Pack(pack);

    Engine::Application::SetStreamingAssetsPath((out / "shipped").string());
    Engine::Application::SetPersistentDataPath((folder / "data").string());
    Quarzel::RegisterHostTypes();
    Engine::Mvc::Facade::ResetForTests();
    Engine::Tweening::TweenManager::Clear();
    if (beforePlayer) beforePlayer();
    Quarzel::AppConst::OS = "android";
    options.display.headless = true;
    options.display.width = 720;
    options.display.height = 1280;
    std::string error;
    player = Engine::Player::Open(options, error);
    ASSERT_TRUE(player) << error;
    rt = std::make_unique<Engine::Runtime>();
    rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    Engine::WebRequestService::AttachTo(*rt);
    Engine::Tweening::AttachTo(*rt);
    player->AttachTo(*rt);
    Quarzel::AddFirstScene(*rt);
    rt->scenes().LoadScene(0);
}

}  // namespace DemoTest
