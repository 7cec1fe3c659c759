// The sandbox around game scripts (the rows of tests/abuse/ show each rule through the executable) and the
// host's own checks that hold without it: an object userdata is told by a seal no script can forge, and
// the debug library a debugger gets back cannot reach the host's tables, frames or metatables.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaSandbox.h"
#include "tests/engine/lua/PrecompiledChunks.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

namespace fs = std::filesystem;

// "return 42" precompiled for this build's VM.
const std::string& kBytecode = Engine::LuaTests::OwnChunk();

// Gives each test a script state sandboxed to a fresh tree of three folders: data, which scripts
// may write, shipped, which they may only read, and outside, which neither list names.
class Sandbox : public LuaTest {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders,
        // and the removal below clears anything left under the same name.
        root = fs::path(::testing::TempDir()) / ("qz-sandbox-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data");
        fs::create_directories(root / "shipped");
        fs::create_directories(root / "outside");
        LuaTest::SetUp();
        // The data folder goes in both alone and as the first list, the shipped folder as the
        // second. A script's relative path ends up in data, as the check for relative.txt below
        // shows.
        LuaSandbox::Apply(*state, {(root / "data").string(), {(root / "data").string()}, {(root / "shipped").string()}});
        // The trailing slash lets scripts append a name directly, as in data .. 'save.txt'.
        SetGlobal("data", Value((root / "data").string() + "/"));
        SetGlobal("outside", Value((root / "outside").string() + "/"));
    }
    void TearDown() override {
        LuaTest::TearDown();
        // Both switches are set on the class rather than on a state, so they would outlast this
        // test's state and loosen the sandbox of the next test.
        LuaSandbox::AllowDebugLibrary(false);
        LuaSandbox::AllowBundleBytecode(false);
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(Sandbox, PathsResolveInTheGameFoldersAndLinksOutLeadOutside) {
    std::ofstream(root / "shipped" / "Setting.xml") << "<setting/>";
    // A link inside the data folder pointing out of it: what it leads to is outside.
    fs::create_directory_symlink(root / "outside", root / "data" / "escape");
    // The cases run in order and share files: the first writes the save.txt that the rename names,
    // and the link is removed last because earlier cases go through it. In the allowed opens,
    // close() turns a nil from a failed open into an error. No 'sub' folder is made, so that path
    // works only if '..' is resolved before the system sees it.
    struct Case {
        const char* code;
        bool allowed;
    } cases[] = {
        {"io.open(data .. 'save.txt', 'w'):close()", true},
        {"io.open('relative.txt', 'w'):close()", true},
        {"io.open(data .. 'sub/../save2.txt', 'w'):close()", true},
        {"io.open(data .. '../shipped/Setting.xml'):close()", true},
        {"io.open(data .. '../shipped/Setting.xml', 'r+')", false},
        {"io.open(data .. 'escape/planted.txt', 'w')", false},
        {"io.open(data .. '../outside/planted.txt', 'w')", false},
        {"io.open('../outside/planted.txt', 'a')", false},
        {"io.open(outside .. 'x', 'rb')", false},
        {"os.rename(data .. 'save.txt', data .. 'escape/save.txt')", false},
        {"os.remove(data .. 'escape')", true},
    };
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.code);
        EXPECT_EQ(error.empty(), c.allowed) << c.code << ": " << error;
        // An error alone is not enough: a missing file would also give one, so the message has to
        // be the sandbox's own.
        if (!c.allowed) {
            EXPECT_NE(error.find("is outside the game's folders"), std::string::npos) << error;
        }
    }
    EXPECT_TRUE(fs::exists(root / "data" / "relative.txt"));
    // Catches a refusal that comes too late, after a 'w' or 'a' open has already created its file.
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_FALSE(fs::exists(root / "data" / "escape")) << "removing the link removes the link only";
}

