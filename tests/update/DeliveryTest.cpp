// What a published release tells the host, read the way a hostile server could write it: the delivery
// line, the manifest's records, the mirror addresses, the lists' lines a mirror is judged by; and the
// store's trim after an update, which must keep exactly what the lists and the cap allow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/core/Log.h"
#include "update/Delivery.h"
#include "update/DeliveryStore.h"
#include "update/MirrorFetch.h"
#include "update/Mirrors.h"
#include "update/VersionFile.h"
#include "util/Util.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

// Real MD5 digests, so they pass the check for 32 lower-case hex digits. They differ from each
// other, so a base, a target and a patch that got mixed up would show.
const std::string kA = Util::md5("a"), kB = Util::md5("b"), kC = Util::md5("c"), kP = Util::md5("patch");

// FindLink is given whole list texts rather than single lines, so each case also shows that the
// ordinary a.ab line before the delivery line does no harm. A list without a delivery line is not
// an error: it gives no link and logs nothing.
TEST(DeliveryLink, OnlyAWellFormedLineNamesAManifest) {
    Engine::LogCapture log;
    const std::string list = "a.ab|" + kA + "|100\n";
    struct Case {
        const char* what;
        std::string text;
        bool found;
    } cases[] = {
        {"a delivery line", list + "#delivery " + kB + " 300\n", true},
        {"with CR LF", list + "#delivery " + kB + " 300\r\n", true},
        {"none", list, false},
        {"a hash that is not one", list + "#delivery XYZ 300\n", false},
        {"no size", list + "#delivery " + kB + "\n", false},
        {"a size over the cap", list + "#delivery " + kB + " 999999999\n", false},
        {"a size of 0", list + "#delivery " + kB + " 0\n", false},
        {"a sign", list + "#delivery " + kB + " -3\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture outlives the loop, so without this an error from one case would be counted
        // in the next.
        log.Clear();
        auto link = Delivery::FindLink(c.text, "version.txt");
        EXPECT_EQ(link.has_value(), c.found);
        if (link) {
            // The address is built from the hash alone; the size in the line is not part of it.
            EXPECT_EQ(link->path(), "delivery/" + kB + ".txt");
        }
        // A malformed line is one error line naming the list.
        EXPECT_EQ(log.Count(Engine::LogLevel::Error, "version.txt"),
                  c.found || c.what == std::string("none") ? 0 : 1);
    }
    // Hosts before deliveries skip the line: it has no "|".
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    // Only a.ab ends up in the map, which gives the count of 1.
    VersionFile::Decode(list + "#delivery " + kB + " 300\n", hashes, sizes);
    EXPECT_EQ(hashes.size(), 1u);
}

// Each case parses a manifest with a single record against the same list, so a refusal can be tied
// to that record. A refused record costs one error line and is left out, while Parse itself still
// returns.
TEST(DeliveryManifest, RecordsThatDoNotFitTheListAreRefusedOneByOne) {
    Engine::LogCapture log;
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    // The sizes decide the patch cases: 400 bytes is fine against a.ab's 1000, a patch of 1000 is
    // not smaller than its file, and big.bin at 200000000 is too large to be patched at all. kB is
    // listed, but for other names, so a record giving it to a.ab must still be refused.
    VersionFile::Decode("a.ab|" + kA + "|1000\nbig.bin|" + kB + "|200000000\nsounds/c.bin|" + kC +
                            "|500\n界面.ab|" + kB + "|700\n",
                        hashes, sizes);
    // A file record reads name, hash, path. A patch record reads name, hash of the new version,
    // hash of the base, hash of the patch, patch size, path.
    struct Case {
        const char* what;
        std::string record;
        const char* logged;  // empty: taken
    } cases[] = {
        {"a file record", "file|a.ab|" + kA + "|files/" + kA + "/a.ab", ""},
        {"a patch record", "patch|a.ab|" + kA + "|" + kC + "|" + kP + "|400|patches/x.zst", ""},
        {"a name in a folder", "file|sounds/c.bin|" + kC + "|files/" + kC + "/sounds/c.bin", ""},
        {"a UTF-8 name", "file|界面.ab|" + kB + "|files/" + kB + "/界面.ab", ""},
        {"a kind of a later release", "mirror|a.ab|whatever", ""},
        {"another version of the file", "file|a.ab|" + kB + "|files/x", "does not hold it"},
        {"a name the list lacks", "file|z.ab|" + kA + "|files/z", "does not hold it"},
        {"a bad hash", "file|a.ab|" + std::string(32, 'G') + "|files/x", "not 32 lower-case hex"},
        {"a bad patch hash", "patch|a.ab|" + kA + "|" + kC + "|XYZ|400|patches/x.zst", "patch hash"},
        {"a path out of the folder", "file|a.ab|" + kA + "|../../etc/passwd", "would leave"},
        {"an absolute path", "file|a.ab|" + kA + "|/etc/passwd", "would leave"},
        {"a path with a query character, encoded into its address", "file|a.ab|" + kA + "|files/a?x=1", ""},
        {"a path with a control character", "file|a.ab|" + kA + "|files/a\x01b", "would leave"},
        {"a patch as large as its file", "patch|a.ab|" + kA + "|" + kC + "|" + kP + "|1000|p.zst",
         "over the size limit"},
        {"a patch of a file too large to patch", "patch|big.bin|" + kB + "|" + kC + "|" + kP + "|4000|p.zst",
         "over the size limit"},
        {"a patch size that is not a number", "patch|a.ab|" + kA + "|" + kC + "|" + kP + "|4e2|p.zst",
         "not a whole number"},
        {"a patch from the version itself", "patch|a.ab|" + kA + "|" + kA + "|" + kP + "|400|p.zst",
         "itself"},
        {"fields missing", "patch|a.ab|" + kA + "|" + kC, "fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        const Delivery d = Delivery::Parse(std::string(Delivery::kHeader) + "\n" + c.record + "\n", hashes,
                                           sizes, "the manifest");
        const bool taken = std::string(c.logged).empty();
        EXPECT_EQ(log.Count(Engine::LogLevel::Error, "the manifest line 2"), taken ? 0 : 1);
        if (!taken) {
            EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, c.logged));
        }
        // Counts what was really stored, as a missing error alone would not prove that a record
        // was taken. A file record fills the path and adds 1; a patch record on its own leaves the
        // path empty and adds 1 through the patches. z.ab is looked up too, so a record for an
        // unlisted name would be noticed.
        size_t records = 0;
        for (const std::string name : {"a.ab", "big.bin", "sounds/c.bin", "z.ab", "界面.ab"})
            if (const auto* e = d.Find(name)) records += (e->path.empty() ? 0 : 1) + e->patches.size();
        // An unknown kind is passed over without an error but stores nothing, so it counts as
        // taken and still gives 0 records.
        const bool kind = c.record.rfind("mirror", 0) == 0;
        EXPECT_EQ(records, taken && !kind ? 1u : 0u);
    }
    // Without the header line the whole text is refused by an exception, unlike a bad record,
    // which is dropped alone.
    EXPECT_THROW(Delivery::Parse("file|a.ab|" + kA + "|files/a\n", hashes, sizes, "m"), std::exception);
    // What the publisher writes reads back.
    const std::string text =
        Delivery::Encode({{"a.ab", {kA, "files/" + kA + "/a.ab", {{kC, kP, 400, "patches/p.zst"}}}}});
    // The entry holds both a file path and a patch, so this also covers two records for one name
    // being joined in one entry.
    const Delivery d = Delivery::Parse(text, hashes, sizes, "m");
    ASSERT_NE(d.Find("a.ab"), nullptr);
    EXPECT_EQ(d.Find("a.ab")->path, "files/" + kA + "/a.ab");
    ASSERT_EQ(d.Find("a.ab")->patches.size(), 1u);
    EXPECT_EQ(d.Find("a.ab")->patches[0].size, 400u);
}

