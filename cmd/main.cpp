// quarzel: the host's one executable. Sub-commands: run (the player), demo (the main job).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <filesystem>
#include "app/HostApp.h"
#include "engine/render/Display.h"
#include "tools/Packer.h"
#include "tools/serve/ServeCommand.h"
#include "tools/serve/StaticServer.h"

namespace {

struct PlayerOptions {
    std::string shipped;
    std::string data;
    bool headless = false;
    long frames = -1;
    bool fixedStep = false;
    std::string size = "720x1280";
    std::string window;
    std::string screenshot;
    long screenshotFrame = 0;
    long screenshotEvery = 0;
    double scriptTimeout = -1;
};

std::string DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quarzel";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/quarzel";
    return "./quarzel-data";
}

void AddPlayerOptions(CLI::App* cmd, PlayerOptions& o, bool withShipped = true) {
    // The demo packs its own shipped folder.
    if (withShipped)
        cmd->add_option("--shipped", o.shipped, "shipped data folder (default: the packed demo)");
    cmd->add_option("--data", o.data, "writable data folder (default: a per-user folder)");
    cmd->add_flag("--headless", o.headless, "run without a window");
    cmd->add_option("--frames", o.frames, "stop after this many frames (default: until quit)");
    cmd->add_flag("--fixed-step,!--real-time", o.fixedStep, "advance 1/60 s per frame without sleeping");
    auto sizeCheck = [](const std::string& s) {
        int w = 0, h = 0;
        return Engine::Display::ParseSize(s, w, h) ? std::string()
                                                   : std::string("expected WxH, e.g. 720x1280");
    };
    cmd->add_option("--size", o.size, "screen size the scenes see, WxH (default 720x1280)")->check(sizeCheck);
    cmd->add_option("--window", o.window,
                    "window size, WxH (default: the screen size, fitted to the desktop)")
        ->check(sizeCheck);
    cmd->add_option("--screenshot", o.screenshot, "write the last frame (or the chosen ones) as PNG to FILE");
    cmd->add_option("--screenshot-frame", o.screenshotFrame,
                    "the frame written to --screenshot (first frame: 1)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--screenshot-every", o.screenshotEvery,
                    "write every N-th frame, numbered (FILE-000120.png)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--script-timeout", o.scriptTimeout,
                    "stop a script call running longer than S seconds with a script error (0: off; default: "
                    "the game's Setting.xml, off when unset)")
        ->check(CLI::NonNegativeNumber);
}

Quarzel::HostOptions HostOptionsOf(const PlayerOptions& o) {
    Quarzel::HostOptions h;
    Engine::Display::ParseSize(o.size, h.width, h.height);
    if (!o.window.empty()) Engine::Display::ParseSize(o.window, h.windowWidth, h.windowHeight);
    h.data = o.data.empty() ? DefaultDataFolder() : o.data;
    h.shipped = o.shipped;
    if (h.shipped.empty()) {
        // The demo's shipped folder, once `quarzel demo` has packed it.
        auto demo = std::filesystem::path(h.data) / "demo-packed" / "shipped";
        if (!std::filesystem::is_directory(demo))
            throw std::runtime_error("run: no --shipped DIR given and no packed demo at " + demo.string() +
                                     " (quarzel pack writes one; quarzel demo packs the demo)");
        h.shipped = demo.string();
    }
    h.headless = o.headless;
    h.screenshot = o.screenshot;
    h.screenshotFrame = o.screenshotFrame;
    h.screenshotEvery = o.screenshotEvery;
    h.frames = o.frames;
    h.fixedStep = o.fixedStep;
    h.scriptTimeout = o.scriptTimeout;
    return h;
}

// The main job: packs the demo project, serves its configuration and resource folders on a free loopback
// port (the built-in default servers) and runs the player on the packed shipped folder.
int RunDemo(const PlayerOptions& o) {
    namespace fs = std::filesystem;
    std::string data = o.data.empty() ? DefaultDataFolder() : o.data;
    fs::path out = fs::path(data) / "demo-packed";
    fs::create_directories(out / "server");
    fs::create_directories(fs::path(data) / "demo-shots");
    Quarzel::Tools::StaticServer server;
    server.Start((out / "server").string());
    std::fprintf(stderr, "quarzel: demo servers at %s\n", server.address().c_str());
    Quarzel::Tools::PackOptions pack;
    pack.project = QZ_DEMO_PROJECT;
    pack.out = out;
    pack.server = server.address();
    pack.luaLibs = {QZ_HOST_LUA, QZ_SPROTO_LUA};
    Quarzel::Tools::Pack(pack);
    PlayerOptions player = o;
    player.shipped = (out / "shipped").string();
    player.data = data;
    Quarzel::HostOptions h = HostOptionsOf(player);
    // The main job must show something on any machine: without a display it runs headless, bounded, and
    // leaves pictures behind.
    h.headlessFallback = true;
    h.headlessFrames = 600;
    h.headlessScreenshot = (fs::path(data) / "demo-shots" / "demo.png").string();
    h.headlessScreenshotEvery = 60;
    // The demo runs like `play`: a developer's loop that never ends stops its call, not the host.
    if (h.scriptTimeout < 0) h.scriptTimeout = Quarzel::kPlayScriptTimeout;
    int code = Quarzel::RunHost(h);
    server.Stop();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Quarzel Host: the native host of Lua-scripted mobile games"};
    app.require_subcommand(1);

    PlayerOptions run;
    auto* runCmd = app.add_subcommand("run", "run the player on a shipped data folder");
    AddPlayerOptions(runCmd, run);

    PlayerOptions demo;
    auto* demoCmd = app.add_subcommand("demo",
                                       "run the built-in demo (the main job): a window until closed, or "
                                       "headless for 600 frames writing a screenshot every 60");
    AddPlayerOptions(demoCmd, demo, false);

    Quarzel::Tools::PackOptions pack;
    std::vector<std::string> luaLibs;
    auto* packCmd =
        app.add_subcommand("pack", "pack a game project into a shipped folder and a server folder");
    packCmd->add_option("PROJECT", pack.project, "the game project folder")->required();
    packCmd->add_option("--out", pack.out, "where shipped/ and server/ are written")->required();
    packCmd->add_flag("--zip", pack.zip, "also write shipped/ab.zip");
    packCmd->add_option("--server", pack.server, "the address server/ will be served at");
    packCmd->add_option("--lua-lib", luaLibs, "a further script folder to pack (repeatable)");
    packCmd->add_option("--sign-key", pack.signKey,
                        "an Ed25519 private key (PEM) to sign the version files with");

    Quarzel::Tools::ServeOptions serve;
    auto* serveCmd = app.add_subcommand(
        "serve", "serve a folder over HTTP on 127.0.0.1 (configuration and resource servers)");
    Quarzel::Tools::AddServeOptions(*serveCmd, serve);

    CLI11_PARSE(app, argc, argv);
    try {
        if (*packCmd) {
            for (auto& lib : luaLibs) pack.luaLibs.emplace_back(lib);
            return Quarzel::Tools::RunPack(pack);
        }
        if (*runCmd) return Quarzel::RunHost(HostOptionsOf(run));
        if (*demoCmd) return RunDemo(demo);
        if (*serveCmd) return Quarzel::Tools::RunServe(serve);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel: %s\n", e.what());
        return 1;
    }
    return 0;
}
