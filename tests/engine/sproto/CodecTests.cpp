#include <gtest/gtest.h>

#include <lua.hpp>

#include "tests/engine/sproto/SprotoLua.h"

// Encoding and decoding messages of the reference type M: the known vectors byte for byte in both
// directions (through pack and unpack too), the conversions scripts rely on, the errors they see, and
// every way a message can be broken.
namespace {

class SprotoCodec : public ::testing::Test {
protected:
    void SetUp() override {
        mLua.SetBytes("SCHEMA", FromHex(KNOWN_SCHEMA_HEX));
        ASSERT_TRUE(mLua.Run("sp = core.newproto(SCHEMA) M = core.querytype(sp, 'M')").mOk);
    }

    SprotoLua::Result Encode(const std::string& table) {
        return mLua.Run("return (core.encode(M, " + table + "))");
    }

    // "ok", or what went wrong, after decoding `bytes` and comparing with `table` and the bytes consumed.
    std::string DecodeMatches(const std::string& bytes, const std::string& table, size_t consumed) {
        mLua.SetBytes("BYTES", bytes);
        const SprotoLua::Result r =
            mLua.Run("local want = " + table +
                     " local got, n = core.decode(M, BYTES) "
                     "if not deepeq(got, want) then return 'decoded ' .. show(got) end "
                     "return n == " +
                     std::to_string(consumed) + " and 'ok' or ('consumed ' .. n)");
        return r.mOk ? r.mValue : "error: " + r.mValue;
    }

