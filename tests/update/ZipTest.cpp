// Unpacking an archive from memory: where entries land, what is refused, progress, whole-file writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/core/Log.h"
#include "tests/update/ZipFixture.h"
#include "update/Zip.h"

namespace UpdateTest {
namespace {

namespace fs = std::filesystem;
using Quarzel::Zip;

// The archive is unpacked into F, one level below the root, while Files looks at the whole root.
// An entry that climbs out of F by one level therefore still shows up in the comparison.
class ZipTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qz-zip-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "F");
        target = (root / "F").string() + "/";
    }
    void TearDown() override { fs::remove_all(root); }

    // From memory, or (fromFile) written to a file beside the root and read from there by the worker's road.
    std::vector<float> Unzip(const std::vector<uint8_t>& archive, bool fromFile = false) {
        // Collects one value for each call of the callback, so the size of the result tells how
        // many entries were reported. Exceptions pass through to the test.
        std::vector<float> progress;
        auto record = [&](float p) { progress.push_back(p); };
        if (fromFile) {
            // The archive's file is placed next to the root and not in it, so that Files does not
            // count it among the unpacked ones.
            const std::string path = root.string() + ".zip";
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                                        std::streamsize(archive.size()));
            Zip::UnZipFile(path, target, record, 2048);
            fs::remove(path);
        } else {
            Zip::UnZipDirectory(archive, target, record, 2048);
        }
        return progress;
    }

    // Every file under the root (not only the target), relative to the root, with its content.
    std::map<std::string, std::string> Files() {
        // A sorted map makes the comparison independent of the order in which the folder is
        // walked. Only regular files are entered, so an empty folder goes unnoticed here and needs
        // a check of its own.
        std::map<std::string, std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            out[fs::relative(e.path(), root).string()] = ss.str();
        }
        return out;
    }

    fs::path root;
    std::string target;
};

TEST_F(ZipTest, EntriesLandUnderTheTargetFolder) {
    std::string big(100000, 'x');
    // Steps through the alphabet by 15 letters at a time (7919 leaves 15 when divided by 26): a,
    // p, e and so on. The pattern repeats every 26 bytes, and 2048 is no multiple of that, so a
    // block lost or written twice shifts the text and is noticed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
    struct Case {
        const char* what;
        std::vector<ZipItem> items;
        std::map<std::string, std::string> files;
        bool deflate;
    } cases[] = {
        {"a file in a sub-folder and one at the top",
         {{"a/b.ab", "bee"}, {"c.ab", "sea"}},
         {{"F/a/b.ab", "bee"}, {"F/c.ab", "sea"}},
         false},
        {"the same, deflated by a packer, with a large entry",
         {{"a/", ""}, {"a/b.ab", big}, {"c.ab", "sea"}},
         {{"F/a/b.ab", big}, {"F/c.ab", "sea"}},
         true},
        {"backslashes are folder separators",
         {{"x\\y\\z.ab", "zed"}, {"x\\w.ab", "w"}},
         {{"F/x/y/z.ab", "zed"}, {"F/x/w.ab", "w"}},
         false},
        {"an empty file in the middle is written and later entries follow",
         {{"one.ab", "1"}, {"two.ab", "2"}, {"empty.ab", ""}, {"four.ab", "4"}},
         {{"F/one.ab", "1"}, {"F/two.ab", "2"}, {"F/empty.ab", ""}, {"F/four.ab", "4"}},
         false},
    };
    for (bool fromFile : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fromFile ? ", read from its file" : ", from memory"));
            // Clears what the case before has unpacked; its files would otherwise turn up in the
            // comparison.
            fs::remove_all(root / "F");
            fs::create_directories(root / "F");
            auto progress = Unzip(c.deflate ? DeflatedZip(c.items) : StoredZip(c.items), fromFile);
            EXPECT_EQ(Files(), c.files);
            // Folder entries are reported as well: the deflated case has three entries and expects
            // three values, though it writes only two files.
            EXPECT_EQ(progress.size(), c.items.size());
        }
    }
}

TEST_F(ZipTest, FoldersAloneWriteNothingButReportEachEntry) {
    // StoredZip marks only names ending in "/" as folders, so "d3\" is stored with the mode of a
    // plain file. It is still treated as a folder, which means that the name decides once
    // backslashes are read as separators.
    auto progress = Unzip(StoredZip({{"d1/", ""}, {"d1/d2/", ""}, {"d3\\", ""}}));
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(fs::is_empty(root / "F"));  // a folder gets no folder of its own without a file in it
    ASSERT_EQ(progress.size(), 3u);
}

