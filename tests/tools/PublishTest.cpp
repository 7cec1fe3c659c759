// `quarzel publish` on the packed fixture game: the same inputs give the same release folder, patches come
// from the last releases and only when they are worth it, old releases' files go, and bad input is
// refused before anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "engine/core/Log.h"
#include "tools/Packer.h"
#include "tools/Publisher.h"
#include "update/Delivery.h"
#include "update/UpdateSignature.h"
#include "update/VersionFile.h"
#include "util/Util.h"

namespace ToolsTest {
namespace {

namespace fs = std::filesystem;
using namespace Quarzel;
using namespace Quarzel::Tools;
using ::testing::HasSubstr;

// A file that is missing or cannot be opened reads as an empty string and raises no error, so a
// check that compares two reads says nothing about whether the files exist.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the next pack or publish step reads them.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Keys are paths relative to the folder, with forward slashes, so trees under different roots
// compare equal. A missing folder gives an empty map, and empty subfolders leave no trace in it.
std::map<std::string, std::string> Tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = Read(e.path());
    return out;
}

// The standard fixes the output of mt19937, so a seed and a length name the same bytes each time.
// A test can rebuild an earlier file's content from them instead of keeping it.
std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Overwrites three runs of 500 bytes at places that depend only on the length: for 200000 bytes at
// 17, 66683 and 133350. The length stays the same as long as the last run fits, which needs about
// 1600 bytes. The seeds used are seed to seed + 2, so callers space theirs by more than that.
std::string Edited(std::string bytes, unsigned seed) {
    for (int k = 0; k < 3; ++k) bytes.replace(bytes.size() * k / 3 + 17, 500, Random(500, seed + k));
    return bytes;
}

// Gives each test a freshly packed fixture game in a folder of its own. Inside the tests the plain
// name Publish means this class, which is why calls to the publisher are written out as
// Quarzel::Tools::Publish.
class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        root = fs::temp_directory_path() / ("qz-publish-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        PackOptions o;
        o.project = fs::path(QZ_TEST_SOURCE_DIR) / "tests" / "fixtures" / "game";
        o.out = root / "pack";
        o.server = "http://127.0.0.1:9/";
        if (signing) {
            // The key must exist before the pack is made, since the pack is signed with it. This
            // needs the openssl command on the path; if it fails, the assertion leaves SetUp and
            // gtest skips the test body.
            ASSERT_EQ(
                std::system(
                    ("openssl genpkey -algorithm ed25519 -out " + Key().string() + " 2>/dev/null").c_str()),
                0);
            o.signKey = Key();
        }
        Quarzel::Tools::Pack(o);
    }
    // gtest calls this even when SetUp failed half way, so the folder goes in that case too.
    void TearDown() override { fs::remove_all(root); }

    fs::path Key() const { return root / "key.pem"; }
    fs::path PackDir() const { return root / "pack" / "server" / "android"; }
    // A server-only file of the pack, its line replacing any earlier one.
    void PackFile(const std::string& name, const std::optional<std::string>& bytes) {
        std::string list;
        std::istringstream in(Read(PackDir() / "version.txt"));
        // The bar is part of the compared prefix, so replacing "f.ab" drops the line "f.ab|..."
        // but keeps one for "f.abc".
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.rfind(name + "|", 0) != 0) list += line + "\n";
        // Passing nullopt takes the file out of the pack, both the bytes and the line in the list.
        if (!bytes) {
            fs::remove(PackDir() / name);
            Write(PackDir() / "version.txt", list);
            return;
        }
        Write(PackDir() / name, *bytes);
        // The line is name, MD5 and size in bytes. Publish refuses a file that does not match its
        // line, so both are computed from the bytes just written.
        Write(PackDir() / "version.txt",
              list + name + "|" + Util::md5(*bytes) + "|" + std::to_string(bytes->size()) + "\n");
    }
    // Starts from options that publish cleanly; a test then changes only the field it is about.
    // The key is the one SetUp packed with, because a different key is refused.
    PublishOptions Options(const fs::path& release) const {
        PublishOptions o;
        o.pack = root / "pack";
        o.release = release;
        if (signing) o.signKey = Key();
        return o;
    }

    fs::path root;
    // SetUp reads this to decide on the key, so a derived fixture must set it before calling the
    // base SetUp.
    bool signing = false;
    Engine::LogCapture quiet;
};

