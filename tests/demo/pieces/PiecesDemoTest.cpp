// The demo's pieces screen, driven by the input file beside this test the way `--input` drives a run: each
// event queued on Engine::Input at the input phase of its frame. The whole host runs in this process
// (packed demo, its servers on loopback, the headless player, 2D physics in the fixed steps).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "engine/physics/Physics2D.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Input.h"
#include "engine/ui/Text.h"
#include "tests/demo/DemoHost.h"
#include "tests/demo/DemoKit.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"
#include "ui/game/Disk.h"

namespace DemoTest {
namespace {

using Engine::Input;
using Engine::Vector2;

// The events of an input file that this screen uses (tap, press, move, release, key), by frame.
struct Event {
    std::string kind, key;
    float x = 0, y = 0;
};

std::multimap<long, Event> ReadInputFile(const fs::path& file) {
    std::multimap<long, Event> out;
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        long frame;
        Event e;
        if (!(words >> frame)) continue;
        words >> e.kind;
        if (e.kind == "key") {
            words >> e.key;
        } else if (!(words >> e.x >> e.y)) {
            ADD_FAILURE() << file << ":" << number << ": bad event";
        }
        out.emplace(frame, e);
    }
    return out;
}

Engine::KeyCode Key(const std::string& name) {
    if (name == "Escape" || name == "Back") return Engine::KeyCode::Escape;
    if (name == "Return") return Engine::KeyCode::Return;
    return Engine::KeyCode::Space;
}

class PiecesDemo : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::PlayerOptions options;
        // The screen with the drawn ball out, while the front box stirs.
        options.screenshot = (temp.path / "pieces.png").string();
        options.screenshotFrame = kShotFrame;
        ASSERT_NO_FATAL_FAILURE(StartDemoHost(temp.path, server, player, rt, options));
        Engine::Physics2D::AttachTo(*rt);
    }

    void TearDown() override {
        if (player) player->Detach();
        Engine::Physics2D::Detach();
        rt.reset();
        player.reset();
        server.Stop();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        Input::Reset();
    }

    // Runs up to and including frame `last`, queueing each event just before its frame.
    void RunTo(long last) {
        while (rt->time().frameCount < last && !rt->quitRequested()) {
            const long next = rt->time().frameCount + 1;
            auto [from, to] = events.equal_range(next);
            for (auto it = from; it != to; ++it) {
                const Event& e = it->second;
                const Vector2 at(e.x, 1280 - e.y);
                if (e.kind == "tap") {
                    Input::SendPointerDown(-1, at);
                    Input::SendPointerUp(-1, at);
                } else if (e.kind == "press") {
                    Input::SendPointerDown(-1, at);
                } else if (e.kind == "move") {
                    Input::SendPointerMove(-1, at);
                } else if (e.kind == "release") {
                    Input::SendPointerUp(-1, at);
                } else if (e.kind == "key") {
                    Input::SendKeyDown(Key(e.key));
                    Input::SendKeyUp(Key(e.key));
                }
            }
            rt->Tick();
        }
    }

    static std::string TextAt(const std::string& path) {
        auto go = Engine::GameObject::Find(path);
        auto text = go ? go->GetComponent<Engine::UI::Text>() : nullptr;
        return text ? text->text() : "<missing " + path + ">";
    }
    static bool Active(const std::string& path) {
        auto go = Engine::GameObject::Find(path);
        return go && go->activeInHierarchy();
    }

    static constexpr const char* kView = "UIRoot/UIWindow/PiecesView";
    static constexpr long kShotFrame = 540;
    TempFolder temp;
    Engine::LogCapture log;
    Quarzel::Tools::StaticServer server;
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Engine::Runtime> rt;
    std::multimap<long, Event> events = ReadInputFile(fs::path(QZ_SOURCE_DIR) / "tests/demo/pieces/pieces.input");
};

