/*
 * Feeds schemas to the core as parser output, as hand-patched bytes and as random damage, then
 * checks whether they load and how the loaded ones behave. The fixture loads the known schema into
 * the Lua globals sp and M, which the test chunks share, and raw bytes reach Lua through SetBytes.
 * Refusal and error are different outcomes here: newproto gives no value for bad bytes but raises
 * for an argument of the wrong type. The last test works on bare Lua states, to check how the
 * module registers itself.
 */
#include <gtest/gtest.h>

#include <lua.hpp>
#include <random>
#include <vector>

#include "engine/sproto/sproto_core.h"
#include "tests/engine/sproto/SprotoLua.h"

// Loading binary schemas: what the parser writes loads, anything damaged is refused with no value (never
// a crash), and the loaded schema answers type and protocol look-ups.
namespace {

// `.A { x 0 : integer  y 1 : boolean }  p 1 { request A }` as the parser writes it.
const char* const SMALL_SCHEMA_TEXT = ".A { x 0 : integer  y 1 : boolean }  p 1 { request A }";
// The patches below use byte offsets into these 88 bytes. The outer group has its count at 0, type
// A begins at 14, the records of x and y begin at 33 and 52, and protocol p begins at 75. Each
// record starts with a 2-byte count of its 2-byte entries. An even nonzero entry v holds v / 2 -
// 1, a zero entry points to the data part, and an odd one skips tags. For y, the 04 00 at 56 is
// built-in type 1, the 01 00 at 58 skips one tag, and the 04 00 at 60 is tag 1.
const char* const SMALL_SCHEMA_HEX =
    "02 00 00 00 00 00 39 00 00 00 35 00 00 00 02 00 00 00 00 00 01 00 00 00 "
    "41 26 00 00 00 0f 00 00 00 04 00 00 00 02 00 01 00 02 00 01 00 00 00 78 "
    "0f 00 00 00 04 00 00 00 04 00 01 00 04 00 01 00 00 00 79 11 00 00 00 0d "
    "00 00 00 03 00 00 00 04 00 02 00 01 00 00 00 70";

class SprotoSchema : public ::testing::Test {
protected:
    // sp and M stay global so that each later chunk can use them. A failed assertion here keeps
    // the test body from running.
    void SetUp() override {
        mLua.SetBytes("SCHEMA", FromHex(KNOWN_SCHEMA_HEX));
        ASSERT_TRUE(mLua.Run("sp = core.newproto(SCHEMA) M = core.querytype(sp, 'M')").mOk);
    }

    // True when newproto gives a schema handle for `bytes`.
    bool Loads(const std::string& bytes) {
        mLua.SetBytes("CANDIDATE", bytes);
        // select('#') tells no value at all from a returned nil, and only the former counts as a
        // refusal. If newproto raises, the check on mOk fails the test, so a case that expects a
        // refusal cannot pass because of a script error.
        const SprotoLua::Result r = mLua.Run(
            "local n = select('#', core.newproto(CANDIDATE)) "
            "local h = core.newproto(CANDIDATE) "
            "assert(n == 0 or type(h) == 'userdata') "
            "if h then core.deleteproto(h) end "
            "return n == 1");
        EXPECT_TRUE(r.mOk) << r.mValue;
        return r.mValue == "true";
    }

