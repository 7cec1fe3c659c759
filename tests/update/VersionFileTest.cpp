// Version files: decoding, the download list against the cache folder, and the path configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>

#include "assets/AssetManager.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/mvc/Facade.h"
#include "update/VersionFile.h"
#include "util/Util.h"

namespace UpdateTest {
namespace {

namespace fs = std::filesystem;
using Quarzel::VersionFile;
using Entries = std::vector<std::pair<std::string, std::string>>;
using Sizes = std::vector<std::pair<std::string, uint64_t>>;

// A map's entries as owned values, in order (text values as strings).
template <class M>
auto Items(const M& map) {
    using V = std::remove_cvref_t<decltype(map.begin()->second)>;
    using Owned = std::conditional_t<std::is_same_v<V, std::string_view>, std::string, V>;
    // Text values are copied into strings, so the result compares directly with Entries and Sizes
    // and does not point into the map. The order is the map's own, which makes the comparisons
    // check order as well as content.
    std::vector<std::pair<std::string, Owned>> out;
    for (const auto& [key, value] : map) out.emplace_back(std::string(key), Owned(value));
    return out;
}

TEST(VersionFileDecodeTest, Lines) {
    // Hashes and sizes are expected separately because a line with two fields enters the hash map
    // only. A name alone enters neither.
    struct Case {
        const char* what;
        std::string text;
        Entries hashes;
        Sizes sizes;
    } cases[] = {
        {"empty text", "", {}, {}},
        {"a final line feed adds nothing", "a.ab|h1|10\n", {{"a.ab", "h1"}}, {{"a.ab", 10}}},
        {"CR LF with three fields: the CR stays on the size, which still parses",
         "a.ab|h1|10\r\nb.ab|h2|20\r\n",
         {{"a.ab", "h1"}, {"b.ab", "h2"}},
         {{"a.ab", 10}, {"b.ab", 20}}},
        {"CR LF with two fields: the CR stays on the hash",
         "a.ab|h1\r\nb.ab|h2\r\n",
         {{"a.ab", "h1\r"}, {"b.ab", "h2\r"}},
         {}},
        {"lines with a name only are ignored", "just a name\nb.ab|h|1\n\n", {{"b.ab", "h"}}, {{"b.ab", 1}}},
        {"fields after the third are ignored", "a.ab|h|7|extra|more", {{"a.ab", "h"}}, {{"a.ab", 7}}},
        {"fields are not trimmed, sizes allow white space",
         " a.ab|h1 | 5 ",
         {{" a.ab", "h1 "}},
         {{" a.ab", 5}}},
        {"the largest size", "a.ab|h|18446744073709551615", {{"a.ab", "h"}}, {{"a.ab", UINT64_MAX}}},
        {"names keep the file's order",
         "z.ab|1|1\na.ab|2|2\nm/n.ab|3|3",
         {{"z.ab", "1"}, {"a.ab", "2"}, {"m/n.ab", "3"}},
         {{"z.ab", 1}, {"a.ab", 2}, {"m/n.ab", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New maps for each case: Decode adds to the maps it is given, and a name left from the
        // previous case would count as a repeat.
        VersionFile::HashMap hashes;
        VersionFile::SizeMap sizes;
        VersionFile::Decode(c.text, hashes, sizes);
        EXPECT_EQ(Items(hashes), c.hashes);
        EXPECT_EQ(Items(sizes), c.sizes);
    }
}

TEST(VersionFileDecodeTest, BadLinesRaiseNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"a.ab|h|1\nb.ab|h|2\na.ab|other|3", "remote version.txt line 3: 'a.ab' is listed twice"},
        {"a.ab|h|1\na.ab|h", "line 2: 'a.ab' is listed twice"},
        {"a.ab|h|abc", "line 1: the size 'abc' of 'a.ab' is not an unsigned decimal integer"},
        {"a.ab|h|-1", "is not an unsigned decimal integer"},
        {"a.ab|h|+1", "is not an unsigned decimal integer"},
        {"a.ab|h|", "is not an unsigned decimal integer"},
        {"a.ab|h|1 2", "is not an unsigned decimal integer"},
        {"a.ab|h|18446744073709551616", "does not fit in 64 bits"},
        {"a.ab|h|99999999999999999999999", "does not fit in 64 bits"},
    };
    // The fragments cover the line number, the name and the kind of error. The limit is exact:
    // 18446744073709551615 is accepted in the test above, and one more is refused here. A repeated
    // name is refused even when its second line has no size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VersionFile::HashMap hashes;
        VersionFile::SizeMap sizes;
        try {
            VersionFile::Decode(c.text, hashes, sizes, "remote version.txt");
            // Reached only when Decode returns normally. It records a failure instead of throwing,
            // so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Engine::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(VersionFileDecodeTest, RepeatedNamesAreLoggedAndRaiseOnlyWithAHash) {
    Engine::LogCapture log;
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    // The second line repeats the name without a hash. That is logged but changes nothing, so it
    // does not raise.
    VersionFile::Decode("a.ab|h|1\na.ab\n", hashes, sizes);
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "Same key name:a.ab"), 1);
    // Repeats are found against what the maps already hold, not just within one text, so decoding
    // a second list into the same maps fails on the first common name.
    EXPECT_THROW(VersionFile::Decode("a.ab|h2|1", hashes, sizes), Engine::Error);  // into the same maps
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "Same key name:a.ab"), 2);
    // The failed call left the first hash "h" in place; "h2" did not overwrite it.
    EXPECT_EQ(*hashes.Find("a.ab"), "h");
}

