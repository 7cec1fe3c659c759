// Release control's pieces without a server: rollout buckets over many devices, the root of trust and its
// rotation, and the snapshot's refusals of bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "base/AppConst.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "tools/Keys.h"
#include "update/DeliveryStore.h"
#include "update/ReleaseState.h"
#include "update/ReleaseTrial.h"
#include "update/Snapshot.h"
#include "update/TrustRoot.h"
#include "update/UpdateSignature.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Quarzel::SignedText;
using Quarzel::Snapshot;
using Quarzel::TrustRoot;

// 100,000 simulated devices: each share lands within half a point, and a wider rollout of the same
// release keeps every device of the narrower one while a new release draws its buckets afresh.
TEST(Rollout, SharesOverManyDevicesAndWidening) {
    std::mt19937_64 random(12345);
    std::vector<std::string> devices;
    for (int i = 0; i < 100000; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random()));
        devices.emplace_back(id);
    }
    for (uint32_t share : {100u, 1000u, 5000u}) {
        size_t in = 0;
        for (const auto& d : devices) in += Snapshot::Bucket(d, 7) < share;
        const double percent = 100.0 * double(in) / double(devices.size());
        EXPECT_NEAR(percent, share / 100.0, 0.5) << share;
    }
    size_t kept = 0, ten = 0, both = 0;
    for (const auto& d : devices) {
        Snapshot::Release narrow, wide, next;
        narrow.id = wide.id = 7;
        next.id = 8;
        narrow.share = 1000;
        wide.share = 5000;
        next.share = 1000;
        if (!Snapshot::Receives(d, narrow)) continue;
        ++ten;
        kept += Snapshot::Receives(d, wide);
        both += Snapshot::Receives(d, next);
    }
    EXPECT_EQ(kept, ten);
    // Independent buckets: about a tenth of the first 10% is in the next release's 10%.
    EXPECT_NEAR(double(both) / double(ten), 0.10, 0.02);
}

TEST(Rollout, SharesAndVersions) {
    uint32_t s = 0;
    for (auto [text, want] : {std::pair{"0", 0u}, {"1", 100u}, {"12.5", 1250u}, {"99.99", 9999u}, {"100", 10000u}}) {
        ASSERT_TRUE(Snapshot::ParseShare(text, s)) << text;
        EXPECT_EQ(s, want) << text;
        EXPECT_EQ(Snapshot::ShareText(want), text);
    }
    for (const char* bad : {"", "-1", "100.01", "101", "1.234", "1.", "abc", "5%"}) EXPECT_FALSE(Snapshot::ParseShare(bad, s)) << bad;
    EXPECT_LT(Snapshot::CompareVersions("0.9", "0.10"), 0);
    EXPECT_EQ(Snapshot::CompareVersions("1.0", "1"), 0);
    EXPECT_GT(Snapshot::CompareVersions("2.0.1", "2.0"), 0);
}

class Roots : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz-roots-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        Quarzel::Tools::InitKeys({dir / "v1", 3, 2});
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Read(const fs::path& p) { return *Engine::Files::Read(p.string()); }
    std::string Key(int n, const char* set = "v1") { return (dir / set / ("key-" + std::to_string(n) + ".pem")).string(); }
    fs::path dir;
};


