// Changed scripts swapped into a running state: functions replaced wherever they are held (module tables,
// other modules' locals, the host's stored callbacks), data kept, constants renewed, on_reload called once;
// and a change whose top level fails leaves the old code running.
#include <filesystem>
#include <fstream>

#include "engine/lua/LuaReload.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

namespace fs = std::filesystem;

// Gives each test its own script directory on the Lua search path. A test writes a module with
// Write, loads it, overwrites the same file, then calls Swap to bring the new text into the
// running state.
class Reload : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        // The process id and test name keep test processes running side by side out of each
        // other's files.
        dir = fs::temp_directory_path() / ("qz-reload-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left files here, and a stale module would
        // be found by require.
        fs::remove_all(dir);
        fs::create_directories(dir / "game");
        LuaFileUtils::Instance().AddSearchPath(dir.string(), true);
    }
    void TearDown() override {
        // The search path list belongs to a shared instance that outlives the fixture, so the
        // entry must go, under the same string it was added with, or later tests in this process
        // would still search here.
        LuaFileUtils::Instance().RemoveSearchPath(dir.string());
        fs::remove_all(dir);
        LuaTest::TearDown();
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next line loads it. A failed open goes unreported, and the
    // subdirectory must already exist.
    void Write(const std::string& file, const std::string& text) { std::ofstream(dir / file) << text; }
    // Each entry pairs the name a module was required by with its script path; the run file, which
    // has no module name, goes in with an empty one.
    ReloadOutcome Swap(std::vector<ReloadModule> modules) { return ReloadInPlace(*state, modules); }

    fs::path dir;
};

// A module with every kind of thing a game keeps in one: functions, data, a constant, a local counter, a
// local function, a nested class table with a metatable.
const char* kRulesV1 = R"(
local rules = { score = 0, PAIR = 10 }
local calls = 0
local function bonus(n) return n end
function rules.pair(n)
    calls = calls + 1
    rules.score = rules.score + rules.PAIR * bonus(n)
    return rules.score
end
function rules.calls() return calls end
rules.Board = { size = 4 }
rules.Board.__index = rules.Board
function rules.Board.new() return setmetatable({ cards = {} }, rules.Board) end
function rules.Board:describe() return "board v1 of " .. self.size end
return rules
)";

// Differs from the first version in ways the test can tell apart: pair now adds 100 * 2n instead
// of 10 * n, while score = 0 and size = 8 are values that must not overwrite the running ones.
const char* kRulesV2 = R"(
local rules = { score = 0, PAIR = 100, added = "new" }
local calls = 0
local function bonus(n) return 2 * n end
function rules.pair(n)
    calls = calls + 1
    rules.score = rules.score + rules.PAIR * bonus(n)
    return rules.score
end
function rules.calls() return calls end
rules.Board = { size = 8 }
rules.Board.__index = rules.Board
function rules.Board.new() return setmetatable({ cards = {} }, rules.Board) end
function rules.Board:describe() return "board v2 of " .. self.size end
function rules.on_reload() reloads = (reloads or 0) + 1 end
return rules
)";

