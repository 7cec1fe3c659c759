/*
 * Runs Lua scripts just inside and just outside the core's size and depth limits, and compares
 * either the resulting length or the exact error text. The fixture loads one small schema and
 * leaves type handles and helper functions as Lua globals, which later chunks of the same test
 * read. The decoder's depth limit needs hand-built bytes, because the encoder refuses tables that
 * deep.
 */
#include <gtest/gtest.h>

#include "tests/engine/sproto/SprotoLua.h"

// The edges scripts can hit: the 16 MiB result limit of encode, pack and unpack, and the 64-level nesting
// limit on both sides (which also stops cyclic tables).
namespace {

class SprotoLimits : public ::testing::Test {
protected:
    void SetUp() override {
        // Only globals outlive a chunk, so Str, R, LIMIT and the helpers are set without `local`.
        // chain(n) wraps n - 1 times around the table holding v, giving n levels. dword writes a
        // little-endian length below 2^24: 518 becomes 06 02 00 00.
        const SprotoLua::Result r = mLua.Run(R"(
            local sp = core.newproto(require("sprotoparser").parse [[
                .Str { s 0 : string }
                .R { r 0 : R  ra 1 : *R  v 2 : integer }
            ]])
            Str, R = core.querytype(sp, "Str"), core.querytype(sp, "R")
            LIMIT = 16777216
            -- A chain of n R tables through field `via` ("r" or "ra"), the innermost holding v.
            function chain(n, via, v)
                local t = { v = v }
                for _ = 2, n do t = via == "r" and { r = t } or { ra = { t } } end
                return t
            end
            function dword(n)
                return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, 0)
            end
        )");
        ASSERT_TRUE(r.mOk) << r.mValue;
    }

    SprotoLua mLua;
};

TEST_F(SprotoLimits, EncodeResultsStopAt16MiB) {
    // A lone string costs 8 bytes besides its text: 2 for the field count, 2 for the field entry
    // and 4 for the length.
    SprotoLua::Result r = mLua.Run("return #core.encode(Str, { s = ('x'):rep(LIMIT - 8) })");
    EXPECT_EQ(r.mValue, "16777216");
    // The parentheses keep this from being a tail call, so the chunk's frame, which the `test:1:`
    // prefix names, stays on the stack.
    r = mLua.Run("return (core.encode(Str, { s = ('x'):rep(LIMIT - 7) }))");
    EXPECT_EQ(r.mValue, "test:1: object is too large (>16777216)");
    // The limit counts the final message, not the room reserved for 101 field entries while encoding.
    r = mLua.Run(R"(
        local fields = { "a 0 : string" }
        for i = 1, 100 do fields[#fields + 1] = ("f%d %d : integer"):format(i, i) end
        local text = ".W { " .. table.concat(fields, " ") .. " }"
        W = core.querytype(core.newproto(require("sprotoparser").parse(text)), "W")
        return #core.encode(W, { a = ("x"):rep(LIMIT - 8) })
    )");
    EXPECT_EQ(r.mValue, "16777216");
    // f100 adds 4 bytes, one entry for its value and one that skips tags 1 to 99, so this message
    // would end at LIMIT + 4.
    r = mLua.Run("return (core.encode(W, { a = ('x'):rep(LIMIT - 8), f100 = 1 }))");
    EXPECT_EQ(r.mValue, "test:1: object is too large (>16777216)");
    // Each string takes 4 + 1000000 bytes after the first 8. Sixteen give 8 + 16 * 1000004 =
    // 16000072, seventeen give 17000076. pcall calls encode directly, so the error carries no
    // script position.
    r = mLua.Run(R"(
        local big = { sa = {} }
        local s = ("y"):rep(1000000)
        for i = 1, 17 do big.sa[i] = s end
        local M = core.querytype(core.newproto(require("sprotoparser").parse ".M { sa 0 : *string }"), "M")
        local ok, err = pcall(core.encode, M, big)
        big.sa[17] = nil
        return tostring(ok) .. " " .. err .. " " .. #core.encode(M, big)
    )");
    EXPECT_EQ(r.mValue, "false object is too large (>16777216) 16000072");
}

TEST_F(SprotoLimits, PackAndUnpackStopAt16MiB) {
    // n + 2 * ceil(n / 2048) + 2 <= 2^24 holds up to n = 16760844.
    SprotoLua::Result r =
        mLua.Run("local s = ('\\1'):rep(16760844) return core.unpack(core.pack(s)):sub(1, #s) == s");
    // Here 16760844 + 2 * 8185 + 2 is exactly 16777216. Unpacking returns whole 8-byte words, 4
    // bytes more than s, hence the sub.
    EXPECT_EQ(r.mValue, "true");
    r = mLua.Run("return (core.pack(('\\1'):rep(16760845)))");
    EXPECT_EQ(r.mValue, "test:1: object is too large (>16777216)");
    // A zero byte unpacks to a word of eight zeros, so 2097152 of them fill the limit exactly.
    r = mLua.Run("return #core.unpack(('\\0'):rep(2097152))");
    EXPECT_EQ(r.mValue, "16777216");
    r = mLua.Run("return (core.unpack(('\\0'):rep(2097153)))");
    EXPECT_EQ(r.mValue, "test:1: object is too large (>16777216)");
}

TEST_F(SprotoLimits, NestingStopsAtLevel64) {
    struct Case {
        const char* mCode;
        const char* mResult;
    };
    const Case cases[] = {
        {"return core.decode(R, core.encode(R, chain(64, 'r', 1))) ~= nil", "true"},
        {"return (core.encode(R, chain(65, 'r', 1)))", "test:1: The table is too deep"},
        {"return core.decode(R, core.encode(R, chain(64, 'ra', 1))) ~= nil", "true"},
        {"return (core.encode(R, chain(65, 'ra', 1)))", "test:1: The table is too deep"},
        // Too deep on the first field visit: even an empty table at level 65 is refused.
        {"return (core.encode(R, chain(65, 'r', nil)))", "test:1: The table is too deep"},
        {"local t = {} t.r = t return (core.encode(R, t))", "test:1: The table is too deep"},
        {"local t = {} t.ra = { t } return (core.encode(R, t))", "test:1: The table is too deep"},
    };
    for (const Case& c : cases) EXPECT_EQ(mLua.Run(c.mCode).mValue, c.mResult) << c.mCode;

    // Hand-made bytes nest one level more than the encoder can: `01 00 00 00 <len> <inner>` is {r = inner}.
    const SprotoLua::Result r = mLua.Run(R"(
        local function nested(levels, innermost)
            local bin = innermost
            for _ = 2, levels do bin = "\1\0\0\0" .. dword(#bin) .. bin end
            return bin
        end
        local v1 = "\2\0\3\0\4\0"                     -- { v = 1 }
        local ok64 = pcall(core.decode, R, nested(64, v1))
        local ok65, err = pcall(core.decode, R, nested(65, v1))
        -- An empty struct at level 65 has no field to visit, so it decodes.
        local okEmpty = pcall(core.decode, R, nested(65, "\0\0"))
        -- Very deep input ends in the same error, not in a blown C stack.
        local okDeep, errDeep = pcall(core.decode, R, nested(2000, v1))
        local results = { tostring(ok64), tostring(ok65), err, tostring(okEmpty), tostring(okDeep), errDeep }
        return table.concat(results, "|")
    )");
    // nested(64) puts 63 wrappers around v1. In v1 the entry 3 skips tags 0 and 1, and the entry 4
    // is (1 + 1) * 2, the inline form of 1.
    EXPECT_EQ(r.mValue, "true|false|The table is too deep|true|false|The table is too deep");
}

}  // namespace