class SignedPublish : public Publish {
protected:
    void SetUp() override {
        signing = true;
        Publish::SetUp();
    }
};

// Two folders that start the same end the same after the same publish: the bytes of every file, the
// patches and the signatures (Ed25519 signatures do not depend on chance) included.
TEST_F(SignedPublish, TwiceOnTheSameInputsGivesIdenticalFolders) {
    const std::string bundle = Random(300000, 1);
    PackFile("big.ab", bundle);
    Quarzel::Tools::Publish(Options(root / "a"));
    PackFile("big.ab", Edited(bundle, 7));
    PackFile("new.ab", Random(20000, 8));
    PackFile("界面/图标.ab", Random(5000, 9));  // names are UTF-8, in folders
    // The copy is taken after the first release, so both folders hold release 1 and the next
    // publish to either one must give sequence 2.
    fs::copy(root / "a", root / "b", fs::copy_options::recursive);
    const PublishResult first = Quarzel::Tools::Publish(Options(root / "a"));
    const PublishResult second = Quarzel::Tools::Publish(Options(root / "b"));
    EXPECT_EQ(first.sequence, 2u);
    EXPECT_EQ(second.sequence, 2u);
    // The edit changes at most 1500 of the 300000 bytes of big.ab, so a patch from release 1 is
    // far below the size limit.
    EXPECT_GE(first.patches, 1u);
    const auto a = Tree(root / "a"), b = Tree(root / "b");
    ASSERT_EQ(a.size(), b.size());
    // Equal counts together with each path of one tree being found in the other mean that the two
    // sets of paths are the same.
    for (auto& [path, bytes] : a) EXPECT_TRUE(b.count(path) && b.at(path) == bytes) << path;
    // The lists are signed with the next sequence number and still verify.
    const std::string list = Read(root / "a" / "android" / "version.txt");
    UpdateSignature::Freshness fresh;
    std::string why;
    ASSERT_TRUE(UpdateSignature::VerifyList(list, Read(root / "a" / "android" / "version.txt.sig"),
                                            UpdateSignature::PublicKeyHex(Key().string()), fresh, why))
        << why;
    EXPECT_EQ(fresh.sequence, 2u);
    // A host that knows nothing of deliveries reads the pack's own entries.
    VersionFile::HashMap hashes, packHashes;
    VersionFile::SizeMap sizes, packSizes;
    VersionFile::Decode(list, hashes, sizes);
    VersionFile::Decode(Read(PackDir() / "version.txt"), packHashes, packSizes);
    // With the same number of entries and each pack name looked up below, the published list can
    // hold no extra entry: what it adds for deliveries must not decode as a file.
    EXPECT_EQ(hashes.size(), packHashes.size());
    for (auto& [name, hash] : packHashes) {
        EXPECT_EQ(*hashes.Find(name), hash);
        EXPECT_EQ(Read(root / "a" / "android" / name), Read(PackDir() / name)) << name;
    }
}

