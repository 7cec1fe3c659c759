// quarzel: the host's one executable. Sub-commands: run (the player), demo (the main job).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/HostApp.h"
#include "tools/Packer.h"
#include "tools/serve/ServeCommand.h"
#include "tools/serve/StaticServer.h"
#include <filesystem>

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
    h.shipped = o.shipped;
    if (h.shipped.empty()) throw std::runtime_error("run: --shipped DIR is required (quarzel pack writes one)");
    h.data = o.data.empty() ? DefaultDataFolder() : o.data;
    h.frames = o.frames;
    h.fixedStep = o.fixedStep;
    return Quarzel::RunHost(h);
}

// The main job: packs the demo project, serves its configuration and resource folders on a free loopback
// port (the built-in default servers) and runs the player on the packed shipped folder.
int RunDemo(const PlayerOptions& o) {
    namespace fs = std::filesystem;
    std::string data = o.data.empty() ? DefaultDataFolder() : o.data;
    fs::path out = fs::path(data) / "demo-packed";
    fs::create_directories(out / "server");
    Quarzel::Tools::StaticServer server;
    server.Start((out / "server").string());
    std::fprintf(stderr, "quarzel: demo servers at %s\n", server.address().c_str());
    Quarzel::Tools::PackOptions pack;
    pack.project = QZ_DEMO_PROJECT;
    pack.out = out;
    pack.server = server.address();
    Quarzel::Tools::Pack(pack);
    PlayerOptions player = o;
    player.shipped = (out / "shipped").string();
    player.data = data;
    int code = RunPlayer(player);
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
    demo.frames = 600;
    auto* demoCmd = app.add_subcommand("demo", "run the built-in demo (the main job)");
    AddPlayerOptions(demoCmd, demo);

    Quarzel::Tools::PackOptions pack;
    std::vector<std::string> luaLibs;
    auto* packCmd = app.add_subcommand("pack", "pack a game project into a shipped data folder and a server folder");
    packCmd->add_option("PROJECT", pack.project, "the game project folder")->required();
    packCmd->add_option("--out", pack.out, "where shipped/ and server/ are written")->required();
    packCmd->add_flag("--zip", pack.zip, "also write shipped/ab.zip");
    packCmd->add_option("--server", pack.server, "the address server/ will be served at");
    packCmd->add_option("--lua-lib", luaLibs, "a further script folder to pack (repeatable)");

    Quarzel::Tools::ServeOptions serve;
    auto* serveCmd = app.add_subcommand("serve", "serve a folder over HTTP on 127.0.0.1 (configuration and resource servers)");
    Quarzel::Tools::AddServeOptions(*serveCmd, serve);

    CLI11_PARSE(app, argc, argv);
    try {
        if (*packCmd) {
            for (auto& lib : luaLibs) pack.luaLibs.emplace_back(lib);
            return Quarzel::Tools::RunPack(pack);
        }
        if (*runCmd) return RunPlayer(run);
        if (*demoCmd) return RunDemo(demo);
        if (*serveCmd) return Quarzel::Tools::RunServe(serve);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel: %s\n", e.what());
        return 1;
    }
    return 0;
}