// Of the eight comma-separated entries three are kept, in their order. A missing final slash is
// added, and the scheme is matched in any case but kept as written.
TEST(MirrorAddresses, OnlyHttpAndHttpsMirrorsAreUsed) {
    Engine::LogCapture log;
    const auto roots = Mirrors::Parse(
        "http://b.example/res,https://c.example/,ftp://d.example/,file:///tmp/,http://,,javascript:alert(1),"
        "HTTPS://E.example/x/");
    EXPECT_EQ(roots, (std::vector<std::string>{"http://b.example/res/", "https://c.example/",
                                               "HTTPS://E.example/x/"}));
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "Refused the mirror"), 4);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "'ftp://d.example/' in URL_RESOURCES_MIRRORS"));
}

// ListProblem returns an empty string for a usable list and a reason otherwise. The second
// argument decides whether an empty list is a problem.
TEST(MirrorAddresses, AListIsJudgedByItsLinesBeforeAMirrorIsTrusted) {
    const std::string good = "a.ab|" + kA + "|12\nb.ab|" + kB + "|7\n#delivery " + kC + " 40\n";
    EXPECT_EQ(MirrorFetch::ListProblem(good, true), "");
    EXPECT_EQ(MirrorFetch::ListProblem("", false), "");  // an empty patch list is a list
    EXPECT_NE(MirrorFetch::ListProblem("", true), "");
    EXPECT_NE(MirrorFetch::ListProblem("<html><body>Bad Gateway</body></html>", true), "");
    // A name listed twice is a problem even when both lines are identical.
    EXPECT_NE(MirrorFetch::ListProblem(good + "a.ab|" + kA + "|12\n", true), "");
    EXPECT_NE(MirrorFetch::ListProblem("a.ab|" + kA + "|-5\n", true), "");
    EXPECT_NE(MirrorFetch::ListProblem("a.ab|" + kA + "\n", true), "");
    EXPECT_NE(MirrorFetch::ListProblem("a.ab|ABC|12\n", true), "");
}

