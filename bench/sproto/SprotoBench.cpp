// Encoding and decoding an address book 1,000,000 times from Lua, through our sproto.lua over
// sproto.core, against lua-cjson on the same table in the same run. The figures that matter are the
// ratios printed at the end (sproto time / cjson time; below 1 means sproto is faster). Goals: encode at
// most 0.40, decode at most 0.50.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lua5.1/lua-cjson.h>
}

#include "engine/sproto/sproto_core.h"

namespace {

// The count is passed to the Lua loops, so one call from C++ covers a million messages and its own
// cost vanishes in the total.
constexpr int MESSAGES = 1000000;

// The chunk returns a table of functions keyed by case name. They share book, bin, packed and json
// as upvalues, so the inputs are built once, outside the timed region, and the asserts stop the
// run early if a round trip gives wrong data.
const char* const SETUP = R"lua(
local sproto = require "sproto"
local cjson = require "cjson"

local sp = sproto.parse [[
.PhoneNumber { number 0 : string  type 1 : integer }
.Person { name 0 : string  id 1 : integer  email 2 : string  phone 3 : *PhoneNumber }
.AddressBook { person 0 : *Person }
]]

local book = {
    person = {
        { name = "Alice", id = 10000, email = "alice@example.com",
          phone = { { number = "123456789", type = 1 }, { number = "87654321", type = 2 } } },
        { name = "Bob", id = 20000, phone = { { number = "01234567890", type = 3 } } },
    },
}

local bin = sp:encode("AddressBook", book)
local packed = sp:pencode("AddressBook", book)
local json = cjson.encode(book)
assert(sp:decode("AddressBook", bin).person[1].phone[2].number == "87654321")
assert(cjson.decode(json).person[2].phone[1].type == 3)
print(("address book: sproto %d bytes (%d packed), json %d bytes"):format(#bin, #packed, #json))

return {
    sproto_encode = function(n) for _ = 1, n do sp:encode("AddressBook", book) end end,
    sproto_decode = function(n) for _ = 1, n do sp:decode("AddressBook", bin) end end,
    sproto_pencode = function(n) for _ = 1, n do sp:pencode("AddressBook", book) end end,
    sproto_pdecode = function(n) for _ = 1, n do sp:pdecode("AddressBook", packed) end end,
    cjson_encode = function(n) for _ = 1, n do cjson.encode(book) end end,
    cjson_decode = function(n) for _ = 1, n do cjson.decode(json) end end,
}
)lua";

lua_State* gL = nullptr;
std::map<std::string, double> gBest;  // fastest seconds per case

// Expects the error message on top of the Lua stack, where a failed load or pcall leaves it, so
// call it before pushing or popping anything else. It does not return.
void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, lua_tostring(gL, -1));
    std::exit(1);
}

void OpenState() {
    gL = luaL_newstate();
    luaL_openlibs(gL);
    qz_sproto_register(gL);
    lua_getglobal(gL, "package");
    lua_getfield(gL, -1, "preload");
    // require looks in package.preload before searching the path, so the linked-in cjson is used
    // and no shared library has to be found.
    lua_pushcfunction(gL, luaopen_cjson);
    lua_setfield(gL, -2, "cjson");
    // Drops only preload; package must stay on top for the path assignment below.
    lua_pop(gL, 1);
    lua_pushstring(gL, QZ_SPROTO_SOURCE_DIR "/engine/sproto/lua/?.lua");
    lua_setfield(gL, -2, "path");
    lua_pop(gL, 1);
    // On success the chunk's single result, the table of cases, stays on the stack for
    // lua_setglobal to take.
    if (luaL_loadstring(gL, SETUP) != 0 || lua_pcall(gL, 0, 1, 0) != 0) Fail("setup");
    lua_setglobal(gL, "CASES");
}

void RunCase(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        lua_getglobal(gL, "CASES");
        lua_getfield(gL, -1, name);
        lua_pushinteger(gL, MESSAGES);
        // A full collection before the clock starts keeps one case from paying for garbage left by
        // the previous one.
        lua_gc(gL, LUA_GCCOLLECT, 0);
        const auto start = std::chrono::steady_clock::now();
        if (lua_pcall(gL, 1, 0, 0) != 0) Fail(name);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // pcall has already consumed the function and its argument; this removes the CASES table,
        // so the stack is level again for the next repetition.
        lua_pop(gL, 1);
        state.SetIterationTime(seconds);
        auto it = gBest.find(name);
        // Keeps the minimum over repetitions: runs of 520, 500 and 540 ms leave 0.5 s.
        if (it == gBest.end() || seconds < it->second) gBest[name] = seconds;
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}

// The name serves as both benchmark label and key into CASES. One iteration is enough, since each
// is already a million messages.
void Register(const char* name) {
    benchmark::RegisterBenchmark(name, RunCase, name)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void PrintRatio(const char* label, const char* ours, const char* reference) {
    std::printf("%-28s %8.1f ms / %8.1f ms = %.2f\n", label, gBest[ours] * 1e3, gBest[reference] * 1e3,
                gBest[ours] / gBest[reference]);
}

}  // namespace

int main(int argc, char** argv) {
    // Three repetitions unless the command line asks for another count.
    std::vector<char*> args(argv, argv + argc);
    // args keeps a raw pointer into this string, so it must live as long as argv is used.
    std::string reps = "--benchmark_repetitions=3";
    bool given = false;
    for (char* a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) args.push_back(reps.data());
    argc = static_cast<int>(args.size());
    // The terminating null goes in after argc is taken, so it is not counted as an argument.
    args.push_back(nullptr);
    argv = args.data();
    OpenState();
    for (const char* name : {"cjson_encode", "sproto_encode", "sproto_pencode", "cjson_decode",
                             "sproto_decode", "sproto_pdecode"})
        Register(name);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nfastest of the runs, %d messages each (sproto / cjson):\n", MESSAGES);
    PrintRatio("encode", "sproto_encode", "cjson_encode");
    PrintRatio("decode", "sproto_decode", "cjson_decode");
    PrintRatio("encode + pack", "sproto_pencode", "cjson_encode");
    PrintRatio("unpack + decode", "sproto_pdecode", "cjson_decode");
    lua_close(gL);
    return 0;
}
