// The widgets' per-frame cost, each as a ratio to a reference measured in the same run.
//
//   BM_ScratchFrame / BM_PlainDisc (goal: at most 1.5)
//     One frame of a held scratch card on a 512 x 512 texture with a brush of radius 20: the pointer
//     mapped into the image, the disc cleared and counted, the upload and the threshold test; against the
//     same disc loop over a plain RGBA array. Both put the disc's texels back to opaque afterwards (the
//     same bounding-box loop in both), so every iteration clears a full disc.
//   BM_SheetsAnimated / BM_SheetsStill
//     One drawn frame (headless player, 720 x 1280) of 500 raw images each playing a 4 x 2 sprite sheet
//     at 60 fps, against the same frame with the 500 animations stopped: the price of animating them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/HostTypes.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/Texture2D.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/render/Player.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Input.h"
#include "engine/ui/RawImage.h"
#include "ui/ScrapeImage.h"
#include "ui/UIImageAnimation.h"

namespace {

using namespace Engine;

constexpr int kSize = 512, kRadius = 20;

std::shared_ptr<Texture2D> Opaque(int w, int h) {
    auto t = std::make_shared<Texture2D>(w, h);
    t->SetPixels32(std::vector<Color32>(static_cast<size_t>(w) * h, Color32{120, 120, 130, 255}));
    return t;
}

// Puts the disc's bounding box back to opaque: the shared tail of both scratch benchmarks.
void Restore(uint8_t* rgba, int width, int cx, int cy) {
    for (int y = cy - kRadius; y < cy + kRadius; ++y) {
        uint8_t* row = rgba + (static_cast<size_t>(y) * width) * 4;
        for (int x = cx - kRadius; x < cx + kRadius; ++x) row[static_cast<size_t>(x) * 4 + 3] = 255;
    }
}

void BM_PlainDisc(benchmark::State& state) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4, 255);
    const int cx = kSize / 2, cy = kSize / 2;
    int cleared = 0;
    for (auto _ : state) {
        for (int i = -kRadius; i < kRadius; ++i) {
            uint8_t* row = rgba.data() + (static_cast<size_t>(cy + i) * kSize) * 4;
            for (int j = -kRadius; j < kRadius; ++j) {
                if (i * i + j * j > kRadius * kRadius) continue;
                uint8_t& a = row[static_cast<size_t>(cx + j) * 4 + 3];
                if (a == 0) continue;
                a = 0;
                ++cleared;
            }
        }
        benchmark::DoNotOptimize(cleared);
        Restore(rgba.data(), kSize, cx, cy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainDisc);

void BM_ScratchFrame(benchmark::State& state) {
    LogCapture quiet;
    Screen::SetSize(720, 1280);
    Quarzel::RegisterHostTypes();
    Runtime rt;
    rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
    auto canvas = GameObject::CreateUI("Canvas");
    canvas->AddComponent<UI::Canvas>();
    canvas->AddComponent<UI::GraphicRaycaster>();
    GameObject::Create("EventSystem")->AddComponent<EventSystems::EventSystem>();
    auto go = GameObject::CreateUI("Card");
    go->transform()->SetParent(canvas->transform(), false);
    go->transform().As<RectTransform>()->SetSizeDelta({kSize, kSize});
    auto tex = Opaque(kSize, kSize);
    go->AddComponent<UI::Image>()->SetSprite(Sprite::Create(tex, Rect(0, 0, kSize, kSize), {0.5f, 0.5f}));
    auto card = go->AddComponent<Quarzel::ScrapeImage>();
    card->radius = kRadius;
    rt.Tick();  // its first frame: the working copy
    // Held at the card's centre (the screen's), which is texel (256, 256).
    Input::SendPointerDown(0, {360, 640});
    rt.Tick();
    if (!card->mIsDown || !card->mTexture) {
        state.SkipWithError("the card did not take the press");
        return;
    }
    auto& copy = *card->mTexture;
    for (auto _ : state) {
        card->Update();
        Restore(copy.mutablePixelData(), kSize, kSize / 2, kSize / 2);
        benchmark::ClobberMemory();
    }
    Input::Reset();
}
BENCHMARK(BM_ScratchFrame);

struct Sheets {
    Runtime rt;
    std::unique_ptr<Player> player;
    std::vector<Ref<Quarzel::UIImageAnimation>> animations;
};

void RunSheets(benchmark::State& state, bool play) {
    LogCapture quiet;
    Quarzel::RegisterHostTypes();
    Sheets s;
    s.rt.SetClock(ClockMode::FixedStep, 1.0 / 60);
    PlayerOptions o;
    o.display.headless = true;
    o.display.width = 720;
    o.display.height = 1280;
    std::string error;
    s.player = Player::Open(o, error);
    if (!s.player) {
        state.SkipWithError(error.c_str());
        return;
    }
    s.player->AttachTo(s.rt);
    auto canvas = GameObject::CreateUI("Canvas");
    canvas->AddComponent<UI::Canvas>();
    auto sheet = Opaque(256, 128);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(-330, 330), y(-610, 610);
    for (int i = 0; i < 500; ++i) {
        auto go = GameObject::CreateUI("Sheet");
        go->transform()->SetParent(canvas->transform(), false);
        go->transform().As<RectTransform>()->SetAnchoredPosition({x(random), y(random)});
        go->AddComponent<UI::RawImage>();
        auto a = go->AddComponent<Quarzel::UIImageAnimation>();
        a->m_Texture = sheet;
        a->m_HCount = 4;
        a->m_VCount = 2;
        a->m_FPS = 60;
        s.animations.push_back(a);
    }
    s.rt.RunFrames(2);
    for (auto& a : s.animations) a->m_IsPlay = play;
    for (auto _ : state) s.rt.Tick();
    s.player->Detach();
}

void BM_SheetsAnimated(benchmark::State& state) {
    RunSheets(state, true);
}
void BM_SheetsStill(benchmark::State& state) {
    RunSheets(state, false);
}
BENCHMARK(BM_SheetsStill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SheetsAnimated)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
