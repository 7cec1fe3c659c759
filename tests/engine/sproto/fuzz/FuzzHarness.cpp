/*
 * Turns one fuzz input into one call of a Lua check function and reports whether its invariants
 * held. The first call builds a static Harness, which parses two schemas and keeps the check
 * function that SETUP returns. SprotoFuzzOne then slices the input by its mode byte, pushes five
 * arguments and reads back a flag and a reason. The Lua state is shared by all inputs of the run,
 * so each call must leave its stack as it found it.
 */
#include "tests/engine/sproto/fuzz/FuzzHarness.h"

#include <algorithm>
#include <lua.hpp>
#include <memory>

#include "engine/sproto/Schema.h"
#include "engine/sproto/sproto_core.h"

namespace {

// The reference schema (package, P, S, M, hello, bye) and `.R { r 0 : R  ra 1 : *R  v 2 : integer }`.
const char* const SETUP = R"lua(
local core = require "sproto.core"
local MODEL = ...
local M = core.querytype(assert(core.newproto(MODEL.reference)), "M")
local R = core.querytype(assert(core.newproto(MODEL.recursive)), "R")

local function tooDeep(err) return type(err) == "string" and err:find("The table is too deep", 1, true) end

-- What decode accepted must encode again, and that must decode; only nesting may stop the encoder,
-- since an empty struct one level too deep decodes but cannot be written back.
local function roundTrip(t, bin)
    local ok, value = pcall(core.decode, t, bin)
    if not ok then return true end
    local encoded
    ok, encoded = pcall(core.encode, t, value)
    if not ok then return tooDeep(encoded) or false, "re-encode: " .. tostring(encoded) end
    ok, value = pcall(core.decode, t, encoded)
    if not ok then return false, "decode of our own encoding: " .. tostring(value) end
    return true
end

local function packTrip(bin)
    local ok, plain = pcall(core.unpack, bin)
    if not ok then return true end
    if #plain % 8 ~= 0 then return false, "unpacked length " .. #plain end
    local packed = core.pack(plain)
    local n = #plain
    if #packed > n + 2 * math.ceil(n / 2048) + 2 then return false, "packed past the bound" end
    if core.unpack(packed) ~= plain then return false, "pack/unpack changed the bytes" end
    return true
end

-- Everything a loaded schema offers, on every type it has.
local function exercise(sp, names)
    local sample = { i = 1, b = true, s = "x", n = 2, t = "y", ia = { 1, 2 }, c = { n = 1 },
                     ck = { { n = 1 } } }
    for _, name in ipairs(names) do
        local t = core.querytype(sp, name)
        if not t then return false, "querytype lost " .. name end
        local ok, d = pcall(core.default, t)
        if not ok then return false, "default: " .. tostring(d) end
        for _, value in ipairs { d, sample, {} } do
            local encoded
            ok, encoded = pcall(core.encode, t, value)
            if ok then
                local fine, why = roundTrip(t, encoded)
                if not fine then return false, why end
            end
        end
    end
    for tag = 0, 8 do core.protocol(sp, tag) end
    return true
end

return function(mode, bin, names, index, message)
    if mode == 0 then return roundTrip(M, bin) end
    if mode == 1 then return packTrip(bin) end
    if mode == 4 then return roundTrip(R, bin) end
    local sp = core.newproto(bin)
    if not sp then return true end
    local ok, why
    if mode == 2 then
        ok, why = exercise(sp, names)
    else
        ok, why = true, nil
        if #names > 0 then ok, why = roundTrip(core.querytype(sp, names[index % #names + 1]), message) end
    end
    core.deleteproto(sp)
    return ok, why
end
)lua";

// Handed to PARSE as its only argument. SETUP looks up the type M by name, and its sample table
// uses field names from M and S, so renaming them here weakens or breaks the checks.
const char* const REFERENCE_SCHEMA = R"(
.package { type 0 : integer   session 1 : integer }
.P { k 0 : string   v 1 : integer }
.S { n 0 : integer   t 2 : string }
.M {
    i 0 : integer      b 1 : boolean      s 2 : string       x 3 : binary
    d 4 : double       f 5 : integer(2)   c 7 : S            ia 8 : *integer
    ba 9 : *boolean    sa 10 : *string    da 11 : *double    ca 12 : *S
    ck 13 : *S(n)      mp 14 : *P()       fa 15 : *integer(3)
}
hello 3 { request S   response { ok 0 : boolean } }
bye 5 { response nil }
)";

const char* const PARSE = R"lua(
local p = require "sprotoparser"
return { reference = p.parse(...), recursive = p.parse ".R { r 0 : R  ra 1 : *R  v 2 : integer }" }
)lua";

// Lets unique_ptr release the state through lua_close, as a lua_State cannot be deleted.
struct StateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

// One state for the whole run; the check function stays in the registry.
struct Harness {
    std::unique_ptr<lua_State, StateCloser> mL;
    // LUA_NOREF until the setup has succeeded; SprotoFuzzOne takes it as the sign of failure and
    // reports mError.
    int mCheck = LUA_NOREF;
    std::string mError;

