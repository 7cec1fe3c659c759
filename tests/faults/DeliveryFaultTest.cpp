// Published releases under faults, run the way a user runs them: `quarzel pack --sign-key` of the fixture
// game with server-only files, `quarzel publish` into a release folder that two servers on loopback serve
// as the preferred mirror and the second one, and `quarzel run --headless --fixed-step`. The device is on
// the first release; the second changes a large file and a small one, so the update patches both. After
// each faulty launch the data folder is checked (no wrong bytes under a listed name or in the store, the
// local list vouching only for what is there, nothing outside the cache folder touched); then a healthy
// launch must start the game, fetching only what is still missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/faults/Shell.h"
#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
// The script bundles a host of this word size never fetches.
const std::string OTHER_WORD_SIZE = sizeof(void*) == 4 ? "lua64" : "lua32";
using Quarzel::Util;
using Quarzel::Tools::FaultRules;
using FaultTest::Outcome;
using FaultTest::Shell;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Random(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        for (size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
}

std::map<std::string, std::string> Hashes(const std::string& text) {
    std::map<std::string, std::string> out;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t a = line.find('|'), b = line.find('|', a + 1);
        if (a != std::string::npos) out[line.substr(0, a)] = line.substr(a + 1, b - a - 1);
    }
    return out;
}

class DeliveryFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz-delivery-faults-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(release());
        primary.Start(release().string());
        mirror.Start(release().string());
        primaryPort = primary.port();
        primaryAddress = primary.address();
        WriteAll(dir / "outside.txt", "outside");
        ASSERT_EQ(std::system(
                      ("openssl genpkey -algorithm ed25519 -out " + key().string() + " 2>/dev/null").c_str()),
                  0);
        // The configuration comes from the second mirror and names the first as the resource server.
        Outcome r =
            Shell(quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " + pack().string() +
                  " --server " + mirror.address() + " --sign-key " + key().string());
        ASSERT_EQ(r.status, 0) << r.log;
        const fs::path config = pack() / "server" / "config" / "1.0.0" / "config.txt";
        std::string text = ReadAll(config);
        text.replace(text.find(mirror.address()), mirror.address().size(), primary.address());
        WriteAll(config, text + "URL_RESOURCES_MIRRORS=" + mirror.address() + "\n");
        big = Random(8u << 20, 1);
        small = Random(40000, 2);
        PackFile("big.bin", big);
        PackFile("small.ab", small);
        PackFile("same.ab", Random(30000, 3));
        Publish();
        ASSERT_NE(Launch().log.find("App Startup..."), std::string::npos);
        // The second release: 1% of the large file changed in ten places, a few bytes of the small one.
        for (int k = 0; k < 10; ++k)
            big.replace(big.size() * k / 10 + 999, big.size() / 1000, Random(big.size() / 1000, 10 + k));
        small.replace(100, 300, Random(300, 30));
        PackFile("big.bin", big);
        PackFile("small.ab", small);
        Publish();
        fs::copy(data(), dir / "data-first", fs::copy_options::recursive);
    }
    void TearDown() override {
        primary.Stop();
        mirror.Stop();
        fs::remove_all(dir);
    }

    fs::path release() const { return dir / "release"; }
    fs::path platform() const { return release() / "android"; }
    fs::path pack() const { return dir / "pack"; }
    fs::path key() const { return dir / "key.pem"; }
    fs::path data() const { return dir / "data"; }
    fs::path cache() const { return data() / "cache" / "1.0.0"; }

    void PackFile(const std::string& name, const std::string& bytes) {
        const fs::path folder = pack() / "server" / "android";
        std::string list;
        const std::string text = ReadAll(folder / "version.txt");
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.rfind(name + "|", 0) != 0) list += line + "\n";
        }
        WriteAll(folder / name, bytes);
        WriteAll(folder / "version.txt",
                 list + name + "|" + Util::md5(bytes) + "|" + std::to_string(bytes.size()) + "\n");
    }
    void Publish() {
        Outcome r = Shell(quarzel + " publish " + pack().string() + " --release " + release().string() +
                          " --sign-key " + key().string());
        ASSERT_EQ(r.status, 0) << r.log;
    }
    // The device back on the first release.
    void BackToTheFirstRelease() {
        fs::remove_all(data());
        fs::copy(dir / "data-first", data(), fs::copy_options::recursive);
    }
    void Faults(Quarzel::Tools::StaticServer& server, const std::string& json) {
        server.SetFaults(FaultRules::Parse(json, "delivery faults"));
    }

    // With the blocking-work check on, as every launch of the fault suite: a published release's work
    // (the manifest read, the patches chosen, the trim) runs off the main thread too.
    Outcome Launch(const std::string& env = "") {
        Outcome r = Shell("env QZ_BLOCKING_CHECK=1 " + env + " " + quarzel +
                          " run --headless --fixed-step --frames 500 --shipped " +
                          (pack() / "shipped").string() + " --data " + data().string());
        EXPECT_EQ(r.log.find("blocking work inside a frame"), std::string::npos) << r.log;
        return r;
    }

    // Listed files that differ from the shipped copies and are not in the cache with the server's bytes.
    std::set<std::string> Missing() const {
        const auto remote = Hashes(ReadAll(platform() / "version.txt"));
        const auto shipped = Hashes(ReadAll(pack() / "shipped" / "cache" / "version.txt"));
        std::set<std::string> out;
        for (auto& [name, hash] : remote) {
            if (name.starts_with(OTHER_WORD_SIZE)) continue;
            if (auto it = shipped.find(name); it != shipped.end() && it->second == hash) continue;
            const fs::path file = cache() / name;
            if (!fs::is_regular_file(file) || Util::md5file(file.string()) != hash) out.insert(name);
        }
        return out;
    }

    void CheckInvariants(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ReadAll(dir / "outside.txt"), "outside");
        if (!fs::exists(cache())) return;
        const auto remote = Hashes(ReadAll(platform() / "version.txt"));
        const auto shipped = Hashes(ReadAll(pack() / "shipped" / "cache" / "version.txt"));
        for (auto& e : fs::recursive_directory_iterator(cache())) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().lexically_relative(cache()).generic_string();
            const std::string file = e.path().filename().string();
            if (name == "version.txt" || name == "pversion.txt" || name.find(".tmp-") != std::string::npos ||
                name.ends_with(".partial") || name.ends_with(".partial-info"))
                continue;
            const std::string md5 = Util::md5file(e.path().string());
            if (name.starts_with(".delivery/")) {
                // The store holds what its names say: bases, patches and manifests by their hash.
                std::string said = file.starts_with("base-")    ? file.substr(5)
                                   : file.starts_with("patch-") ? file.substr(6)
                                                                : file.substr(0, file.find('.'));
                EXPECT_EQ(md5, said) << name;
                continue;
            }
            const auto r = remote.find(name);
            const auto s = shipped.find(name);
            const bool known =
                (r != remote.end() && r->second == md5) || (s != shipped.end() && s->second == md5);
            EXPECT_TRUE(known) << "unlisted bytes under " << name;
        }
        if (fs::exists(cache() / "version.txt"))
            for (auto& [name, hash] : Hashes(ReadAll(cache() / "version.txt"))) {
                if (name.starts_with(OTHER_WORD_SIZE)) continue;
                if (auto s = shipped.find(name); s != shipped.end() && s->second == hash) continue;
                const fs::path f = cache() / name;
                EXPECT_TRUE(fs::is_regular_file(f) && Util::md5file(f.string()) == hash)
                    << "the local list vouches for " << name << " which is not there with its hash";
            }
        if (fs::exists(data() / "prefs.json")) {
            EXPECT_TRUE(nlohmann::json::accept(ReadAll(data() / "prefs.json")));
        }
    }

    // The file requests the servers got (lists, signatures and manifests aside), by file name.
    std::multiset<std::string> FileRequests() {
        std::multiset<std::string> out;
        for (auto* s : {&primary, &mirror})
            for (const std::string& target : s->RequestLog()) {
                std::string path = target.substr(0, target.find('?'));
                if (!path.starts_with("/android/") || path.ends_with(".txt") || path.ends_with(".sig"))
                    continue;
                out.insert(path.substr(path.rfind('/') + 1));
            }
        return out;
    }

    // The healthy launch after a fault: the game starts, and nothing is fetched that was there already.
    void Recover() {
        Faults(primary, "[]");
        Faults(mirror, "[]");
        if (!primary.running()) primary.Start(release().string(), primaryPort);
        const std::set<std::string> missing = Missing();
        primary.ResetStats();
        mirror.ResetStats();
        Outcome r = Launch();
        SCOPED_TRACE("the healthy launch");
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("App Startup..."), std::string::npos) << r.log;
        EXPECT_TRUE(Missing().empty());
        // A file fetched is one that was missing (its patch or the file), once.
        for (const std::string& got : FileRequests()) {
            bool wanted = false;
            for (const std::string& name : missing) wanted = wanted || got == name || got.ends_with(".zst");
            EXPECT_TRUE(wanted) << got << " was fetched although nothing missing needed it\n" << r.log;
        }
        EXPECT_LE(FileRequests().size(), missing.size()) << r.log;
        CheckInvariants("after the healthy launch");
    }

    fs::path dir;
    std::string quarzel = std::string(QZ_BINARY_DIR) + "/quarzel";
    Quarzel::Tools::StaticServer primary, mirror;
    int primaryPort = 0;
    std::string primaryAddress;
    std::string big, small;
};

