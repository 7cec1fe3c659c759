// The demo menu at 720x1280 headless: the whole host in this process (packed demo, its servers on
// loopback, the update, main.lua's menu), then
//   BM_MenuFrame   one whole frame: input, the scripts' Update, routines, tweens (the pulsing star), layout
//                  and drawing, as the player runs it on the fixed-step clock
//   BM_MenuDraw    drawing alone
//   BM_SdlReplay   the SDL calls one frame of ours made (SceneRenderer::SetRecorder), replayed on the same
//                  surface with the same textures: SDL's own cost, nothing of our traversal
// and prints both as ratios to the replay.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "bench/demo/DemoHost.h"
#include "bench/render/SdlReplay.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace {

namespace fs = std::filesystem;
using namespace Engine;
using namespace Engine::BenchReplay;

struct Host : BenchDemo::DemoHost {
    std::vector<DrawOp> ops;
};

Host* gHost = nullptr;

bool Start(Host& h) {
    h.root = fs::temp_directory_path() / ("qz-bench-demo-" + std::to_string(::getpid()));
    fs::remove_all(h.root);
    if (!BenchDemo::StartDemoHost(h, fs::path(QZ_SOURCE_DIR) / "demo",
                                  {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua",
                                   fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"},
                                  "bench_demo"))
        return false;
    h.player->renderer().SetRecorder(&h.ops);
    h.player->renderer().Draw();
    h.player->renderer().SetRecorder(nullptr);
    return true;
}

void BM_MenuFrame(benchmark::State& state) {
    Timed(state, "BM_MenuFrame", [] { gHost->runtime->Tick(); });
}

void BM_MenuDraw(benchmark::State& state) {
    SceneRenderer& r = gHost->player->renderer();
    Timed(state, "BM_MenuDraw", [&] { r.Draw(); });
}

void BM_SdlReplay(benchmark::State& state) {
    SDL_Renderer* target = gHost->player->renderer().target();
    Timed(state, "BM_SdlReplay", [&] { Replay(target, gHost->ops); });
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetConsoleEnabled(false);
    Host host;
    gHost = &host;
    if (!Start(host)) return 1;
    for (auto* b : {benchmark::RegisterBenchmark("BM_SdlReplay", BM_SdlReplay),
                    benchmark::RegisterBenchmark("BM_MenuDraw", BM_MenuDraw),
                    benchmark::RegisterBenchmark("BM_MenuFrame", BM_MenuFrame)})
        b->Repetitions(3)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n720x1280 demo menu, %zu SDL calls a frame; fastest of 3 runs (ours / SDL alone):\n",
                host.ops.size());
    PrintRatio("menu, drawing", "BM_MenuDraw", "BM_SdlReplay");
    PrintRatio("menu, whole frame", "BM_MenuFrame", "BM_SdlReplay");
    host.player->Detach();
    host.runtime.reset();
    host.player.reset();
    host.server.Stop();
    fs::remove_all(host.root);
    gHost = nullptr;
    return 0;
}
