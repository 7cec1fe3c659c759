// What keeps a server's list within bounds on its way in: the compact map it is decoded into, the caps on
// the answers and on the number of entries, the names the host reserves, and the encoding of a listed name
// into an address.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "update/BodyLimits.h"
#include "update/ListedName.h"
#include "update/VersionFile.h"

namespace {

using namespace Quarzel;

// Views stay good for as long as any copy of the map lives: the text is held, and a copy that grows writes
// blocks of its own.
TEST(CompactMap, CopiesKeepTheirViewsWhateverHappensToTheOriginal) {
    auto copy = std::make_unique<VersionFile::HashMap>();
    {
        VersionFile::HashMap original;
        VersionFile::SizeMap sizes;
        VersionFile::Decode("a.ab|" + std::string(32, 'a') + "|1\nb.ab|" + std::string(32, 'b') + "|2\n",
                            original, sizes);
        for (int i = 0; i < 5000; ++i) original.Add("added" + std::to_string(i), "h" + std::to_string(i));
        *copy = original;
        copy->Add("only in the copy", "c");
        original.Add("only in the original", "o");
        EXPECT_FALSE(copy->Contains("only in the original"));
        EXPECT_FALSE(original.Contains("only in the copy"));
        EXPECT_FALSE(original.Add("a.ab", "again")) << "a present key is kept";
    }
    ASSERT_EQ(copy->size(), 2u + 5000u + 1u);
    EXPECT_EQ(*copy->Find("a.ab"), std::string(32, 'a'));
    EXPECT_EQ(*copy->Find("added4999"), "h4999");
    EXPECT_EQ(*copy->Find("only in the copy"), "c");
    EXPECT_EQ(copy->Find("absent"), nullptr);
    size_t n = 0;
    for (const auto& [name, hash] : *copy) n += name.empty() ? 0 : 1;
    EXPECT_EQ(n, copy->size()) << "walked in order, every key there";
    EXPECT_EQ(copy->begin()->first, "a.ab");
}

// A list of more files than the cap is refused as a whole (each entry costs memory beyond its bytes).
TEST(CompactMap, AListOfMoreFilesThanTheCapIsRefused) {
    std::string text;
    for (int i = 0; i < 11; ++i) text += "f" + std::to_string(i) + ".ab|" + std::string(32, '0') + "|1\n";
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    EXPECT_NO_THROW(VersionFile::Decode(text, hashes, sizes, "remote version.txt", 11));
    VersionFile::HashMap more;
    VersionFile::SizeMap moreSizes;
    try {
        VersionFile::Decode(text, more, moreSizes, "remote version.txt", 10);
        ADD_FAILURE() << "eleven files past a cap of ten";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("lists more than 10 files"), std::string::npos) << e.what();
    }
}

TEST(ListedNames, ReservedNamesAreRefusedAndTheRestKept) {
    const struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"a.ab.tmp-Xy12Z9", true},   {"dir/a.ab.tmp-42-17", true}, {"a.ab.partial", true},
        {"a.ab.partial-info", true}, {"a.partial/b.ab", false},    {"partial.ab", false},
        {"a.ab.tmp-old", false},     {"notes.tmp-12", false},      {"ui_login.ab", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ListedName::IsReserved(c.name), c.reserved) << c.name;
    Engine::LogCapture log;
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    VersionFile::Decode("ok.ab|h|1\nx.ab.partial|h|1\ny.ab.tmp-abc123|h|1\n", hashes, sizes,
                        "remote version.txt");
    EXPECT_EQ(hashes.size(), 1u);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "Refused 'x.ab.partial' in remote version.txt line 2"));
}

// A listed name goes into the address as its own bytes: what is not a path character is encoded.
TEST(ListedNames, EncodedIntoAnAddress) {
    const struct {
        const char* name;
        const char* address;
    } cases[] = {
        {"ui/login.ab", "ui/login.ab"},
        {"with space.bin", "with%20space.bin"},
        {"pct%41.bin", "pct%2541.bin"},
        {"q?mark.bin", "q%3Fmark.bin"},
        {"hash#tag.bin", "hash%23tag.bin"},
        {"a+b&c=d.bin", "a%2Bb%26c%3Dd.bin"},
        {"\xC3\xA9t\xC3\xA9.ab", "%C3%A9t%C3%A9.ab"},
        {"A-Z_a~z.09", "A-Z_a~z.09"},
    };
    for (const auto& c : cases) EXPECT_EQ(ListedName::Encoded(c.name), c.address) << c.name;
}

TEST(BodyLimits, SizesFromTheSettingFile) {
    const struct {
        const char* text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"65536", true, 65536}, {"64K", true, 65536}, {"32M", true, 32u << 20}, {"1G", true, 1u << 30},
        {"1g", true, 1u << 30}, {"0", false, 0},      {"2G", false, 0},         {"", false, 0},
        {"M", false, 0},        {"12MB", false, 0},   {"-5", false, 0},         {"99999999999", false, 0},
    };
    for (const auto& c : cases) {
        uint64_t bytes = 7;
        EXPECT_EQ(BodyLimits::Parse(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

}  // namespace
