// What must hold on either VM the host builds with (Lua 5.1, or LuaJIT with -DQUARZEL_LUA=luajit): the
// same bit module, bytecode of the other VM refused by name, the watchdog stopping loops the compiler had
// already compiled, and none of LuaJIT's ways around the host (ffi, the compiler's hooks) open to scripts.
#include <filesystem>
#include <fstream>

#include "engine/lua/LuaVm.h"
#include "tests/engine/lua/LuaFixture.h"
#include "tests/engine/lua/PrecompiledChunks.h"

namespace Engine::LuaTests {
namespace {

using Vm = LuaTest;

TEST_F(Vm, TheBitModuleIsLuaBitOpsOnEither) {
    EXPECT_EQ(Eval("(function() local n = {} for k in pairs(bit) do n[#n + 1] = k end table.sort(n) "
                   "return table.concat(n, ' ') end)()")
                  .Get<std::string>(),
              "arshift band bnot bor bswap bxor lshift rol ror rshift tobit tohex");
    // LuaBitOp's documented results: 32-bit two's complement, shift counts taken modulo 32.
    const std::pair<const char*, const char*> cases[] = {
        {"bit.tobit(0xffffffff)", "-1"},
        {"bit.tobit(2^32 + 5)", "5"},
        {"bit.tohex(255)", "000000ff"},
        {"bit.tohex(-1, -4)", "FFFF"},
        {"bit.tohex(0x1234, 2)", "34"},
        {"bit.bnot(0)", "-1"},
        {"bit.band(0xff, 0x0f, 0x3c)", "12"},
        {"bit.bor(1, 2, 4)", "7"},
        {"bit.bxor(0xf0, 0xff)", "15"},
        {"bit.lshift(1, 31)", "-2147483648"},
        {"bit.lshift(1, 32)", "1"},
        {"bit.rshift(-1, 28)", "15"},
        {"bit.arshift(-256, 4)", "-16"},
        {"bit.rol(0x12345678, 8)", "878082066"},
        {"bit.ror(0x12345678, 8)", "2014458966"},
        {"bit.bswap(0x12345678)", "2018915346"},
        {"bit.tobit(-1.5)", "-2"},
        {"bit.band(2^53)", "0"},
    };
    for (auto& [expression, expected] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(Eval(std::string("tostring(") + expression + ")").Get<std::string>(), expected);
    }
}

TEST_F(Vm, BytecodeOfTheOtherVmIsRefusedByNameAndItsOwnRuns) {
    using LuaVm::Chunk;
    const std::pair<std::string, Chunk> kinds[] = {
        {"return 1", Chunk::Source},
        {"", Chunk::Source},
        {kLua51Chunk, Chunk::Lua51Bytecode},
        {kLuaJitChunk, Chunk::LuaJitBytecode},
        {std::string("\x1bLua\x53\x00", 6), Chunk::OtherBytecode},
        {"\x1b", Chunk::OtherBytecode},
    };
    for (auto& [bytes, kind] : kinds) EXPECT_EQ(LuaVm::KindOf(bytes), kind) << LuaVm::Describe(kind);

    // string.dump writes this VM's bytecode, and the host loads it back.
    const std::string own = Eval("string.dump(function() return 42 end)").Get<std::string>();
    EXPECT_EQ(LuaVm::KindOf(own), LuaVm::OwnBytecode());
    EXPECT_EQ(state->DoString(own, "=own").at(0).ToInteger(), 42);
    EXPECT_EQ(state->DoString(OwnChunk(), "=own").at(0).ToInteger(), 42);

    // The other's is refused with both VMs named, by each way a script is loaded.
    const std::string& foreign = ForeignChunk();
    const std::string expected = std::string("precompiled as ") + LuaVm::Describe(LuaVm::KindOf(foreign)) +
                                 ", which this host (" + LuaVm::Name() + ") cannot load";
    try {
        state->DoString(foreign, "=old.lua");
        ADD_FAILURE() << "the other VM's bytecode ran";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("old.lua: " + expected), std::string::npos) << e.what();
    }
    const auto dir = std::filesystem::path(::testing::TempDir()) / "lua-vm-chunks";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "compiled.lua", std::ios::binary) << foreign;
    LuaFileUtils::Instance().AddSearchPath(dir.string());
    EXPECT_NE(ErrorOf("require 'compiled'").find("compiled.lua: " + expected), std::string::npos);
    try {
        state->DoFile("compiled.lua");
        ADD_FAILURE() << "the other VM's bytecode ran";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
    LuaFileUtils::Instance().RemoveSearchPath(dir.string());
}

// On LuaJIT a loop compiled before the watchdog was set runs as a trace that never calls the hook; the
// watchdog flushes such traces and keeps the compiler off, whatever a script asks.
TEST_F(Vm, TheWatchdogStopsALoopCompiledBeforeItWasSet) {
    Run("function count(n) local x = 0 while x ~= n do x = x + 1 end return x end");
    EXPECT_EQ(Eval("count(100000) + count(100000)").ToInteger(), 200000);
    state->SetScriptTimeout(0.2);
    if (LuaVm::IsLuaJit()) {
        Run("jit.on()");
        EXPECT_FALSE(Eval("jit.status()").Get<bool>());
    }
    for (const char* code : {"count(-1)", "if jit then jit.on() end count(-1)"}) {
        SCOPED_TRACE(code);
        EXPECT_NE(ErrorOf(code).find("the script ran longer than 0.2 s and was stopped"), std::string::npos);
        EXPECT_EQ(Eval("count(10)").ToInteger(), 10);
    }
    state->SetScriptTimeout(0);
    if (!LuaVm::IsLuaJit()) return;
    // Off again, the compiler is back as the scripts last asked.
    EXPECT_TRUE(Eval("jit.status()").Get<bool>());
    Run("jit.off()");
    state->SetScriptTimeout(0.2);
    state->SetScriptTimeout(0);
    EXPECT_FALSE(Eval("jit.status()").Get<bool>());
    Run("jit.on()");
    EXPECT_TRUE(Eval("jit.status()").Get<bool>());
}

TEST_F(Vm, ScriptsReachNeitherTheFfiNorTheCompilersInsides) {
    for (const char* module : {"ffi", "jit.util", "jit.profile", "jit.opt"}) {
        SCOPED_TRACE(module);
        EXPECT_FALSE(Eval(std::string("pcall(require, '") + module + "')").Get<bool>());
    }
    EXPECT_TRUE(Eval("jit == nil or (jit.attach == nil and jit.opt == nil and type(jit.on) == 'function')")
                    .Get<bool>());
}

}  // namespace
}  // namespace Engine::LuaTests
