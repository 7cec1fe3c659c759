// The demo as a player sees it: headless runs of the executable on the fixed-step clock, their
// screenshots checked at known places against tolerances. A drawing regression, a start-up step that no
// longer shows, or an update that no longer brings the server's newer files fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/demo/DemoKit.h"
#include "tools/Packer.h"
#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"

namespace DemoTest {
namespace {

// Splash (colours of resources/SplashView.json): the navy ground, the gold logo picture, white title text.
const Rgb kSplashGround{18, 23, 56};
// Menu (demo/MakePictures.py and demo/Lua/menu): pictures from the bundles and colours from the scripts.
const Rgb kGoldBanner{236, 176, 40}, kGreyBanner{110, 112, 124};

// The main job itself: `quarzel demo`, headless, a screenshot every 60 frames. Frame 60 is the splash at
// full opacity (fade-in 0.5 s, hold 2 s); by frame 420 the update is done and main.lua built the menu.
TEST(DemoScreens, DemoCommandShowsTheSplashThenTheMenuWithTheServersNewerFiles) {
    TempFolder temp;
    int status = 0;
    const std::string log =
        RunCommand(Quarzel() + " demo --headless --fixed-step --frames 420 --data " + temp.path.string() +
                       " --screenshot " + (temp.path / "shot.png").string() + " --screenshot-every 60",
                   status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    // The first run downloads what the server has newer than the shipped folder, then runs main.lua.
    for (const char* line : {"/android/text_news.ab?r=", "/android/ui_menu.ab?r=", "Demo menu built"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    Shot splash(temp.path / "shot-000060.png");
    ExpectProbes(splash, {{"splash ground, top left", 10, 10, kSplashGround, 6},
                          {"splash ground, bottom right", 710, 1270, kSplashGround, 6},
                          {"logo picture's ring", 298, 500, {255, 214, 102}, 8},
                          {"ground between logo and title", 360, 620, kSplashGround, 6}});
    EXPECT_GT(splash.CountBright(180, 660, 540, 740, 200), 1500) << "the title QUARZEL";
    EXPECT_GT(splash.CountBright(220, 760, 500, 800, 150), 200) << "the subtitle";

    Shot menu(temp.path / "shot-000420.png");
    ExpectProbes(menu, {{"background gradient, top", 10, 10, {18, 24, 48}, 6},
                        {"background gradient, bottom", 10, 1270, {59, 29, 79}, 6},
                        {"banner (the server's gold copy)", 60, 60, kGoldBanner, 30},
                        {"Tap button, lighter upper half", 200, 440, {84, 146, 235}, 10},
                        {"Tap button, lower half", 200, 490, {60, 120, 215}, 10},
                        {"Info button", 530, 490, {60, 120, 215}, 10},
                        {"Tap button's sliced frame", 43, 460, {24, 32, 64}, 20},
                        {"slider fill", 200, 590, {255, 194, 64}, 10},
                        {"slider track past the knob", 500, 590, {20, 26, 51}, 10},
                        {"slider knob at 0.5", 360, 588, {250, 250, 250}, 10},
                        {"gem under the slider", 360, 680, {60, 110, 230}, 60},
                        {"first list row's red gem", 110, 925, {220, 50, 60}, 20},
                        {"first list row", 600, 925, {51, 61, 102}, 8},
                        {"second list row's green gem", 110, 1005, {50, 190, 90}, 20},
                        {"list frame", 52, 1000, {190, 200, 235}, 30}});
    EXPECT_FALSE(Shot::Near(menu.At(60, 60), kGreyBanner, 30)) << "the shipped grey banner is still shown";
    EXPECT_GT(menu.CountBright(280, 310, 440, 370, 200), 400) << "the counter label";
    EXPECT_GT(menu.CountBright(100, 230, 620, 270, 180), 500) << "the news from the server";
    // The star pulses: its yellow is there whatever the scale.
    EXPECT_GT(menu.CountNear(60, 160, 800, {255, 206, 64}, 40), 10) << "the star";
}

// Version file lines: name|md5|size.
std::map<std::string, long> Sizes(const fs::path& versionFile) {
    std::map<std::string, long> out;
    std::ifstream in(versionFile);
    for (std::string line; std::getline(in, line);) {
        auto a = line.find('|'), b = line.rfind('|');
        if (a != std::string::npos && b > a) out[line.substr(0, a)] = std::stol(line.substr(b + 1));
    }
    return out;
}

// The preload view at a known progress. Under the fixed-step clock each file lands at a frame of its own,
// whatever the machine's speed: the frame after the first changed file began, the bar shows that file
// of both. The second file's server stalls half-way, which the bar never shows: a stall is a longer
// frame, and the run ends before it.
TEST(DemoScreens, PreloadViewShowsTheProgressOfTheFilesLandedSoFar) {
    TempFolder temp;
    const fs::path out = temp.path / "packed";
    fs::create_directories(out / "server");
    Quarzel::Tools::StaticServer server;
    server.Start((out / "server").string());
    Quarzel::Tools::PackOptions pack;
    pack.project = fs::path(QZ_SOURCE_DIR) / "demo";
    pack.out = out;
    pack.server = server.address();
    pack.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua",
                    fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
    Quarzel::Tools::Pack(pack);

    // What the first run downloads: the bundles whose server copy differs from the shipped one.
    auto shipped = Sizes(out / "shipped/cache/version.txt");
    auto remote = Sizes(out / "server/android/version.txt");
    ASSERT_EQ(shipped.size(), remote.size());
    ASSERT_TRUE(remote.count("text_news.ab") && remote.count("ui_menu.ab"));
    const double progress = double(remote["text_news.ab"]) / double(remote["text_news.ab"] + remote["ui_menu.ab"]);

    // A first run tells the frame at which the first file begins; the same inputs give the same frame.
    int status = 0;
    const std::string run = Quarzel() + " run --headless --fixed-step --shipped " + (out / "shipped").string();
    std::string log = RunCommand(run + " --frames 400 --data " + (temp.path / "data1").string(), status);
    ASSERT_EQ(status, 0) << log;
    std::smatch begun;
    ASSERT_TRUE(std::regex_search(log, begun, std::regex(R"(#(\d+)\][^\n]*Update file: [^\n]*text_news\.ab)")))
        << log;
    const long frame = std::stol(begun[1]) + 1;

    const long half = remote["ui_menu.ab"] / 2;
    server.SetFaults(
        Quarzel::Tools::FaultRules::Parse(R"({"faults": [{"path": "/android/ui_menu.ab", "stall_after": )" +
                                              std::to_string(half) + R"(, "stall_ms": 120000}]})",
                                          "faults"));
    const fs::path shot = temp.path / "preload.png";
    log = RunCommand(run + " --frames " + std::to_string(frame) + " --data " + (temp.path / "data2").string() +
                         " --screenshot " + shot.string(),
                     status);
    server.Stop();
    ASSERT_EQ(status, 0) << log;
    ASSERT_NE(log.find("/android/text_news.ab?r="), std::string::npos) << log;
    ASSERT_EQ(log.find("App Startup..."), std::string::npos) << "the update finished:\n" << log;

    Shot view(shot);
    ExpectProbes(view, {{"preload ground", 10, 10, {28, 46, 84}, 6},
                        {"bar's left end", 90, 1080, {255, 191, 61}, 10},
                        {"bar's track at the right end", 630, 1080, {15, 20, 38}, 10}});
    // The fill area is 552 pixels wide from x = 84; the fill covers the progress of it.
    const int fill = view.CountNear(80, 640, 1080, {255, 191, 61}, 10);
    EXPECT_NEAR(fill, 552 * progress, 4) << "progress " << progress;
    EXPECT_GT(view.CountBright(200, 1015, 520, 1055, 180), 300) << "the label 正在更新文件...";
    EXPECT_GT(view.CountBright(300, 1110, 420, 1150, 180), 100) << "the percentage";
    EXPECT_GT(view.CountNear(200, 520, 425, {255, 219, 115}, 40), 20) << "the title";
}

}  // namespace
}  // namespace DemoTest
