// The demo's widget screens: each built by its Lua file and shown in one screenshot, and the scenarios of
// the input files under tests/ui/input (paging, the centring fling, the scratch card, the walker) played
// on the whole host in this process and checked by pixels at known places (picture coordinates).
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
#include "engine/lua/LuaState.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Input.h"
#include "scripting/LuaManager.h"
#include "tests/demo/DemoHost.h"
#include "tests/demo/DemoKit.h"
#include "tests/ui/InputScript.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace DemoTest {
namespace {

using Engine::Input;
using Engine::Vector2;

class WidgetScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartDemoHost(temp.path, server, player, rt));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!log.Contains(Engine::LogLevel::Info, "Demo menu built") && std::chrono::steady_clock::now() < deadline)
            rt->Tick();
        ASSERT_TRUE(log.Contains(Engine::LogLevel::Info, "Demo menu built"));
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

    // Plays an input file of tests/ui/input up to the file's frame `until`. The files count frames from
    // the start of an executable's fixed-step run, where the menu is up long before frame 600; here the
    // start-up waits for the servers in real time, so the file's first frame is moved to the next frame.
    // A second call with the same file goes on where the first stopped.
    void Play(const std::string& file, long until) {
        if (file != mFile) {
            mFile = file;
            mEvents = WidgetTest::LoadInputFile(std::string(QZ_SOURCE_DIR) + "/tests/ui/input/" + file);
            ASSERT_FALSE(mEvents.empty());
            mShift = rt->time().frameCount + 1 - mEvents.front().frame;
            for (auto& e : mEvents) e.frame += mShift;
        }
        WidgetTest::ReplayInput(*rt, mEvents, until + mShift);
    }
    std::string mFile;
    std::vector<WidgetTest::InputEvent> mEvents;
    long mShift = 0;

    Engine::Value Lua(const std::string& code) {
        auto lua = Quarzel::AppFacade::Instance().GetManager<Quarzel::LuaManager>();
        auto r = lua->lua->DoString(code);
        return r.empty() ? Engine::Value() : r.front();
    }

    Shot Screenshot(const std::string& name) {
        const fs::path file = temp.path / (name + ".png");
        EXPECT_TRUE(player->SaveScreenshot(file.string()));
        // QZ_WIDGET_SHOTS=DIR keeps a copy of every screenshot for a look.
        if (const char* keep = std::getenv("QZ_WIDGET_SHOTS"))
            fs::copy_file(file, fs::path(keep) / file.filename(), fs::copy_options::overwrite_existing);
        return Shot(file);
    }

    TempFolder temp;
    Engine::LogCapture log;
    Quarzel::Tools::StaticServer server;
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Engine::Runtime> rt;
};

// Colours as the screens' scripts set them, in 0..255.
constexpr Rgb kBackground{20, 23, 41};
constexpr Rgb kPage1{217, 64, 77}, kPage2{64, 179, 89};
constexpr Rgb kDotOn{255, 219, 77}, kDotOff{89, 97, 128};
constexpr Rgb kCover{140, 143, 153}, kPrize{255, 204, 51};
constexpr Rgb kFacingDown{230, 204, 77}, kFacingRight{230, 102, 77};

TEST_F(WidgetScreens, EachScreenDrawsItsWidget) {
    const struct {
        const char* screen;
        std::vector<Probe> probes;
    } screens[] = {
        {"Sheet", {{"the panel's ground", 40, 1200, kBackground, 6}}},
        {"Pages", {{"page 1", 200, 600, kPage1, 8}, {"dot 1 lit", 300, 900, kDotOn, 8}, {"dot 2", 360, 900, kDotOff, 8}}},
        {"Centre", {{"the marker on item 1", 360, 420, kDotOn, 8}}},
        {"Stage", {{"the empty stage", 360, 520, {13, 15, 26}, 6}}},
        {"Card", {{"the cover", 200, 470, kCover, 8}}},
        {"Walk", {{"the walker's body, facing down", 360, 505, kFacingDown, 8}}},
    };
    for (auto& s : screens) {
        Lua(std::string("require('widgets.showcase').Open('") + s.screen + "')");
        rt->RunFrames(5);
        Shot shot = Screenshot(s.screen);
        ExpectProbes(shot, s.probes);
        EXPECT_EQ(Lua("return DEMO.widgets.shown").Get<std::string>(), s.screen);
    }
    // Escape closes them, Back too.
    Input::SendKeyDown(Engine::KeyCode::Escape);
    rt->Tick();
    Input::SendKeyUp(Engine::KeyCode::Escape);
    rt->Tick();
    EXPECT_FALSE(Lua("return DEMO.widgets.panel.activeSelf").Get<bool>());
    Lua("require('widgets.showcase').Open()");
    rt->Tick();
    Input::SendPointerDown(0, {90, 1280 - 60});
    Input::SendPointerUp(0, {90, 1280 - 60});
    rt->RunFrames(2);
    EXPECT_FALSE(Lua("return DEMO.widgets.panel.activeSelf").Get<bool>());

    // The sheet plays row 1: one of its four colours, never row 0's blue.
    Lua("require('widgets.showcase').Open('Sheet')");
    for (int i = 0; i < 4; ++i) {
        rt->RunFrames(15);
        Rgb c = Screenshot("sheet" + std::to_string(i)).At(210, 460);
        EXPECT_GT(c.r, 120) << "frame " << i << ": " << c.r << "," << c.g << "," << c.b;
    }
}

