/*
 * Runs Lua chunks for C++ tests and reports each outcome as a flag and a string. The constructor
 * builds the state, points require at the Lua sources and runs PRELUDE, so its globals exist
 * before the first chunk. Run and RunFile each load a chunk, call it if it compiled, and leave the
 * rest to Finish, which also restores the stack. Globals live as long as the object, so later
 * chunks see what SetBytes or an earlier chunk has set.
 */
#include "tests/engine/sproto/SprotoLua.h"

#include <cstdlib>
#include <lua.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/sproto/sproto_core.h"

namespace {

// The helpers are globals because each chunk is compiled on its own and cannot see another chunk's
// locals. unhex reads the same notation as FromHex, so the two must stay in step. deepeq also
// loops over b to catch keys that only b has, and show sorts its keys because pairs gives no fixed
// order.
const char* const PRELUDE = R"lua(
core = require "sproto.core"

function hex(s)
    return (s:gsub(".", function(c) return string.format("%02x ", c:byte()) end):gsub(" $", ""))
end

function unhex(h)
    local out = {}
    for token in h:gmatch("%S+") do
        local n = token:match("^x(%d+)$")
        if n then
            for _ = 2, tonumber(n) do out[#out + 1] = out[#out] end
        else
            out[#out + 1] = string.char(tonumber(token, 16))
        end
    end
    return table.concat(out)
end

function deepeq(a, b)
    if type(a) ~= "table" or type(b) ~= "table" then return a == b end
    for k, v in pairs(a) do if not deepeq(v, b[k]) then return false end end
    for k in pairs(b) do if a[k] == nil then return false end end
    return true
end

function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    if type(v) ~= "table" then return tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = "[" .. show(k) .. "]=" .. show(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end
)lua";

}  // namespace

// An unset or empty QZ_SOURCE_DIR falls back to the directory compiled in.
std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("QZ_SOURCE_DIR");
    return std::string(root && *root ? root : QZ_SPROTO_SOURCE_DIR) + "/" + relative;
}

SprotoLua::SprotoLua() : mL(luaL_newstate()) {
    // The standard libraries come first because they create the package table edited below.
    luaL_openlibs(mL);
    qz_sproto_register(mL);
    lua_getglobal(mL, "package");
    // This replaces the search path instead of extending it, so require looks for Lua source
    // modules in this one directory.
    lua_pushstring(mL, SourcePath("engine/sproto/lua/?.lua").c_str());
    lua_setfield(mL, -2, "path");
    lua_pop(mL, 1);
    const Result r = Run(PRELUDE);
    if (!r.mOk) throw std::runtime_error("test prelude: " + r.mValue);
}

SprotoLua::~SprotoLua() {
    lua_close(mL);
}

namespace {

// base is the stack height before the load. A compile error, a runtime error and the one requested
// result all land at base + 1, so a single path turns them into text. A chunk that returns nothing
// gives "nil", since lua_pcall pads to one result.
SprotoLua::Result Finish(lua_State* L, int status, int base) {
    SprotoLua::Result r{status == 0, ""};
    if (lua_gettop(L) > base) {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, base + 1);
        lua_call(L, 1, 1);
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        // Copied by length so that zero bytes survive, and before lua_settop, after which Lua may
        // free the string behind s.
        r.mValue.assign(s ? s : "", n);
    }
    lua_settop(L, base);
    return r;
}

}  // namespace

SprotoLua::Result SprotoLua::Run(const std::string& code) {
    const int base = lua_gettop(mL);
    // The "=" makes Lua print the name as it stands instead of quoting the source text.
    int status = luaL_loadbuffer(mL, code.data(), code.size(), "=test");
    if (status == 0) status = lua_pcall(mL, 0, 1, 0);
    return Finish(mL, status, base);
}

SprotoLua::Result SprotoLua::RunFile(const std::string& path) {
    const int base = lua_gettop(mL);
    int status = luaL_loadfile(mL, SourcePath(path).c_str());
    // A missing file already fails in the load, so it comes back with mOk false and Lua's message,
    // like a syntax error.
    if (status == 0) status = lua_pcall(mL, 0, 1, 0);
    return Finish(mL, status, base);
}

void SprotoLua::SetBytes(const char* name, const std::string& bytes) {
    // Pushed by length, because lua_pushstring would stop at the first zero byte.
    lua_pushlstring(mL, bytes.data(), bytes.size());
    lua_setglobal(mL, name);
}

