// quarzel: the host's one executable. Sub-commands: run (the player), demo (the main job).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/HostApp.h"

namespace {

struct PlayerOptions {
    std::string shipped;
    std::string data;
    bool headless = false;
    long frames = -1;
    bool fixedStep = false;
    std::string size = "720x1280";
};

std::string DefaultDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quarzel";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/quarzel";
    return "./quarzel-data";
}

void AddPlayerOptions(CLI::App* cmd, PlayerOptions& o) {
    cmd->add_option("--shipped", o.shipped, "shipped data folder (read-only game data)");
    cmd->add_option("--data", o.data, "writable data folder (default: a per-user folder)");
    cmd->add_flag("--headless", o.headless, "run without a window");
    cmd->add_option("--frames", o.frames, "stop after this many frames (default: until quit)");
    cmd->add_flag("--fixed-step,!--real-time", o.fixedStep, "advance 1/60 s per frame without sleeping");
    cmd->add_option("--size", o.size, "screen size the scenes see, WxH")->check([](const std::string& s) {
        int w = 0, h = 0;
        char x = 0;
        return std::sscanf(s.c_str(), "%d%c%d", &w, &x, &h) == 3 && x == 'x' && w > 0 && h > 0
                   ? std::string()
                   : std::string("expected WxH, e.g. 720x1280");
    });
}

int RunPlayer(const PlayerOptions& o) {
    Quarzel::HostOptions h;
    char x;
    std::sscanf(o.size.c_str(), "%d%c%d", &h.width, &x, &h.height);
    h.shipped = o.shipped.empty() ? std::string(QZ_DEMO_SHIPPED) : o.shipped;
    h.data = o.data.empty() ? DefaultDataFolder() : o.data;
    h.frames = o.frames;
    h.fixedStep = o.fixedStep;
    return Quarzel::RunHost(h);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Quarzel Host: the native host of Lua-scripted mobile games"};
    app.require_subcommand(1);

    PlayerOptions run;
    auto* runCmd = app.add_subcommand("run", "run the player on a shipped data folder");
    AddPlayerOptions(runCmd, run);

    PlayerOptions demo;
    demo.frames = 240;
    demo.fixedStep = true;
    auto* demoCmd = app.add_subcommand("demo", "run the built-in demo (the main job)");
    AddPlayerOptions(demoCmd, demo);

    CLI11_PARSE(app, argc, argv);
    try {
        if (*runCmd) return RunPlayer(run);
        if (*demoCmd) return RunPlayer(demo);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel: %s\n", e.what());
        return 1;
    }
    return 0;
}
