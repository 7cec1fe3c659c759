// A start-up that stops shows why on the screen, with the script's traceback, instead of a frozen
// frame: the executable run on a setting that is missing, and on a game whose main() raises an error
// with a Chinese message. The pictures are checked where the title and the lines of the text stand.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/demo/DemoKit.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace DemoTest {
namespace {

// engine/render/ErrorScreen.cpp: a dark ground, a red band at the top, the title in a light red.
const Rgb kGround{28, 14, 18}, kBand{220, 60, 60}, kTitle{255, 130, 120};

void ExpectErrorScreen(const Shot& shot, int detailLines) {
    ExpectProbes(shot, {{"ground", 10, 600, kGround, 4},
                        {"ground at the bottom", 700, 1270, kGround, 4},
                        {"band", 360, 3, kBand, 10}});
    int title = 0;
    for (int y = 40; y < 90; ++y) title += shot.CountNear(36, 600, y, kTitle, 30);
    EXPECT_GT(title, 800) << "the title";
    // Each line of the details is 26 pixels high from y 112.
    for (int line = 0; line < detailLines; ++line)
        EXPECT_GT(shot.CountBright(36, 112 + 26 * line, 690, 136 + 26 * line, 180), 40)
            << "line " << line + 1 << " of the details in " << shot.file();
}

TEST(ErrorScreen, AMissingSettingStopsStartUpWithTheReasonOnTheScreen) {
    TempFolder temp;
    fs::create_directories(temp.path / "shipped");
    int status = 0;
    const fs::path shot = temp.path / "stopped.png";
    std::string log = RunCommand(Quarzel() + " run --headless --fixed-step --frames 30 --shipped " +
                                     (temp.path / "shipped").string() + " --data " +
                                     (temp.path / "data").string() + " --screenshot " + shot.string(),
                                 status);
    ASSERT_NE(log.find("Failed to Load Setting Xml"), std::string::npos) << log;
    // "Failed to Load Setting Xml: <path>" and "Could not find or read file ..." (wrapped: long paths).
    ExpectErrorScreen(Shot(shot), 2);
}

// Packs the demo with main.lua replaced, serves it, and runs it headless; the log and the last frame.
std::string RunDemoWith(const TempFolder& temp, const std::string& mainLua, const std::string& options,
                        const fs::path& shot) {
    fs::copy(fs::path(QZ_SOURCE_DIR) / "demo", temp.path / "game", fs::copy_options::recursive);
    std::ofstream(temp.path / "game/Lua/main.lua") << mainLua;
    const fs::path out = temp.path / "packed";
    fs::create_directories(out / "server");
    Quarzel::Tools::StaticServer server;
    server.Start((out / "server").string());
    Quarzel::Tools::PackOptions pack;
    pack.project = temp.path / "game";
    pack.out = out;
    pack.server = server.address();
    pack.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua",
                    fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
    Quarzel::Tools::Pack(pack);
    int status = 0;
    std::string log = RunCommand(Quarzel() + " run --headless --fixed-step --frames 480 --shipped " +
                                     (out / "shipped").string() + " --data " + (temp.path / "data").string() +
                                     " --screenshot " + shot.string() + " " + options,
                                 status);
    server.Stop();
    return log;
}

TEST(ErrorScreen, AnErrorInMainShowsItsMessageAndTracebackCjkIncluded) {
    TempFolder temp;
    const fs::path shot = temp.path / "main.png";
    std::string log = RunDemoWith(temp, "function main()\n    error(\"菜单坏了\")\nend\n", "", shot);
    ASSERT_NE(log.find("菜单坏了"), std::string::npos) << log;
    Shot view(shot);
    // The message, "stack traceback:", and its two entries.
    ExpectErrorScreen(view, 4);
    // The four CJK characters after "Lua function: main.lua:2: " are solid glyphs, not empty boxes.
    EXPECT_GT(view.CountBright(300, 114, 420, 136, 180), 150) << "the Chinese message";
    EXPECT_EQ(view.CountBright(36, 112 + 26 * 5, 690, 1270, 180), 0) << "nothing more than the traceback";
}

// With --show-errors (the host's showScriptErrors) an error during the game covers it the same way; without,
// it is only logged and the game keeps its screen.
TEST(ErrorScreen, AScriptErrorDuringTheGameIsShownWhenAskedFor) {
    const std::string mainLua = R"(local menu = require "menu.menu"
function main()
    DEMO = {}
    DEMO.screen = menu.Build()
    Util.Log("Demo menu built")
end
local frames = 0
function Update()
    frames = frames + 1
    if frames == 20 then error("更新出错 in Update") end
end
)";
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "--show-errors" : "without --show-errors");
        TempFolder temp;
        const fs::path shot = temp.path / "game.png";
        std::string log = RunDemoWith(temp, mainLua, shown ? "--show-errors" : "", shot);
        ASSERT_NE(log.find("Demo menu built"), std::string::npos) << log;
        ASSERT_NE(log.find("更新出错 in Update"), std::string::npos) << log;
        Shot view(shot);
        if (shown) {
            ExpectErrorScreen(view, 3);
        } else {
            ExpectProbes(view, {{"the menu's banner", 60, 60, {236, 176, 40}, 30}});
        }
    }
}

}  // namespace
}  // namespace DemoTest
