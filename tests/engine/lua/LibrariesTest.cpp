// What every state offers scripts besides the bindings: the native modules, require through the file
// reader, print to the log, and the base script's value types agreeing with the engine's math.
#include <filesystem>
#include <fstream>

#include "engine/core/Transform.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using Libraries = LuaTest;

TEST_F(Libraries, LpegReModuleMatchesAndSubstitutes) {
    // `re` is set without `local` because every Eval below is a separate chunk and sees only
    // globals.
    Run("re = require 're'");
    // The pattern captures both words, and Eval hands back the first result, so "value" is not
    // looked at.
    EXPECT_EQ(Eval("re.match('key = value', \"{%w+} ' '* '=' ' '* {%w+}\")").Get<std::string>(), "key");
    EXPECT_EQ(Eval("re.gsub('a1b22c333', '[0-9]+', '#')").Get<std::string>(), "a#b#c#");
    // "the " takes four characters, so the match starts at 5. `re.find` also returns the end
    // position, which Eval drops.
    EXPECT_EQ(Eval("re.find('the quick fox', \"'quick'\")").ToInteger(), 5);
    // No require comes before this line: `lpeg` must already be a global of the state.
    EXPECT_EQ(Eval("lpeg.match(lpeg.C(lpeg.R('az')^1), 'abc1')").Get<std::string>(), "abc");
}

TEST_F(Libraries, CjsonRoundTripsAndTheSafeVariantReturnsErrors) {
    // What the checks need is left in the globals `same`, `again`, `bad`, `message` and `thrown`;
    // the locals end with this chunk. `equal` walks the pairs of `a` and then the keys of `b`, so
    // a key present on one side only counts as a difference.
    Run(R"(
        local cjson = require 'cjson'
        local source = {name = '名字', list = {1, 2.5, true}, nested = {deep = {x = -3}}}
        local text = cjson.encode(source)
        local back = cjson.decode(text)
        same = back.name == source.name and #back.list == 3 and back.list[2] == 2.5 and back.list[3] == true
            and back.nested.deep.x == -3
        -- Compared as values: the key order of the text follows pairs, which is the VM's own (LuaJIT
        -- seeds its string hashes per run).
        local function equal(a, b)
            if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end
            for k, v in pairs(a) do if not equal(v, b[k]) then return false end end
            for k in pairs(b) do if a[k] == nil then return false end end
            return true
        end
        again = equal(cjson.decode(cjson.encode(back)), source)
        local safe = require 'cjson.safe'
        bad, message = safe.decode('{"unterminated": ')
        thrown = not pcall(cjson.decode, '{bad json}')
    )");
    EXPECT_TRUE(Eval("same").Get<bool>());
    EXPECT_TRUE(Eval("again").Get<bool>());
    // The safe variant returns nil and a message for the cut-off text, while the plain module
    // raises, which is why that call sits in a pcall.
    EXPECT_TRUE(Eval("bad == nil and type(message) == 'string'").Get<bool>());
    EXPECT_TRUE(Eval("thrown").Get<bool>());
    // 0xff and 0x0f share 15, and 1 shifted left by 4 is 16, which gives 31.
    EXPECT_EQ(Eval("bit.band(0xff, 0x0f) + bit.lshift(1, 4)").ToInteger(), 31);
}

TEST_F(Libraries, RequireAndDoFileGoThroughTheFileReader) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "lua-reader";
    std::filesystem::create_directories(dir / "logic" / "battle");
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the reader looks for it.
    std::ofstream(dir / "logic" / "battle" / "unit.lua") << "return {hp = 10}";
    std::ofstream(dir / "main.lua") << "ran = (ran or 0) + 1 return 'main'";
    std::ofstream(dir / "broken.lua") << "this is not lua";
    std::filesystem::create_directories(dir / "mylib");
    std::ofstream(dir / "mylib" / "init.lua") << "return {name = 'mylib'}";
    // The reader is one shared instance that outlives this test's state, so the folder is taken
    // out again at the end; left in, it would answer lookups of later tests.
    LuaFileUtils::Instance().AddSearchPath(dir.string());
    // Dots in a module name become folders: this loads logic/battle/unit.lua below the search
    // path.
    EXPECT_EQ(Eval("require('logic.battle.unit').hp").ToInteger(), 10);
    // A library laid out as name/init.lua, as Lua's own path rule "?/init.lua" finds it.
    EXPECT_EQ(Eval("require('mylib').name").Get<std::string>(), "mylib");
    EXPECT_EQ(state->DoFile("main.lua").at(0).Get<std::string>(), "main");
    EXPECT_NE(ErrorOf("require 'logic.missing'")
                  .find("no script 'logic/missing' or 'logic/missing/init' through the file reader"),
              std::string::npos);
    // Here the file is found but does not parse, so the error names the module instead of listing
    // the names tried.
    EXPECT_NE(ErrorOf("require 'broken'").find("error loading module 'broken'"), std::string::npos);
    EXPECT_THROW(state->DoFile("absent.lua"), LuaError);
    // Names never leave the search folders.
    std::ofstream(dir.parent_path() / "outside.lua") << "escaped = true";
    // The file was just written one folder above the search path, so the throw can't be put down
    // to a missing file.
    EXPECT_THROW(state->DoFile("../outside.lua"), LuaError);
    LuaFileUtils::Instance().RemoveSearchPath(dir.string());
}