TEST_F(Sandbox, BytecodeIsToldByTheSignatureAndRefusedByTheFileReaderUnlessVouchedFor) {
    // The verdict follows the first byte: a lone escape character counts as bytecode, while an
    // empty chunk, or one with a space or a '#!' line before the escape, does not.
    for (const auto& [chunk, compiled] : std::initializer_list<std::pair<std::string, bool>>{
             {kBytecode, true}, {"\x1bLJ\x02", true}, {std::string("\x1b", 1), true}, {"", false},
             {"return 1", false}, {"#!/usr/bin/lua\n\x1bLua", false}, {" \x1bLua", false}})
        EXPECT_EQ(LuaSandbox::IsBytecode(chunk), compiled) << chunk;
    const fs::path dir = root / "scripts";
    fs::create_directories(dir);
    std::ofstream(dir / "compiled.lua", std::ios::binary) << kBytecode;
    // The reader is one instance shared by all states, so the path added here is taken out again
    // at the end of the test.
    LuaFileUtils::Instance().AddSearchPath(dir.string());
    EXPECT_NE(ErrorOf("require 'compiled'").find(LuaSandbox::kBytecodeRefused), std::string::npos);
    EXPECT_THROW(state->DoFile("compiled.lua"), LuaError);
    // A host that verifies its bundles lets the reader load what the packer compiled.
    LuaSandbox::AllowBundleBytecode(true);
    // The earlier refusal left no result cached under this name, so the same require reads the
    // file again and returns the chunk's 42.
    EXPECT_EQ(Eval("require 'compiled'").ToInteger(), 42);
    LuaFileUtils::Instance().RemoveSearchPath(dir.string());
}