    // Failures are stored rather than thrown: each early return leaves mCheck unset, with the
    // reason in mError.
    Harness() : mL(luaL_newstate()) {
        lua_State* L = mL.get();
        luaL_openlibs(L);
        qz_sproto_register(L);
        lua_getglobal(L, "package");
        // Fixed at compile time; unlike SourcePath in the test helper, this ignores QZ_SOURCE_DIR.
        lua_pushstring(L, QZ_SPROTO_SOURCE_DIR "/engine/sproto/lua/?.lua");
        lua_setfield(L, -2, "path");
        lua_pop(L, 1);
        // SETUP(model) returns the check function; the model holds both schemas in binary form.
        if (luaL_loadstring(L, SETUP) != 0 || luaL_loadstring(L, PARSE) != 0) {
            mError = lua_tostring(L, -1);
            return;
        }
        lua_pushstring(L, REFERENCE_SCHEMA);
        // The stack holds SETUP, PARSE and the text. The first call runs PARSE on the text and
        // leaves the model in their place, right above SETUP, so the second call is SETUP(model).
        // This works only because SETUP was loaded first.
        if (lua_pcall(L, 1, 1, 0) != 0 || lua_pcall(L, 1, 1, 0) != 0) {
            mError = lua_tostring(L, -1);
            return;
        }
        // luaL_ref pops the function, which leaves the stack empty for the first input.
        mCheck = luaL_ref(L, LUA_REGISTRYINDEX);
    }
};

// Type names of a schema, read with the loader itself so modes 2 and 3 can reach every type.
void PushTypeNames(lua_State* L, const uint8_t* data, size_t size) {
    // The table is pushed before the load can fail, so the caller gets exactly one value in every
    // case. A rejected schema gives an empty table.
    lua_newtable(L);
    std::unique_ptr<Engine::Sproto::Schema> schema = Engine::Sproto::Schema::Load(data, size);
    if (!schema) return;
    int i = 0;
    for (const Engine::Sproto::Type& type : schema->Types()) {
        lua_pushlstring(L, type.mName.data(), type.mName.size());
        // Lua arrays start at 1, hence the increment before use.
        lua_rawseti(L, -2, ++i);
    }
}

}  // namespace

bool SprotoFuzzOne(const uint8_t* data, size_t size, std::string* failure) {
    static Harness harness;
    if (harness.mCheck == LUA_NOREF) {
        if (failure) *failure = "harness setup: " + harness.mError;
        return false;
    }
    // An empty input has no mode byte and passes.
    if (size == 0) return true;
    lua_State* L = harness.mL.get();
    const int mode = data[0] % 5;
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    size_t schemaSize = bodySize;
    int index = 0;
    const uint8_t* message = nullptr;
    size_t messageSize = 0;
    if (mode == 3) {
        // Mode 3 needs at least two length bytes and one index byte; shorter inputs pass
        // unchecked.
        if (bodySize < 3) return true;
        // The little-endian length is capped so that the index byte stays inside the input. With a
        // body of 10 bytes and a stated length of 255, the schema gets 7 bytes, the index is
        // body[9] and the message is empty.
        schemaSize = std::min<size_t>(size_t(body[0]) | size_t(body[1]) << 8, bodySize - 3);
        // The Lua side wraps this to a valid name: with 5 types, index 7 picks name 7 % 5 + 1 = 3.
        index = body[2 + schemaSize];
        message = body + 3 + schemaSize;
        messageSize = bodySize - 3 - schemaSize;
        // Done last, because the offsets above count from the length bytes. From here body is the
        // schema itself.
        body += 2;
    }

    lua_rawgeti(L, LUA_REGISTRYINDEX, harness.mCheck);
    lua_pushinteger(L, mode);
    lua_pushlstring(L, reinterpret_cast<const char*>(body), schemaSize);
    // Modes that carry no schema pass null and size 0, which still fills the argument slot.
    PushTypeNames(L, mode >= 2 && mode <= 3 ? body : nullptr, mode >= 2 && mode <= 3 ? schemaSize : 0);
    lua_pushinteger(L, index);
    // Outside mode 3 messageSize is 0, so this pushes an empty string.
    lua_pushlstring(L, reinterpret_cast<const char*>(message ? message : body), messageSize);
    // Decode and encode errors are caught inside the Lua code. What arrives here was raised by an
    // unprotected call, such as core.newproto or core.pack, and counts as a failure.
    if (lua_pcall(L, 5, 2, 0) != 0) {
        if (failure) *failure = std::string("harness: ") + lua_tostring(L, -1);
        lua_pop(L, 1);
        return false;
    }
    // Two results are requested, so a check that returns only true has nil as its reason.
    const bool ok = lua_toboolean(L, -2);
    if (!ok && failure) *failure = lua_isstring(L, -1) ? lua_tostring(L, -1) : "invariant broken";
    lua_pop(L, 2);
    // One collector step per input spreads the cleanup of the long-lived state over the run.
    lua_gc(L, LUA_GCSTEP, 0);
    return ok;
}