    SprotoLua mLua;
};

TEST_F(SprotoSchema, ParserWritesTheBytesTheCoreReads) {
    mLua.SetBytes("TEXT", KNOWN_SCHEMA_TEXT);
    SprotoLua::Result r = mLua.Run("return require('sprotoparser').parse(TEXT)");
    ASSERT_TRUE(r.mOk) << r.mValue;
    // Converting the expected text to bytes and back gives both sides the same spacing, so a
    // mismatch prints as comparable hex.
    EXPECT_EQ(ToHex(r.mValue), ToHex(FromHex(KNOWN_SCHEMA_HEX)));

    mLua.SetBytes("TEXT", SMALL_SCHEMA_TEXT);
    r = mLua.Run("return require('sprotoparser').parse(TEXT)");
    ASSERT_TRUE(r.mOk) << r.mValue;
    EXPECT_EQ(ToHex(r.mValue), ToHex(FromHex(SMALL_SCHEMA_HEX)));

    // The empty schema comes out as a bare `00 00`, which the core refuses.
    r = mLua.Run("return require('sprotoparser').parse('')");
    ASSERT_TRUE(r.mOk) << r.mValue;
    EXPECT_EQ(ToHex(r.mValue), "00 00");
    EXPECT_FALSE(Loads(r.mValue));
}

TEST_F(SprotoSchema, ParserRefusesBadText) {
    struct Case {
        const char* mText;
        const char* mError;
    };
    // Inline values explain the highest tag: 32766 is stored as (32766 + 1) * 2 = 65534, which
    // still fits an unsigned 16-bit entry, while 32767 would need 65536. The last two cases are
    // syntax errors, the others are well-formed text that breaks a rule about names, tags or
    // types.
    const Case cases[] = {
        {".A { x 0 : integer  x 1 : integer }", "field A.x is defined twice"},
        {".A { x 0 : integer  y 0 : integer }", "tag 0 of A is used by x and y"},
        {".A { x 0 : B }", "undefined type B in A"},
        {".A { x 32767 : integer }", "tag 32767 is past 32766"},
        {".A { x 0 : integer(10) }", "precision 10 is past 9"},
        {".A { x 0 : string(1) }", "string(...) is not a type"},
        {".A { k 0 : integer } .B { a 0 : *A(z) }", "A has no field z to key by"},
        {".A { k 0 : integer } .B { a 0 : A(k) }", "only an array of A can have a key"},
        {".A { k 0 : integer } .B { a 0 : *A() }", "map element A must have exactly two fields"},
        {".A {} .A {}", "type A is defined twice"},
        {"p 1 {} q 1 {}", "tag 1 is used by protocols p and q"},
        {"p 1 { request X }", "undefined type X in protocol p"},
        {".A { x 0 integer }", "':' expected, got \"integer\""},
        {".A { x 0 : integer ", "field name expected, got end of text"},
    };
    for (const Case& c : cases) {
        mLua.SetBytes("TEXT", c.mText);
        const SprotoLua::Result r = mLua.Run("return require('sprotoparser').parse(TEXT)");
        EXPECT_FALSE(r.mOk) << c.mText;
        // Looks for the message anywhere in the result, so text the parser or Lua puts around it
        // does not matter.
        EXPECT_NE(r.mValue.find(c.mError), std::string::npos) << c.mText << " -> " << r.mValue;
    }
}

// Nested types, scoped references, keys on string fields and inline protocol types.
TEST_F(SprotoSchema, ParserResolvesNestedNames) {
    // Phone is found by its short name inside Person, but Book has to write Person.Phone. The
    // inline request becomes a type of its own, named look.request. The input lists people and
    // phones as plain arrays, and decoding turns them into maps keyed by name and number, which is
    // why the result is read as people.ann and phones["1"].
    const SprotoLua::Result r = mLua.Run(R"(
        local bin = require('sprotoparser').parse [[
            .Person {
                .Phone { number 0 : string  kind 1 : integer }   # nested, seen as Person.Phone
                name 0 : string
                phones 1 : *Phone(number)
            }
            .Book { people 0 : *Person(name)  owner 1 : Person.Phone }
            look 2 { request { who 0 : string }  response Book }
        ]]
        local sp = assert(core.newproto(bin))
        local book = assert(core.querytype(sp, "Book"))
        assert(core.querytype(sp, "Person.Phone"))
        local tag, req, resp = core.protocol(sp, "look")
        assert(tag == 2 and req == core.querytype(sp, "look.request") and resp == book)
        local t = { people = { { name = "ann", phones = { { number = "1", kind = 2 } } } },
                    owner = { number = "9" } }
        local out = core.decode(book, core.encode(book, t))
        assert(out.people.ann.phones["1"].kind == 2 and out.owner.number == "9", show(out))
        return "ok"
    )");
    EXPECT_TRUE(r.mOk) << r.mValue;
}

// An overwrite at a fixed byte offset. mHex has to be exactly two bytes, because two bytes are
// removed for it and any other length would shift what follows.
struct Patch {
    size_t mOffset;
    const char* mHex;
};

// One variant of the small schema: first the patches are applied, then the result is cut to mKeep
// bytes, then mAppend is added.
struct Mutation {
    const char* mName;
    std::vector<Patch> mPatches;
    size_t mKeep;  // bytes kept (0 keeps all)
    const char* mAppend;
    bool mLoads;
};

TEST_F(SprotoSchema, DamagedSmallSchemaIsRefused) {
    // Entries can be read with v / 2 - 1: 0a 00 is built-in type 4, 16 00 is precision 10 and 14
    // 00 is precision 9. The entry 09 00 at 58 stands where tag 2 is due and skips four tags more,
    // 2 to 6, so the next entry is tag 7. Writing 01 00 at 37 drops x's built-in type, after which
    // the entry at 39 is read as a struct index. The name patches at 66 end in 11 because the
    // second byte belongs to the next length and must keep its value.
    const Mutation cases[] = {
        {"unchanged", {}, 0, "", true},
        {"y.tag = 0, tags not ascending", {{60, "02 00"}}, 0, "", false},
        {"buildin 4", {{56, "0a 00"}}, 0, "", false},
        {"boolean with a tag-2 value", {{58, "02 00"}}, 0, "", false},
        {"struct index 1 of 1", {{37, "01 00"}, {39, "04 00"}}, 0, "", false},
        {"three group entries", {{0, "03 00"}}, 0, "", false},
        {"request index 1 of 1", {{81, "04 00"}}, 0, "", false},
        {"protocol tag in the data part", {{79, "00 00"}}, 0, "", false},
        {"a skip makes the next entry tag 7", {{58, "09 00"}}, 0, "", false},
        {"field name inline", {{35, "02 00"}}, 0, "", false},
        {"field without a tag", {{41, "01 00"}}, 0, "", false},
        {"cut to 80 bytes", {}, 80, "", false},
        {"precision 10", {{39, "16 00"}}, 0, "", false},
        {"two fields named x", {{66, "78 11"}}, 0, "", false},
        {"NUL in a field name", {{66, "00 11"}}, 0, "", false},
        {"x becomes a struct A", {{37, "01 00"}, {39, "02 00"}}, 0, "", true},
        {"x becomes decimal(100)", {{39, "06 00"}}, 0, "", true},
        {"precision 9", {{39, "14 00"}}, 0, "", true},
        {"junk after the group", {}, 0, "01 02 03", true},
    };
    const std::string original = FromHex(SMALL_SCHEMA_HEX);
    for (const Mutation& m : cases) {
        std::string bytes = original;
        for (const Patch& p : m.mPatches) bytes.replace(p.mOffset, 2, FromHex(p.mHex));
        // Zero means keep all, so a cut to nothing cannot be written as a Mutation; the empty
        // input has its own check after the loop.
        if (m.mKeep) bytes.resize(m.mKeep);
        bytes += FromHex(m.mAppend);
        EXPECT_EQ(Loads(bytes), m.mLoads) << m.mName;
    }
    EXPECT_TRUE(Loads(FromHex("00 00 00 00")));
    EXPECT_FALSE(Loads(FromHex("00 00")));
    EXPECT_FALSE(Loads(""));

    // A loaded mutation means what its bytes say: x is now a decimal with scale 100.
    std::string decimal = original;
    decimal.replace(39, 2, FromHex("06 00"));
    mLua.SetBytes("DECIMAL", decimal);
    const SprotoLua::Result r = mLua.Run(
        "local A = core.querytype(core.newproto(DECIMAL), 'A') return hex(core.encode(A, {x = 1.234}))");
    // 1.234 * 100 is stored as the integer 123, and (123 + 1) * 2 = 248 = 0xf8 is its inline
    // entry.
    EXPECT_EQ(r.mValue, "01 00 f8 00");
}

// Checks our loader adds on top of the byte layout, each made by patching one record of the big schema.
TEST_F(SprotoSchema, InconsistentSchemaIsRefused) {
    struct Case {
        const char* mName;
        const char* mFrom;
        const char* mTo;
        const char* mAnchor;  // what follows the patched entries, so the patch hits the intended record
        bool mLoads;
    };
    const char* CK = " 02 00 00 00 63 6b";  // ck's name item
    const char* MP = " 02 00 00 00 6d 70";  // mp's
    const char* HELLO = " 05 00 00 00 68 65 6c 6c 6f";
    // The same reading applies: in ck's record 1c 00 is tag 13, 04 00 marks an array and 02 00 is
    // key tag 0, so 06 00 keys by tag 2 and 08 00 by tag 3. In hello's record 08 00 is tag 3, and
    // 0e 00 makes it 6, past bye's tag 5, which breaks the ascending order. An index of 0c 00
    // means 5, one past the last of five types.
    const Case cases[] = {
        {"ck keyed by tag 2 (t)", "1c 00 04 00 02 00", "1c 00 04 00 06 00", CK, true},
        {"ck keyed by a tag S lacks", "1c 00 04 00 02 00", "1c 00 04 00 08 00", CK, false},
        {"key on a plain struct", "1c 00 04 00 02 00", "1c 00 02 00 02 00", CK, false},
        {"map without a key", "1e 00 04 00 02 00 04 00", "1e 00 04 00 01 00 04 00", MP, false},
        {"map of S keyed by n", "01 00 04 00 1e 00 04 00 02 00 04 00", "01 00 06 00 1e 00 04 00 02 00 04 00",
         MP, true},
        {"hello after bye", "08 00 06 00 08 00", "0e 00 06 00 08 00", HELLO, false},
        {"hello with bye's tag", "08 00 06 00 08 00", "0c 00 06 00 08 00", HELLO, false},
        {"hello tag 4", "08 00 06 00 08 00", "0a 00 06 00 08 00", HELLO, true},
        {"response index 5 of 5", "08 00 06 00 08 00", "08 00 06 00 0c 00", HELLO, false},
        {"struct index 5 of 5", "01 00 06 00 10 00", "01 00 0c 00 10 00", " 01 00 00 00 63", false},
    };
    const std::string original = FromHex(KNOWN_SCHEMA_HEX);
    for (const Case& c : cases) {
        std::string bytes = original;
        const std::string from = FromHex(std::string(c.mFrom) + c.mAnchor);
        const size_t at = bytes.find(from);
        // The pattern must occur exactly once. With no match the case would test nothing, and with
        // two the patch could change another record than the one named.
        ASSERT_NE(at, std::string::npos) << c.mName;
        ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << c.mName;
        bytes.replace(at, from.size(), FromHex(std::string(c.mTo) + c.mAnchor));
        EXPECT_EQ(Loads(bytes), c.mLoads) << c.mName;
    }
    // A type record with a fields entry that holds no field, next to the same type without the entry.
    EXPECT_FALSE(
        Loads(FromHex("01 00 00 00 13 00 00 00 0f 00 00 00 02 00 00 00 00 00 01 00 00 00 41 00 00 00 00")));
    // Without the entry the type record shrinks from 15 bytes to 9, so both lengths around it
    // shrink too: 13 to 0d and 0f to 09.
    EXPECT_TRUE(Loads(FromHex("01 00 00 00 0d 00 00 00 09 00 00 00 01 00 00 00 01 00 00 00 41")));
}

TEST_F(SprotoSchema, EveryCutOrFlippedSchemaIsHandled) {
    const std::string original = FromHex(KNOWN_SCHEMA_HEX);
    // Covers each proper prefix, from the empty string to the schema without its last byte.
    for (size_t n = 0; n < original.size(); ++n) {
        EXPECT_FALSE(Loads(original.substr(0, n))) << "kept " << n << " bytes";
    }
    // Damage that still loads must give a schema that works, so encode something with every type.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = original;
        // Overwrites one to three bytes. The generator has a fixed seed, so a failing round comes
        // back on the next run.
        for (int flips = 1 + round % 3; flips > 0; --flips) bytes[random() % bytes.size()] = char(random());
        mLua.SetBytes("CANDIDATE", bytes);
        // A refusal is a valid outcome, and so is a Lua error from default, encode or decode,
        // hence the pcalls. A type may also be gone because the damage hit its name, so each
        // look-up is checked before use. The tags 0 to 6 reach past the known protocols 3 and 5 on
        // both sides. Deleting the schema at the end of each round keeps loaded ones from piling
        // up.
        const SprotoLua::Result r = mLua.Run(R"(
            local sp = core.newproto(CANDIDATE)
            if not sp then return "refused" end
            for _, name in ipairs { "M", "P", "S", "package", "hello.response" } do
                local t = core.querytype(sp, name)
                if t then
                    pcall(core.default, t)
                    local ok, bin = pcall(core.encode, t, { i = 1, s = "x", ia = { 1, 2 }, c = { n = 1 } })
                    if ok then pcall(core.decode, t, bin) end
                end
            end
            for tag = 0, 6 do core.protocol(sp, tag) end
            core.deleteproto(sp)
            return "loaded"
        )");
        ASSERT_TRUE(r.mOk) << r.mValue;
    }
}