// The shipped root, a successor signed by the old keys, and what each one accepts afterwards.
TEST_F(Roots, RotationOnAShippedRoot) {
    const TrustRoot v1 = TrustRoot::Parse(Read(dir / "v1" / "root.txt"), "v1");
    EXPECT_EQ(v1.version, 1u);
    EXPECT_EQ(v1.threshold, 2u);
    Quarzel::Tools::RotateRoot({dir / "v1" / "root.txt",
                                {dir / "v2" / "key-1.pem", dir / "v2" / "key-2.pem"},
                                2,
                                {Key(1), Key(3)},
                                dir / "root-2.txt"});
    const TrustRoot v2 = TrustRoot::Parse(Read(dir / "root-2.txt"), "v2");
    std::string why;
    EXPECT_TRUE(v1.Admits(v2, why)) << why;
    const std::string body = "quarzel-snapshot|1\nsequence|5\n";
    EXPECT_TRUE(v2.Trusts(SignedText::Split(SignedText::Sign(body, {Key(1, "v2"), Key(2, "v2")}), 1 << 16, "s"), "s", why));
    EXPECT_FALSE(v2.Trusts(SignedText::Split(SignedText::Sign(body, {Key(1), Key(2)}), 1 << 16, "s"), "s", why));
    EXPECT_NE(why.find("0 valid signatures"), std::string::npos) << why;
    // One old key alone cannot make a successor: the threshold holds for rotations too.
    EXPECT_THROW(Quarzel::Tools::RotateRoot({dir / "v1" / "root.txt", {dir / "v3" / "key-1.pem"}, 1, {Key(1)},
                                             dir / "root-x.txt"}),
                 Engine::Error);
    // A successor signed only by its own new keys is not admitted.
    Quarzel::Tools::InitKeys({dir / "rogue", 2, 2});
    const std::string rogueBody = TrustRoot::Body(2, 1, {Quarzel::UpdateSignature::PublicKeyHex(Key(1, "rogue"))});
    const TrustRoot rogue = TrustRoot::Parse(SignedText::Sign(rogueBody, {Key(1, "rogue")}), "rogue");
    EXPECT_FALSE(v1.Admits(rogue, why));
    // Nor one that skips a version.
    const std::string skipBody = TrustRoot::Body(3, 1, {Quarzel::UpdateSignature::PublicKeyHex(Key(1, "rogue"))});
    EXPECT_FALSE(v1.Admits(TrustRoot::Parse(SignedText::Sign(skipBody, {Key(1, "rogue"), Key(1), Key(2)}), "skip"), why));
}