// Each release offers patches from the versions of the last five releases (and the shipped one), only when
// a patch is at most 60% of its file; what the kept releases no longer name is removed.
TEST_F(Publish, PatchesComeFromTheLastReleasesAndOnlyWhenWorthIt) {
    std::vector<std::string> versions{Random(200000, 20)};
    // Each version is edited from the one before, but always in the same three places, so even
    // versions several releases apart differ in at most 1500 bytes and patch cheaply.
    for (int i = 1; i < 8; ++i) versions.push_back(Edited(versions.back(), 20 + i * 10));
    const fs::path release = root / "release";
    for (size_t r = 0; r < versions.size(); ++r) {
        PackFile("f.ab", versions[r]);
        PackFile("g.ab", Random(100000, 500 + r));  // all new bytes every time: no patch is worth it
        if (r == 0) PackFile("gone.ab", Random(1000, 9));
        if (r == 1) PackFile("gone.ab", std::nullopt);
        const PublishResult result = Quarzel::Tools::Publish(Options(release));
        EXPECT_EQ(result.sequence, r + 1);
        // Counts the patches given up as too large. Only g.ab causes them, one for each earlier
        // release tried: none at release 1, three at release 4, and five from release 6 on.
        EXPECT_EQ(result.oversized, std::min<size_t>(r, 5)) << "release " << r + 1;
    }
    const fs::path platform = release / "android";
    const std::string list = Read(platform / "version.txt");
    // The list holds only a link to the delivery manifest; the patches are described in the file
    // that the link's path names.
    const auto link = Delivery::FindLink(list, "version.txt");
    ASSERT_TRUE(link);
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    VersionFile::Decode(list, hashes, sizes);
    const Delivery d = Delivery::Parse(Read(platform / link->path()), hashes, sizes, "manifest");
    ASSERT_NE(d.Find("f.ab"), nullptr);
    std::set<std::string> bases;
    for (const auto& p : d.Find("f.ab")->patches) {
        bases.insert(p.base);
        EXPECT_EQ(Util::md5(Read(platform / p.path)), p.md5);
    }
    // Release 8 patches from releases 3 to 7.
    std::set<std::string> want;
    // The index is one less than the release number, so 2 to 6 are releases 3 to 7. Release 3 is a
    // base here although it is not among the kept folders checked below, so old releases may be
    // dropped only after the patches are made.
    for (size_t r = 2; r < 7; ++r) want.insert(Util::md5(versions[r]));
    EXPECT_EQ(bases, want);
    EXPECT_TRUE(d.Find("g.ab")->patches.empty());
    // Every listed file is also under its hash's name; the releases kept are the last five.
    EXPECT_EQ(Read(platform / d.Find("f.ab")->path), versions.back());
    // versions[1] belongs to release 2, which is no longer kept, while versions[3] belongs to
    // release 4, the oldest one kept.
    EXPECT_FALSE(fs::exists(platform / "files" / Util::md5(versions[1])));
    EXPECT_TRUE(fs::exists(platform / "files" / Util::md5(versions[3])));
    std::set<std::string> kept;
    for (auto& e : fs::directory_iterator(platform / "releases")) kept.insert(e.path().filename().string());
    EXPECT_EQ(kept, (std::set<std::string>{"4", "5", "6", "7", "8"}));
    EXPECT_THAT(Read(platform / "release.txt"), HasSubstr("sequence|8\n"));
    // A file the list no longer names goes, under both its names.
    EXPECT_FALSE(fs::exists(platform / "gone.ab"));
    // The same length and seed as in the first round rebuild the bytes of gone.ab, and so the hash
    // its copy was stored under.
    EXPECT_FALSE(fs::exists(platform / "files" / Util::md5(Random(1000, 9))));
}

