#include "app/HostApp.h"

#include <cstdio>

#include "app/AppConst.h"
#include "app/HostTypes.h"
#include "app/Main.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

Engine::PlayerOptions PlayerOptionsOf(const HostOptions& o, bool headless) {
    Engine::PlayerOptions p;
    p.display.width = o.width;
    p.display.height = o.height;
    p.display.windowWidth = o.windowWidth;
    p.display.windowHeight = o.windowHeight;
    p.display.headless = headless;
    p.screenshot = o.screenshot;
    p.screenshotFrame = o.screenshotFrame;
    p.screenshotEvery = o.screenshotEvery;
    if (headless && p.screenshot.empty() && !o.headlessScreenshot.empty()) {
        p.screenshot = o.headlessScreenshot;
        p.screenshotEvery = o.headlessScreenshotEvery;
    }
    return p;
}

std::unique_ptr<Engine::Player> OpenPlayer(const HostOptions& o) {
    std::string error;
    auto player = Engine::Player::Open(PlayerOptionsOf(o, o.headless), error);
    if (!player && !o.headless && o.headlessFallback) {
        std::fprintf(stderr, "quarzel: %s; running headless\n", error.c_str());
        player = Engine::Player::Open(PlayerOptionsOf(o, true), error);
    }
    if (!player) std::fprintf(stderr, "quarzel: %s\n", error.c_str());
    return player;
}

}  // namespace

int RunHost(const HostOptions& o) {
    using namespace Engine;
    auto player = OpenPlayer(o);
    if (!player) return 1;
    Application::SetStreamingAssetsPath(o.shipped);
    Application::SetPersistentDataPath(o.data);
    Util::CreateFolder(o.data);
    RegisterHostTypes();
    AppConst::ScriptTimeoutOverride = o.scriptTimeout;

    Runtime runtime;
    runtime.SetClock(o.fixedStep ? ClockMode::FixedStep : ClockMode::RealTime);
    runtime.SetTargetFrameRate(Application::targetFrameRate());
    WebRequestService::AttachTo(runtime);
    Tweening::AttachTo(runtime);
    player->AttachTo(runtime);
    AddFirstScene(runtime);
    runtime.scenes().LoadScene(0);
    long limit = o.frames;
    if (limit < 0 && player->display().headless()) limit = o.headlessFrames;
    long frames = runtime.Run(limit);
    player->Detach();
    for (const auto& shot : player->screenshots()) Util::Log("Screenshot written: " + shot);
    Util::Log("Host stopped after " + std::to_string(frames) + " frames");
    PlayerPrefs::Save();
    return 0;
}

}  // namespace Quarzel