std::string FromHex(const std::string& hex) {
    std::istringstream in(hex);
    std::string token, out;
    while (in >> token) {
        if (token[0] == 'x') {
            const int count = std::stoi(token.substr(1));
            // N includes the byte already written, so N - 1 copies are added: for "41 x3" two more
            // follow the first 41. A byte must therefore come before the first xN.
            out.append(size_t(count - 1), out.back());
        } else {
            out.push_back(char(std::stoi(token, nullptr, 16)));
        }
    }
    return out;
}

std::string ToHex(const std::string& bytes) {
    static const char* DIGITS = "0123456789abcdef";
    std::string out;
    // unsigned char keeps c >> 4 within 0 to 15; a negative char would index before DIGITS. 0x4a
    // gives '4', then 'a'.
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(DIGITS[c >> 4]);
        out.push_back(DIGITS[c & 15]);
    }
    return out;
}

// The tags of M jump from 5 to 7, so the schema also covers a gap. The fuzz harness has its own
// copy of this text, which a change here does not reach.
const char* const KNOWN_SCHEMA_TEXT = R"(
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

// Written in FromHex's notation. Each literal but the last ends in a space, since the compiler
// joins them and two bytes would otherwise fuse into one token. A change to the text above needs
// new bytes here.
const char* const KNOWN_SCHEMA_HEX =
    "02 00 00 00 00 00 3c 02 00 00 4a 01 00 00 02 00 00 00 00 00 01 00 00 00 "
    "4d 3b 01 00 00 0f 00 00 00 04 00 00 00 02 00 01 00 02 00 01 00 00 00 69 "
    "0f 00 00 00 04 00 00 00 04 00 01 00 04 00 01 00 00 00 62 0f 00 00 00 04 "
    "00 00 00 06 00 01 00 06 00 01 00 00 00 73 0f 00 00 00 04 00 00 00 06 00 "
    "04 00 08 00 01 00 00 00 78 0f 00 00 00 04 00 00 00 08 00 01 00 0a 00 01 "
    "00 00 00 64 0f 00 00 00 04 00 00 00 02 00 06 00 0c 00 01 00 00 00 66 0f "
    "00 00 00 04 00 00 00 01 00 06 00 10 00 01 00 00 00 63 12 00 00 00 05 00 "
    "00 00 02 00 01 00 12 00 04 00 02 00 00 00 69 61 12 00 00 00 05 00 00 00 "
    "04 00 01 00 14 00 04 00 02 00 00 00 62 61 12 00 00 00 05 00 00 00 06 00 "
    "01 00 16 00 04 00 02 00 00 00 73 61 12 00 00 00 05 00 00 00 08 00 01 00 "
    "18 00 04 00 02 00 00 00 64 61 12 00 00 00 05 00 00 00 01 00 06 00 1a 00 "
    "04 00 02 00 00 00 63 61 14 00 00 00 06 00 00 00 01 00 06 00 1c 00 04 00 "
    "02 00 02 00 00 00 63 6b 16 00 00 00 07 00 00 00 01 00 04 00 1e 00 04 00 "
    "02 00 04 00 02 00 00 00 6d 70 12 00 00 00 05 00 00 00 02 00 08 00 20 00 "
    "04 00 02 00 00 00 66 61 35 00 00 00 02 00 00 00 00 00 01 00 00 00 50 26 "
    "00 00 00 0f 00 00 00 04 00 00 00 06 00 01 00 02 00 01 00 00 00 6b 0f 00 "
    "00 00 04 00 00 00 02 00 01 00 04 00 01 00 00 00 76 35 00 00 00 02 00 00 "
    "00 00 00 01 00 00 00 53 26 00 00 00 0f 00 00 00 04 00 00 00 02 00 01 00 "
    "02 00 01 00 00 00 6e 0f 00 00 00 04 00 00 00 06 00 01 00 06 00 01 00 00 "
    "00 74 30 00 00 00 02 00 00 00 00 00 0e 00 00 00 68 65 6c 6c 6f 2e 72 65 "
    "73 70 6f 6e 73 65 14 00 00 00 10 00 00 00 04 00 00 00 04 00 01 00 02 00 "
    "02 00 00 00 6f 6b 44 00 00 00 02 00 00 00 00 00 07 00 00 00 70 61 63 6b "
    "61 67 65 2f 00 00 00 12 00 00 00 04 00 00 00 02 00 01 00 02 00 04 00 00 "
    "00 74 79 70 65 15 00 00 00 04 00 00 00 02 00 01 00 04 00 07 00 00 00 73 "
    "65 73 73 69 6f 6e 2e 00 00 00 13 00 00 00 04 00 00 00 08 00 06 00 08 00 "
    "05 00 00 00 68 65 6c 6c 6f 13 00 00 00 05 00 00 00 0c 00 01 00 01 00 04 "
    "00 03 00 00 00 62 79 65";