// Bad input: one line naming the path or the entry, and the release folder exactly as it was.
TEST_F(Publish, BadInputIsRefusedBeforeAnythingIsWritten) {
    const fs::path release = root / "release";
    PackFile("a.ab", Random(1000, 1));
    Quarzel::Tools::Publish(Options(release));
    const auto before = Tree(release);
    const std::string list = Read(PackDir() / "version.txt");
    struct Case {
        const char* what;
        std::function<void(PublishOptions&)> make;
        const char* named;
    } cases[] = {
        {"no pack", [&](PublishOptions& o) { o.pack = root / "nothing"; }, "is not a pack"},
        {"a folder that is not a release",
         [&](PublishOptions& o) {
             Write(root / "other" / "index.html", "hello");
             o.release = root / "other";
         },
         "is not a release folder"},
        {"a release manifest that is not one",
         [&](PublishOptions& o) {
             fs::copy(release, root / "broken", fs::copy_options::recursive);
             Write(root / "broken" / "android" / "release.txt", "garbage");
             o.release = root / "broken";
         },
         "release.txt is not a release manifest"},
        {"a bad hash in the pack's list",
         [&](PublishOptions&) { Write(PackDir() / "version.txt", list + "x.ab|XYZ|3\n"); }, "line"},
        {"a name the release folder keeps",
         [&](PublishOptions&) {
             // The file exists and its line has the right hash and size, so the name is the only
             // reason left to refuse it.
             Write(PackDir() / "files" / "a", "abc");
             Write(PackDir() / "version.txt", list + "files/a|" + Util::md5("abc") + "|3\n");
         },
         "'files/a' is a name the release folder keeps"},
        {"a name listed twice", [&](PublishOptions&) { Write(PackDir() / "version.txt", list + list); },
         "listed twice"},
        {"a file that does not match its line",
         [&](PublishOptions&) { Write(PackDir() / "a.ab", "changed behind the list's back"); },
         "a.ab does not match its line"},
        {"a key the pack was not signed with",
         [&](PublishOptions& o) {
             if (std::system(
                     ("openssl genpkey -algorithm ed25519 -out " + (root / "k.pem").string() + " 2>/dev/null")
                         .c_str()))
                 ADD_FAILURE() << "openssl";
             o.signKey = root / "k.pem";
             // The 64 letters have the form of a hex Ed25519 public key but do not belong to the
             // key just generated, so the two disagree.
             Write(
                 root / "pack" / "shipped" / "Setting.xml",
                 R"(<?xml version="1.0"?><setting version="1.0.0" server="http://x/config/" appid="1" updatekey=")" +
                     std::string(64, 'a') + "\"/>");
         },
         "is not the key the pack was signed with"},
        {"a signed pack without its key",
         [&](PublishOptions&) {
             Write(
                 root / "pack" / "shipped" / "Setting.xml",
                 R"(<?xml version="1.0"?><setting version="1.0.0" server="http://x/config/" appid="1" updatekey=")" +
                     std::string(64, 'a') + "\"/>");
         },
         "publish needs its --sign-key"},
        {"lists past what the devices read",
         [&](PublishOptions&) {
             std::string small = Read(root / "pack" / "shipped" / "Setting.xml");
             // The offset 9 is the length of "<setting ", so the new attribute lands before the
             // existing ones and leaves them as they were.
             small.insert(small.find("<setting ") + 9, "listlimit=\"64\" ");
             Write(root / "pack" / "shipped" / "Setting.xml", small);
         },
         "more than the 64 a device reads (Setting.xml listlimit)"},
    };
    const std::string setting = Read(root / "pack" / "shipped" / "Setting.xml");
    const std::string file = Read(PackDir() / "a.ab");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublishOptions o = Options(release);
        c.make(o);
        // Taken after the case has done its setup, since some cases build or damage the target
        // folder themselves; a difference afterwards can then come only from Publish.
        const auto target = Tree(o.release);
        try {
            Quarzel::Tools::Publish(o);
            ADD_FAILURE() << "published";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.named));
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << "one line";
        }
        EXPECT_EQ(Tree(o.release), target) << "the release folder changed";
        EXPECT_EQ(Tree(release), before);
        // Puts back the three pack files that cases overwrite, so each case fails for its own
        // reason. Other leftovers, such as files/a, stay on disk but are not in the restored list.
        Write(PackDir() / "version.txt", list);
        Write(PackDir() / "a.ab", file);
        Write(root / "pack" / "shipped" / "Setting.xml", setting);
    }
}

}  // namespace
}  // namespace ToolsTest
