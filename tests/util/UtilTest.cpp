/*
 * Checks the Util helpers through their public functions: number conversion, text padding, random
 * numbers, hashing, files, logging and object trees. Tests that write to disk take a folder of
 * their own from TempDir and remove it as their last step. The log test also points the persistent
 * data path at that folder, because LogFile writes there. The object test builds a small tree
 * under a Runtime and ticks it by hand, since destroyed objects disappear only at the end of a
 * frame.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "util/Util.h"

using namespace Quarzel;
using Engine::Value;
namespace fs = std::filesystem;

namespace {

// The process id keeps parallel runs apart, and the name keeps the tests of one run apart.
// Leftovers under the same name are deleted first, so callers start with an empty folder.
fs::path TempDir(const std::string& name) {
    auto dir = fs::temp_directory_path() / ("qz-util-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. An empty value
// counts as 0, true as 1, and blanks around a number in text are ignored.
TEST(UtilConversions, IntLongFloatRoundHalvesToEven) {
    struct Case {
        Value in;
        int32_t out;
    } ints[] = {{Value(), 0}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {7, 7}, {"42", 42}, {" -17 ", -17}, {true, 1}};
    for (auto& c : ints) EXPECT_EQ(Util::Int(c.in), c.out);
    EXPECT_EQ(Util::Long(Value(int64_t{1} << 40)), int64_t{1} << 40);
    // 2^40 fits Long but not 32 bits, so Int throws instead of cutting it off. Text must hold a
    // whole number: "2.5" is refused although the number 2.5 is rounded.
    EXPECT_THROW(Util::Int(Value(int64_t{1} << 40)), Engine::Error);
    EXPECT_THROW(Util::Int("2.5"), Engine::Error);
    EXPECT_THROW(Util::Int("abc"), Engine::Error);
    // Float keeps two decimals: 2.345678 becomes 2.35, and 0.125, exactly half-way between 0.12
    // and 0.13, goes to the even digit.
    EXPECT_EQ(Util::Float(2.345678), 2.35f);
    EXPECT_EQ(Util::Float(Value()), 0.0f);
    EXPECT_EQ(Util::Float(0.125), 0.12f) << "halves to even";
    EXPECT_EQ(Util::Float("1.5"), 1.5f);
}

TEST(UtilText, UidAndPadding) {
    EXPECT_EQ(Util::Uid("player"), "player");
    // The result is what follows the last underscore, so a trailing one leaves nothing, while a
    // text without any comes back whole.
    EXPECT_EQ(Util::Uid("player_"), "");
    EXPECT_EQ(Util::Uid("a_b_c123"), "c123");
    EXPECT_EQ(Util::PadLeft("7", "0", 3), "007");
    // Just the first character of the pad text is used: two places are filled with "--", not "-x".
    // Text already wide enough is returned uncut, and an empty pad text throws.
    EXPECT_EQ(Util::PadRight("ab", "-x", 4), "ab--");
    EXPECT_EQ(Util::PadLeft("abcd", "0", 3), "abcd");
    EXPECT_EQ(Util::PadLeft("金", "0", 3), "00金") << "characters, not bytes";
    EXPECT_THROW(Util::PadLeft("a", "", 3), Engine::Error);
}

TEST(UtilRandom, IntegerRangeExcludesMax) {
    // Equal bounds return that bound instead of failing on an empty range.
    EXPECT_EQ(Util::RandomInt(5, 5), 5);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(Util::RandomInt(0, 1), 0);
}

TEST(UtilHash, Md5OfTextsAndFilesMatchesTheStandardVectors) {
    struct Case {
        const char* in;
        const char* md5;
    } vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    auto dir = TempDir("md5");
    for (auto& v : vectors) {
        EXPECT_EQ(Util::md5(v.in), v.md5);
        auto file = (dir / "f.bin").string();
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before md5file and filesize read them. Each round overwrites the same file.
        std::ofstream(file, std::ios::binary) << v.in;
        EXPECT_EQ(Util::md5file(file), v.md5);
        EXPECT_EQ(Util::filesize(file), static_cast<int64_t>(std::string(v.in).size()));
    }
    try {
        Util::md5file((dir / "missing").string());
        FAIL();
    } catch (const Engine::Error& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u) << e.what();
    }
    fs::remove_all(dir);
}

TEST(UtilFiles, TextFoldersAndTime) {
    auto dir = TempDir("files");
    std::ofstream(dir / "bom.txt", std::ios::binary) << "\xEF\xBB\xBFhello";
    EXPECT_EQ(Util::GetFileText((dir / "bom.txt").string()), "hello");
    Util::CreateFolder((dir / "a/b/c").string());
    // Creating a folder that already exists must not be an error.
    Util::CreateFolder((dir / "a/b/c").string());
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_THROW(Util::filesize((dir / "none").string()), Engine::Error);
    int64_t t = Util::GetTime();
    // The bound fits a count of milliseconds; a time in seconds would be a thousand times smaller
    // and fail.
    EXPECT_GT(t, 1700000000000);
    fs::remove_all(dir);
}

TEST(UtilLog, StampsInfoOnlyAndLogFileRollsAt2MiB) {
    Engine::LogCapture log;
    Util::Log("");
    Util::LogWarning("w");
    auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // "MM/dd/yyyy HH:mm:ss: "
    EXPECT_EQ(entries[0].text.size(), 21u);
    EXPECT_EQ(entries[0].text.substr(19), ": ");
    EXPECT_EQ(entries[0].text[2], '/');
    EXPECT_EQ(entries[1].text, "w");
    EXPECT_EQ(entries[1].level, Engine::LogLevel::Warning);

    auto dir = TempDir("logfile");
    Engine::Application::SetPersistentDataPath(dir.string());
    auto path = dir / "log.txt";
    Util::LogFile("first");  // no file yet: created
    Util::LogFile("second");
    EXPECT_EQ(Util::GetFileText(path.string()), "first\nsecond\n");
    // One byte below the limit the line is still appended; at the limit the file starts over.
    // "line" and its newline are 5 bytes, so the sizes are size + 5 and 5.
    for (int64_t size : {Util::LogFileLimit - 1, Util::LogFileLimit}) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'x'); }
        Util::LogFile("line");
        bool appended = size < Util::LogFileLimit;
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), appended ? size + 5 : 5) << size;
    }
    fs::remove_all(dir);
}

TEST(UtilObjects, LookupsClonesAndDestruction) {
    Engine::Runtime rt;
    auto root = Engine::GameObject::Create("root");
    std::vector<Engine::Ref<Engine::GameObject>> kids;
    for (const char* n : {"a", "b", "c"}) {
        kids.push_back(Engine::GameObject::Create(n));
        kids.back()->transform()->SetParent(root->transform());
    }
    auto deep = Engine::GameObject::Create("deep");
    deep->transform()->SetParent(kids[0]->transform());
    EXPECT_EQ(Util::Child(root, "a/deep"), deep);
    // A path that leads nowhere gives an empty reference, whereas an empty starting object throws.
    EXPECT_FALSE(Util::Child(root, "a/none"));
    EXPECT_EQ(Util::Peer(kids[0], "b"), kids[1]);
    EXPECT_THROW(Util::Peer(root, "x"), Engine::Error) << "no parent to search from";
    EXPECT_THROW(Util::Child(Engine::Ref<Engine::GameObject>(), "x"), Engine::Error);

    kids[2]->transform()->SetLocalScale({2, 2, 2});
    kids[2]->transform()->SetLocalPosition({5, 0, 0});
    // The clone gets a new parent but keeps the source's local scale and position.
    auto clone = Util::AddChild(kids[0]->transform(), kids[2]);
    EXPECT_EQ(clone->transform()->parent(), kids[0]->transform());
    EXPECT_EQ(clone->transform()->localScale(), Engine::Vector3(2, 2, 2));
    EXPECT_EQ(clone->transform()->localPosition(), Engine::Vector3(5, 0, 0));

    // Empty references are accepted and do nothing.
    Util::ClearChild(Engine::Ref<Engine::Transform>());
    Util::DestroyAllChild(Engine::Ref<Engine::GameObject>());
    Util::ClearChild(kids[0]->transform());
    EXPECT_TRUE(deep) << "destroyed at the end of the frame";
    Util::DestroyAllChild(root);
    // The tick carries out the pending destructions, after which the references held here test
    // false. The root survives without children.
    rt.Tick();
    for (auto& k : kids) EXPECT_FALSE(k);
    EXPECT_FALSE(deep);
    EXPECT_FALSE(clone);
    EXPECT_EQ(root->transform()->childCount(), 0);
}

}  // namespace
