// The game developer's loop through the executable: a project written from the docs alone packs with no
// options and starts under `quarzel play`; a script that does not compile stops the pack with its file and
// line; and under `play --watch` a changed script and a changed picture reach the running game, while a
// change that does not pack leaves the game running with what it had.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "engine/bundle/Texture2D.h"
#include "tests/demo/DemoKit.h"

namespace ToolsTest {
namespace {

using DemoTest::Quarzel;
using DemoTest::Rgb;
using DemoTest::RunCommand;
using DemoTest::Shot;
using DemoTest::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The files of the first game in docs/packing.md: every "File `PATH`:" followed by a fenced block.
std::map<std::string, std::string> DocsGame() {
    const std::string doc = Read(fs::path(QZ_SOURCE_DIR) / "docs/packing.md");
    std::map<std::string, std::string> files;
    const std::regex block("File `([^`]+)`:\\n\\n```[a-z]*\\n([\\s\\S]*?)```");
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), block); it != std::sregex_iterator(); ++it)
        files[(*it)[1]] = (*it)[2];
    return files;
}

std::string OnePixelColour(Rgb c) {
    Engine::Texture2D t(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            t.SetPixel32(x, y, {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
    return t.EncodeToPNG();
}

TEST(PlayDocsGame, AGameMadeFromTheDocsPacksWithNoOptionsAndStarts) {
    TempFolder temp;
    const auto files = DocsGame();
    ASSERT_THAT(files, ::testing::Contains(::testing::Key("Lua/main.lua")));
    ASSERT_THAT(files, ::testing::Contains(::testing::Key("Setting.xml")));
    const fs::path project = temp.path / "my-game";
    for (auto& [path, text] : files) Write(project / path, text);

    int status = -1;
    std::string log = RunCommand(Quarzel() + " pack " + project.string() + " --out " +
                                     (temp.path / "out").string() + " --strict",
                                 status);
    EXPECT_EQ(status, 0) << log;
    // No layout slip: the one warning says that a pack without a key is not signed.
    EXPECT_THAT(log, HasSubstr("[warning] pack: no --sign-key: the lists are not signed")) << log;
    size_t warnings = 0;
    for (size_t at = log.find("warning"); at != std::string::npos; at = log.find("warning", at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << log;

    log = RunCommand(Quarzel() + " play " + project.string() + " --headless --fixed-step --frames 600 --data " +
                         (temp.path / "data").string() + " --screenshot " + (temp.path / "shot.png").string(),
                     status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("quarzel: play servers at http://127.0.0.1:"));
    EXPECT_THAT(log, HasSubstr("My game says: Hello from a text asset")) << log;
    EXPECT_THAT(log, Not(HasSubstr("[error]"))) << log;
    Shot shot(temp.path / "shot.png");
    ASSERT_TRUE(shot.ok());
    EXPECT_GT(shot.CountBright(100, 600, 620, 680, 200), 300) << "the label in the middle";
}

TEST(PlayDocsGame, AScriptThatDoesNotCompileStopsThePackWithFileAndLine) {
    TempFolder temp;
    const auto files = DocsGame();
    for (auto& [broken, text] : files) {
        if (!broken.ends_with(".lua")) continue;
        SCOPED_TRACE(broken);
        const fs::path project = temp.path / "my-game";
        fs::remove_all(project);
        for (auto& [path, t] : files) Write(project / path, t);
        const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        Write(project / broken, text + "local = 1\n");
        int status = -1;
        const fs::path out = temp.path / "out";
        const std::string log =
            RunCommand(Quarzel() + " pack " + project.string() + " --out " + out.string(), status);
        EXPECT_EQ(status, 1) << log;
        EXPECT_THAT(log, HasSubstr((project / broken).string() + ":" + std::to_string(lines + 1) + ": ")) << log;
        EXPECT_FALSE(fs::exists(out)) << "a refused pack wrote something";
    }
    // A layout slip: a warning, and with --strict a refusal.
    const fs::path project = temp.path / "my-game";
    fs::rename(project / "Lua", project / "lua");
    int status = -1;
    std::string log = RunCommand(Quarzel() + " pack " + project.string() + " --out " + (temp.path / "o").string(), status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("[warning] pack: " + (project / "lua").string() + ": the packer reads 'Lua'"));
    log = RunCommand(Quarzel() + " pack " + project.string() + " --strict --out " + (temp.path / "o2").string(),
                     status);
    EXPECT_NE(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("--strict"));
    EXPECT_FALSE(fs::exists(temp.path / "o2"));
}

// The watched game: a picture in the middle of the screen and a log line naming the script's version.
void WriteWatchedGame(const fs::path& project) {
    Write(project / "Setting.xml",
          "<setting version=\"1.0.0\" server=\"http://127.0.0.1:8000/config/\" appid=\"w\" channel=\"desktop\"/>");
    Write(project / "AssetConfig.txt", "UI|3\n");
    Write(project / "Assets/Quarzel/Assets/UI/Pics/pic.png", OnePixelColour({220, 40, 40}));
}

std::string WatchedMain(const std::string& version) {
    return R"(
function main()
    local assets = LuaHelper.GetAssetManager()
    local layer = Engine.GameObject.Find("UIRoot").transform:Find("UIModule")
    local go = Engine.GameObject.CreateUI("Pic")
    go.transform:SetParent(layer, false)
    go.transform.sizeDelta = Vector2(400, 400)
    go:AddComponent("Image").sprite = assets:LoadSprite("UI/Pics/pic.png")
    Util.Log("watched game: )" + version + R"(")
end
)";
}

TEST(PlayWatch, AChangedScriptAndPictureReachTheRunningGameAndABrokenOneLeavesItRunning) {
    TempFolder temp;
    const fs::path project = temp.path / "game";
    WriteWatchedGame(project);
    Write(project / "Lua/main.lua", WatchedMain("version 1"));
    // At frame 600: a new script and a blue picture; at frame 1000: a script that does not compile. The game
    // has started long before frame 600 (at about frame 230).
    const fs::path second = temp.path / "second", broken = temp.path / "broken";
    Write(second / "Lua/main.lua", WatchedMain("version 2"));
    Write(second / "Assets/Quarzel/Assets/UI/Pics/pic.png", OnePixelColour({40, 60, 220}));
    Write(broken / "Lua/main.lua", "function main(\n");

    int status = -1;
    const std::string log = RunCommand(
        Quarzel() + " play " + project.string() + " --watch --headless --fixed-step --frames 1200 --data " +
            (temp.path / "data").string() + " --screenshot " + (temp.path / "shot.png").string() +
            " --screenshot-every 300 --change-at 600:" + second.string() + " --change-at 1000:" + broken.string(),
        status);
    ASSERT_EQ(status, 0) << log;
    size_t at = 0;
    for (const std::string& step : std::vector<std::string>{
             "play: watching " + project.string(), "watched game: version 1",
             // The change lands at its frame; the look at the project runs on a thread of its own and is
             // read the frame after, on any machine.
             "#601] ", "play: changed: Assets/Quarzel/Assets/UI/Pics/pic.png, Lua/main.lua; packing again",
             "play: reloading the game for the changed bundles lua32.ab, lua64.ab, ui_pics.ab",
             "Exit Game...",
             // The host fetches the script bundle of its own word size.
             std::string("/android/") + (sizeof(void*) == 4 ? "lua32" : "lua64") + ".ab?",
             "/android/ui_pics.ab?", "watched game: version 2", "#1001] ",
             "play: changed: Lua/main.lua; packing again",
             "play: the project does not pack; the game goes on with what it had: " +
                 (project / "Lua/main.lua").string() + ":2:",
             "Host stopped after 1200 frames"}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("watched game: version 2"), log.rfind("watched game: version 2")) << "restarted twice";
    EXPECT_EQ(log.find("watched game: version 3"), std::string::npos);

    const Rgb red{220, 40, 40}, blue{40, 60, 220};
    // Frame 600 still draws the first scene: the reload loads the first scene again from the next frame.
    Shot before(temp.path / "shot-000600.png"), after(temp.path / "shot-001200.png");
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_TRUE(Shot::Near(before.At(360, 640), red, 10)) << "the first picture";
    EXPECT_TRUE(Shot::Near(after.At(360, 640), blue, 10)) << "the changed picture, still shown after the bad change";
}

// Bad numbers and sizes are refused before anything runs, on one line naming the value.
TEST(PlayCommandLine, BadValuesAndUnknownCommandsGetOneLineNamingThem) {
    struct Case {
        std::string args, says;
    };
    const Case cases[] = {
        {"run --frames -5", "--frames: '-5' is not a number of frames"},
        {"play . --frames 0", "--frames: '0' is not a number of frames"},
        {"demo --screenshot-every 0", "--screenshot-every: '0' is not a number of frames"},
        {"run --size 0x0", "--size: '0x0' is not a size"},
        {"demo --window 640x0", "--window: '640x0' is not a size"},
        {"run --screenshot-frame x", "--screenshot-frame: 'x' is not a frame number"},
        {"plya demo", "unknown command 'plya' (commands: run, play, demo, pack, serve"},
        {"play /nonexistent-project", "/nonexistent-project: no such project folder"},
        {"pack " + std::string(QZ_SOURCE_DIR) + "/demo --out /tmp/x --lua-lib /nonexistent-lib",
         "/nonexistent-lib: no such folder"},
        {"publish /nonexistent-pack --release /nonexistent-release", "/nonexistent-pack is not a pack"},
        {"publish /nonexistent-pack --release /nonexistent-release --patches-from 0", "--patches-from"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string out = RunCommand(Quarzel() + " " + c.args, status);
        EXPECT_NE(status, 0) << c.args;
        EXPECT_THAT(out, HasSubstr(c.says)) << c.args;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.args << ":\n" << out;
    }
}

TEST(PlayCommandLine, TheVersionIsOneLine) {
    int status = -1;
    const std::string out = RunCommand(Quarzel() + " --version", status);
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, ::testing::MatchesRegex("quarzel [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

// The game's own start-up look: its logo picture in the built-in splash, its own preload view.
TEST(PlayStartupLook, AGamesOwnPicturesAndTemplatesReplaceTheBuiltInOnes) {
    TempFolder temp;
    const fs::path project = temp.path / "game";
    WriteWatchedGame(project);
    Write(project / "Lua/main.lua", WatchedMain("own look"));
    Write(project / "Startup/art/logo.png", OnePixelColour({200, 30, 30}));
    Write(project / "Startup/PreloadView.json", R"({
      "name": "PreloadView", "rect": true,
      "components": [
        { "type": "RectTransform", "fields": { "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] } },
        { "type": "Image", "fields": { "sprite": { "asset": "ground" } } },
        { "type": "PreloadView" }
      ]
    })");
    Write(project / "Startup/ground.png", OnePixelColour({30, 160, 60}));
    int status = -1;
    const std::string log = RunCommand(
        Quarzel() + " play " + project.string() + " --headless --fixed-step --frames 152 --data " +
            (temp.path / "data").string() + " --screenshot " + (temp.path / "shot.png").string() +
            " --screenshot-every 4",
        status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_THAT(log, Not(HasSubstr("[error]"))) << log;
    EXPECT_TRUE(fs::exists(temp.path / "data/packed/shipped/startup/PreloadView.json"));
    // The splash fades in over 30 frames and goes at frame 151 (2.5 s); the update takes frames more.
    Shot splash(temp.path / "shot-000060.png"), preload(temp.path / "shot-000152.png");
    ASSERT_TRUE(splash.ok() && preload.ok());
    EXPECT_TRUE(Shot::Near(splash.At(360, 500), {200, 30, 30}, 10)) << "the game's logo in the built-in splash";
    EXPECT_TRUE(Shot::Near(splash.At(10, 10), {18, 23, 56}, 6)) << "the built-in splash's ground";
    EXPECT_TRUE(Shot::Near(preload.At(10, 10), {30, 160, 60}, 10)) << "the game's own preload view";

    // A start-up file the packer cannot read stops the pack, naming it.
    Write(project / "Startup/SplashView.json", "{ not json");
    const std::string refused =
        RunCommand(Quarzel() + " pack " + project.string() + " --out " + (temp.path / "o").string(), status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(refused, HasSubstr((project / "Startup/SplashView.json").string())) << refused;
}

}  // namespace
}  // namespace ToolsTest
