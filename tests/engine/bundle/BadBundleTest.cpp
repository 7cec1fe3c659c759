// Truncated and foreign files, and damaged headers, are refused with a message naming the file; a damaged
// index is reported by the first look-up; damaged entries give null and leave the rest of the bundle usable. A seeded mutation loop and the kept fixtures make sure no
// input crashes the reader.
#include <gmock/gmock.h>

#include <cstring>
#include <random>

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/Sprite.h"
#include "engine/bundle/TextAsset.h"
#include "tests/engine/bundle/BundleTestKit.h"

namespace Engine::Tests {
namespace {

using ::testing::HasSubstr;

// A small bundle with one entry of every type.
std::string EveryType() {
    // The order of these calls does not decide the order in the file: the records are sorted by
    // name, then by type. That makes the manifest record 0, "mat" 1, the two "pic" entries 2 and
    // 3, "snd" 4, "text" 5 and "view" 6, and the tests below patch records by those positions. Two
    // entries may share a name as long as their types differ.
    AssetBundleWriter w;
    w.Add("text", AssetType::TextAsset, "hello");
    w.Add("pic", AssetType::Texture2D, MakePng(3, 2));
    w.Add("pic", AssetType::Sprite, R"({"texture": "pic", "rect": [0, 0, 2, 2], "border": [1, 0, 0, 1]})");
    w.Add("view", AssetType::ObjectTemplate, R"({"name": "view", "children": [{"name": "a"}]})");
    w.Add("mat", AssetType::Material, R"({"shader": "S", "colors": {"_Color": [1, 1, 1, 1]}})");
    w.Add("snd", AssetType::AudioClip, MakeWav(16));
    w.Add("AssetBundleManifest", AssetType::AssetBundleManifest, R"({"bundles": [{"name": "a.ab"}]})");
    return w.Serialize();
}

// Copies the value in the machine's own byte order and checks no bounds, so the caller must make
// sure that at + 4 lies within the string. memcpy also works where the offset is not aligned.
void PutU32(std::string& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
// The eight-byte form, used for the file size in the header at 24 and for a record's data offset
// and size.
void PutU64(std::string& b, size_t at, uint64_t v) {
    std::memcpy(b.data() + at, &v, 8);
}
// A record takes 24 bytes, so record n starts at RECORD0 + 24 * n. Within it the name's offset is
// at 0, its length in two bytes at 4, the type at 6, the flags at 7, the data offset at 8 and the
// data size at 16.
constexpr size_t RECORD0 = BundleFormat::HEADER_SIZE;  // the first record

class BadBundle : public BundleFixture {};

TEST_F(BadBundle, DamagedFilesAreRefusedWithTheirReason) {
    const std::string good = EveryType();
    // The bytes come from functions so that each damaged copy is made from good when its turn
    // comes. "header cut" keeps 12 of the 32 header bytes, so no total size can be read yet, while
    // "index cut" at 60 has the whole header and its message can say how much is missing.
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* reason;
    } cases[] = {
        {"empty", [] { return std::string(); }, "not an asset bundle"},
        {"foreign", [] { return MakePng(2, 2); }, "not an asset bundle"},
        {"text", [] { return std::string("QZBUNDL"); }, "not an asset bundle"},
        {"header cut", [&] { return good.substr(0, 12); }, "truncated bundle: 12 bytes"},
        {"index cut", [&] { return good.substr(0, 60); }, "truncated bundle: 60 of"},
        {"data cut", [&] { return good.substr(0, good.size() - 1); }, "truncated bundle"},
        {"longer", [&] { return good + "x"; }, "the header says"},
        {"version",
         [&] {
             auto b = good;
             PutU32(b, 8, 2);
             return b;
         },
         "unsupported bundle format version 2"},
        {"reserved",
         [&] {
             auto b = good;
             PutU32(b, 20, 1);
             return b;
         },
         "reserved field"},
        {"count",
         [&] {
             auto b = good;
             // The count is at offset 12. At 24 bytes a record, 4,294,967,295 of them would need
             // about 103 GB of index, so this must be refused before anything is sized by it.
             PutU32(b, 12, 0xFFFFFFFF);
             return b;
         },
         "does not fit"},
        {"names size",
         [&] {
             auto b = good;
             PutU32(b, 16, 0x7FFFFFFF);
             return b;
         },
         "does not fit"},
    };
    for (auto& c : cases) {
        log.Clear();
        const std::string path = WriteRaw(std::string(c.name) + ".ab", c.bytes());
        // The same bytes are refused in two ways: LoadFromFile logs the reason and returns null,
        // OpenMemory throws a BundleError.
        EXPECT_FALSE(AssetBundle::LoadFromFile(path)) << c.name;
        EXPECT_TRUE(log.Contains(LogLevel::Error, "AssetBundle: " + path + ": "))
            << c.name << ": names the file";
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.reason)) << c.name << ": expected '" << c.reason << "'";
        EXPECT_THROW(AssetBundle::OpenMemory(c.bytes(), c.name), BundleError) << c.name;
    }
    log.Clear();
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "none.ab").string()));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot open"));
    EXPECT_FALSE(AssetBundle::LoadFromFile(dir.string()));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "not a file"));
}