TEST_F(SprotoSchema, LooksUpTypesAndProtocols) {
    // A failed look-up returns no values rather than nil, which only select("#") can show. The
    // key's type sets the direction: a number finds the name, a string finds the tag, and both are
    // followed by the request and response types.
    const SprotoLua::Result r = mLua.Run(R"(
        local S, hr = core.querytype(sp, "S"), core.querytype(sp, "hello.response")
        assert(type(M) == "userdata" and S and hr and M ~= S)
        assert(select("#", core.querytype(sp, "Nope")) == 0)
        assert(select("#", core.querytype(sp, "hello")) == 0)

        local name, req, resp = core.protocol(sp, 3)
        assert(name == "hello" and req == S and resp == hr)
        local tag
        tag, req, resp = core.protocol(sp, "hello")
        assert(tag == 3 and req == S and resp == hr)

        -- bye has no request and answers with no body: the NULL sentinel, which is true in Lua.
        tag, req, resp = core.protocol(sp, "bye")
        assert(tag == 5 and req == nil and type(resp) == "userdata" and resp)
        assert(core.encode(resp, nil) == "" and select("#", core.decode(resp, "\0\0")) == 0)

        assert(select("#", core.protocol(sp, "3")) == 0)   -- a string key is a name
        assert(select("#", core.protocol(sp, 4)) == 0)
        assert(select("#", core.protocol(sp, 3.5)) == 3)    -- numbers truncate, as tags are integers
        assert(select("#", core.protocol(sp, -1)) == 0)
        assert(select("#", core.protocol(sp, 1e300)) == 0)
        return "ok"
    )");
    EXPECT_TRUE(r.mOk) << r.mValue;
}