// Bad roots and snapshots are refused with one line naming what is wrong.
TEST_F(Roots, BadDocumentsRefused) {
    const std::string good = Read(dir / "v1" / "root.txt");
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const std::vector<Case> roots = {
        {"empty", "", "empty"},
        {"another document", "hello\n", "not a root of trust"},
        {"over the cap", std::string(TrustRoot::kMaxBytes + 1, 'x'), "over its cap"},
        {"signatures cut", good.substr(0, good.size() - 40), "signature line"},
        {"its threshold lowered", std::string(good).replace(good.find("threshold|2"), 11, "threshold|1"), "valid signatures"},
        {"threshold above the keys", TrustRoot::Body(1, 4, {std::string(64, 'a')}), "keys for a threshold"},
    };
    for (const Case& c : roots) {
        try {
            TrustRoot::Parse(c.text, "root.txt");
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const Engine::Error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(c.says), std::string::npos) << c.what << ": " << m;
            EXPECT_EQ(m.find('\n'), std::string::npos) << c.what;
        }
    }
    const std::string head = "quarzel-snapshot|1\nsequence|3\nplatform|android\napp|1|1.0.0\nchannel|stable\nexpires|99\n";
    const std::string rel = "release|3|10000|||30\nlist|3|version.txt|" + std::string(32, 'a') + "|10\nconfig|3|1.0.0/config.txt|" +
                            std::string(32, 'b') + "|5\n";
    EXPECT_NO_THROW(Snapshot::Parse(head + rel, "s"));
    // The signed lists' range of sequence numbers, to its last one.
    auto withSequence = [&](const std::string& n) {
        std::string text = head + rel;
        text.replace(text.find("sequence|3"), 10, "sequence|" + n);
        return text;
    };
    EXPECT_EQ(Snapshot::Parse(withSequence("9223372036854775807"), "s").sequence, 9223372036854775807ull);
    const std::vector<Case> snapshots = {
        {"no expiry", "quarzel-snapshot|1\nsequence|3\nplatform|android\napp|1|1.0.0\nchannel|stable\n" + rel, "no expiry"},
        {"no release", head, "offers no release"},
        {"a list of another release", head + "release|3|10000|||30\nlist|4|version.txt|" + std::string(32, 'a') + "|1\n", "not stated"},
        {"a list that leaves its folder", head + "release|3|10000|||30\nlist|3|../version.txt|" + std::string(32, 'a') + "|1\n", "leave"},
        {"a list the host does not read", head + "release|3|10000|||30\nlist|3|other.txt|" + std::string(32, 'a') + "|1\n", "not a list"},
        {"a share over everyone", head + "release|3|10001|||30\n", "rollout share"},
        {"a bad hash", head + "release|3|10000|||30\nlist|3|version.txt|XYZ|1\n", "hash"},
        {"no configuration", head + "release|3|10000|||30\nlist|3|version.txt|" + std::string(32, 'a') + "|1\n", "configuration"},
        {"a sequence past 2^63 - 1", withSequence("9223372036854775808"), "sequence number"},
        {"a sequence of twenty digits", withSequence("10000000000000000000"), "sequence number"},
        {"a bad channel", "quarzel-snapshot|1\nsequence|3\nplatform|android\napp|1|1.0.0\nchannel|Beta!\nexpires|9\n" + rel, "channel"},
    };
    for (const Case& c : snapshots) {
        try {
            Snapshot::Parse(c.text, "the snapshot");
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const Engine::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

}  // namespace

namespace {

// A failed trial's rollback on a device's folders: names with the same bytes share one base in the store
// (the first takes it, the others are copied), a name the good set reads from the shipped folder leaves
// the cache, and the local list then names exactly what is there.
TEST(TrialRollback, PutsTheGoodSetBackUnderEveryName) {
    const fs::path root = fs::temp_directory_path() / ("qz-rollback-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [](const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        Engine::Files::WriteAtomic(p.string(), bytes);
    };
    auto read = [](const fs::path& p) { return Engine::Files::Read(p.string()).value_or("(none)"); };
    auto line = [](const std::string& name, const std::string& bytes) {
        return name + "|" + Quarzel::Util::md5(bytes) + "|" + std::to_string(bytes.size()) + "\n";
    };
    const std::string good = "good bundle", bad = "the trial's bundle", shipped = "shipped bundle", worse = "bad";
    Engine::Application::SetStreamingAssetsPath((root / "shipped").string());
    Engine::Application::SetPersistentDataPath((root / "data").string());
    Quarzel::AppConst::AppVersion = "1.0.0";
    write(root / "shipped" / "root.txt", "present: release control is on");
    write(root / "shipped" / "cache" / "version.txt", line("s.ab", shipped));
    const fs::path cache = Quarzel::AppConst::CachePath();
    const fs::path release = Quarzel::ReleaseState::Folder();
    // The good set: a.ab and b.ab with the same bytes, s.ab as shipped. The trial replaced all three.
    const std::string goodList = line("a.ab", good) + line("b.ab", good) + line("s.ab", shipped);
    write(release / "good" / "version.txt", goodList);
    write(release / "good" / "id", "1");
    write(cache / "version.txt", line("a.ab", bad) + line("b.ab", bad) + line("s.ab", worse));
    for (const char* name : {"a.ab", "b.ab"}) write(cache / name, bad);
    write(cache / "s.ab", worse);
    write(Quarzel::DeliveryStore(cache.string()).BasePath(Quarzel::Util::md5(good)), good);
    Quarzel::ReleaseState st;
    st.installed = "2";
    st.good = "1";
    st.trial = Quarzel::ReleaseState::Trial{"2", 30, false, 0, "an error in main"};
    st.Save();

    Quarzel::ReleaseTrial::AtLaunch();

    EXPECT_EQ(read(cache / "a.ab"), good);
    EXPECT_EQ(read(cache / "b.ab"), good);
    EXPECT_FALSE(fs::exists(cache / "s.ab"));
    EXPECT_EQ(read(cache / "version.txt"), goodList);
    const Quarzel::ReleaseState after = Quarzel::ReleaseState::Load();
    EXPECT_EQ(after.installed, "1");
    EXPECT_TRUE(after.IsBad(2));
    EXPECT_FALSE(after.trial);
    EXPECT_NE(after.rollback.find("an error in main"), std::string::npos) << after.rollback;
    fs::remove_all(root);
}

}  // namespace
