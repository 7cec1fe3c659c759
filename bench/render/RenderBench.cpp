// Drawing the preload view at 720x1280 headless, against SDL's own cost of the same drawing.
//
// The reference replays the SDL calls one frame of ours made (recorded with SceneRenderer::SetRecorder):
// the same fills, the same textures copied to the same places of the same surface, with nothing of our
// traversal (layout, draw list, transforms, colours, clipping, text layout and caches). The ratio
// ours / reference is the renderer's overhead over the pixels themselves; the goal is at most 1.5.
//   BM_DrawPreloadView       the view as it stands between two progress reports
//   BM_DrawPreloadProgress   the percentage label changing every frame (a new text picture each time)
//   BM_SdlReplay             the recorded calls
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "bench/render/SdlReplay.h"
#include "engine/render/Player.h"
#include "engine/types/Resources.h"
#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTypes.h"

namespace {

using namespace Engine;
using namespace Engine::BenchReplay;

class PreloadViewStandIn : public MonoBehaviour {
public:
    QZ_COMPONENT(PreloadViewStandIn, "PreloadView")
};

struct Bench {
    Runtime runtime;
    TypeRegistry registry;
    std::unique_ptr<Player> player;
    Ref<UI::Text> percent;
    std::vector<DrawOp> ops;
};

Bench* gScene = nullptr;

bool Build(Bench& s) {
    RegisterCoreTypes(s.registry);
    RegisterUiTypes(s.registry);
    s.registry.Class<PreloadViewStandIn>("PreloadView").Base("MonoBehaviour").Component();
    Resources::SetFolder(std::filesystem::path(QZ_SOURCE_DIR) / "resources");
    PlayerOptions o;
    o.display.headless = true;
    std::string error;
    s.player = Player::Open(o, error);
    if (!s.player) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        return false;
    }
    auto root = GameObject::CreateUI("UIRoot");
    root->AddComponent<UI::Canvas>();
    auto scaler = root->AddComponent<UI::CanvasScaler>();
    scaler->SetUiScaleMode(UI::CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({720, 1280});
    auto view = Resources::Load<ObjectTemplate>("PreloadView");
    if (!view) return false;
    auto go = view->Instantiate(root->transform(), TemplateOptions{&s.registry, {}});
    go->transform()->Find("Slider")->GetComponent<UI::Slider>()->SetValue(0.37f);
    go->transform()->Find("Slider/Text")->GetComponent<UI::Text>()->SetText("Downloading resources...");
    s.percent = go->transform()->Find("Loadtext")->GetComponent<UI::Text>();
    s.percent->SetText("37%");
    s.runtime.RunFrames(3);
    s.player->renderer().SetRecorder(&s.ops);
    s.player->renderer().Draw();
    s.player->renderer().SetRecorder(nullptr);
    return true;
}

void BM_DrawPreloadView(benchmark::State& state) {
    SceneRenderer& r = gScene->player->renderer();
    Timed(state, "BM_DrawPreloadView", [&] { r.Draw(); });
}

void BM_DrawPreloadProgress(benchmark::State& state) {
    SceneRenderer& r = gScene->player->renderer();
    int percent = 0;
    Timed(state, "BM_DrawPreloadProgress", [&] {
        gScene->percent->SetText(std::to_string(percent++ % 100) + "%");
        r.Draw();
    });
}

void BM_SdlReplay(benchmark::State& state) {
    SDL_Renderer* target = gScene->player->renderer().target();
    Timed(state, "BM_SdlReplay", [&] { Replay(target, gScene->ops); });
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetConsoleEnabled(false);
    Bench scene;
    gScene = &scene;
    if (!Build(scene)) return 1;
    for (auto* b : {benchmark::RegisterBenchmark("BM_SdlReplay", BM_SdlReplay),
                    benchmark::RegisterBenchmark("BM_DrawPreloadView", BM_DrawPreloadView),
                    benchmark::RegisterBenchmark("BM_DrawPreloadProgress", BM_DrawPreloadProgress)})
        b->Repetitions(3)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n720x1280 preload view, %zu SDL calls a frame; fastest of 3 runs (ours / SDL alone):\n",
                scene.ops.size());
    PrintRatio("preload view", "BM_DrawPreloadView", "BM_SdlReplay");
    PrintRatio("preload view, percentage changing", "BM_DrawPreloadProgress", "BM_SdlReplay");
    scene.percent = nullptr;
    scene.player.reset();
    gScene = nullptr;
    return 0;
}