// A damaged record is found by the first read of the index, before anything relies on it: that read logs
// it once (naming the file and the entry) and the bundle then finds nothing, as with names out of order.
TEST_F(BadBundle, DamagedRecordsAreReportedByTheFirstLookUp) {
    const std::string good = EveryType();
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        const char* reason;
    } cases[] = {
        {"offset",
         [&] {
             auto b = good;
             // One byte past the end of the file, the nearest start that is outside whatever the
             // entry's size.
             PutU64(b, RECORD0 + 8, good.size() + 1);
             return b;
         },
         "outside the file"},
        {"offset in index",
         [&] {
             auto b = good;
             // Offset 0 exists in the file but belongs to the header, so being below the file size
             // is not enough: data must also start after the index.
             PutU64(b, RECORD0 + 8, 0);
             return b;
         },
         "outside the file"},
        {"size",
         [&] {
             auto b = good;
             // The largest 64-bit size makes offset + size wrap round: 500 + (2^64 - 1) comes out
             // as 499, which looks like an end inside the file. The check has to hold without
             // trusting that sum.
             PutU64(b, RECORD0 + 16, ~uint64_t(0));
             return b;
         },
         "outside the file"},
        {"type",
         [&] {
             auto b = good;
             b[RECORD0 + 6] = 99;
             return b;
         },
         "unknown asset type 99"},
        {"flags",
         [&] {
             auto b = good;
             b[RECORD0 + 7] = 1;
             return b;
         },
         "unknown flags"},
        {"empty name",
         [&] {
             auto b = good;
             // Both bytes of the length are cleared, which leaves a name of length 0.
             b[RECORD0 + 4] = b[RECORD0 + 5] = 0;
             return b;
         },
         "empty name"},
        {"name offset",
         [&] {
             auto b = good;
             PutU32(b, RECORD0, 0x10000);
             return b;
         },
         "name outside the index"},
    };
    for (auto& c : cases) {
        // Each damage is tried with four different first reads on a newly opened bundle, 28 in
        // all, because the index is checked once per bundle and each of these calls must be able
        // to set that off.
        for (int read = 0; read < 4; ++read) {
            log.Clear();
            const std::string path = WriteRaw(std::string(c.name) + ".ab", c.bytes());
            auto bundle = AssetBundle::LoadFromFile(path);
            // Opening succeeds on purpose: only the header is judged there, and the records wait
            // for the first read.
            ASSERT_TRUE(bundle) << c.name;
            switch (read) {  // whichever read of the index comes first
                case 0: EXPECT_FALSE(bundle->LoadAsset("text")) << c.name; break;
                case 1: EXPECT_TRUE(bundle->GetAllAssetNames().empty()) << c.name; break;
                case 2: EXPECT_TRUE(bundle->LoadAllAssets().empty()) << c.name; break;
                case 3: EXPECT_FALSE(bundle->Contains("view")) << c.name; break;
            }
            EXPECT_TRUE(log.Contains(LogLevel::Error, "AssetBundle: " + path + ": corrupt bundle index, entry"))
                << c.name << ": names the file";
            EXPECT_TRUE(log.Contains(LogLevel::Error, c.reason)) << c.name << ": expected '" << c.reason << "'";
            // Only record 0 was damaged, yet the sound "pic", "snd" and "text" entries are out of
            // reach too: one bad record closes the whole index. ReadEntry throws where the
            // look-ups come back empty.
            EXPECT_FALSE(bundle->LoadAsset("pic")) << c.name;
            EXPECT_TRUE(bundle->TypesOf("snd").empty()) << c.name;
            EXPECT_THROW(bundle->ReadEntry("text", AssetType::TextAsset), BundleError) << c.name;
            EXPECT_EQ(log.Count(LogLevel::Error, "corrupt bundle index"), 1) << c.name << ": reported once";
            bundle->Unload(true);
        }
    }
}