TEST_F(ZipTest, ProgressIsTheShareOfTheArchiveConsumed) {
    std::vector<ZipItem> items;
    for (int i = 0; i < 8; ++i)
        items.push_back({"f" + std::to_string(i) + ".ab", std::string(40000, 'a' + i)});
    // Read from a file, so that the archive arrives piece by piece. With eight entries of 40000
    // bytes the first report has to come well before the end. Equal neighbouring values are
    // allowed, and the last may stay below 1, because the central directory follows the entries.
    auto progress = Unzip(StoredZip(items), true);
    ASSERT_EQ(progress.size(), items.size());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_GT(progress.front(), 0.0f);
    EXPECT_LT(progress.front(), 1.0f);  // the reader does not take the whole archive at once
    EXPECT_LE(progress.back(), 1.0f);
}

// A refused entry is skipped and the unpacking goes on, so the entries on either side both arrive.
// It still counts for the progress, which gives nine reports for nine entries.
TEST_F(ZipTest, NamesLeavingTheFolderAreRefusedAndLogged) {
    Engine::LogCapture log;
    const char* unsafe[] = {"../escape.ab", "..\\escape.ab",       "/tmp/abs.ab",           "\\abs.ab",
                            "C:/drive.ab",  "sub/../../escape.ab", "sub\\..\\..\\escape.ab"};
    std::vector<ZipItem> items{{"before.ab", "b"}};
    for (const char* name : unsafe) items.push_back({name, "evil"});
    items.push_back({"after.ab", "a"});
    auto progress = Unzip(StoredZip(items));
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"F/before.ab", "b"}, {"F/after.ab", "a"}}));
    // This path lies outside the root, where Files cannot see it, so it is checked separately.
    EXPECT_FALSE(fs::exists("/tmp/abs.ab"));
    EXPECT_EQ(progress.size(), items.size());
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "Refused archive entry"),
              static_cast<int>(std::size(unsafe)));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "'../escape.ab'"));
}

TEST_F(ZipTest, ReplacesExistingFilesWholeAndLeavesNoTemporaryFiles) {
    // The old content is longer than the new one: writing over it without cutting it off would
    // leave its tail behind. Files also lists any temporary file still lying about under the root.
    std::ofstream(root / "F" / "c.ab") << "an older and much longer content";
    Unzip(StoredZip({{"c.ab", "new"}}));
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"F/c.ab", "new"}}));
}

TEST_F(ZipTest, CorruptOrCutArchivesThrowAndKeepWhatWasWritten) {
    // The first entry takes 30 bytes of header, 8 of name and 5 of data, 43 in all. The second
    // one's data begins at 43 + 30 + 9 = 82, so the cut at 182 leaves 100 of its 5000 bytes.
    auto good = StoredZip({{"first.ab", "11111"}, {"second.ab", std::string(5000, 's')}});
    // Cut inside the second entry's data: the first file stays, the second never appears, no temp file.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 30 + 8 + 5 + 30 + 9 + 100);
    EXPECT_THROW(Unzip(cut), Engine::Error);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"F/first.ab", "11111"}}));

    std::vector<uint8_t> garbage{'<', 'h', 't', 'm', 'l', '>', ' ', 'n',
                                 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
    EXPECT_THROW(Unzip(garbage), Engine::Error);
    EXPECT_THROW(Unzip({}), Engine::Error);
}

TEST_F(ZipTest, StopsBetweenEntriesWhenAsked) {
    // The callback asks for the stop during the report for "a.ab", when that file is already
    // written. The token is looked at before the next entry, so "b.ab" never appears and what was
    // finished stays.
    std::stop_source stop;
    EXPECT_THROW(Zip::UnZipDirectory(
                     StoredZip({{"a.ab", "a"}, {"b.ab", "b"}}), target, [&](float) { stop.request_stop(); },
                     2048, stop.get_token()),
                 Quarzel::ZipCancelled);
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"F/a.ab", "a"}}));
}

// Covers a missing callback, a size of 0, a path that does not exist and a path that is a folder.
// The archive itself is valid, so the empty result at the end shows that the arguments are checked
// before anything is written.
TEST_F(ZipTest, CallerErrorsAreRefused) {
    auto archive = StoredZip({{"a.ab", "a"}});
    EXPECT_THROW(Zip::UnZipDirectory(archive, target, nullptr, 2048), Engine::Error);
    EXPECT_THROW(Zip::UnZipDirectory(
                     archive, target, [](float) {}, 0),
                 Engine::Error);
    EXPECT_THROW(Zip::UnZipFile((root / "missing.zip").string(), target, [](float) {}, 2048), Engine::Error);
    EXPECT_THROW(Zip::UnZipFile(root.string(), target, [](float) {}, 2048), Engine::Error);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace UpdateTest