TEST(VersionFileDecodeTest, NamesLeavingTheFolderAreRefused) {
    Engine::LogCapture log;
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    // Parent steps at the start and in the middle, an absolute path, a drive letter, backslashes,
    // an empty name and a leading "./" are refused, although the last one would stay inside the
    // folder.
    const char* unsafe[] = {"../up.ab", "/etc/passwd", "C:/x.ab", "a\\..\\b.ab", "x/../../y.ab",
                            "",         "./a.ab"};
    std::string text = "ok.ab|h|1\n";
    for (const char* name : unsafe) text += std::string(name) + "|h|1\n";
    text += "also.ab|h|2";
    VersionFile::Decode(text, hashes, sizes, "remote version.txt");
    // An unsafe name costs only its own line: the entries before and after it are kept. A repeated
    // name or a bad size, in contrast, raises and gives up the whole list.
    EXPECT_EQ(Items(hashes), (Entries{{"ok.ab", "h"}, {"also.ab", "h"}}));
    EXPECT_EQ(Items(sizes), (Sizes{{"ok.ab", 1}, {"also.ab", 2}}));
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "the name leaves its folder"),
              static_cast<int>(std::size(unsafe)));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "Refused '../up.ab' in remote version.txt line 2"));
}

TEST(VersionFileTotalTest, SumsListedSizesAndRefusesGaps) {
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    // "c" has a hash but no size, and "huge" has the largest 64-bit value. They stand for the two
    // ways in which a total cannot be formed.
    VersionFile::Decode("a|h|5\nb|h|7\nc|h\nhuge|h|18446744073709551615", hashes, sizes);
    EXPECT_EQ(VersionFile::TotalSize({"a", "b"}, sizes), 12u);
    EXPECT_EQ(VersionFile::TotalSize({}, sizes), 0u);
    EXPECT_THROW(VersionFile::TotalSize({"a", "c"}, sizes), Engine::Error);
    // 5 plus 18446744073709551615 would wrap around to 4. Raising keeps such a list from passing
    // as a tiny download.
    EXPECT_THROW(VersionFile::TotalSize({"a", "huge"}, sizes), Engine::Error);
}

class CompareTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique, so tests running side by side
        // do not delete each other's files.
        root = fs::temp_directory_path() / ("qz-version-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "cache");
        // The trailing slash is required: file names are appended to this string directly, both
        // here and in the calls under test.
        cache = (root / "cache").string() + "/";
    }
    void TearDown() override { fs::remove_all(root); }

    // Creates the folders above the file first, since names such as "sub/a.ab" contain one.
    void Write(const std::string& name, const std::string& content) {
        fs::create_directories((fs::path(cache) / name).parent_path());
        std::ofstream(cache + name, std::ios::binary) << content;
    }
    // Adds the names as they are, in the given order and without the checks of Decode. This is how
    // a test can pass a name that decoding would refuse.
    static VersionFile::HashMap Map(const Entries& entries) {
        VersionFile::HashMap map;
        for (auto& [name, hash] : entries) map.Add(name, hash);
        return map;
    }

    // The parent of the cache folder. Tests put files here, next to the cache, to see that nothing
    // outside it is touched.
    fs::path root;
    std::string cache;
};