TEST_F(Libraries, PrintAndDebugWriteTheEngineLog) {
    Run("print('hello', 42, nil) Engine.Debug.LogWarning({}) Engine.Debug.LogError('bad ' .. 1)");
    // Arguments are joined by tabs, and a trailing nil still prints.
    EXPECT_TRUE(log.Contains(LogLevel::Info, "hello\t42\tnil"));
    // A table prints with its address, which changes from run to run, so only the prefix is
    // compared.
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "table: "));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "bad 1"));
}

TEST_F(Libraries, ValueTypesAgreeWithTheEngine) {
    auto go = GameObject::Create("math");
    auto t = go->transform();
    // Set from the host, so that the script compares its own Euler result with the engine's
    // quaternion.
    t->SetLocalRotation(Quaternion::Euler(30, 45, 60));
    SetGlobal("t", Value(t));
    const Vector3 v(1, 2, 3);
    const Vector3 rotated = Quaternion::Euler(30, 45, 60) * v;
    // The order matters: `sameRotation` and the Euler angles must be read before `t.localRotation`
    // is overwritten further down. Results go out through globals, as numbers or as text from
    // tostring.
    Run(R"(
        local q = Quaternion.Euler(30, 45, 60)
        sameRotation = q == t.localRotation
        local r = q * Vector3.New(1, 2, 3)
        rx, ry, rz = r.x, r.y, r.z
        local e = t.localRotation.eulerAngles
        ex, ey, ez = e.x, e.y, e.z
        t.localRotation = Quaternion.AngleAxis(90, Vector3.up) * Quaternion.identity
        local a, b = Vector3.New(1, 0, 0), Vector3.New(0, 1, 0)
        cross = tostring(Vector3.Cross(a, b))
        angle = Vector3.Angle(a, b)
        lerp = tostring(Vector3.Lerp(a, b, 2))
        constant = Vector3.zero
        constant.x = 5
        untouched = Vector3.zero.x
        colour = tostring(Color.white * 0.5)
        c2 = Color.New(1, 0, 0)
    )");
    EXPECT_TRUE(Eval("sameRotation").Get<bool>());
    EXPECT_NEAR(Eval("rx").ToNumber(), rotated.x, 1e-4);
    EXPECT_NEAR(Eval("ry").ToNumber(), rotated.y, 1e-4);
    EXPECT_NEAR(Eval("rz").ToNumber(), rotated.z, 1e-4);
    EXPECT_NEAR(Eval("ex").ToNumber(), 30, 1e-3);
    EXPECT_NEAR(Eval("ey").ToNumber(), 45, 1e-3);
    EXPECT_NEAR(Eval("ez").ToNumber(), 60, 1e-3);
    // Read on the host side, this shows that the script's assignment reached the transform and
    // that multiplying by identity changed nothing.
    EXPECT_TRUE(t->localRotation() == Quaternion::AngleAxis(90, Vector3::up()));
    EXPECT_EQ(Eval("cross").Get<std::string>(), "(0.0, 0.0, 1.0)");
    EXPECT_NEAR(Eval("angle").ToNumber(), 90, 1e-4);
    // The factor 2 is clamped to 1, so the result is `b` itself and not a point beyond it.
    EXPECT_EQ(Eval("lerp").Get<std::string>(), "(0.0, 1.0, 0.0)");
    // The script wrote 5 into the value it got from `Vector3.zero`; a second read must still give
    // 0, so the constant can't be one shared table.
    EXPECT_EQ(Eval("untouched").ToNumber(), 0);
    // Scaling a colour scales its alpha as well: 1 * 0.5 in all four channels.
    EXPECT_EQ(Eval("colour").Get<std::string>(), "RGBA(0.5, 0.5, 0.5, 0.5)");
    // Alpha defaults to 1 when only three channels are given.
    EXPECT_DOUBLE_EQ(Eval("c2.a").ToNumber(), 1);
}

}  // namespace
}  // namespace Engine::LuaTests

namespace Engine::LuaTests {
namespace {

// The schema encoder core is opened with the other native modules; require finds it.
TEST_F(Libraries, SprotoCoreIsOpenedAndPacksRoundTrip) {
    // `raw` is 8 + 7 + 9 + 4 = 28 bytes. Packing works in groups of eight, so the unpacked text
    // may end in padding zeros; `sub(1, #raw)` cuts them off before the comparison.
    Run(R"(
        local core = require 'sproto.core'
        opened = package.loaded['sproto.core'] == core and type(core.newproto) == 'function'
            and type(core.encode) == 'function' and type(core.decode) == 'function'
        local raw = string.rep('\0', 8) .. 'quarzel' .. string.rep('\0', 9) .. 'host'
        packed = core.pack(raw)
        same = core.unpack(packed):sub(1, #raw) == raw
    )");
    EXPECT_TRUE(Eval("opened").Get<bool>());
    EXPECT_TRUE(Eval("same").Get<bool>());
    EXPECT_TRUE(Eval("#packed < 29").Get<bool>()) << "zero runs are packed";
}

}  // namespace
}  // namespace Engine::LuaTests