TEST_F(SprotoSchema, DefaultsCoverEveryKindOfField) {
    // A struct field gives a table that names its type in __type instead of a filled-in struct. An
    // array gives a table whose __array holds the element's default or, for structs, the element
    // type's name. Returning show(got) on a mismatch puts the actual table into the failure
    // message.
    const SprotoLua::Result r = mLua.Run(R"(
        local want = { i = 0, b = false, s = "", x = "", d = 0, f = 0, c = { __type = "S" },
            ia = { __array = 0 }, ba = { __array = false }, sa = { __array = "" }, da = { __array = 0 },
            ca = { __array = "S" }, ck = { __array = "S" }, mp = { __array = "P" }, fa = { __array = 0 } }
        local got = core.default(M)
        return deepeq(got, want) and "ok" or show(got)
    )");
    EXPECT_EQ(r.mValue, "ok");
}

TEST_F(SprotoSchema, GlobalSlotsShareAndForget) {
    // Handles and globals belong to one Lua state, so this second state has to look up M again
    // from the schema it takes out of the slot.
    SprotoLua other;
    ASSERT_TRUE(mLua.Run("core.saveproto(sp, 3)").mOk);
    // A second state sees the same schema through the process-wide slot.
    SprotoLua::Result r = other.Run(
        "local sp = core.loadproto(3) local M = core.querytype(sp, 'M') return hex(core.encode(M, {i = 1}))");
    EXPECT_EQ(r.mValue, "01 00 04 00");
    EXPECT_EQ(mLua.Run("return core.loadproto(3) == sp").mValue, "true");

    // Deleting frees the schema: its slot, its handle and its types are refused from then on.
    r = mLua.Run("core.deleteproto(sp) return select(2, pcall(core.loadproto, 3))");
    EXPECT_EQ(r.mValue, "nil sproto at index 3");
    EXPECT_EQ(mLua.Run("return select(2, pcall(core.querytype, sp, 'M'))").mValue,
              "bad argument #1 to '?' (Need a sproto object)");
    EXPECT_EQ(mLua.Run("return select(2, pcall(core.encode, M, {}))").mValue,
              "bad argument #1 to '?' (Need a sproto_type object)");
}