TEST_F(CompareTest, DownloadList) {
    const std::string fresh = "fresh content", old = "old content";
    const std::string freshHash = Quarzel::Util::md5(fresh), oldHash = Quarzel::Util::md5(old);
    enum Cached { None, Matching, Stale };
    // Three things decide. A local hash equal to the remote one settles the matter without looking
    // at the disk. Otherwise a cached copy with the remote hash is enough, and a stale one is
    // deleted and its name listed. Names beginning with "lua" count only if they begin with the
    // given prefix or are luaconfig.ab; others are passed over and their files left alone.
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::string> localHash;
        Cached cached;
        const char* prefix;
        bool listed;
        bool cachedAfter;  // whether a file is in the cache afterwards
    } cases[] = {
        {"the local file vouches, even with nothing cached", "a.ab", freshHash, None, "lua64", false, false},
        {"the local file vouches, a stale copy is not looked at", "a.ab", freshHash, Stale, "lua64", false,
         true},
        {"not in the local file, cached copy matches", "a.ab", std::nullopt, Matching, "lua64", false, true},
        {"not in the local file, stale copy deleted and listed", "a.ab", std::nullopt, Stale, "lua64", true,
         false},
        {"local hash differs, cached copy matches", "a.ab", oldHash, Matching, "lua64", false, true},
        {"local hash differs, nothing cached", "a.ab", oldHash, None, "lua64", true, false},
        {"local hash differs, stale copy", "sub/a.ab", oldHash, Stale, "lua64", true, false},
        {"other word size never listed, its file untouched", "lua32_main.ab", oldHash, Stale, "lua64", false,
         true},
        {"own word size listed when changed", "lua64_main.ab", oldHash, None, "lua64", true, false},
        {"on a 32-bit device the other way round", "lua64_main.ab", oldHash, Stale, "lua32", false, true},
        {"any other name beginning with lua is skipped", "luafoo.ab", std::nullopt, None, "lua64", false,
         false},
        {"luaconfig.ab is listed on 64-bit", "luaconfig.ab", oldHash, None, "lua64", true, false},
        {"luaconfig.ab is listed on 32-bit", "luaconfig.ab", oldHash, None, "lua32", true, false},
        {"names not beginning with lua are ordinary", "xlua32.ab", oldHash, None, "lua64", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache);
        fs::create_directories(cache);
        if (c.cached != None) Write(c.name, c.cached == Matching ? fresh : old);
        VersionFile::HashMap local;
        if (c.localHash) local.Add(c.name, *c.localHash);
        // The list starts with an entry to show that names are appended and existing ones stay.
        // For the stale "sub/a.ab" the result is "kept", "sub/a.ab".
        std::vector<std::string> files{"kept"};
        VersionFile::CompareVersionFile(local, Map({{c.name, freshHash}}), files, cache, c.prefix);
        std::vector<std::string> expected{"kept"};
        if (c.listed) expected.push_back(c.name);
        EXPECT_EQ(files, expected);
        // A stale copy is gone once its name is listed, but stays where the name was skipped or
        // vouched for by the local list.
        EXPECT_EQ(fs::exists(cache + c.name), c.cachedAfter);
    }
}

TEST_F(CompareTest, UpperCaseHashesNeverMatchTheCache) {
    Write("a.ab", "x");
    std::string upper = Quarzel::Util::md5("x");
    // Hashes are compared as text, and the computed ones are lower case. The same hash in capitals
    // therefore makes a correct copy look stale, and it is deleted and listed. The cast is needed
    // because toupper is undefined for negative values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<std::string> files;
    VersionFile::CompareVersionFile({}, Map({{"a.ab", upper}}), files, cache, "lua64");
    EXPECT_EQ(files, std::vector<std::string>{"a.ab"});
    EXPECT_FALSE(fs::exists(cache + "a.ab"));
}

TEST_F(CompareTest, ListKeepsTheRemoteOrder) {
    VersionFile::HashMap remote, shipped, local;
    VersionFile::SizeMap sizes;
    VersionFile::Decode("zeta.ab|1|1\nalpha.ab|2|1\nlua32_x.ab|3|1\nmid/b.ab|4|1\nbeta.ab|5|1", remote,
                        sizes);
    VersionFile::Decode("alpha.ab|2|1", local, sizes);
    std::vector<std::string> files;
    VersionFile::CompareVersionFile(local, remote, files, cache, "lua64");
    // alpha.ab is missing because the local list has its hash, and lua32_x.ab because the prefix
    // is "lua64". The rest keep the remote order and are not sorted.
    EXPECT_EQ(files, (std::vector<std::string>{"zeta.ab", "mid/b.ab", "beta.ab"}));
}

