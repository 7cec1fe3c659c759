// The editor types (`quarzel docs --luals`) against what the binder builds: every registered class and
// member is declared, the files run as Lua, the base script's declared types are the base script's own,
// the descriptions name real things, and no global a game's script reads is missing from them (the demo's
// and the memory game's scripts, read from their compiled code: what lua-language-server's "undefined
// global" check would report, done without it since no build of it can be installed here).
#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "app/HostTypes.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptDefinitions.h"
#include "engine/types/TypeRegistry.h"
#include "tests/scripting/surface/SurfaceFixture.h"
#include "tools/ScriptDescriptions.h"

namespace SurfaceTest {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> Definitions() {
    Quarzel::RegisterHostTypes();
    return Engine::WriteLuaDefinitions(Engine::CollectScriptSurface(
        Engine::TypeRegistry::Global(), Engine::LuaBindings::Global(), Quarzel::Tools::ScriptDescriptions()));
}

std::string All(const std::map<std::string, std::string>& files) {
    std::string all;
    for (const auto& [name, text] : files) all += text;
    return all;
}

// The block of one class: from its ---@class line to the next ---@class.
std::string ClassBlock(const std::string& all, const std::string& path) {
    const std::string head = "---@class " + path;
    size_t at = all.find(head + "\n");
    if (at == std::string::npos) at = all.find(head + " :");
    if (at == std::string::npos) return {};
    const size_t end = all.find("---@class ", at + head.size());
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string PathOf(const Engine::TypeInfo& t) {
    const auto& bindings = Engine::LuaBindings::Global();
    const std::string module = bindings.ModuleOf(t);
    const std::string shortName =
        t.name.substr(t.name.rfind('.') == std::string::npos ? 0 : t.name.rfind('.') + 1);
    return module.empty() ? shortName : module + "." + shortName;
}

bool Declares(const std::string& block, const std::string& path, const std::string& member) {
    return block.find("---@field " + member + " ") != std::string::npos ||
           block.find("function " + path + "." + member + "(") != std::string::npos ||
           block.find("function " + path + ":" + member + "(") != std::string::npos;
}

TEST(EditorTypes, EveryRegisteredClassAndMemberIsDeclared) {
    const std::string all = All(Definitions());
    const auto& registry = Engine::TypeRegistry::Global();
    const auto& bindings = Engine::LuaBindings::Global();
    int members = 0;
    for (const Engine::TypeInfo* t : registry.Types()) {
        if (bindings.IsHidden(t->name)) continue;
        const std::string path = PathOf(*t);
        const std::string block = ClassBlock(all, path);
        ASSERT_FALSE(block.empty()) << "no ---@class " << path;
        for (const auto& m : t->members) {
            EXPECT_TRUE(Declares(block, path, m.name)) << path << "." << m.name;
            ++members;
        }
        for (const auto& f : t->functions) {
            EXPECT_TRUE(Declares(block, path, f.name)) << path << ":" << f.name;
            ++members;
        }
        if (const auto* decl = bindings.Find(t->name)) {
            for (const auto& p : decl->properties)
                EXPECT_TRUE(Declares(block, path, p.name)) << path << "." << p.name;
            for (const auto& f : decl->functions)
                EXPECT_TRUE(Declares(block, path, f.name)) << path << ":" << f.name;
        }
    }
    EXPECT_GT(members, 300);
    for (const auto* d : bindings.Classes()) {
        if (!d->luaOnly) continue;
        if (d->isEnum) {
            EXPECT_NE(all.find("---@enum " + d->name + "\n" + d->name + " = {"), std::string::npos)
                << d->name;
            for (const auto& [name, value] : d->enumValues)
                EXPECT_NE(all.find("    " + name + " = " + std::to_string(value) + ","), std::string::npos)
                    << d->name << "." << name;
            continue;
        }
        const std::string block = ClassBlock(all, d->name);
        ASSERT_FALSE(block.empty()) << "no ---@class " << d->name;
        for (const auto& p : d->properties)
            EXPECT_TRUE(Declares(block, d->name, p.name)) << d->name << "." << p.name;
        for (const auto& f : d->functions)
            EXPECT_TRUE(Declares(block, d->name, f.name)) << d->name << ":" << f.name;
        for (const auto& r : d->raw)
            EXPECT_TRUE(Declares(block, d->name, r.name)) << d->name << ":" << r.name;
    }
    for (const auto& [module, name] : bindings.CallbackKinds()) {
        const std::string path = module.empty() ? name : module + "." + name;
        EXPECT_NE(all.find("function " + path + "(fn, self) end"), std::string::npos) << path;
    }
    // What the registrations know reaches the editor: types, overloads, the message box's constants.
    EXPECT_THAT(all,
                ::testing::HasSubstr(
                    "---@return Engine.Tweening.Sequence\nfunction Engine.Tweening.DOTween.Sequence() end"));
    EXPECT_THAT(ClassBlock(all, "MessageBox"), ::testing::HasSubstr("---@field YES integer"));
    EXPECT_THAT(ClassBlock(all, "Engine.Transform"),
                ::testing::HasSubstr("---@overload fun(self: Engine.Transform"));
    EXPECT_THAT(all, ::testing::HasSubstr("---@param fn fun(arg1: integer): boolean\n"));
}

// Each file runs in a bare Lua 5.1 (the module tables first): annotations are comments, the rest builds
// tables, so a name that is not Lua or a table made before its module would fail here.
TEST(EditorTypes, TheFilesRunAsLua) {
    const auto files = Definitions();
    ASSERT_TRUE(files.count("quarzel-modules.lua"));
    ASSERT_TRUE(files.count("quarzel-base.lua"));
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::vector<std::string> order = {"quarzel-modules.lua"};
    for (const auto& [name, text] : files)
        if (name != "quarzel-modules.lua") order.push_back(name);
    for (const std::string& name : order) {
        const std::string& text = files.at(name);
        EXPECT_TRUE(text.starts_with("---@meta\n")) << name;
        const int status =
            luaL_loadbuffer(L, text.data(), text.size(), name.c_str()) || lua_pcall(L, 0, 0, 0);
        EXPECT_EQ(status, 0) << name << ": " << (status ? lua_tostring(L, -1) : "");
        lua_settop(L, 0);
    }
    // A sample of what they made: the module tables and a class table under them.
    luaL_dostring(L, "return type(Engine.UI.Image) == 'table' and type(Vector3.Lerp) == 'function'");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_close(L);
}

// The value types and functions the references declare for the base script are the base script's own:
// a function added to qz_vector3.lua and not declared fails here, and so does a declared one that is gone.
TEST_F(Surface, TheBaseScriptsDeclaredTypesAreItsOwn) {
    for (const Engine::SurfaceClass& c : Engine::BaseScriptValueTypes()) {
        SCOPED_TRACE(c.path);
        std::set<std::string> declared;
        for (const auto& f : c.functions) declared.insert(f.name);
        const Engine::Value live =
            Eval("(function() local names = {} for k, v in pairs(" + c.path +
                 ") do if type(v) == 'function' and k:sub(1, 2) ~= '__' then names[#names + 1] = k end end "
                 "table.sort(names) return table.concat(names, ' ') end)()");
        std::set<std::string> present;
        std::istringstream words(live.Get<std::string>());
        for (std::string w; words >> w;) present.insert(w);
        EXPECT_EQ(present, declared);
        for (const auto& p : c.properties) {
            const std::string read = p.constant ? c.path + "." + p.name : c.path + ".New()." + p.name;
            EXPECT_TRUE(True(read + " ~= nil")) << read;
        }
    }
    for (const Engine::SurfaceGlobal& g : Engine::BaseScriptGlobals())
        EXPECT_TRUE(True("type(" + g.path + ") == 'function'")) << g.path;
}

TEST(EditorTypes, EveryDescriptionNamesSomethingScriptsSee) {
    Quarzel::RegisterHostTypes();
    const auto surface =
        Engine::CollectScriptSurface(Engine::TypeRegistry::Global(), Engine::LuaBindings::Global());
    std::set<std::string> paths;
    for (const auto& c : surface.classes) {
        paths.insert(c.path);
        for (const auto& p : c.properties) paths.insert(c.path + "." + p.name);
        for (const auto& f : c.functions) paths.insert(c.path + "." + f.name);
    }
    for (const auto& e : surface.enums) paths.insert(e.path);
    for (const auto& cb : surface.callbacks) paths.insert(cb.path);
    for (const auto& g : surface.globals) paths.insert(g.path);
    const auto& descriptions = Quarzel::Tools::ScriptDescriptions();
    EXPECT_GT(descriptions.size(), 100u);
    for (const auto& [path, text] : descriptions) {
        EXPECT_TRUE(paths.count(path)) << "a description of nothing: " << path;
        EXPECT_FALSE(text.empty()) << path;
    }
    for (const auto& c : surface.classes)
        EXPECT_TRUE(!c.doc.empty() || descriptions.count(c.path)) << "no description: " << c.path;
}

// The globals a script reads, from its compiled code (luac's listing): each read global, and each name
// looked up in a module table (Engine.UI.Image), with the line it is on.
struct Read {
    std::string path;
    int line;
};

std::vector<Read> GlobalReads(const fs::path& file, std::set<std::string>& assigned) {
    std::vector<Read> out;
    FILE* p = popen(("luac5.1 -l -p '" + file.string() + "' 2>&1").c_str(), "r");
    if (!p) return out;
    static const std::regex get(R"(^\s*\d+\s+\[(\d+)\]\s+GETGLOBAL\s+(\d+)\s+-?\d+\s+; (\S+))"),
        set(R"(^\s*\d+\s+\[\d+\]\s+SETGLOBAL\s+\d+\s+-?\d+\s+; (\S+))"),
        table(R"re(^\s*\d+\s+\[(\d+)\]\s+GETTABLE\s+(\d+)\s+(\d+)\s+-\d+\s+; "(\w+)")re"),
        writes(R"(^\s*\d+\s+\[\d+\]\s+[A-Z]+\s+(\d+))");
    std::map<int, std::string> reg;
    char buf[1024];
    while (fgets(buf, sizeof buf, p)) {
        const std::string line = buf;
        std::smatch m;
        if (std::regex_search(line, m, get)) {
            reg[std::stoi(m[2])] = m[3];
            out.push_back({m[3], std::stoi(m[1])});
        } else if (std::regex_search(line, m, table) && reg.count(std::stoi(m[3]))) {
            const std::string path = reg[std::stoi(m[3])] + "." + std::string(m[4]);
            reg[std::stoi(m[2])] = path;
            out.push_back({path, std::stoi(m[1])});
        } else {
            if (std::regex_search(line, m, set)) assigned.insert(m[1]);
            if (std::regex_search(line, m, writes)) reg.erase(std::stoi(m[1]));
        }
    }
    pclose(p);
    return out;
}

TEST(EditorTypes, NoGlobalTheGamesScriptsReadIsMissingFromTheDefinitions) {
    if (std::system("luac5.1 -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "luac5.1 (lua5.1, scripts/install-deps) is missing";
    const auto files = Definitions();
    const std::string all = All(files);
    // What the definitions make: tables, classes, enumerations, functions; and the module tables.
    std::set<std::string> known, modules;
    static const std::regex declared(R"(---@(?:class|enum) ([\w.]+))");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), declared); it != std::sregex_iterator(); ++it)
        known.insert((*it)[1]);
    static const std::regex fn(R"(\nfunction ([\w.]+)[.:](\w+)\()");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), fn); it != std::sregex_iterator(); ++it)
        known.insert(std::string((*it)[1]) + "." + std::string((*it)[2]));
    static const std::regex plain(R"(\nfunction (\w+)\()"), table(R"(\n([\w.]+) = \{)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), plain); it != std::sregex_iterator(); ++it)
        known.insert((*it)[1]);
    for (auto it = std::sregex_iterator(all.begin(), all.end(), table); it != std::sregex_iterator(); ++it)
        known.insert((*it)[1]);
    const std::string& moduleFile = files.at("quarzel-modules.lua");
    for (auto it = std::sregex_iterator(moduleFile.begin(), moduleFile.end(), table);
         it != std::sregex_iterator(); ++it)
        modules.insert((*it)[1]);
    ASSERT_TRUE(modules.count("Engine") && modules.count("Engine.UI"));
    // Lua 5.1's own globals and the native modules the host opens.
    for (const char* g :
         {"assert",       "collectgarbage", "dofile",     "error",  "getfenv", "getmetatable", "ipairs",
          "load",         "loadfile",       "loadstring", "module", "next",    "pairs",        "pcall",
          "print",        "rawequal",       "rawget",     "rawset", "require", "select",       "setfenv",
          "setmetatable", "tonumber",       "tostring",   "type",   "unpack",  "xpcall",       "_G",
          "_VERSION",     "coroutine",      "debug",      "io",     "math",    "os",           "package",
          "string",       "table",          "bit",        "gcinfo", "newproxy"})
        known.insert(g);

    std::vector<fs::path> scripts;
    for (const fs::path& root :
         {fs::path(QZ_SOURCE_DIR) / "demo/Lua", fs::path(QZ_SOURCE_DIR) / "tests/memory/game/Lua"})
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.path().extension() == ".lua") scripts.push_back(e.path());
    ASSERT_GT(scripts.size(), 10u);
    std::set<std::string> assigned;
    std::vector<std::pair<fs::path, Read>> reads;
    for (const fs::path& s : scripts)
        for (const Read& r : GlobalReads(s, assigned)) reads.emplace_back(s, r);
    ASSERT_GT(reads.size(), 100u) << "luac gave no listing";
    int checked = 0;
    for (const auto& [file, r] : reads) {
        const std::string first = r.path.substr(0, r.path.find('.'));
        if (first == r.path) {
            // A global of its own: the game's (set somewhere in its scripts), Lua's or the host's.
            EXPECT_TRUE(known.count(r.path) || assigned.count(r.path))
                << file.lexically_relative(QZ_SOURCE_DIR).string() << ":" << r.line << ": undefined global "
                << r.path;
            ++checked;
            continue;
        }
        // A name in a module table: the module's next name must be something the host declares.
        const std::string parent = r.path.substr(0, r.path.rfind('.'));
        if (modules.count(parent)) {
            EXPECT_TRUE(known.count(r.path) || modules.count(r.path))
                << file.lexically_relative(QZ_SOURCE_DIR).string() << ":" << r.line << ": undefined "
                << r.path;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace SurfaceTest