TEST_F(WidgetScreens, DraggingThePagedViewTurnsToPageTwo) {
    Play("pages.txt", 700);
    EXPECT_EQ(Lua("return DEMO.widgets.page").ToNumber(), 2);
    ExpectProbes(Screenshot("pages"), {{"page 2", 200, 600, kPage2, 8}, {"dot 2 lit", 360, 900, kDotOn, 8},
                                       {"dot 1", 300, 900, kDotOff, 8}});
}

TEST_F(WidgetScreens, AFlungListSettlesWithAnItemOnTheMarker) {
    Play("centre.txt", 700);
    const int item = static_cast<int>(Lua("return DEMO.widgets.centred").ToNumber());
    EXPECT_GT(item, 1);
    // The centred item's colour just right of the marker.
    Rgb expected{static_cast<int>(std::lround((0.2 + 0.06 * item) * 255)), 77,
                 static_cast<int>(std::lround((0.8 - 0.05 * item) * 255))};
    ExpectProbes(Screenshot("centre"), {{"the centred item", 400, 520, expected, 8}});
}

TEST_F(WidgetScreens, ScratchingTheCardClearsItAndShowsThePrize) {
    Play("card.txt", 830);
    EXPECT_TRUE(Lua("return DEMO.widgets.cleared == true").Get<bool>());
    ExpectProbes(Screenshot("card"), {{"the prize", 200, 470, kPrize, 8}, {"the prize", 520, 650, kPrize, 8}});
    // "Again" resets the card: a whole cover, ready to scratch.
    Input::SendPointerDown(0, {360, 1280 - 860});
    Input::SendPointerUp(0, {360, 1280 - 860});
    rt->RunFrames(2);
    EXPECT_FALSE(Lua("return DEMO.widgets.cleared").Get<bool>());
    ExpectProbes(Screenshot("card-again"), {{"the cover", 200, 470, kCover, 8}, {"the cover", 520, 650, kCover, 8}});
}

TEST_F(WidgetScreens, TheArrowsTurnTheWalker) {
    Play("walk.txt", 670);
    EXPECT_EQ(Lua("return DEMO.widgets.facing").Get<std::string>(), "Right");
    ExpectProbes(Screenshot("walk-right"), {{"the walker's body, facing right", 360, 505, kFacingRight, 8}});
    Play("walk.txt", 690);  // the rest of the file: the Down key
    EXPECT_EQ(Lua("return DEMO.widgets.facing").Get<std::string>(), "Down");
    ExpectProbes(Screenshot("walk"), {{"the walker's body, facing down", 360, 505, kFacingDown, 8}});
}

TEST_F(WidgetScreens, DraggingTheStageGrowsItUpToItsMaximum) {
    Lua("require('widgets.showcase').Open('Stage')");
    rt->RunFrames(2);
    auto stages = [&] { return static_cast<int>(Lua("return DEMO.widgets.stages").ToNumber()); };
    // Drags to the left across the stage view (picture y 520), one pointer event per frame.
    auto drag = [&](int steps) {
        Input::SendPointerDown(0, {640, 1280 - 520});
        rt->Tick();
        for (int i = 1; i <= steps; ++i) {
            Input::SendPointerMove(0, {640.0f - 500.0f * i / steps, 1280 - 520});
            rt->Tick();
        }
        Input::SendPointerUp(0, {140, 1280 - 520});
        rt->RunFrames(30);
    };
    drag(5);
    EXPECT_GE(stages(), 1);
    EXPECT_LE(stages(), 5) << "one stage per drag event at most";
    for (int i = 0; i < 8 && stages() < 8; ++i) drag(10);
    EXPECT_EQ(stages(), 8);
    drag(10);
    EXPECT_EQ(stages(), 8) << "never more than maxCount";
    // Stages fill the view: their green and blue (their red grows with the number).
    Shot shot = Screenshot("stage");
    int stagePixels = 0;
    for (int x = 40; x < 680; ++x) {
        Rgb c = shot.At(x, 600);
        stagePixels += std::abs(c.g - 140) <= 8 && std::abs(c.b - 102) <= 8;
    }
    EXPECT_GT(stagePixels, 400);
}

// The same files through the executable's --input reader: each run ends on the frame the in-process
// scenario is checked at, and its last frame is the screenshot.
TEST(WidgetInputFiles, TheExecutableReplaysThemToTheSamePictures) {
    int status = 0;
    const std::string help = RunCommand(Quarzel() + " demo --help", status);
    ASSERT_NE(help.find("--input"), std::string::npos) << "quarzel demo has lost --input:\n" << help;
    const struct {
        const char* file;
        int frames;
        std::vector<Probe> probes;
    } runs[] = {
        {"pages.txt", 700, {{"page 2", 200, 600, kPage2, 8}, {"dot 2 lit", 360, 900, kDotOn, 8}}},
        {"centre.txt", 700, {{"the marker", 360, 420, kDotOn, 8}}},
        {"card.txt", 830, {{"the prize", 200, 470, kPrize, 8}, {"the prize", 520, 650, kPrize, 8}}},
        {"walk.txt", 690, {{"the walker's body, facing down", 360, 505, kFacingDown, 8}}},
    };
    for (auto& r : runs) {
        TempFolder temp;
        const fs::path shot = temp.path / "last.png";
        const std::string log = RunCommand(Quarzel() + " demo --headless --fixed-step --frames " +
                                               std::to_string(r.frames) + " --data " + (temp.path / "data").string() +
                                               " --input " + QZ_SOURCE_DIR + "/tests/ui/input/" + r.file +
                                               " --screenshot " + shot.string(),
                                           status);
        ASSERT_EQ(status, 0) << log;
        ExpectProbes(Shot(shot), r.probes);
    }
}

}  // namespace
}  // namespace DemoTest