// A patch that fails in each way a patch fails: the whole file follows, logged once, and only that file.
TEST_F(DeliveryFaults, AFailedPatchIsFollowedByTheWholeFile) {
    const std::string list = ReadAll(platform() / "version.txt");
    const auto hashes = Hashes(list);
    const std::string bigPatchGlob = "/android/patches/*-" + hashes.at("big.bin") + ".zst";
    std::string patchPath;
    for (auto& e : fs::directory_iterator(platform() / "patches"))
        if (e.path().filename().string().ends_with(hashes.at("big.bin") + ".zst"))
            patchPath = e.path().string();
    ASSERT_FALSE(patchPath.empty());
    const std::string goodPatch = ReadAll(patchPath);
    struct Case {
        const char* what;
        std::function<void()> fault;  // on both mirrors, so no mirror can mend it
        const char* logged;           // in the faulty launch; empty: nothing but a whole file
    } cases[] = {
        {"a corrupt patch",
         [&] {
             std::string bad = goodPatch;
             bad[bad.size() / 2] ^= 0x21;
             WriteAll(patchPath, bad);
         },
         "did not give it"},
        {"a truncated patch",
         [&] {
             for (auto* s : {&primary, &mirror})
                 Faults(*s, R"([{"path": ")" + bigPatchGlob + R"(", "truncate_after": 1000}])");
         },
         "did not give it"},
        {"a patch that is missing on the servers", [&] { fs::remove(patchPath); }, "did not give it"},
        {"patches only from a version the device does not have",
         [&] {
             fs::remove_all(cache() / "big.bin");
             for (auto& e : fs::directory_iterator(cache()))
                 if (e.path().filename().string().starts_with("big")) fs::remove(e.path());
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackToTheFirstRelease();
        c.fault();
        primary.ResetStats();
        mirror.ResetStats();
        Outcome r = Launch();
        EXPECT_NE(r.log.find("App Startup..."), std::string::npos) << r.log;
        if (*c.logged) {
            EXPECT_EQ(Count(r.log, c.logged), 1u) << r.log;
        }
        EXPECT_EQ(ReadAll(cache() / "big.bin"), big);
        EXPECT_EQ(ReadAll(cache() / "small.ab"), small);
        // The whole large file was fetched once, from the mirror that last worked.
        EXPECT_EQ(FileRequests().count("big.bin"), 1u) << r.log;
        CheckInvariants("after the faulty launch");
        Recover();
        WriteAll(patchPath, goodPatch);
    }
}

// The host killed while it applies a patch: the next launch applies the kept patch to the kept base, and
// fetches nothing it already has.
TEST_F(DeliveryFaults, AKillWhileApplyingIsRecoveredWithoutFetchingAgain) {
    BackToTheFirstRelease();
    Outcome r = Launch("QZ_KILL_WHILE_PATCHING=1");
    EXPECT_EQ(r.status, 128 + 9) << r.log;
    CheckInvariants("after the kill");
    ASSERT_TRUE(fs::exists(cache() / ".delivery")) << "the base and the patch are kept for the next launch";
    primary.ResetStats();
    mirror.ResetStats();
    const std::set<std::string> missing = Missing();
    EXPECT_TRUE(missing.count("big.bin"));
    Outcome healthy = Launch();
    EXPECT_NE(healthy.log.find("App Startup..."), std::string::npos) << healthy.log;
    EXPECT_EQ(ReadAll(cache() / "big.bin"), big);
    const std::string bigMd5 = Hashes(ReadAll(platform() / "version.txt")).at("big.bin");
    for (const std::string& got : FileRequests())
        EXPECT_FALSE(got == "big.bin" || got.ends_with("-" + bigMd5 + ".zst")) << "fetched again: " << got;
    EXPECT_TRUE(Missing().empty());
    CheckInvariants("after the healthy launch");
}

// The preferred mirror fails in each way a mirror fails; the second gives the update, the failover is
// logged with the first mirror's address, and nothing wrong is ever placed.
TEST_F(DeliveryFaults, AFailingMirrorOnlySlowsTheUpdateDown) {
    const std::string firstList = ReadAll(platform() / "releases" / "1" / "version.txt");
    const std::string firstSig = ReadAll(platform() / "releases" / "1" / "version.txt.sig");
    struct Case {
        const char* what;
        std::string faults;  // on the first mirror; "down": stopped
        std::string env;
        bool accepted = false;  // the device accepts the second release before this case (an old list is old)
    } cases[] = {
        {"down", "down", "", false},
        {"503 for everything", R"([{"path": "/android/*", "status": 503}])", "", false},
        {"a trickle", R"([{"path": "/android/*", "trickle_ms": 100}])", "QZ_NET_LOW_SPEED=1024/2", false},
        {"forged files",
         R"([{"path": "/android/files/*", "body": "forged"}, {"path": "/android/patches/*", "body": "forged"}])",
         "", false},
        {"an old list, correctly signed",
         nlohmann::json::array({{{"path", "/android/version.txt"}, {"body", firstList}},
                                {{"path", "/android/version.txt.sig"}, {"body", firstSig}}})
             .dump(),
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BackToTheFirstRelease();
        if (c.accepted) {
            // The device updates to the second release first; then a third is published.
            ASSERT_NE(Launch().log.find("App Startup..."), std::string::npos);
            big.replace(5000, 5000, Random(5000, 77));
            PackFile("big.bin", big);
            Publish();
        }
        if (c.faults == "down")
            primary.Stop();
        else
            Faults(primary, c.faults);
        mirror.ResetStats();
        Outcome r = Launch(c.env);
        EXPECT_NE(r.log.find("App Startup..."), std::string::npos) << r.log;
        EXPECT_GE(Count(r.log, "Mirror failover: " + primaryAddress), 1u) << r.log;
        EXPECT_EQ(ReadAll(cache() / "big.bin"), big);
        EXPECT_TRUE(Missing().empty());
        CheckInvariants("after the faulty launch");
        Recover();
    }
}

}  // namespace
