// A game developer's own game and its CI, through the executable: the memory game of tests/memory/game
// (sixteen cards, the timer service, tweens, a sound, the message box, preferences), with its own Lua
// tests and input files under tests/. A script error in a tap handler or in main() fails a CI run; two
// runs log and draw byte for byte the same; an input file counted from the game's start replays the same
// on a fresh data folder, a reused one and after a reload; and `play --watch` swaps a changed rule into
// the half-solved board, keeping the board and the score.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/demo/DemoKit.h"

namespace MemoryTest {
namespace {

using DemoTest::Quarzel;
using DemoTest::Rgb;
using DemoTest::RunCommand;
using DemoTest::Shot;
using DemoTest::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const fs::path kGame = fs::path(QZ_SOURCE_DIR) / "tests/memory/game";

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

// A copy of the game to change.
fs::path CopyGame(const fs::path& to) {
    fs::copy(kGame, to, fs::copy_options::recursive);
    return to;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the game no longer has: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::string Play(const fs::path& project, const fs::path& data, const std::string& options, int& status) {
    return RunCommand(Quarzel() + " play " + project.string() + " --headless --fixed-step --data " +
                          data.string() + " " + options,
                      status);
}

// The game's own lines ("memory: ..."), from its last start (the deal of main()) on, each with its frame
// counted from that start: what the player saw happen and when, wherever the start fell.
std::vector<std::string> GameLines(const std::string& log) {
    static const std::regex line(R"(\[info [0-9.]+s #(\d+)\] [^\n]*?memory: ([^\n]*))");
    std::vector<std::pair<long, std::string>> all;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        all.emplace_back(std::stol((*it)[1]), (*it)[2]);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].second.starts_with("dealt")) start = i;
    std::vector<std::string> out;
    for (size_t i = start; i < all.size(); ++i)
        out.push_back("+" + std::to_string(all[i].first - all[start].first) + " " + all[i].second);
    return out;
}

TEST(MemoryGame, AScriptErrorInATapHandlerOrInMainFailsACiRun) {
    struct Case {
        const char* what;
        const char* file;
        const char* from;
        const char* to;
        const char* error;
    };
    const Case cases[] = {
        {"a tap handler", "Lua/game/rules.lua", "return a.symbol == b.symbol", "return a.symbol == b.symbl.x",
         "game/rules.lua:22: attempt to index field 'symbl'"},
        {"main()", "Lua/main.lua", "    play.Start()",
         "    play.Start()\n    local missing = nil\n    missing.x = 1",
         "main.lua:7: attempt to index local 'missing'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const fs::path project = CopyGame(temp.path / "game");
        Write(project / c.file, Replaced(Read(project / c.file), c.from, c.to));
        int status = -1;
        const std::string log =
            Play(project, temp.path / "data",
                 "--exit-on-error --frames 900 --input " + (kGame / "tests/half.input").string(), status);
        EXPECT_EQ(status, 5) << log;
        EXPECT_THAT(log, HasSubstr(c.error));
        EXPECT_THAT(log, HasSubstr("quarzel: a script error during the game (exit code 5): "));
        EXPECT_THAT(log, Not(HasSubstr("Host stopped after 900 frames"))) << "the run ends at the error";
        // Without --exit-on-error the same run is logged and goes on: a shipped game's choice.
        const std::string lenient = Play(project, temp.path / "data2", "--frames 400", status);
        EXPECT_EQ(status, 0) << lenient;
        // The game's one-command CI fails on it too, naming the check and the error.
        const std::string ci = RunCommand(
            Quarzel() + " test " + project.string() + " --data " + (temp.path / "ci").string(), status);
        EXPECT_EQ(status, 5) << ci;
        EXPECT_THAT(ci, HasSubstr("FAILED (exit code 5)"));
        EXPECT_THAT(ci, HasSubstr(c.error));
    }
}

// With --log-stable (and the fixed-step clock) two runs on two fresh data folders log the same bytes:
// ports, "?r=" values, the type registration's time, the folders and the wall clock are left out or
// fixed by the host itself, with no rewriting after the fact; the screenshots are the same bytes too.
TEST(MemoryGame, TwoRunsGiveByteIdenticalLogsAndScreenshots) {
    TempFolder temp;
    std::vector<std::string> logs;
    for (const char* run : {"a", "b"}) {
        int status = -1;
        logs.push_back(Play(kGame, temp.path / run,
                            "--log-stable --frames 560 --input " + (kGame / "tests/win.input").string() +
                                " --screenshot " + (temp.path / run / "shot.png").string() +
                                " --screenshot-every 140",
                            status));
        ASSERT_EQ(status, 0) << logs.back();
    }
    EXPECT_EQ(logs[0], logs[1]);
    const std::string& log = logs[0];
    EXPECT_THAT(log, HasSubstr("memory: won with 360 points in 9 moves"));
    EXPECT_THAT(log, HasSubstr("http://127.0.0.1:PORT/android/version.txt?r="));
    EXPECT_THAT(log, HasSubstr("Register lua type cost time: -"));
    EXPECT_THAT(log, HasSubstr("<data>/shot-000560.png"));
    EXPECT_THAT(log, Not(HasSubstr(temp.path.string())));
    EXPECT_THAT(log, Not(HasSubstr("ALSA"))) << "the sound stays quiet without a device";
    // Every line of an entry carries its level and frame: a traceback's lines too.
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);)
        EXPECT_TRUE(l.starts_with("[") || l.starts_with("quarzel: ")) << "a bare line: " << l;
    for (long frame : {140, 280, 420, 560}) {
        const std::string name =
            "shot-" + std::string(6 - std::to_string(frame).size(), '0') + std::to_string(frame) + ".png";
        EXPECT_EQ(Read(temp.path / "a" / name), Read(temp.path / "b" / name)) << name;
    }
    // The last frame: a new game after YES, the board face down again.
    Shot last(temp.path / "a" / "shot-000560.png");
    ASSERT_TRUE(last.ok());
    EXPECT_TRUE(Shot::Near(last.At(105, 425), {51, 89, 178}, 12)) << "card 1 face down";
}