TEST_F(SprotoSchema, BadArgumentsRaiseClearErrors) {
    struct Case {
        const char* mCall;
        const char* mError;
    };
    // Each call runs in the same state, so a refused one must leave sp and M usable for those
    // after it. Slots run from 0 to 15: 16 and -1 are invalid indexes, while 15 is valid but
    // empty. Slots are shared by the whole process, so another test that leaves a schema in 15
    // would break the last case. The third value for bye is the NULL sentinel, which encode
    // accepts as a type but default does not.
    const Case cases[] = {
        {"core.newproto(newproxy())", "bad argument #1 to 'newproto' (string expected, got userdata)"},
        {"core.deleteproto(nil)", "bad argument #1 to 'deleteproto' (Need a sproto object)"},
        {"core.deleteproto(M)", "bad argument #1 to 'deleteproto' (Need a sproto object)"},
        {"core.dumpproto(1)", "bad argument #1 to 'dumpproto' (Need a sproto_type object)"},
        {"core.querytype(newproxy(), 'M')", "bad argument #1 to 'querytype' (Need a sproto object)"},
        {"core.querytype(sp)", "bad argument #2 to 'querytype' (string expected, got no value)"},
        {"core.protocol(nil, 1)", "bad argument #1 to 'protocol' (Need a sproto_type object)"},
        {"core.protocol(sp, {})", "bad argument #2 to 'protocol' (Should be number or string)"},
        {"core.default(nil)", "bad argument #1 to 'default' (Need a sproto_type object)"},
        {"core.default(select(3, core.protocol(sp, 'bye')))",
         "bad argument #1 to 'default' (Need a sproto_type object)"},
        {"core.encode(newproxy(), {})", "bad argument #1 to 'encode' (Need a sproto_type object)"},
        {"core.encode(nil, {})", "bad argument #2 to 'encode' (nil expected, got table)"},
        {"core.decode(M, 5)", "bad argument #2 to 'decode' (Need a string or userdata)"},
        {"core.decode(M, newproxy())", "bad argument #3 to 'decode' (number expected, got no value)"},
        {"core.pack(true)", "bad argument #1 to 'pack' (Need a string or userdata)"},
        {"core.unpack({})", "bad argument #1 to 'unpack' (Need a string or userdata)"},
        {"core.saveproto(sp, 16)", "Invalid global slot index 16"},
        {"core.saveproto(nil)", "bad argument #1 to 'saveproto' (Need a sproto object)"},
        {"core.loadproto(-1)", "Invalid global slot index -1"},
        {"core.loadproto(15)", "nil sproto at index 15"},
    };
    for (const Case& c : cases) {
        // The parentheses keep the call out of tail position, so the chunk's frame is still there
        // for the `test:1:` prefix.
        const SprotoLua::Result r = mLua.Run(std::string("return (") + c.mCall + ")");
        EXPECT_FALSE(r.mOk) << c.mCall;
        EXPECT_EQ(r.mValue, std::string("test:1: ") + c.mError) << c.mCall;
    }
    // A type handle's NULL stand-ins: nothing to encode and nothing decoded, the buffer left unread.
    EXPECT_EQ(mLua.Run("return core.encode(nil, nil)").mValue, "");
    EXPECT_EQ(mLua.Run("return core.encode(false)").mValue, "");
    EXPECT_EQ(mLua.Run("return select('#', core.decode(nil, 5))").mValue, "0");
    EXPECT_TRUE(mLua.Run("core.dumpproto(sp)").mOk);
    // A missing message is a nil one, not whatever the core keeps on the stack.
    EXPECT_EQ(mLua.Run("return core.encode(M)").mValue, "attempt to index a nil value");
}

}  // namespace