TEST_F(Sandbox, TheDebuggersLibraryKeepsTheHostsTablesFramesAndMetatables) {
    // The switch is set before a new state is made and sandboxed, since the fixture's state went
    // through Apply with it off. The old state is destroyed before its successor is built.
    LuaSandbox::AllowDebugLibrary(true);
    state.reset();
    state = std::make_unique<LuaState>();
    state->Start();
    LuaSandbox::Apply(*state, {(root / "data").string(), {(root / "data").string()}, {}});
    auto counter = GameObject::Create("c")->AddComponent<Counter>();
    counter->count = 3;
    SetGlobal("obj", Value(Ref<Object>(counter)));
    // Hands the script the registry index of the host's object table, so that it can aim at
    // exactly that entry.
    SetGlobal("objectsRef", Value(static_cast<int64_t>(LuaDetail::Ctx(L()).objectsRef)));
    // Each try records whether its function raised. In the sort case, level 1 is the comparator
    // and level 2 is table.sort itself, a host frame. Afterwards every value in the object table
    // is overwritten with 5, and Make then has to hand out a new object regardless.
    Run(R"(
        local results = {}
        local function try(name, f) results[#results + 1] = name .. (pcall(f) and ' allowed' or ' refused') end
        try('FILE* metatable on an object', function() debug.setmetatable(obj, debug.getmetatable(io.stdout)) end)
        try('object metatable on a pattern', function() debug.setmetatable(lpeg.P'a', debug.getmetatable(obj)) end)
        try('a file environment', function() return debug.getfenv(io.stdout) end)
        try('a new file environment', function() debug.setfenv(io.stdout, {}) end)
        try('a host function environment', function() debug.setfenv(io.write, {}) end)
        try('a host upvalue', function() debug.setupvalue(obj.Add, 1, 5) end)
        try('a host frame', function() table.sort({3, 2, 1}, function(a, b) debug.getlocal(2, 1) return a < b end) end)
        try('a registry entry', function() debug.getregistry()[objectsRef] = 5 end)
        try('an own local', function() local x = 1 assert(debug.getlocal(1, 1) == 'x') end)
        try('a table metatable', function() debug.setmetatable({}, {}) end)
        try('a host function env read', function() assert(debug.getfenv(io.write) == _G) end)
        try('the registry read', function() assert(type(debug.getregistry()._LOADED) == 'table') end)
        summary = table.concat(results, ', ')
        -- The tables inside the registry are the script's to spoil; the host copes.
        local cache = debug.getregistry()[objectsRef]
        for k in pairs(cache) do cache[k] = 5 end
        made = Tests.Counter.Make(7)
    )");
    // Comparing the whole list at once pins the order and every verdict: eight refusals, then four
    // uses that must keep working.
    EXPECT_EQ(Eval("summary").Get<std::string>(),
              "FILE* metatable on an object refused, object metatable on a pattern refused, a file environment "
              "refused, a new file environment refused, a host function environment refused, a host upvalue "
              "refused, a host frame refused, a registry entry refused, an own local allowed, a table metatable "
              "allowed, a host function env read allowed, the registry read allowed");
    EXPECT_EQ(Eval("made.count").ToInteger(), 7);
    EXPECT_EQ(Eval("obj.count").ToInteger(), 3);
    // Pushes the same counter after its table entry was overwritten; reading 3 shows that the
    // stray 5 was not taken for the object.
    SetGlobal("again", Value(Ref<Object>(counter)));
    EXPECT_EQ(Eval("again.count").ToInteger(), 3);
}

// The host's object check without any sandbox, under the whole debug library: a userdata of the box's
// size whose bytes a script chose (an LPeg pattern), or a copy of a real box's bytes, given a host
// class's metatable is never taken for an object; every way in is a script error.
using ObjectSeal = LuaTest;

TEST_F(ObjectSeal, AForeignUserdataWithAHostMetatableIsNeverTakenForAnObject) {
    auto counter = GameObject::Create("real")->AddComponent<Counter>();
    SetGlobal("obj", Value(Ref<Object>(counter)));
    lua_State* L = this->L();
    // Pattern sizes depend on the build, so several are tried until one is as large as the box.
    // The loop stops there, leaving that pattern in the global for the script below.
    bool sized = false;
    for (const char* p : {"lpeg.P'a'", "lpeg.P'ab'", "lpeg.P'a'^0", "lpeg.P'a' * lpeg.P'b'^0", "lpeg.P'a' + 'b'",
                          "lpeg.C(lpeg.P'a')", "lpeg.C(lpeg.P'a' * 'b')", "lpeg.P'a' * 'b' * 'c'"}) {
        Run(std::string("pattern = ") + p);
        lua_getglobal(L, "pattern");
        sized = lua_objlen(L, -1) == sizeof(LuaDetail::ObjectBox);
        lua_pop(L, 1);
        if (sized) break;
    }
    // Without a pattern of the right size the forgery would prove nothing, so the test stops here
    // instead of passing.
    ASSERT_TRUE(sized) << "no LPeg pattern of the box's size to forge with";
    lua_getglobal(L, "obj");
    auto* real = static_cast<LuaDetail::ObjectBox*>(lua_touserdata(L, -1));
    // No copy of the handle is taken: the block is freed without its destructor, as a refused box is.
    void* copy = lua_newuserdata(L, sizeof(LuaDetail::ObjectBox));
    std::memcpy(copy, static_cast<void*>(real), sizeof(LuaDetail::ObjectBox));
    // Flipping bits with a nonzero mask guarantees a different seal, while every other byte, the
    // handle included, still matches the real box.
    static_cast<LuaDetail::ObjectBox*>(copy)->seal ^= 0x5a5a;
    // Pops the copy, which leaves obj on top for the pop that follows, so the stack ends level.
    lua_setglobal(L, "copied");
    lua_pop(L, 1);
    // Both fakes get the host class's metatable and go through six ways in, each counted when it
    // raises. They must also compare unequal to obj and print as '?'. At the end the pattern gets
    // its own metatable back and the copy goes back to having none.
    Run(R"(
        local mt = debug.getmetatable(obj)
        local patternMt = debug.getmetatable(pattern)
        refused = 0
        local fakes = {pattern, copied}
        for _, fake in ipairs(fakes) do
            debug.setmetatable(fake, mt)
            for _, f in ipairs {
                function() return fake:Add(1) end,
                function() return fake.count end,
                function() fake.count = 3 end,
                function() return Tests.Counter.Add(fake, 1) end,
                function() return mt.__index(fake, 'count') end,
                function() return Engine.Object.Destroy(fake) end,
            } do
                if not pcall(f) then refused = refused + 1 end
            end
            assert(not Engine.IsNull(fake) and fake ~= obj and tostring(fake) == '?')
        end
        -- Called by hand with what the VM never passes.
        for _, self in ipairs {5, 'text', {}, newproxy()} do
            if not pcall(mt.__index, self, 'count') then refused = refused + 1 end
            if not pcall(mt.__newindex, self, 'count', 1) then refused = refused + 1 end
        end
        debug.setmetatable(pattern, patternMt)
        debug.setmetatable(copied, nil)
        still = obj.count
    )");
    // Two fakes times six calls give 12, and four plain values times two metamethods give 8, so 20
    // refusals in all.
    EXPECT_EQ(Eval("refused").ToInteger(), 2 * 6 + 4 * 2);
    // The copy carries the real counter's handle, so a zero here shows that neither Add(1) nor
    // count = 3 reached the counter through it.
    EXPECT_EQ(Eval("still").ToInteger(), 0);
}

}  // namespace
}  // namespace Engine::LuaTests