TEST(MemoryGame, AnInputFileReplaysTheSameOnAFreshDataFolderAReusedOneAndAfterAReload) {
    TempFolder temp;
    const std::string input = " --input " + (kGame / "tests/half.input").string();
    int status = -1;
    const std::string fresh = Play(kGame, temp.path / "data", "--frames 420" + input, status);
    ASSERT_EQ(status, 0) << fresh;
    // The same data folder again: the update has nothing to fetch, so the game starts frames earlier.
    const std::string reused = Play(kGame, temp.path / "data", "--frames 420" + input, status);
    ASSERT_EQ(status, 0) << reused;
    // A reload right after the game's start (a new sound: a full restart), before the file's first tap.
    const fs::path project = CopyGame(temp.path / "game"), change = temp.path / "change";
    fs::create_directories(change / "Assets/Quarzel/Assets/Sound");
    fs::copy_file(kGame / "Assets/Quarzel/Assets/Sound/flip.wav",
                  change / "Assets/Quarzel/Assets/Sound/turn.wav");
    const std::string reloaded =
        Play(project, temp.path / "data3", "--frames 600 --watch --change-at 170:" + change.string() + input,
             status);
    ASSERT_EQ(status, 0) << reloaded;
    ASSERT_THAT(reloaded, HasSubstr("Exit Game..."));
    EXPECT_THAT(reloaded, HasSubstr("scripted events still to come start again from its new start"));

    const auto startOf = [](const std::string& log) {
        std::smatch m;
        std::regex_search(log, m, std::regex(R"(#(\d+)\] [^\n]*memory: dealt)"));
        return m.empty() ? -1L : std::stol(m[1]);
    };
    EXPECT_NE(startOf(fresh), startOf(reused)) << "the reused folder starts the game at another frame";
    const auto lines = GameLines(fresh);
    ASSERT_GE(lines.size(), 6u) << fresh;
    EXPECT_EQ(lines.back(), "+200 pair A (cards 4 and 13), score 100");
    EXPECT_EQ(GameLines(reused), lines) << reused;
    EXPECT_EQ(GameLines(reloaded), lines) << reloaded;
}

TEST(MemoryGame, WatchSwapsAChangedRuleIntoTheHalfSolvedBoardKeepingTheBoardAndTheScore) {
    TempFolder temp;
    const fs::path project = CopyGame(temp.path / "game");
    // The rule of the change: 100 points a pair in a row instead of 10, and a note when it arrives. A
    // broken change first: its top level raises, so the game goes on with the old rule.
    const fs::path better = temp.path / "better", broken = temp.path / "broken";
    const std::string rules = Read(kGame / "Lua/game/rules.lua");
    Write(better / "Lua/game/rules.lua",
          Replaced(Replaced(rules, "return 10 * streak", "return 100 * streak"), "\nreturn rules",
                   "\nfunction rules.on_reload() Util.Log(\"memory: the rules were reloaded\") end\n\nreturn "
                   "rules"));
    Write(broken / "Lua/game/rules.lua",
          Replaced(rules, "\nreturn rules", "\nerror(\"half-typed\")\nreturn rules"));
    // Half the board (four pairs, 100 points), then one pair after each change.
    const std::string after =
        "@log \"the game goes on with its old code\"\n+20 tap 615 595\n+30 tap 275 765\n"  // F: 150
        "@log \"reloaded in place\"\n+20 tap 105 595\n+30 tap 445 765\n";                  // G: 150 + 600
    Write(temp.path / "session.input", Read(kGame / "tests/half.input") + after);
    int status = -1;
    const std::string log =
        Play(project, temp.path / "data",
             "--watch --frames 560 --input " + (temp.path / "session.input").string() +
                 " --change-at 380:" + broken.string() + " --change-at 450:" + better.string() +
                 " --screenshot " + (temp.path / "shot.png").string(),
             status);
    ASSERT_EQ(status, 0) << log;
    size_t at = 0;
    for (const std::string& step : std::vector<std::string>{
             // Each change is seen the frame after it lands: the look at the project runs on a thread.
             "memory: pair A (cards 4 and 13), score 100", "#381] ",
             "play: the changed bundles lua32_game.ab, lua64_game.ab hold only scripts",
             "play: the reload failed; the game goes on with its old code: ", "half-typed",
             "memory: pair F (cards 8 and 10), score 150", "#451] ", "memory: the rules were reloaded",
             "play: reloaded in place: game.rules (", "the game keeps its state",
             "memory: pair G (cards 5 and 11), score 750"}) {
        const size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        at = found;
    }
    EXPECT_THAT(log, Not(HasSubstr("Exit Game"))) << "no restart";
    EXPECT_EQ(log.find("memory: dealt"), log.rfind("memory: dealt")) << "one deal: the board was kept";
    EXPECT_EQ(log.find("the rules were reloaded"), log.rfind("the rules were reloaded")) << "on_reload once";
    // The board as the player sees it: the six pairs found are green, the rest face down.
    Shot shot(temp.path / "shot.png");
    ASSERT_TRUE(shot.ok());
    const Rgb matched{115, 204, 115}, back{51, 89, 178};
    EXPECT_TRUE(Shot::Near(shot.At(105, 595), matched, 12)) << "card 5 (G), found after the change";
    EXPECT_TRUE(Shot::Near(shot.At(615, 425), matched, 12)) << "card 4 (A), found before it";
    EXPECT_TRUE(Shot::Near(shot.At(105, 765), back, 12)) << "card 9, never turned";
}