// The comparison runs on a thread its owner joins when it goes: a stop ends it before the next file, with
// nothing of that file hashed or deleted.
TEST_F(CompareTest, AStopEndsTheComparisonBeforeTheNextFile) {
    Write("a.ab", "stale a");
    Write("b.ab", "stale b");
    std::stop_source stop;
    // The stop is requested before the comparison begins, so the result does not depend on timing:
    // it must end before the first file.
    stop.request_stop();
    std::vector<std::string> files;
    // A stop raises instead of returning, so the caller cannot mistake a partly built list for a
    // complete one. The hash "0" matches no file, so both copies would have been deleted had the
    // comparison gone on.
    EXPECT_THROW(VersionFile::CompareVersionFile({}, Map({{"a.ab", "0"}, {"b.ab", "0"}}), files, cache,
                                                 "lua64", stop.get_token()),
                 Engine::Error);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(fs::exists(cache + "a.ab"));
    EXPECT_TRUE(fs::exists(cache + "b.ab"));
}

TEST_F(CompareTest, HandMadeUnsafeNamesNeverReachTheDisk) {
    Engine::LogCapture log;
    // Seen from the cache folder, "../outside.ab" is exactly this file. Its listed hash "0" cannot
    // match, so if the name were followed the file would count as stale and be deleted.
    std::ofstream(root / "outside.ab") << "keep me";
    std::vector<std::string> files;
    // The map was not built by Decode, so the comparison has to check names itself. It drops the
    // unsafe one with an error and goes on to the next.
    VersionFile::CompareVersionFile({}, Map({{"../outside.ab", "0"}, {"ok.ab", "0"}}), files, cache, "lua64");
    EXPECT_EQ(files, std::vector<std::string>{"ok.ab"});
    EXPECT_TRUE(fs::exists(root / "outside.ab"));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "Refused '../outside.ab'"));
}