TEST_F(Reload, NewFunctionsGoWhereverTheOldOnesAreHeldAndTheGameKeepsItsData) {
    Write("game/rules.lua", kRulesV1);
    Write("game/ui.lua", R"(
local rules = require "game.rules"
local pair = rules.pair            -- a local copy of the function, made before the reload
local ui = {}
function ui.tap(n) return pair(n) end
return ui
)");
    auto counter = GameObject::Create("holder")->AddComponent<Counter>();
    SetGlobal("counter", Value(counter));
    Run(R"(
        rules = require "game.rules"
        ui = require "game.ui"
        board = rules.Board.new()
        rules.pair(1)
        ui.tap(1)
        counter.onCount = rules.pair      -- held by the host, in the registry
    )");
    // Both calls ran the old rule: 10 * 1 twice, with calls at 2.
    ASSERT_EQ(Eval("rules.score").ToInteger(), 20);
    Write("game/rules.lua", kRulesV2);
    const ReloadOutcome r = Swap({{"game.rules", "game/rules"}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.reloaded, std::vector<std::string>{"game.rules"});
    EXPECT_GE(r.functions, 5) << "pair, calls, new, describe and the local bonus";

    EXPECT_EQ(Eval("rules.score").ToInteger(), 20) << "data is kept";
    // The new closures must share the old counter; bound to the new chunk's own local they would
    // answer 0.
    EXPECT_EQ(Eval("rules.calls()").ToInteger(), 2) << "a module's local keeps its value";
    EXPECT_EQ(Eval("rules.PAIR").ToInteger(), 100) << "a constant takes the new value";
    EXPECT_EQ(Eval("rules.added").Get<std::string>(), "new") << "new keys arrive";
    EXPECT_EQ(Eval("rules.Board.size").ToInteger(), 4) << "a nested table's data is kept too";
    // board holds only cards, so both describe and size come through its metatable, the Board
    // table from before the swap. That table must be updated in place for v2 to appear beside the
    // old 4.
    EXPECT_EQ(Eval("board:describe()").Get<std::string>(), "board v2 of 4")
        << "an old object, the new method";
    EXPECT_EQ(Eval("rules == package.loaded['game.rules'] and 1 or 0").ToInteger(), 1)
        << "the same module table";
    EXPECT_EQ(Eval("reloads").ToInteger(), 1) << "on_reload once";
    // The new rule through every road to it: the module table, another module's local, the host's callback.
    EXPECT_EQ(Eval("rules.pair(1)").ToInteger(), 220);
    // Each call now adds 100 * 2 * 1 = 200, so the score goes 220, 420, 620 over the three roads.
    EXPECT_EQ(Eval("ui.tap(1)").ToInteger(), 420) << "the local copy in game.ui is the new function";
    counter->Add(1);  // calls onCount(1)
    EXPECT_EQ(Eval("rules.score").ToInteger(), 620) << "the host's stored callback calls the new function";
    // Two calls before the swap and three after it, all on one counter.
    EXPECT_EQ(Eval("rules.calls()").ToInteger(), 5);
}

TEST_F(Reload, AChangeThatFailsLeavesTheOldCodeRunning) {
    Write("game/rules.lua", kRulesV1);
    Run("rules = require 'game.rules'");
    struct Case {
        const char* what;
        const char* text;
        const char* error;
    } cases[] = {
        {"a top level that raises",
         "local r = {}\nfunction r.pair() return -1 end\nerror('half typed')\nreturn r",
         "game/rules.lua:3: half typed"},
        {"a file that does not compile", "function rules.pair(", "game/rules.lua:1:"},
    };
    // Taken by reference because the expected score below is worked out from the element's
    // position in the array.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("game/rules.lua", c.text);
        const ReloadOutcome r = Swap({{"game.rules", "game/rules"}});
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // The old pair adds 10 per call and its score carries over between cases, giving 10, then
        // 20. A -1 would mean the function defined before the raise had slipped in.
        EXPECT_EQ(Eval("rules.pair(1)").ToInteger(), 10 * (1 + (&c - cases))) << "still the old rule";
    }
}

TEST_F(Reload, TheRunFilesGlobalFunctionsAreSwappedAndItsGlobalDataKept) {
    Write("reloadmain.lua", "score = 0\nfunction main() score = score + 1 return 'v1' end\n");
    Run("dofile_result = nil");
    state->DoFile("reloadmain.lua");
    Run("main() main()");
    Write("reloadmain.lua", "score = 0\nfunction main() score = score + 10 return 'v2' end\n");
    // A module the game never required is left to its first require.
    Write("game/later.lua", "error('not to be run')");
    // Running game/later would raise, so an ok result also shows that it was skipped.
    const ReloadOutcome r = Swap({{"game.later", "game/later"}, {"", "reloadmain.lua"}});
    ASSERT_TRUE(r.ok) << r.error;
    // The new text's top level also says score = 0, which must not reach the live global; the 2
    // comes from the two calls to the old main.
    EXPECT_EQ(Eval("score").ToInteger(), 2) << "the global's value is kept";
    EXPECT_EQ(Eval("main()").Get<std::string>(), "v2");
    EXPECT_EQ(Eval("score").ToInteger(), 12);
    // Functions of the new code read and write the real globals.
    Run("score = 100");
    // The assignment came from a separate chunk, so 100 + 10 shows that main works on the same
    // global table and not on a copy left from the reload.
    EXPECT_EQ(Eval("main()").Get<std::string>(), "v2");
    EXPECT_EQ(Eval("score").ToInteger(), 110);
}

}  // namespace
}  // namespace Engine::LuaTests