TEST_F(BadBundle, NamesOutOfOrderAreReportedByTheFirstLookUp) {
    // Only look-ups rely on the order, so it is checked by the first one; the bundle then finds nothing.
    const std::string good = EveryType();
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
    } cases[] = {
        {"order",
         [&] {
             auto b = good;
             // Records 2 and 3 start at 48 and 72, and byte 6 is the type. Both are named "pic",
             // so only the type orders them; exchanging 2 and 3 puts them the wrong way round.
             b[RECORD0 + 48 + 6] = 3;
             b[RECORD0 + 72 + 6] = 2;
             return b;
         }},
        {"repeated",
         [&] {
             auto b = good;
             // Record 3 now has the same name and type as record 2. Equal neighbours are refused
             // as well, so the order must be strictly rising.
             b[RECORD0 + 72 + 6] = 2;
             return b;
         }},
    };
    for (auto& c : cases) {
        log.Clear();
        auto bundle = AssetBundle::LoadFromFile(WriteRaw(std::string(c.name) + ".ab", c.bytes()));
        ASSERT_TRUE(bundle) << c.name;
        EXPECT_FALSE(bundle->LoadAsset("text")) << c.name;
        EXPECT_TRUE(log.Contains(LogLevel::Error, "entry 3: 'pic' is out of order or repeated")) << c.name;
        EXPECT_FALSE(bundle->Contains("view")) << c.name;
        EXPECT_EQ(log.Count(LogLevel::Error, "out of order"), 1) << c.name << ": reported once";
    }
}

TEST_F(BadBundle, ADamagedEntryGivesNullAndTheRestStillLoads) {
    // A PNG header that claims 100000 x 100000 pixels: refused before anything is allocated for it.
    std::string bomb = MakePng(1, 1);
    // After the 8-byte signature and the chunk's length and tag, the width is at 16 and the height
    // at 20, both big-endian: 00 01 86 A0 is 65536 + 34464 = 100000. At 4 bytes a pixel that would
    // be 40 GB.
    bomb[16] = 0, bomb[17] = 1, bomb[18] = char(0x86), bomb[19] = char(0xA0);
    bomb[20] = 0, bomb[21] = 1, bomb[22] = char(0x86), bomb[23] = char(0xA0);
    std::string cutPng = MakePng(8, 8);
    // The closing chunk takes the last 12 bytes, so dropping 20 also takes 8 from the chunk before
    // it.
    cutPng.resize(cutPng.size() - 20);
    struct Case {
        const char* name;
        AssetType type;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"notpng", AssetType::Texture2D, "GIF89a....", "not a PNG image"},
        {"bomb", AssetType::Texture2D, bomb, "100000x100000 pixels"},
        {"cutpng", AssetType::Texture2D, cutPng, "the PNG is cut short"},
        {"sprite", AssetType::Sprite, R"({"texture": "gone"})", "no texture 'gone'"},
        {"sprite2", AssetType::Sprite, R"({"texture": "good", "rect": [0, 0, 9, 9]})",
         "not inside the texture"},
        {"sprite3", AssetType::Sprite, R"({"texture": 5})", "text expected"},
        {"view", AssetType::ObjectTemplate, "{ not json", "bad JSON"},
        {"mat", AssetType::Material, R"({"colors": {"_Color": "red"}})", "numbers expected"},
        {"snd", AssetType::AudioClip, std::string("RIFF\x04\0\0\0WAVE", 12), "no format chunk"},
        {"ogg", AssetType::AudioClip, "OggS", "cut short"},
        {"manifest", AssetType::AssetBundleManifest, "[]", "\"bundles\" list"},
    };
    AssetBundleWriter w;
    w.Add("good", AssetType::Texture2D, MakePng(2, 2));
    // The writer packs these bytes without decoding them, so the damage surfaces only when an
    // entry is loaded.
    for (auto& c : cases) w.Add(c.name, c.type, c.bytes);
    auto bundle = AssetBundle::LoadFromFile(Write("entries.ab", w));
    ASSERT_TRUE(bundle);
    for (auto& c : cases) {
        log.Clear();
        // The type is passed along so that the look-up goes to the decoder the case is meant for.
        EXPECT_FALSE(bundle->LoadAsset(c.name, AssetTypeName(c.type))) << c.name;
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.reason)) << c.name << ": expected '" << c.reason << "'";
        EXPECT_TRUE(log.Contains(LogLevel::Error, "entries.ab")) << c.name << ": names the bundle";
    }
    EXPECT_TRUE(bundle->LoadAsset<Texture2D>("good"));
    EXPECT_EQ(bundle->LoadAllAssets().size(), 1u) << "only the good entry decodes";
}