// A name that is a file in one list and a folder in the next (or the other way round) must not block every
// later update: the obstacle inside the cache folder goes, and the name is listed for download.
TEST_F(CompareTest, ObstaclesInTheCacheAreClearedAndTheNameListed) {
    struct Case {
        const char* what;
        const char* existing;  // a file written into the cache first
        const char* listed;    // the remote name
    } cases[] = {
        {"a folder where the file goes", "dir.ab/inner", "dir.ab"},
        {"a file where a folder goes", "sounds", "sounds/a.bin"},
        {"a file two levels up", "a", "a/b/c.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache);
        fs::create_directories(cache);
        Write(c.existing, "old");
        std::ofstream(root / "outside") << "keep";
        std::vector<std::string> files;
        VersionFile::CompareVersionFile({}, Map({{c.listed, Quarzel::Util::md5("new")}}), files, cache, "lua64");
        EXPECT_EQ(files, std::vector<std::string>{c.listed});
        // In the first case the whole folder dir.ab has to go, with the file in it; in the other
        // two a plain file stands where a folder is needed, one or two levels up.
        EXPECT_FALSE(fs::exists(cache + c.existing));
        // Clearing an obstacle must stop at the cache folder and leave its neighbours alone.
        EXPECT_TRUE(fs::exists(root / "outside"));
    }
}

// The local list must never vouch for a file that is not there with its listed hash, whenever the update is
// cut off: entries whose files are about to be deleted, replaced or cleared away leave it first.
TEST_F(CompareTest, ChangedEntriesLeaveTheLocalListBeforeAnyFileIsTouched) {
    const std::string localPath = (root / "version.txt").string();
    // An entry leaves when its hash changes or when its name and a remote name need the same path
    // as file and folder: local "s" against remote "s/a", or the reverse. A name that the remote
    // list merely lacks stays.
    struct Case {
        const char* what;
        const char* local;
        const char* remote;
        const char* kept;  // the local list afterwards, encoded; nullptr: not rewritten
    } cases[] = {
        {"nothing changed: the file is left as it is", "a|11111111111111111111111111111111|1\n",
         "a|11111111111111111111111111111111|1\n", nullptr},
        {"a changed hash leaves", "a|11111111111111111111111111111111|1\nb|22222222222222222222222222222222|2\n",
         "a|33333333333333333333333333333333|1\nb|22222222222222222222222222222222|2\n",
         "b|22222222222222222222222222222222|2\n"},
        {"names the remote list lacks stay", "old|11111111111111111111111111111111|1\n",
         "new|22222222222222222222222222222222|1\n", nullptr},
        {"a file that becomes a folder leaves", "s|11111111111111111111111111111111|1\n",
         "s/a|22222222222222222222222222222222|1\n", ""},
        {"a folder that becomes a file takes its files out",
         "s/a|11111111111111111111111111111111|1\nt|22222222222222222222222222222222|3\n",
         "s|33333333333333333333333333333333|1\nt|22222222222222222222222222222222|3\n",
         "t|22222222222222222222222222222222|3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(localPath, std::ios::binary | std::ios::trunc) << c.local;
        VersionFile::HashMap local, remote;
        VersionFile::SizeMap localSizes, remoteSizes;
        VersionFile::Decode(c.local, local, localSizes);
        VersionFile::Decode(c.remote, remote, remoteSizes);
        VersionFile::WithdrawChanged(localPath, local, localSizes, remote);
        std::ifstream in(localPath, std::ios::binary);
        // The parentheses around the first argument keep the line from being read as a function
        // declaration.
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The test is on the pointer, not the text: nullptr means the file is unchanged, while ""
        // means that it was rewritten with no entries left.
        EXPECT_EQ(now, c.kept ? c.kept : c.local);
        // The maps are changed along with the file. If they kept a withdrawn entry, the comparison
        // that follows would still let the local list vouch for it.
        EXPECT_EQ(VersionFile::Encode(local, localSizes), now) << "the maps follow the file";
    }
}

TEST(PathConfigTest, RemoteNamesThatDifferFromTheShippedCopies) {
    VersionFile::HashMap shipped, remote;
    VersionFile::SizeMap sizes;
    VersionFile::Decode("same.ab|1|1\nchanged.ab|2|1\nlua32_x.ab|3|1\ngone.ab|9|1", shipped, sizes);
    VersionFile::Decode("same.ab|1|1\nchanged.ab|22|1\nlua32_x.ab|33|1\nlua64_x.ab|4|1\nnew.ab|5|1", remote,
                        sizes);
    // A name enters when its remote hash differs from the shipped one or has no shipped entry.
    // gone.ab is only in the shipped list and stays out. There is no word-size filter here, unlike
    // in the comparison: lua32_x.ab and lua64_x.ab are both entered.
    EXPECT_EQ(VersionFile::BuildPathConfig(shipped, remote),
              (VersionFile::PathConfig{
                  {"changed.ab", true}, {"lua32_x.ab", true}, {"lua64_x.ab", true}, {"new.ab", true}}));
}

TEST(PathConfigTest, EntersNamesTheLocalFileVouchesFor) {
    // new.ab is not downloaded (the local file vouches for it) but must still be read from the cache.
    VersionFile::HashMap shipped, remote, local;
    VersionFile::SizeMap sizes;
    VersionFile::Decode("new.ab|5|1", remote, sizes);
    VersionFile::Decode("new.ab|5|1", local, sizes);
    std::vector<std::string> files;
    // The temporary folder serves as the cache because no file in it is looked at: the local hash
    // already equals the remote one.
    VersionFile::CompareVersionFile(local, remote, files, fs::temp_directory_path().string() + "/", "lua64");
    EXPECT_TRUE(files.empty());
    // Only the shipped and the remote list go in, so the local list, which kept the name out of
    // the downloads, cannot keep it out of the configuration.
    EXPECT_EQ(VersionFile::BuildPathConfig(shipped, remote), (VersionFile::PathConfig{{"new.ab", true}}));
}

TEST(PathConfigTest, ReplacesTheAssetManagersConfiguration) {
    // The facade is global state, so it is reset before and after to keep this test and the others
    // apart.
    Engine::Mvc::Facade::ResetForTests();
    auto assets = std::make_shared<Quarzel::AssetManager>();
    // An earlier configuration with a name that is in neither list. It must be gone at the end,
    // which tells replacing from merging.
    assets->InitPathConfig({{"earlier.ab", true}});
    VersionFile::HashMap shipped, remote;
    VersionFile::SizeMap sizes;
    VersionFile::Decode("a.ab|1|1", shipped, sizes);
    VersionFile::Decode("a.ab|2|1", remote, sizes);
    VersionFile::CompareStreamFile(shipped, remote, *assets);
    // The configuration may be unset, and the next line dereferences it, so the test ends here in
    // that case.
    ASSERT_TRUE(assets->mPathConfig);
    EXPECT_EQ(*assets->mPathConfig, (VersionFile::PathConfig{{"a.ab", true}}));
    Engine::Mvc::Facade::ResetForTests();
}

}  // namespace
}  // namespace UpdateTest