// Forcing ALSA on a machine without a sound card: SDL finds no device, the log says so once, and nothing
// of ALSA's own complaints reaches standard error. A headless run uses the silent driver of its own accord.
TEST(MemoryGame, TheSoundStaysQuietWithoutADevice) {
    TempFolder temp;
    int status = -1;
    const std::string log =
        RunCommand("SDL_AUDIODRIVER=alsa " + Quarzel() + " play " + kGame.string() +
                       " --headless --fixed-step --frames 300 --data " + (temp.path / "data").string() +
                       " --input " + (kGame / "tests/half.input").string(),
                   status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("memory: pair E")) << "the game played its sounds";
    EXPECT_THAT(log, Not(HasSubstr("ALSA lib"))) << log;
    int noDevice = 0;
    for (size_t at = log.find("Audio: no sound device"); at != std::string::npos;
         at = log.find("Audio: no sound device", at + 1))
        ++noDevice;
    EXPECT_LE(noDevice, 1) << "said once";
    // And a game without a socket module is not told its network.start is missing.
    EXPECT_THAT(log, Not(HasSubstr("network.start")));
}

// The game's CI in one command, and its layout: the tests/ folder it keeps its checks in is no slip.
TEST(MemoryGame, QuarzelTestRunsTheGamesOwnChecksAndTheTestsFolderPacksStrictly) {
    TempFolder temp;
    int status = -1;
    std::string out =
        RunCommand(Quarzel() + " test " + kGame.string() + " --data " + (temp.path / "ci").string(), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_THAT(out, HasSubstr("the Lua tests passed: 4 Lua tests passed"));
    EXPECT_THAT(out, HasSubstr("tests/half.input passed"));
    EXPECT_THAT(out, HasSubstr("tests/win.input passed"));
    EXPECT_TRUE(fs::exists(temp.path / "ci/win.png"));
    EXPECT_THAT(Read(temp.path / "ci/lua-tests.log"),
                HasSubstr("test: tests.rules_test.test_a_pair_scores_and_stays_up passed"));
    out = RunCommand(
        Quarzel() + " pack " + kGame.string() + " --strict --out " + (temp.path / "out").string(), status);
    EXPECT_EQ(status, 0) << out;
    // No layout warning for tests/: the one warning is that this game's lists are not signed.
    EXPECT_THAT(out, HasSubstr("no --sign-key"));
    EXPECT_THAT(out.substr(0, out.find("[warning] pack: no --sign-key")) +
                    out.substr(std::min(out.size(), out.find('\n', out.find("[warning] pack: no --sign-key")))),
                Not(HasSubstr("warning")))
        << out;
    // The tests do not ship: no bundle holds them.
    EXPECT_FALSE(fs::exists(temp.path / "out/shipped/cache/lua64_tests.ab"));
    // A project that does not pack is refused before any server is announced.
    const fs::path broken = CopyGame(temp.path / "broken");
    Write(broken / "Lua/game/rules.lua", "local = 1\n");
    out = RunCommand(Quarzel() + " play " + broken.string() + " --headless --frames 5 --data " +
                         (temp.path / "d").string(),
                     status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("rules.lua:1:"));
    EXPECT_THAT(out, Not(HasSubstr("servers at"))) << out;
}

}  // namespace
}  // namespace MemoryTest
