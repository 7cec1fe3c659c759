#pragma once

// The whole host in a benchmark's process on a demo project: packed, served on loopback, a headless
// 720x1280 player over the fixed-step clock, run until the demo's menu is built and 30 frames more.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace Engine::BenchDemo {

struct DemoHost {
    std::filesystem::path root;  // made by the caller; the pack, the served folder and the data go in it
    Quarzel::Tools::StaticServer server;
    std::unique_ptr<Player> player;
    std::unique_ptr<Runtime> runtime;
};

// Says why on stderr, named by `who`, and returns false when the host does not come up.
inline bool StartDemoHost(DemoHost& h, const std::filesystem::path& project,
                          std::vector<std::filesystem::path> luaLibs, const char* who) {
    namespace fs = std::filesystem;
    fs::create_directories(h.root / "packed" / "server");
    h.server.Start((h.root / "packed" / "server").string());
    Quarzel::Tools::PackOptions pack;
    pack.project = project;
    pack.out = h.root / "packed";
    pack.server = h.server.address();
    pack.luaLibs = std::move(luaLibs);
    Quarzel::Tools::Pack(pack);

    Application::SetStreamingAssetsPath((h.root / "packed" / "shipped").string());
    Application::SetPersistentDataPath((h.root / "data").string());
    fs::create_directories(h.root / "data");
    Quarzel::RegisterHostTypes();
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 720;
    o.display.height = 1280;
    std::string error;
    h.player = Player::Open(o, error);
    if (!h.player) {
        std::fprintf(stderr, "%s: %s\n", who, error.c_str());
        return false;
    }
    h.runtime = std::make_unique<Runtime>();
    h.runtime->SetClock(ClockMode::FixedStep, 1.0 / 60);
    WebRequestService::AttachTo(*h.runtime);
    Tweening::AttachTo(*h.runtime);
    h.player->AttachTo(*h.runtime);
    Quarzel::AddFirstScene(*h.runtime);
    h.runtime->scenes().LoadScene(0);

    LogCapture log;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!log.Contains(LogLevel::Info, "Demo menu built") && std::chrono::steady_clock::now() < deadline)
        h.runtime->Tick();
    if (!log.Contains(LogLevel::Info, "Demo menu built")) {
        std::fprintf(stderr, "%s: the menu was not built within 60 s\n", who);
        return false;
    }
    h.runtime->RunFrames(30);
    return true;
}

}  // namespace Engine::BenchDemo