// Opens a bundle from bytes and loads everything in it; whatever happens must be a refusal, not a crash.
int Exercise(const std::string& bytes, const std::string& name) {
    std::shared_ptr<AssetBundle> bundle;
    // Only BundleError counts as a refusal; any other exception leaves this function and fails the
    // test.
    try {
        bundle = AssetBundle::OpenMemory(bytes, name);
    } catch (const BundleError& e) {
        EXPECT_THAT(e.what(), HasSubstr(name + ": "));
        return 0;
    }
    int loaded = static_cast<int>(bundle->LoadAllAssets().size());
    for (auto& n : bundle->GetAllAssetNames()) (void)bundle->LoadAsset(n);
    bundle->Unload(true);
    // Adding 1 keeps a bundle that opened but gave no assets apart from a refused one, which
    // returns 0.
    return 1 + loaded;
}

TEST_F(BadBundle, SeededMutationsNeverCrashTheReader) {
    const std::string good = EveryType();
    const uint64_t interesting[] = {0,
                                    1,
                                    7,
                                    0x7F,
                                    0xFF,
                                    0xFFFF,
                                    0x7FFFFFFF,
                                    0xFFFFFFFF,
                                    good.size(),
                                    good.size() - 1,
                                    ~uint64_t(0),
                                    uint64_t(1) << 63};
    // The fixed seed lets a failing round be repeated, and the round number is in the mutant's
    // name.
    std::mt19937_64 rng(20240611);
    int opened = 0;
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        std::string b = good;
        const int edits = 1 + int(rng() % 4);
        // A cut can leave nothing, and rng() % b.size() would then divide by zero, so the edits
        // stop there.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            switch (rng() % 6) {
                case 0:
                    b[rng() % b.size()] ^= char(1u << (rng() % 8));
                    break;
                case 1:
                    b[rng() % b.size()] = char(rng());
                    break;
                case 2:
                    b.resize(rng() % b.size());
                    break;
                case 3:
                    b.insert(rng() % b.size(), std::string(1 + rng() % 16, char(rng())));
                    break;
                case 4: {  // a field of the header or of a record gets an extreme value
                    // 32 header bytes and seven records of 24 make 200, so the write starts inside
                    // the header or index, at any byte and not only where a field begins.
                    size_t at = rng() % std::min<size_t>(b.size(), 32 + 7 * 24);
                    uint64_t v = interesting[rng() % std::size(interesting)];
                    // The length is held to what is left: with 2 bytes after at, only 2 are
                    // written, never past the end.
                    std::memcpy(b.data() + at, &v, std::min<size_t>(b.size() - at, rng() % 2 ? 4 : 8));
                    break;
                }
                case 5: {  // keeps the size in the header right, so the damage reaches the index and entries
                    if (b.size() >= 32) PutU64(b, 24, b.size());
                    break;
                }
            }
        }
        // Cuts and inserts make the header's size wrong, which alone gets a file refused. Putting
        // it right in about a third of the rounds, after the last edit, lets those mutants reach
        // the record and entry checks.
        if (rng() % 3 == 0 && b.size() >= 32) PutU64(b, 24, b.size());
        opened += Exercise(b, "mutant-" + std::to_string(round)) > 0;
    }
    // The loop is only worth something if a share of the mutants get past the header.
    EXPECT_GT(opened, rounds / 20);
}

TEST_F(BadBundle, KeptFixturesAreRefusedOrReadSafely) {
    // Inputs that once got too far are kept here; each must open cleanly or be refused.
    const fs::path fixtures = fs::path(QZ_TEST_SOURCE_DIR) / "tests/engine/bundle/fixtures";
    int seen = 0;
    for (auto& e : fs::directory_iterator(fixtures)) {
        if (e.path().extension() != ".ab") continue;
        ++seen;
        // The result is ignored because both outcomes are fine; a crash or a stray exception is
        // what fails.
        Exercise(ReadAll(e.path()), e.path().filename().string());
    }
    // With no fixture found the loop would check nothing and still pass.
    EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace Engine::Tests