// Opening by hand, as the host does: the module lands in package.loaded, returns itself and sets no global.
TEST(SprotoOpen, RegistersItselfWithoutGlobals) {
    lua_State* L = luaL_newstate();
    luaopen_base(L);
    // Drops what luaopen_base left behind, so that the stack positions below count from an empty
    // stack.
    lua_settop(L, 0);
    ASSERT_EQ(luaopen_sproto_core(L), 1);
    ASSERT_TRUE(lua_istable(L, -1));
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
    lua_getfield(L, -1, "sproto.core");
    // The stack now holds the module, _LOADED and the field just read, so -3 is the table
    // luaopen_sproto_core returned. Raw equality shows it is the same table, not a copy.
    EXPECT_TRUE(lua_rawequal(L, -1, -3));
    lua_settop(L, 0);
    lua_getglobal(L, "sproto");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_close(L);

    // Through package.preload, `require` finds the twelve functions.
    SprotoLua lua;
    // rawget reads _G without metamethods, so the check for a stray global sees only what is
    // really stored there.
    const SprotoLua::Result r = lua.Run(R"(
        local n = 0
        for name, f in pairs(require "sproto.core") do assert(type(f) == "function", name) n = n + 1 end
        assert(package.loaded["sproto.core"] == core and rawget(_G, "sproto") == nil)
        return n
    )");
    EXPECT_EQ(r.mValue, "12");

    // Without the package library, register opens the module straight into _LOADED.
    L = luaL_newstate();
    luaopen_base(L);
    lua_settop(L, 0);
    qz_sproto_register(L);
    // Registering must leave the stack as it found it, because the host may have values of its own
    // there.
    EXPECT_EQ(lua_gettop(L), 0);
    luaL_findtable(L, LUA_REGISTRYINDEX, "_LOADED", 1);
    lua_getfield(L, -1, "sproto.core");
    // The field has to be the opened module table itself, since this state has no `require` that
    // could open it later.
    EXPECT_TRUE(lua_istable(L, -1));
    lua_close(L);
}
