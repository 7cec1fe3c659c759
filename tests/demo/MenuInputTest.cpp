// The demo menu driven the way the window drives it: pointer presses, drags and the back key queued on
// Engine::Input, delivered by the event system, handled by main.lua's listeners. The whole host runs in
// this process (packed demo, its servers on loopback, the headless player), so the menu is the one the
// start-up road builds.
#include <gtest/gtest.h>

#include <chrono>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Input.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "scripting/LuaManager.h"
#include "tests/demo/DemoHost.h"
#include "tests/demo/DemoKit.h"
#include "tools/Packer.h"
#include "tools/serve/EchoServer.h"
#include "tools/serve/StaticServer.h"
#include "ui/UILayout.h"

namespace DemoTest {
namespace {

using Engine::Input;
using Engine::Vector2;

class DemoMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDemoHost(temp.path, server, player, rt));
        // The splash alone takes 3 s of game time; the update and main.lua a few frames more.
        for (int frame = 0; frame < 60 * 60 && !log.Contains(Engine::LogLevel::Info, "Demo menu built"); ++frame)
            rt->Tick();
        ASSERT_TRUE(log.Contains(Engine::LogLevel::Info, "Demo menu built"))
            << "main.lua did not build the menu";
        rt->RunFrames(2);
    }

    void TearDown() override {
        if (player) player->Detach();
        rt.reset();
        player.reset();
        server.Stop();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        Input::Reset();
    }

    // Screen positions have their origin at the lower left; the arguments are picture coordinates.
    static Vector2 At(float x, float yFromTop) { return Vector2(x, 1280 - yFromTop); }

    void Click(float x, float y) {
        Input::SendPointerDown(-1, At(x, y));
        rt->Tick();
        Input::SendPointerUp(-1, At(x, y));
        rt->RunFrames(2);
    }

    void Drag(Vector2 from, Vector2 to, int steps = 8) {
        Input::SendPointerDown(-1, At(from.x, from.y));
        rt->Tick();
        for (int i = 1; i <= steps; ++i) {
            Input::SendPointerMove(
                -1, At(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
            rt->Tick();
        }
        Input::SendPointerUp(-1, At(to.x, to.y));
        rt->RunFrames(2);
    }

    template <class T>
    static Engine::Ref<T> Get(const std::string& path) {
        auto go = Engine::GameObject::Find(path);
        return go ? go->GetComponent<T>() : nullptr;
    }
    static bool Active(const std::string& path) {
        auto go = Engine::GameObject::Find(path);
        return go && go->activeSelf();
    }

    static constexpr const char* kBody = "UIRoot/UIModule/MenuView/Body/";
    static constexpr const char* kPopup = "UIRoot/UIPopup/InfoPopup";

    TempFolder temp;
    Engine::LogCapture log;
    Quarzel::Tools::StaticServer server;
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Engine::Runtime> rt;
};

TEST_F(DemoMenu, ClicksCountOnTheLabelAndOpenThePopupWhichCloseAndBackClose) {
    auto counter = Get<Engine::UI::Text>(std::string(kBody) + "Counter");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->text(), "Taps: 0");
    Click(190, 460);
    Click(190, 460);
    EXPECT_EQ(counter->text(), "Taps: 2");
    Click(360, 60);  // the banner is no button
    EXPECT_EQ(counter->text(), "Taps: 2");

    EXPECT_FALSE(Active(kPopup));
    Click(530, 460);
    EXPECT_TRUE(Active(kPopup));
    Click(190, 460);  // the popup's dim ground covers the menu
    EXPECT_EQ(counter->text(), "Taps: 2");
    Click(360, 720);  // its Close button
    EXPECT_FALSE(Active(kPopup));

    Click(530, 460);
    ASSERT_TRUE(Active(kPopup));
    Input::SendKeyDown(Engine::KeyCode::Escape);
    rt->Tick();
    Input::SendKeyUp(Engine::KeyCode::Escape);
    rt->Tick();
    EXPECT_FALSE(Active(kPopup)) << "Escape is the back key";
}

TEST_F(DemoMenu, DraggingTheSliderMovesTheGemAndDraggingTheListScrollsIt) {
    auto slider = Get<Engine::UI::Slider>(std::string(kBody) + "Slider");
    auto gem = Engine::GameObject::Find(std::string(kBody) + "SliderGem");
    auto content = Engine::GameObject::Find(std::string(kBody) + "ItemList/Viewport/Content");
    ASSERT_TRUE(slider && gem && content);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);

    Drag({360, 590}, {560, 590});
    EXPECT_GT(slider->value(), 0.8f);
    auto gemRect = gem->GetComponent<Engine::RectTransform>();
    EXPECT_NEAR(gemRect->anchoredPosition().x, -250 + 500 * slider->value(), 0.5f);
    Drag({560, 590}, {100, 590});
    EXPECT_LT(slider->value(), 0.1f);
    EXPECT_NEAR(gemRect->anchoredPosition().x, -250 + 500 * slider->value(), 0.5f);

    auto list = content->GetComponent<Engine::RectTransform>();
    const float top = list->anchoredPosition().y;
    Drag({360, 1150}, {360, 950});
    rt->RunFrames(30);
    EXPECT_GT(list->anchoredPosition().y, top + 150) << "the list follows the drag upwards";
}

// The services screen: the menu's button opens it; its chat talks sproto over the socket service to an
// echo server, and its list shows 10,000 rows on a handful of items that follow a drag.
TEST_F(DemoMenu, TheServicesScreenChatsOverTheSocketAndScrollsTenThousandRows) {
    Quarzel::Tools::EchoServer echo;
    echo.Start();
    auto lua = Quarzel::AppFacade::Instance().GetManager<Quarzel::LuaManager>();
    ASSERT_TRUE(lua);
    // The fixture's servers give no chat address: point the chat at this echo server and connect.
    lua->lua->DoString("GameConfig.Add('CHAT_SERVER', '127.0.0.1:" + std::to_string(echo.port()) +
                       "') require('services.chat').Connect()");
    rt->Tick();
    Click(98, 340);
    ASSERT_TRUE(Active("UIRoot/UIWindow/ServicesView"));
    auto status = Get<Engine::UI::Text>("UIRoot/UIWindow/ServicesView/Chat/Status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "online");
    Click(360, 560);
    Click(360, 560);
    // Each line: the request out and back, the answer out and back; every leg is a reply the frames wait for.
    rt->RunFrames(4);
    EXPECT_EQ(status->text(), "online, 2 delivered");
    auto chatLog = Get<Engine::UI::Text>("UIRoot/UIWindow/ServicesView/Chat/Log");
    EXPECT_NE(chatLog->text().find("demo says: hello #2"), std::string::npos) << chatLog->text();

    auto layout = Get<Quarzel::UILayout>("UIRoot/UIWindow/ServicesView/LongList");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->DataCount(), 10000);
    // A 596-pixel view of 70-pixel rows shows at most 10 at once, and one more each side.
    EXPECT_LE(layout->ItemCount(), 12);
    Drag({360, 1150}, {360, 700});
    rt->RunFrames(30);
    EXPECT_GT(layout->VisibleRange().first, 3) << "the list follows the drag upwards";
    EXPECT_LE(layout->ItemCount(), 12) << "scrolling reuses the items";
    Click(600, 60);  // Back
    EXPECT_FALSE(Active("UIRoot/UIWindow/ServicesView"));
}

}  // namespace
}  // namespace DemoTest
