// What the packer checks before it writes anything, beyond the files' formats: that every script
// compiles, that the host's base scripts come along without options, and that a layout the author most
// likely did not mean is pointed out (and refused with --strict).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/AppConst.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Log.h"
#include "tests/engine/lua/PrecompiledChunks.h"
#include "tools/BaseScripts.h"
#include "tools/Packer.h"

namespace ToolsTest {
namespace {

namespace fs = std::filesystem;
using namespace Quarzel;
using namespace Quarzel::Tools;
using ::testing::HasSubstr;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stream does not create folders, so the parents are made first. An existing file is emptied, so
// one call serves both to add a file and to replace one from the fixture.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Each test gets its own copy of the fixture game, so it can rename, break or delete files without
// touching the source tree.
class PackChecks : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root = fs::temp_directory_path() / ("qz-packchecks-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        project = root / "game";
        fs::create_directories(project);
        // The target folder exists already, so the fixture's contents land directly in it and not
        // in a second "game" folder below.
        fs::copy(fs::path(QZ_TEST_SOURCE_DIR) / "tests/fixtures/game", project, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(root); }

    PackOptions Options(bool strict = false) const {
        PackOptions o;
        o.project = project;
        o.out = root / "out";
        o.strict = strict;
        return o;
    }
    // Turns the outcome into text: the PackError's message, or "(packed)" if nothing was thrown,
    // which then fails the caller's substring match with a readable reason. Exceptions of other
    // types pass through and fail the test.
    std::string Refusal(const PackOptions& o) {
        try {
            Pack(o);
        } catch (const PackError& e) {
            return e.what();
        }
        return "(packed)";
    }

    fs::path root, project;
    Engine::LogCapture log;
};

TEST_F(PackChecks, TheHostsBaseScriptsArePackedWithoutOptions) {
    PackResult r = Pack(Options());
    // front() is evaluated only when the expectation fails, so it is not called on an empty list.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    auto top = Engine::AssetBundle::Open((root / "out/shipped/cache/lua64.ab").string());
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(BaseScripts().empty());
    for (const BaseScript& s : BaseScripts())
        EXPECT_TRUE(top->Contains(std::string(s.path) + ".bytes")) << s.path;
    EXPECT_TRUE(top->Contains("qz_runtime.lua.bytes"));
    EXPECT_TRUE(top->Contains("sprotoparser.lua.bytes"));
    top->Unload(false);

    // The old way of naming the host's folder still packs (same bytes); a different file of that name,
    // or a library folder that is not there, is refused.
    PackOptions o = Options();
    o.luaLibs = {fs::path(QZ_TEST_SOURCE_DIR) / "engine/lua/lua"};
    EXPECT_NO_THROW(Pack(o));
    Write(root / "lib/qz_class.lua", "return {}");
    // The assignment replaces the whole list, so each attempt sees just one library folder.
    o.luaLibs = {root / "lib"};
    EXPECT_THAT(Refusal(o), HasSubstr("the script 'qz_class.lua' is there twice: the host's base script"));
    o.luaLibs = {root / "nope"};
    EXPECT_THAT(Refusal(o), HasSubstr((root / "nope").string() + ": no such folder"));

    // A library laid out as name/init.lua lands where require "name" looks for it.
    fs::remove_all(root / "lib");
    // The first folder below the library gives the bundle its suffix: mylib/init.lua becomes the
    // entry init.lua.bytes of lua64_mylib.ab.
    Write(root / "lib/mylib/init.lua", "return {}");
    o.luaLibs = {root / "lib"};
    Pack(o);
    auto lib = Engine::AssetBundle::Open((root / "out/shipped/cache/lua64_mylib.ab").string());
    EXPECT_TRUE(lib->Contains("init.lua.bytes"));
    lib->Unload(false);
}

TEST_F(PackChecks, AScriptThatDoesNotCompileStopsThePackWithFileAndLine) {
    struct Case {
        std::string script;  // under Lua/ or, starting with "lib/", under a library folder
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"main.lua", "function main()\n  local x = = 1\nend\n", 2, "unexpected symbol near '='"},
        {"logic/battle/unit.lua", "return {\n hp = 10,\n\n", 4, "unexpected symbol near '<eof>'"},
        {"ui/login.lua", "local s = \"unterminated\n", 1, "unfinished string"},
        {"lib/extra/tool.lua", "for i = 1 do end", 1, "',' expected near 'do'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Every round starts from intact scripts and no output; otherwise the broken main.lua of
        // the first case would still be there in the later ones.
        fs::remove_all(root / "out");
        fs::remove_all(project / "Lua");
        fs::remove_all(root / "lib");
        fs::copy(fs::path(QZ_TEST_SOURCE_DIR) / "tests/fixtures/game/Lua", project / "Lua",
                 fs::copy_options::recursive);
        const bool inLib = c.script.starts_with("lib/");
        // "lib/extra/tool.lua" goes to root/lib/extra/tool.lua, while "ui/login.lua" goes to
        // game/Lua/ui/login.lua.
        const fs::path file = inLib ? root / c.script : project / "Lua" / c.script;
        Write(file, c.text);
        PackOptions o = Options();
        if (inLib) o.luaLibs = {root / "lib"};
        EXPECT_THAT(Refusal(o), HasSubstr(file.string() + ":" + std::to_string(c.line) + ": " + c.message));
        EXPECT_FALSE(fs::exists(root / "out")) << "a refused pack wrote something";
    }
}

// The server's lists must be ones the devices read: a list past the shipped setting's caps is refused before
// anything is written, naming the cap.
TEST_F(PackChecks, AListTheDevicesCannotReadIsRefused) {
    const std::string setting = ReadAll(project / "Setting.xml");
    for (const std::string& cap : {std::string("listlimit=\"200\""), std::string("listentries=\"3\"")}) {
        SCOPED_TRACE(cap);
        std::string capped = setting;
        capped.insert(capped.find("/>"), " " + cap + " ");
        Write(project / "Setting.xml", capped);
        fs::remove_all(root / "out");
        EXPECT_THAT(Refusal(Options()),
                    HasSubstr("a device reads (Setting.xml " + cap.substr(0, cap.find('='))));
        EXPECT_FALSE(fs::exists(root / "out")) << "a refused pack wrote something";
    }
    Write(project / "Setting.xml", setting);
    EXPECT_EQ(Refusal(Options()), "(packed)");
}

// A script that cannot be read ends the check with its name, and the Lua state the check made goes with it
// (`play --watch` checks again on every change: the sanitizer build's leak check would name a state left).
TEST_F(PackChecks, AScriptThatCannotBeReadEndsTheCheckWithoutLeavingItsState) {
    GameProject project;
    ProjectFile gone;
    gone.path = "gone.lua";
    gone.file = root / "no such folder" / "gone.lua";
    project.scripts.push_back(gone);
    for (int i = 0; i < 3; ++i) {
        try {
            CheckScripts(project);
            ADD_FAILURE() << "a script that is not there was taken";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr("gone.lua"));
        }
    }
}

// The host loads scripts from source only: a compiled chunk (luac's output) in a project is refused at the
// pack, not at the player's first require.
TEST_F(PackChecks, ACompiledScriptIsRefused) {
    const fs::path compiled = project / "Lua" / "logic" / "unit.lua";
    Write(compiled, Engine::LuaTests::OwnChunk());
    EXPECT_THAT(Refusal(Options()), HasSubstr(compiled.string() + ": compiled Lua (bytecode) is not packed"));
    EXPECT_FALSE(fs::exists(root / "out"));
}

TEST_F(PackChecks, LayoutSlipsWarnNamingThePathAndStrictRefusesThem) {
    struct Case {
        const char* name;
        std::function<void()> slip;
        std::string path;      // relative to the project
        std::string expected;  // what the warning says was expected
    };
    const std::string root = AppConst::AssetRoot;  // "Assets/Quarzel/Assets/"
    const Case cases[] = {
        {"lower-case script folder",
         [&] { Write(project / "lua/extra.lua", "return 1"); }, "lua", "the packer reads 'Lua'"},
        {"Main.lua for main.lua",
         [&] { fs::rename(project / "Lua/main.lua", project / "Lua/Main.lua"); }, "Lua/Main.lua",
         "the host runs Lua/main.lua"},
        {"no main.lua",
         [&] { fs::remove(project / "Lua/main.lua"); }, "Lua/main.lua", "missing; the host runs the main()"},
        {"asset beside the asset root",
         [&] { Write(project / "Assets/UI/bg.png", "x"); }, "Assets/UI", "outside the assets root " + root},
        {"asset root in the wrong case",
         [&] { Write(project / "Assets/Quarzel/assets/UI/bg.png", "x"); }, "Assets/Quarzel/assets",
         "outside the assets root " + root + ", so not packed (names are case-sensitive)"},
        {"assets in a folder of their own",
         [&] { Write(project / "UI/bg.png", "x"); }, "UI", "a folder the packer does not read"},
        {"a picture among the scripts",
         [&] { Write(project / "Lua/icon.png", "x"); }, "Lua/icon.png", "not a .lua file, so not packed"},
        {"setting file in the wrong case",
         [&] { Write(project / "setting.XML", "x"); }, "setting.XML", "the packer reads 'Setting.xml'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project);
        fs::remove_all(this->root / "out");
        fs::copy(fs::path(QZ_TEST_SOURCE_DIR) / "tests/fixtures/game", project, fs::copy_options::recursive);
        c.slip();
        PackResult r = Pack(Options());
        // A renamed main.lua also leaves main.lua missing: that one is the second warning.
        ASSERT_EQ(r.warnings.size(), c.path == "Lua/Main.lua" ? 2u : 1u) << ::testing::PrintToString(r.warnings);
        EXPECT_THAT(r.warnings[0], HasSubstr((project / c.path).string() + ": " + c.expected));
        EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "pack: " + r.warnings[0]));
        fs::remove_all(this->root / "out");
        const std::string refused = Refusal(Options(true));
        EXPECT_THAT(refused, HasSubstr("--strict"));
        EXPECT_THAT(refused, HasSubstr(r.warnings[0]));
        EXPECT_FALSE(fs::exists(this->root / "out"));
    }
}

}  // namespace
}  // namespace ToolsTest