TEST_F(PiecesDemo, TheInputFileDrawsABallRemovesGemsTurnsTheDiskAndQuits) {
    RunTo(399);
    ASSERT_TRUE(log.Contains(Engine::LogLevel::Info, "Demo menu built")) << "the menu is not up by frame 399";
    EXPECT_FALSE(Active(kView));

    RunTo(401);
    ASSERT_TRUE(Active(kView)) << "the menu's Pieces button opens the screen";
    EXPECT_EQ(TextAt(std::string(kView) + "/Status"), "Balls out: 0   Gems: 5");
    auto disk = Engine::GameObject::Find(std::string(kView) + "/Stage/Disk")->GetComponent<Quarzel::Disk>();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->frontIndex(), 0);

    // The end ball rolls about 190 units at 200 units a second: in the trigger within 90 frames.
    RunTo(570);
    EXPECT_EQ(TextAt(std::string(kView) + "/Status"), "Balls out: 1   Gems: 5");
    {
        Shot shot(temp.path / "pieces.png");
        ExpectProbes(shot, {{"front card, beside its box", 247, 560, {41, 77, 140}, 12},
                            {"the card behind on the left", 150, 330, {51, 107, 77}, 12},
                            {"the box's left wall", 260, 560, {209, 219, 255}, 40},
                            {"first gem of the list (red)", 160, 950, {220, 50, 60}, 40},
                            {"screen ground", 20, 1260, {18, 23, 46}, 8}});
    }
    // The front box's balls stay in their box while it stirs; the boxes behind do not move.
    for (auto& ball : disk->childController[0]->balls) {
        auto p = ball->transform()->localPosition();
        EXPECT_LE(std::abs(p.x), 100.f);
        EXPECT_LE(std::abs(p.y), 200.f);
    }
    EXPECT_EQ(disk->childController[1]->balls[0]->bodyType(), Engine::RigidbodyType2D::Static);

    RunTo(659);
    EXPECT_EQ(TextAt(std::string(kView) + "/Status"), "Balls out: 1   Gems: 3");
    auto list = Engine::GameObject::Find(std::string(kView) + "/GemList");
    ASSERT_TRUE(list);
    // Two removed gems are gone after their 0.55 s; the three left sit at their slots.
    EXPECT_EQ(list->transform()->childCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(list->transform()->GetChild(i)->localPosition().x, -100.f * i, 0.5f);

    RunTo(719);
    EXPECT_EQ(disk->frontIndex(), 2) << "a left turn brings the last card to the front";

    RunTo(721);
    EXPECT_FALSE(Active(kView)) << "Escape goes back to the menu";
    RunTo(741);
    EXPECT_TRUE(Active("UIRoot/MessageBox(Clone)") || Active("UIRoot/MessageBox")) << "Escape on the menu asks first";
    RunTo(770);  // faded in
    ASSERT_TRUE(player->SaveScreenshot((temp.path / "quit.png").string()));
    ExpectProbes(Shot(temp.path / "quit.png"),
                 {{"YES, lower half", 235, 762, {52, 158, 84}, 12},
                  {"NO, lower half", 485, 762, {176, 64, 64}, 12},
                  {"the panel's sliced gold frame, 4 pixels", 360, 432, {214, 178, 96}, 30},
                  {"inside the frame", 360, 440, {42, 50, 85}, 20},
                  {"the dimmed menu beside the panel", 30, 640, {14, 9, 25}, 14}});
    // QZ_KEEP_SHOTS=DIR keeps both pictures for a look.
    if (const char* keep = std::getenv("QZ_KEEP_SHOTS"))
        for (const char* f : {"pieces.png", "quit.png"})
            fs::copy_file(temp.path / f, fs::path(keep) / f, fs::copy_options::overwrite_existing);
    RunTo(781);
    EXPECT_FALSE(Active("UIRoot/MessageBox(Clone)") || Active("UIRoot/MessageBox")) << "Escape answers NO";
    EXPECT_FALSE(rt->quitRequested());
    RunTo(900);
    EXPECT_TRUE(rt->quitRequested()) << "YES quits";
    EXPECT_LE(rt->time().frameCount, 821);
}

}  // namespace
}  // namespace DemoTest
