// Real Lua written elsewhere, run through the loader from the script bundles: inspect.lua (the Debian
// package lua-inspect), LPeg's re module and cjson, required from a main.lua packed with them.
#include <gtest/gtest.h>

#include "tests/scripting/ScriptingKit.h"

namespace ScriptingTest {
namespace {

class ThirdPartyLua : public HostScripts {};

TEST_F(ThirdPartyLua, InspectReAndCjsonWorkFromTheBundles) {
    for (const char* lib : {"/usr/share/lua/5.1/inspect.lua", "/usr/share/lua/5.1/re.lua"}) {
        ASSERT_TRUE(fs::exists(lib)) << lib << " is missing: run scripts/install-deps";
        Script(fs::path(lib).filename().string(), ReadFile(lib));
    }
    // Also one level down, where the first folder picks the bundle: lib/inspect2.lua is in lua64_lib.ab.
    Script("lib/inspect2.lua", ReadFile("/usr/share/lua/5.1/inspect.lua"));
    Script("main.lua", R"(
        local inspect = require "inspect"
        local inspect2 = require "lib.inspect2"
        local re = require "re"
        local cjson = require "cjson"
        local safe = require "cjson.safe"

        function main()
            SHOWN = inspect({ 1, "two", nested = { key = true } }, { newline = " ", indent = "" })
            SAME = inspect2({ a = 1 }) == inspect({ a = 1 })
            local pair = re.compile("{%a+} %s* '=' %s* {%d+}")
            KEY, NUMBER = pair:match("width = 720")
            WORDS = table.concat({ re.match("a,b,c", "{%a} (',' {%a})*") }, "")
            FOUND = re.find("the quick brown", "'quick'")
            local doc = { name = "hero", stats = { hp = 100, tags = { "fast", "strong" } }, ok = true }
            local back = cjson.decode(cjson.encode(doc))
            ROUND = back.name == "hero" and back.stats.hp == 100 and back.stats.tags[2] == "strong"
                and back.ok
            BAD, BAD_ERROR = safe.decode("{ broken")
            GSUB = re.gsub("hello world", "%a+", "<%0>")
        end
    )");
    Pack();
    Startup();
    ASSERT_TRUE(lua->isInit) << (log.Entries().empty() ? "" : log.Entries().back().text);
    EXPECT_EQ(Global("SHOWN"), Value(R"({ 1, "two", nested = { key = true } })"));
    EXPECT_EQ(Global("SAME"), Value(true));
    EXPECT_EQ(Global("KEY"), Value("width"));
    EXPECT_EQ(Global("NUMBER"), Value("720"));
    EXPECT_EQ(Global("WORDS"), Value("abc"));
    EXPECT_EQ(Global("FOUND"), Value(int64_t(5)));
    EXPECT_EQ(Global("ROUND"), Value(true));
    EXPECT_EQ(Global("BAD"), Value());
    EXPECT_NE(Global("BAD_ERROR").Get<std::string>().find("Expected"), std::string::npos);
    EXPECT_EQ(Global("GSUB"), Value("<hello> <world>"));
}

}  // namespace
}  // namespace ScriptingTest