    SprotoLua mLua;
};

struct Vector {
    const char* mName;
    const char* mTable;
    const char* mEncoded;
    const char* mPacked;
    const char* mDecoded;  // when decoding does not give mTable back
};

const Vector VECTORS[] = {
    {"V1", "{}", "00 00", "00", nullptr},
    {"V2", "{i=1, b=true}", "02 00 04 00 04 00", "15 02 04 04", nullptr},
    {"V3", "{i=32766}", "01 00 fe ff", "0d 01 fe ff", nullptr},
    {"V4", "{i=32767}", "01 00 00 00 04 00 00 00 ff 7f 00 00", "11 01 04 03 ff 7f", nullptr},
    {"V5", "{i=-1}", "01 00 00 00 04 00 00 00 ff ff ff ff", "11 01 04 0f ff ff ff ff", nullptr},
    {"V6", "{i=-10000000000}", "01 00 00 00 08 00 00 00 00 1c f4 ab fd ff ff ff",
     "11 01 08 fe 1c f4 ab fd ff ff ff", nullptr},
    {"V7", "{i=2^32+5}", "01 00 00 00 08 00 00 00 05 00 00 00 01 00 00 00", "11 01 08 11 05 01", nullptr},
    {"V8", "{s='hi'}", "02 00 03 00 00 00 02 00 00 00 68 69", "45 02 03 02 0c 68 69", nullptr},
    {"V9", "{x='\\0\\255', d=0.5}",
     "03 00 05 00 00 00 00 00 02 00 00 00 00 ff 08 00 00 00 00 00 00 00 00 00 e0 3f",
     "05 03 05 61 02 ff 08 00 03 e0 3f", nullptr},
    {"V10", "{f=3.14159}", "02 00 09 00 76 02", "35 02 09 76 02", "{f=3.14}"},
    {"V11", "{f=-2.5}", "02 00 09 00 00 00 04 00 00 00 06 ff ff ff", "45 02 09 04 3c 06 ff ff ff", nullptr},
    {"V12", "{b=false, c={n=7, t='x'}}",
     "04 00 01 00 02 00 09 00 00 00 0d 00 00 00 03 00 10 00 01 00 00 00 01 00 00 00 78",
     "55 04 01 02 09 44 0d 03 45 10 01 01 04 78", nullptr},
    {"V13", "{ia={1,-1,32767}}", "02 00 0f 00 00 00 0d 00 00 00 04 01 00 00 00 ff ff ff ff ff 7f 00 00",
     "45 02 0f 0d 8c 04 01 ff 1f ff ff ff ff 7f", nullptr},
    {"V14", "{ia={1,-2,2^33}}",
     "02 00 0f 00 00 00 19 00 00 00 08 01 00 00 00 00 00 00 00 fe ff ff ff ff ff ff ff 00 00 00 00 02 00 00 "
     "00",
     "45 02 0f 19 0c 08 01 f8 fe ff ff ff ff 87 ff ff ff 02 00", nullptr},
    {"V15", "{ba={true,false,true}}", "02 00 11 00 00 00 03 00 00 00 01 00 01", "45 02 11 03 14 01 01",
     nullptr},
    {"V16", "{sa={'a','','bc'}}",
     "02 00 13 00 00 00 0f 00 00 00 01 00 00 00 61 00 00 00 00 02 00 00 00 62 63",
     "45 02 13 0f 44 01 61 88 02 62 01 63", nullptr},
    {"V17", "{da={1.5,-2}}",
     "02 00 15 00 00 00 11 00 00 00 08 00 00 00 00 00 00 f8 3f 00 00 00 00 00 00 00 c0",
     "45 02 15 11 04 08 06 f8 3f 04 c0", nullptr},
    {"V18", "{ca={{n=1},{t='z'},{}}}",
     "02 00 17 00 00 00 1d 00 00 00 04 00 00 00 01 00 04 00 0b 00 00 00 02 00 03 00 00 00 01 00 00 00 7a 02 "
     "00 "
     "00 00 00 00",
     "45 02 17 1d 44 04 01 45 04 0b 02 11 03 01 03 7a 02", nullptr},
    {"V19", "{ck={[5]={n=5,t='e'}}}",
     "02 00 19 00 00 00 11 00 00 00 0d 00 00 00 03 00 0c 00 01 00 00 00 01 00 00 00 65",
     "45 02 19 11 44 0d 03 45 0c 01 01 04 65", nullptr},
    {"V20", "{mp={hp=10}}", "02 00 1b 00 00 00 10 00 00 00 0c 00 00 00 02 00 00 00 16 00 02 00 00 00 68 70",
     "45 02 1b 10 44 0c 02 14 16 02 03 68 70", nullptr},
    {"V21", "{ia={},ba={},sa={},ca={}}",
     "06 00 0f 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
     "05 06 0f 04 01 00 00", nullptr},
    {"V22", "{s=('A'):rep(30)}", "02 00 03 00 00 00 1e 00 00 00 41 x30",
     "45 02 03 1e fc 41 41 41 41 41 41 ff 02 41 x24", nullptr},
    {"V23", "{i=100000, s='Alice', ia={5}, c={n=40000}}",
     "06 00 00 00 01 00 00 00 07 00 00 00 00 00 04 00 00 00 a0 86 01 00 05 00 00 00 41 6c 69 63 65 0c 00 00 "
     "00 "
     "01 00 00 00 04 00 00 00 40 9c 00 00 05 00 00 00 04 05 00 00 00",
     "11 06 01 41 07 04 5c a0 86 01 05 fc 41 6c 69 63 65 0c 88 01 04 98 40 9c 05 18 04 05", nullptr},
    {"V24", "{fa={1.5,-0.25}}", "02 00 1d 00 00 00 09 00 00 00 04 dc 05 00 00 06 ff ff ff",
     "45 02 1d 09 9c 04 dc 05 06 07 ff ff ff", nullptr},
    {"V25", "{ck={{n=1},{n=2}}}",
     "02 00 19 00 00 00 10 00 00 00 04 00 00 00 01 00 04 00 04 00 00 00 01 00 06 00",
     "45 02 19 10 44 04 01 45 04 04 01 01 06", "{ck={[1]={n=1},[2]={n=2}}}"},
    {"V26", "{i=0, f=0}", "03 00 02 00 07 00 02 00", "55 03 02 07 02", nullptr},
};

TEST_F(SprotoCodec, KnownVectorsBothWays) {
    for (const Vector& v : VECTORS) {
        const std::string encoded = FromHex(v.mEncoded);
        const std::string decoded = v.mDecoded ? v.mDecoded : v.mTable;
        const SprotoLua::Result enc = Encode(v.mTable);
        ASSERT_TRUE(enc.mOk) << v.mName << ": " << enc.mValue;
        EXPECT_EQ(ToHex(enc.mValue), ToHex(encoded)) << v.mName;
        EXPECT_EQ(DecodeMatches(encoded, decoded, encoded.size()), "ok") << v.mName;

        mLua.SetBytes("BYTES", encoded);
        const SprotoLua::Result pak = mLua.Run("return core.pack(BYTES)");
        EXPECT_EQ(ToHex(pak.mValue), ToHex(FromHex(v.mPacked))) << v.mName;

        // Unpacking pads to whole words; the padding must not disturb the decoder.
        mLua.SetBytes("BYTES", FromHex(v.mPacked));
        const SprotoLua::Result unpacked = mLua.Run("return core.unpack(BYTES)");
        std::string padded = encoded;
        padded.resize((encoded.size() + 7) / 8 * 8, '\0');
        EXPECT_EQ(ToHex(unpacked.mValue), ToHex(padded)) << v.mName;
        EXPECT_EQ(DecodeMatches(padded, decoded, encoded.size()), "ok") << v.mName;
    }
}

TEST_F(SprotoCodec, ScriptValuesConvertLikeTheReferenceEncoder) {
    struct Case {
        const char* mTable;
        const char* mEncoded;
    };
    const Case cases[] = {
        {"{i='12'}", "01 00 1a 00"},
        {"{i=1.7}", "01 00 04 00"},
        {"{i=-1.7}", "01 00 00 00 04 00 00 00 ff ff ff ff"},
        {"{d='abc'}", "02 00 07 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00"},
        {"{f='1.5'}", "02 00 09 00 2e 01"},
        {"{f='x'}", "02 00 09 00 02 00"},
        {"{ia={1,nil,3}}", "02 00 0f 00 00 00 05 00 00 00 04 01 00 00 00"},
        {"{zzz=1, i=1}", "01 00 04 00"},
        {"{ck={{n=1}}}", "02 00 19 00 00 00 08 00 00 00 04 00 00 00 01 00 04 00"},
        {"{fa={'2', {}}}", "02 00 1d 00 00 00 09 00 00 00 04 d0 07 00 00 00 00 00 00"},
        // A string indexes the string library, which has none of S's fields: an empty struct.
        {"{c='text'}", "02 00 0d 00 00 00 02 00 00 00 00 00"},
        {"{mp={}}", "02 00 1b 00 00 00 00 00 00 00"},
        {"{i=0/0}", "01 00 00 00 08 00 00 00 00 00 00 00 00 00 00 80"},
        {"{i=2^63}", "01 00 00 00 08 00 00 00 00 00 00 00 00 00 00 80"},
        {"{i=-2^63}", "01 00 00 00 08 00 00 00 00 00 00 00 00 00 00 80"},
        {"{i=2^31-1}", "01 00 00 00 04 00 00 00 ff ff ff 7f"},
        {"{i=2^31}", "01 00 00 00 08 00 00 00 00 00 00 80 00 00 00 00"},
        {"{i=-2^31}", "01 00 00 00 04 00 00 00 00 00 00 80"},
    };
    for (const Case& c : cases) {
        const SprotoLua::Result r = Encode(c.mTable);
        ASSERT_TRUE(r.mOk) << c.mTable << ": " << r.mValue;
        EXPECT_EQ(ToHex(r.mValue), ToHex(FromHex(c.mEncoded))) << c.mTable;
    }
}

TEST_F(SprotoCodec, WrongValuesRaiseNamedErrors) {
    struct Case {
        const char* mTable;
        const char* mError;
    };
    const Case cases[] = {
        {"{i='x'}", "test:1: M.i[0] is not an integer (Is a string)"},
        {"{b=1}", "test:1: M.b[0] is not a boolean (Is a number)"},
        {"{s=5}", "test:1: M.s[0] is not a string (Is a number)"},
        {"{x=true}", "test:1: M.x[0] is not a string (Is a boolean)"},
        {"{ia=5}", "test:1: M.ia(1) should be a table or an userdata with metamethods (Is a number)"},
        {"{ca='abc'}", "test:1: M.ca(1) should be a table or an userdata with metamethods (Is a string)"},
        {"{ia={'x'}}", "test:1: M.ia[1] is not an integer (Is a string)"},
        {"{ia={1, 2, {}}}", "test:1: M.ia[3] is not an integer (Is a table)"},
        {"{ba={true, 0}}", "test:1: M.ba[2] is not a boolean (Is a number)"},
        {"{sa={'a', 'b', 7}}", "test:1: M.sa[3] is not a string (Is a number)"},
        {"{mp={a='x'}}", "test:1: P.v[0] is not an integer (Is a string)"},
        {"{mp={[true]=1}}", "test:1: P.k[0] is not a string (Is a boolean)"},
        {"{ca={{n='q'}}}", "test:1: S.n[0] is not an integer (Is a string)"},
        {"{c=5}", "attempt to index a number value"},
        {"{ca={5}}", "attempt to index a number value"},
        {"nil", "attempt to index a nil value"},
    };
    for (const Case& c : cases) {
        const SprotoLua::Result r = Encode(c.mTable);
        EXPECT_FALSE(r.mOk) << c.mTable;
        EXPECT_EQ(r.mValue, c.mError) << c.mTable;
    }
}

// Tables that are not plain: fields and elements through __index, keyed arrays through __pairs, and an
// encode that re-enters encode from a metamethod while the outer one is half done.
TEST_F(SprotoCodec, MetamethodsAreHonoured) {
    const SprotoLua::Result r = mLua.Run(R"(
        local backing = { i = 7, s = "via index", ia = setmetatable({}, { __index = function(_, k)
            if k <= 3 then return k * 10 end end }) }
        local proxy = setmetatable({}, { __index = backing })
        local got = core.decode(M, core.encode(M, proxy))
        assert(deepeq(got, { i = 7, s = "via index", ia = { 10, 20, 30 } }), show(got))

        -- __pairs is looked up by the core itself, even on 5.1, and may sit on a userdata.
        local u = newproxy(true)
        getmetatable(u).__pairs = function(self)
            local done = false
            return function(_, k) if not done then done = true return "hp", 10 end end, self, nil
        end
        got = core.decode(M, core.encode(M, { mp = u }))
        assert(deepeq(got, { mp = { hp = 10 } }), show(got))

        local keyed = setmetatable({}, { __pairs = function()
            return ipairs { { n = 3, t = "c" }, { n = 4 } } end })
        got = core.decode(M, core.encode(M, { ck = keyed }))
        assert(deepeq(got, { ck = { [3] = { n = 3, t = "c" }, [4] = { n = 4 } } }), show(got))

        -- A plain array on a userdata reads through __index once __pairs vouches for it.
        local arr = newproxy(true)
        getmetatable(arr).__pairs = function() end
        getmetatable(arr).__index = function(_, k) if k < 3 then return k == 1 end end
        got = core.decode(M, core.encode(M, { ba = arr }))
        assert(deepeq(got, { ba = { true, false } }), show(got))

        local inner = core.encode(M, { i = 1 })
        local nested = setmetatable({}, { __index = function(_, k)
            if k == "s" then return core.encode(M, { s = ("z"):rep(5000), ia = { 1, 2 } }) end end })
        got = core.decode(M, core.encode(M, nested))
        local again = core.decode(M, got.s)
        assert(#again.s == 5000 and again.ia[2] == 2, show(again))
        assert(core.encode(M, { i = 1 }) == inner)
        return "ok"
    )");
    EXPECT_EQ(r.mValue, "ok");
}

TEST_F(SprotoCodec, ErrorsFromMetamethodsLeaveTheEncoderUsable) {
    const SprotoLua::Result r = mLua.Run(R"(
        local bad = setmetatable({}, { __index = function(_, k) if k == "s" then error("boom", 0) end end })
        for _ = 1, 3 do
            local ok, err = pcall(core.encode, M, bad)
            assert(not ok and err == "boom", err)
            local big = { sa = {} }
            for j = 1, 100 do big.sa[j] = ("q"):rep(j) end
            local got = core.decode(M, core.encode(M, big))
            assert(deepeq(got, big))
        end
        return "ok"
    )");
    EXPECT_EQ(r.mValue, "ok");
}

TEST_F(SprotoCodec, MalformedMessagesAreRefused) {
    struct Case {
        const char* mBytes;
        const char* mError;
    };
    const Case cases[] = {
        {"00", "decode error"},
        {"", "decode error"},
        {"01 00", "decode error"},
        {"01 00 00 00", "decode error"},
        {"01 00 00 00 ff 00 00 00 01", "decode error"},
        {"01 00 00 00 04 00 00", "decode error"},
        {"02 00 03 00 04 00", "decode error"},
        {"02 00 07 00 04 00", "decode error"},
        {"02 00 0f 00 04 00", "decode error"},
        {"02 00 0d 00 04 00", "decode error"},
        {"02 00 01 00 00 00 01 00 00 00 01", "decode error"},
        {"01 00 00 00 02 00 00 00 01 00", "decode error"},
        {"01 00 00 00 03 00 00 00 01 00 00", "decode error"},
        {"02 00 07 00 00 00 04 00 00 00 00 00 80 3f", "decode error"},
        {"02 00 0f 00 00 00 04 00 00 00 03 01 02 03", "decode error"},
        {"02 00 0f 00 00 00 04 00 00 00 04 01 02 03", "decode error"},
        {"02 00 0f 00 00 00 01 00 00 00 03", "decode error"},
        {"02 00 15 00 00 00 05 00 00 00 04 00 00 80 3f", "decode error"},
        {"02 00 0d 00 00 00 06 00 00 00 01 00 04 00 00 00", "decode error"},
        {"02 00 0d 00 00 00 01 00 00 00 00", "decode error"},
        {"02 00 13 00 00 00 06 00 00 00 05 00 00 00 61 62", "decode error"},
        {"02 00 13 00 00 00 03 00 00 00 05 00 00", "decode error"},
        {"02 00 17 00 00 00 06 00 00 00 03 00 00 00 00 00", "decode error"},
        {"02 00 19 00 00 00 06 00 00 00 02 00 00 00 00 00", "Can't find main index (tag=0) in [ck]"},
        {"02 00 1b 00 00 00 0a 00 00 00 06 00 00 00 02 00 01 00 04 00", "Can't find key field in [mp]"},
        {"02 00 1b 00 00 00 0d 00 00 00 09 00 00 00 01 00 00 00 01 00 00 00 61",
         "Can't find value field in [mp]"},
        {"ff ff", "decode error"},
        {"ff 7f 00 00", "decode error"},
    };
    for (const Case& c : cases) {
        mLua.SetBytes("BYTES", FromHex(c.mBytes));
        const SprotoLua::Result r = mLua.Run("return (core.decode(M, BYTES))");
        EXPECT_FALSE(r.mOk) << c.mBytes;
        EXPECT_EQ(r.mValue, std::string("test:1: ") + c.mError) << c.mBytes;
    }
}

TEST_F(SprotoCodec, OddButValidMessagesDecode) {
    struct Case {
        const char* mBytes;
        const char* mTable;
        size_t mConsumed;
    };
    const Case cases[] = {
        {"00 00", "{}", 2},
        {"03 00 04 00 09 00 00 00 02 00 00 00 ab cd", "{i=1}", 14},  // unknown tag 6, item still consumed
        {"01 00 04 00 ee ee ee", "{i=1}", 4},
        {"02 00 0f 00 00 00 01 00 00 00 08", "{ia={}}", 11},
        {"02 00 11 00 00 00 02 00 00 00 02 00", "{ba={true,false}}", 12},
        {"02 00 01 00 0c 00", "{b=true}", 6},
        {"01 00 ff ff", "{}", 4},        // one skip past every tag
        {"02 00 3f 00 04 00", "{}", 6},  // unknown tag 32
        {"02 00 0f 00 00 00 09 00 00 00 08 ff ff ff ff ff ff ff ff", "{ia={-1}}", 19},
        {"02 00 09 00 00 00 04 00 00 00 ff ff ff ff", "{f=-0.01}", 14},  // -1 at scale 100
        {"02 00 13 00 00 00 00 00 00 00", "{sa={}}", 10},
    };
    for (const Case& c : cases) {
        const std::string bytes = FromHex(c.mBytes);
        EXPECT_EQ(DecodeMatches(bytes, c.mTable, c.mConsumed), "ok") << c.mBytes;
    }
}

// The RPC layer relies on decode filling a caller's table and reporting where the message ends.
TEST_F(SprotoCodec, DecodeFillsAGivenTable) {
    const SprotoLua::Result r = mLua.Run(R"(
        local out = { i = 99, keep = "me" }
        local bin = core.encode(M, { s = "x" }) .. "trailing"
        local t, n = core.decode(M, bin, out)
        assert(t == out and n == #bin - 8)
        assert(out.s == "x" and out.i == 99 and out.keep == "me")
        -- __newindex on the given table sees every field.
        local seen = {}
        local watched = setmetatable({}, { __newindex = function(_, k, v)
            seen[#seen + 1] = k .. "=" .. tostring(v)
        end })
        core.decode(M, core.encode(M, { i = 2, b = true }), watched)
        assert(table.concat(seen, ",") == "i=2,b=true", table.concat(seen, ","))
        return "ok"
    )");
    EXPECT_EQ(r.mValue, "ok");
}

// decode, pack and unpack also take a pointer and a length, as a network layer hands them over.
TEST_F(SprotoCodec, BuffersMayBeUserdata) {
    const std::string encoded = FromHex("02 00 03 00 00 00 02 00 00 00 68 69 ee ee");
    lua_State* L = mLua.L();
    lua_pushlightuserdata(L, const_cast<char*>(encoded.data()));
    lua_setglobal(L, "LIGHT");
    auto* full = static_cast<char*>(lua_newuserdata(L, encoded.size()));
    std::copy(encoded.begin(), encoded.end(), full);
    lua_setglobal(L, "FULL");

    SprotoLua::Result r = mLua.Run(R"(
        local t, n = core.decode(M, LIGHT, 12)
        assert(t.s == "hi" and n == 12)
        t, n = core.decode(M, FULL, 14, {})
        assert(t.s == "hi" and n == 12)
        assert(core.unpack(core.pack(LIGHT, 12)) == core.unpack(core.pack(FULL, 12)))
        assert(hex(core.pack(FULL, 12)) == "45 02 03 02 0c 68 69")
        return "ok"
    )");
    EXPECT_EQ(r.mValue, "ok");
    r = mLua.Run("return (core.decode(M, LIGHT, 1))");
    EXPECT_EQ(r.mValue, "test:1: decode error");
    r = mLua.Run("return (core.decode(M, FULL, 15))");
    EXPECT_EQ(r.mValue, "test:1: bad argument #3 to 'decode' (size past the end)");
    r = mLua.Run("return (core.unpack(LIGHT, -1))");
    EXPECT_EQ(r.mValue, "test:1: bad argument #2 to 'unpack' (negative size)");
}

}  // namespace
