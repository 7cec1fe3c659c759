/*
 * Checks packing at two levels: through the Lua binding for exact streams and error text, and
 * through the C++ functions for random data. A packed word starts with a mask that has one bit for
 * each nonzero byte, while ff starts a run of raw words. Pack and Unpack take no output capacity,
 * so the caller sizes the buffer first, with PackBound before Pack and UnpackedSize before Unpack.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/sproto/ZeroPack.h"
#include "tests/engine/sproto/SprotoLua.h"

// Zero packing on its own: the known streams both ways, malformed streams, and a random round trip that
// holds the packer to its size bound.
namespace {

using namespace Engine::Sproto;

class SprotoPack : public ::testing::Test {
protected:
    // Passes the bytes as a Lua global instead of script text, so NULs and quotes need no
    // escaping. The parentheses avoid a tail call and cut the result to one value.
    SprotoLua::Result Call(const char* function, const std::string& bytes) {
        mLua.SetBytes("BYTES", bytes);
        return mLua.Run(std::string("return (core.") + function + "(BYTES))");
    }

    SprotoLua mLua;
};

TEST_F(SprotoPack, KnownStreamsBothWays) {
    struct Case {
        const char* mName;
        const char* mPlain;
        const char* mPacked;
    };
    // `8a x30` means thirty 8a bytes. In the first case bytes 0, 4 and 6 are nonzero, so the mask
    // is 1 + 16 + 64 = 0x51. The byte after ff is the word count minus one: 30 bytes need 4 words,
    // hence ff 03 and two padding zeros.
    const Case cases[] = {
        {"masks", "08 00 00 00 03 00 02 00 19 00 00 00 aa 01 00 00", "51 08 03 02 31 19 aa 01"},
        {"run with a zero tail", "8a x30", "ff 03 8a x30 00 00"},
        {"a lone dense word opens a run", "01 02 03 04 05 06 07 08", "ff 00 01 02 03 04 05 06 07 08"},
        {"7 bytes stay masked outside a run", "01 02 03 04 05 06 07 00 01 02 03 04 05 06 07 08",
         "7f 01 02 03 04 05 06 07 ff 00 01 02 03 04 05 06 07 08"},
        {"6 or 7 keep a run, 5 ends it", "01 x8 01 x7 00 01 x5 00 00 00",
         "ff 01 01 x15 00 1f 01 01 01 01 01"},
        {"partial word joins a run", "01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00 00",
         "ff 01 01 02 03 04 05 06 07 08 01 02 03 04 05 06 00 00 00"},
        {"partial word masked", "01 02 03", "07 01 02 03"},
        {"runs stop at 256 words", "01 x2056", "ff ff 01 x2048 ff 00 01 x8"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const std::string plain = FromHex(c.mPlain);
        const std::string packed = FromHex(c.mPacked);
        const SprotoLua::Result p = Call("pack", plain);
        ASSERT_TRUE(p.mOk) << c.mName << ": " << p.mValue;
        EXPECT_EQ(ToHex(p.mValue), ToHex(packed)) << c.mName;
        std::string padded = plain;
        // The stream does not record the plain length, so unpacking gives whole words: 3 bytes
        // come back as 8.
        padded.resize((plain.size() + 7) / 8 * 8, '\0');
        const SprotoLua::Result u = Call("unpack", packed);
        ASSERT_TRUE(u.mOk) << c.mName << ": " << u.mValue;
        EXPECT_EQ(ToHex(u.mValue), ToHex(padded)) << c.mName;
    }
    EXPECT_EQ(ToHex(Call("unpack", FromHex("00")).mValue), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(Call("unpack", FromHex("ff 00 01 02 03 04 05 06 07 08 00 03 41 42")).mValue),
              "01 02 03 04 05 06 07 08 00 00 00 00 00 00 00 00 41 42 00 00 00 00 00 00");
}

TEST_F(SprotoPack, MalformedStreamsAreRefused) {
    // ff 01 announces two words, so the eight bytes after it are only half of the run.
    const char* cases[] = {
        "ff",           // run without its count
        "ff 00 01 02",  // run shorter than its words
        "ff 01 01 02 03 04 05 06 07 08",
        "03 41",  // mask asks for two bytes, one is there
        "00 00 ff 00",
        "80",
    };
    for (const char* c : cases) {
        const SprotoLua::Result r = Call("unpack", FromHex(c));
        EXPECT_FALSE(r.mOk) << c;
        EXPECT_EQ(r.mValue, "test:1: Invalid unpack stream") << c;
    }
}

// Random words biased towards the boundaries that switch between masks and runs (5, 6, 7, 8 nonzero).
TEST(SprotoZeroPack, RandomRoundTripStaysInBound) {
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        // The last 500 rounds can pass 2048 bytes, where a dense run has to be split.
        const size_t size = random() % (round < 2500 ? 300 : 5000);
        std::string plain(size, '\0');
        // About density eighths of the bytes are nonzero: 0 gives all zeros, 8 gives no zero at
        // all.
        const unsigned density = random() % 9;
        for (char& c : plain) c = random() % 8 < density ? char(1 + random() % 255) : 0;
        std::string packed(PackBound(size), '\0');
        const size_t n = Pack(reinterpret_cast<const uint8_t*>(plain.data()), size,
                              reinterpret_cast<uint8_t*>(packed.data()));
        ASSERT_LE(n, PackBound(size));
        packed.resize(n);
        const int64_t unpackedSize = UnpackedSize(reinterpret_cast<const uint8_t*>(packed.data()), n);
        // Has to stop the test on -1, which would become a huge length in the string constructor
        // below.
        ASSERT_EQ(unpackedSize, int64_t((size + 7) / 8 * 8));
        // The 0x55 fill exposes bytes that Unpack leaves unwritten, even where a zero is due.
        std::string unpacked(size_t(unpackedSize), '\x55');
        Unpack(reinterpret_cast<const uint8_t*>(packed.data()), n,
               reinterpret_cast<uint8_t*>(unpacked.data()));
        EXPECT_EQ(unpacked.substr(0, size), plain);
        EXPECT_EQ(unpacked.find_first_not_of('\0', size), std::string::npos);
        // A stream cut anywhere inside a run or a mask's bytes is refused, never read past.
        if (n > 0) {
            const size_t cut = random() % n;
            // A cut between two words leaves a shorter valid stream, so a size up to the full one
            // is accepted as well as -1.
            const int64_t partial = UnpackedSize(reinterpret_cast<const uint8_t*>(packed.data()), cut);
            EXPECT_TRUE(partial == -1 || (partial >= 0 && partial <= unpackedSize));
        }
    }
}

}  // namespace