// Both the folder's own name and a path below it are dropped while decoding, with one error each;
// ok.ab on the following line is still read.
TEST(DeliveryStoreNames, AListCannotNameTheStore) {
    Engine::LogCapture log;
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    VersionFile::Decode(
        ".delivery/base-" + kA + "|" + kA + "|1\n.delivery|" + kA + "|1\nok.ab|" + kA + "|1\n", hashes,
        sizes);
    EXPECT_EQ(hashes.size(), 1u);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "the cache's own store"), 2);
}

// Builds a cache folder on disk under a root named by the process id, so test processes running at
// the same time do not share files.
class StoreTrim : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qz-trim-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(root);
        fs::create_directories(root / "cache" / ".delivery");
    }
    void TearDown() override { fs::remove_all(root); }
    // Writes a file of the given size, dated ageSeconds in the past, so the order of the old
    // versions does not depend on how fast the test runs.
    void Write(const std::string& rel, size_t size, int ageSeconds = 0) {
        const fs::path p = root / "cache" / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
        // Must come after the write: the temporary stream is closed at the end of its statement,
        // so nothing written later moves the time forward again.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    // Gives paths relative to the cache with forward slashes, as a set, because the iteration
    // order of a folder is unspecified. A link to a file is included.
    std::set<std::string> Left() {
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root / "cache"))
            if (!e.is_directory()) out.insert(e.path().lexically_relative(root / "cache").generic_string());
        return out;
    }
    fs::path root;
};

// One cache holds every sort of file Trim has to tell apart, and the exact set left over is
// compared, so both a file wrongly kept and one wrongly removed fail the test.
TEST_F(StoreTrim, WhatNoListNamesGoesAndOldVersionsStayWithinTheCap) {
    Engine::LogCapture log;
    // Only gone.ab and old/dir/gone.ab are to go. The others are the two lists, files named by
    // either list, and temporary or partial downloads, which stay although no list names them.
    for (const char* f : {"version.txt", "pversion.txt", "a.ab", "sounds/b.bin", "p.ab", "gone.ab",
                          "old/dir/gone.ab", "c.ab.tmp-Ab12Cd", "big.bin.partial", "big.bin.partial-info"})
        Write(f, 10);
    Write(".delivery/base-" + kA, 100, 30);  // the oldest
    Write(".delivery/base-" + kB, 100, 20);
    Write(".delivery/base-" + kC, 100, 10);  // the newest
    // The patch and the manifest are small enough to fit under the cap, yet they go: only old
    // versions are kept in the store.
    Write(".delivery/patch-" + kP, 10);
    Write(".delivery/" + kP + ".txt", 10);
    std::ofstream(root / "outside.ab") << "outside";
    // The link is in neither list, yet it must stay in place, and the file it points to outside
    // the cache must be untouched.
    fs::create_symlink(root / "outside.ab", root / "cache" / "link.ab");
    VersionFile::HashMap main, patch;
    main.Add("a.ab", kA);
    main.Add("sounds/b.bin", kB);
    patch.Add("p.ab", kC);
    const DeliveryStore store((root / "cache").string() + "/");
    // Three old versions of 100 bytes make 300, over the cap of 250. Dropping the oldest, base-kA,
    // leaves 200, which is the keptBytes expected below.
    const auto trimmed = store.Trim(main, patch, 250);
    // Counts the two unlisted files only; the old version, patch and manifest removed from the
    // store are not part of it.
    EXPECT_EQ(trimmed.unlisted, 2);
    EXPECT_EQ(trimmed.keptBytes, 200u);
    EXPECT_EQ(Left(), (std::set<std::string>{"version.txt", "pversion.txt", "a.ab", "sounds/b.bin", "p.ab",
                                             "c.ab.tmp-Ab12Cd", "big.bin.partial", "big.bin.partial-info",
                                             ".delivery/base-" + kB, ".delivery/base-" + kC, "link.ab"}));
    // Removing old/dir/gone.ab emptied both folders above it, and they are removed as well.
    EXPECT_FALSE(fs::exists(root / "cache" / "old"));
    EXPECT_TRUE(fs::exists(root / "outside.ab"));
    // Told to the caller, which logs them on the main thread (the trim runs on a thread of its own).
    EXPECT_EQ(std::count_if(
                  trimmed.removed.begin(), trimmed.removed.end(),
                  [](const std::string& line) { return line.starts_with("Removed a file no list names"); }),
              2);
    // No cap: every old version goes.
    store.Trim(main, patch, 0);
    EXPECT_FALSE(fs::exists(root / "cache" / ".delivery" / ("base-" + kC)));
}

}  // namespace
