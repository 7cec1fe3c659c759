/*
 * Checks the UI layers, the scaling to the screen's shape and the sorting depth against a bare
 * Runtime with no scene loaded. The screen size and the facade are static state that outlives a
 * Runtime, so the tests that change the size put 720x1280 back at the end, and the layer tests
 * reset the facade before and after. LayerManager is driven by calling Initialize directly,
 * whereas the ScreenFit tests let a tick or an activation make the component act.
 */
#include <gtest/gtest.h>

#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Renderer.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/GraphicRaycaster.h"
#include "ui/LayerManager.h"

using namespace Quarzel;
using Engine::GameObject;

namespace {

struct LayerCase {
    float w, h, sceneMatch, expectedMatch;
};

TEST(Layers, FiveLayersInStackingOrderAndTheWideScreenRule) {
    // Width over height decides: 0.5625 and 0.57 keep the scene's match, while 0.6 and 0.75 force
    // it to 1. The third case starts from 0.25 so that a kept match can be told from one reset to
    // 0.
    LayerCase cases[] = {{720, 1280, 0, 0}, {1080, 1440, 0, 1}, {570, 1000, 0.25f, 0.25f}, {600, 1000, 0.5f, 1}};
    for (auto& c : cases) {
        Engine::Mvc::Facade::ResetForTests();
        Engine::Runtime rt;
        Engine::Screen::SetSize(static_cast<int>(c.w), static_cast<int>(c.h));
        auto root = GameObject::CreateUI("UIRoot");
        root->transform().As<Engine::RectTransform>()->SetSizeDelta({c.w, c.h});
        auto scaler = root->AddComponent<Engine::UI::CanvasScaler>();
        scaler->SetMatchWidthOrHeight(c.sceneMatch);
        auto holder = GameObject::Create("Main");
        auto layers = holder->AddComponent<LayerManager>();
        layers->Initialize();
        EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight(), c.expectedMatch) << c.w << "x" << c.h;
        std::vector<std::string> names;
        for (int i = 0; i < root->transform()->childCount(); ++i) names.push_back(root->transform()->GetChild(i)->gameObject()->name());
        // Compared by child index, so five layers created in another order fail too.
        EXPECT_EQ(names, (std::vector<std::string>{"UIBackground", "UIModule", "UIWindow", "UIPopup", "UIEffect"}));
        auto layer = layers->UIWindow().As<Engine::RectTransform>();
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->sizeDelta(), Engine::Vector2(c.w, c.h));
        EXPECT_EQ(layers->ScreenSize(), Engine::Vector2(c.w, c.h));
    }
    Engine::Screen::SetSize(720, 1280);
    Engine::Mvc::Facade::ResetForTests();
}

TEST(Layers, NoRootLogsAndLeavesTheManagerWithoutLayers) {
    Engine::Mvc::Facade::ResetForTests();
    Engine::Runtime rt;
    Engine::LogCapture log;
    auto layers = GameObject::Create("Main")->AddComponent<LayerManager>();
    layers->Initialize();
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "UIRoot is null!!"));
    EXPECT_THROW(layers->UIRoot(), Engine::Error);
    Engine::Mvc::Facade::ResetForTests();
}

TEST(ScreenFit, ScreenAdjustorEnlargesNarrowScreensOnly) {
    struct Case {
        int w, h;
        // The reference shape is 720/1280 = 0.5625. 1080/2340 is about 0.4615, and 0.5625 over
        // that gives a scale of 1.21875; the wider 1536x2048 (0.75) stays at 1.
        float scale;
    } cases[] = {{1080, 2340, 0.5625f / (1080.0f / 2340.0f)}, {720, 1280, 1}, {1536, 2048, 1}};
    for (auto& c : cases) {
        Engine::Runtime rt;
        Engine::Screen::SetSize(c.w, c.h);
        auto go = GameObject::Create("fit");
        go->AddComponent<ScreenAdjustor>();
        rt.Tick();
        auto s = go->transform()->localScale();
        EXPECT_NEAR(s.x, c.scale, 1e-4) << c.w << "x" << c.h;
        EXPECT_NEAR(s.y, c.scale, 1e-4);
        EXPECT_EQ(s.z, 1);
    }
    Engine::Screen::SetSize(720, 1280);
}

TEST(ScreenFit, UIDepthSetsTheCanvasOrTheActiveRenderers) {
    Engine::Runtime rt;
    auto ui = GameObject::CreateUI("ui");
    auto depth = ui->AddComponent<UIDepth>();
    depth->order = 7;
    rt.Tick();
    auto canvas = ui->GetComponent<Engine::UI::Canvas>();
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(canvas->overrideSorting());
    EXPECT_EQ(canvas->sortingOrder(), 7);
    EXPECT_TRUE(ui->GetComponent<Engine::UI::GraphicRaycaster>());

    auto world = GameObject::Create("world");
    std::vector<Engine::Ref<Engine::Renderer>> renderers;
    for (int i = 0; i < 3; ++i) {
        auto child = GameObject::Create("sprite");
        child->transform()->SetParent(world->transform());
        renderers.push_back(child->AddComponent<Engine::Renderer>());
        renderers.back()->SetSortingOrder(1);
    }
    renderers[2]->gameObject()->SetActive(false);
    // Inactive before the component is added, so isUI and order are set by the time it wakes. No
    // tick follows SetActive(true), so the orders must be applied during the activation itself.
    // The third renderer was switched off on its own and stays inactive when its parent comes
    // back.
    world->SetActive(false);
    auto d = world->AddComponent<UIDepth>();
    d->isUI = false;
    d->order = 5;
    world->SetActive(true);
    EXPECT_EQ(renderers[0]->sortingOrder(), 5);
    EXPECT_EQ(renderers[1]->sortingOrder(), 5);
    EXPECT_EQ(renderers[2]->sortingOrder(), 1) << "the inactive one keeps its own";
}

}  // namespace
