// The resource update under faults, run the way a user runs it: `quarzel pack` of the fixture game with
// server-only files, a fault-injecting server on loopback, `quarzel run --headless --fixed-step`. After each
// faulty launch the data folder is checked (nothing outside the cache folder touched, no wrong bytes under
// a listed name, the local version file vouching only for files that are there with its hash, the
// preference store readable); then a healthy launch must reach "App Startup..." fetching only what is still
// missing, and leave no temporary file.
#include "tests/faults/FaultMatrix.h"

namespace FaultTest {
namespace {

// Faults the server injects on one request or a few: each launch fails or stops where the update says,
// then a healthy launch recovers.
TEST_F(FaultMatrix, ServerFaults) {
    Pack();
    struct Case {
        const char* what;
        std::string faults;
        const char* logged;  // a line the faulty launch must log
        std::string env = "";
    } cases[] = {
        {"configuration server down", R"([{"path": "/config/*", "drop_after": 0}])", "Failed to load config file"},
        {"404 on the version file", R"([{"path": "/android/version.txt", "status": 404}])",
         "Failed to load version file"},
        {"500 on the version file", R"([{"path": "/android/version.txt", "status": 500}])",
         "Failed to load version file"},
        {"an HTML page for the list", R"([{"path": "/android/version.txt", "body": "<html><body>busy</body></html>"}])",
         "Failed to load version file"},
        {"404 on a listed file", R"([{"path": "/android/extra1.ab", "status": 404}])", "update stop."},
        {"500 on a listed file", R"([{"path": "/android/extra1.ab", "status": 500}])", "update stop."},
        {"a body cut short", R"([{"path": "/android/big.bin", "truncate_after": 3000000}])", "update stop."},
        {"a connection dropped mid-body", R"([{"path": "/android/big.bin", "drop_after": 3000000}])", "update stop."},
        {"a stall", R"([{"path": "/android/big.bin", "stall_after": 1000000, "stall_ms": 5000}])", "stalled",
         "QZ_NET_STALL_SECONDS=1"},
        {"a trickling server", R"([{"path": "/android/extra2.ab", "trickle_ms": 100}])", "update stop.",
         "QZ_NET_LOW_SPEED=1024/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Faults(c.faults);
        Outcome r = Launch(c.env);
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("App Startup..."), std::string::npos) << r.log;
        CheckInvariants("after the faulty launch");
        Recover();
        // The next case starts from an empty cache again.
        fs::remove_all(data() / "cache");
        fs::remove(data() / "prefs.json");
    }
}

// Lists that are wrong in themselves: refused or skipped, never followed outside the cache folder.
TEST_F(FaultMatrix, BadLists) {
    Pack();
    const std::string good = ReadAll(platform() / "version.txt");
    const std::string hash = Quarzel::Util::md5("evil");
    struct Case {
        const char* what;
        std::string list;      // the server's list during the faulty launch
        const char* logged;
        bool starts;           // the faulty launch still reaches "App Startup..."
    } cases[] = {
        {"\"../\" and absolute names", good + "../evil.txt|" + hash + "|4\n/tmp/qz-fault-abs-evil|" + hash + "|4\n",
         "the name leaves", true},
        {"duplicate names", good + "extra1.ab|" + hash + "|4\n", "Failed to load version file", false},
        {"a size of 10^15", good + "huge.bin|" + hash + "|1000000000000000\n", "Not enough free space", false},
        {"a size below 0", good + "neg.bin|" + hash + "|-5\n", "Failed to load version file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(platform() / "evil.txt", "evil");
        WriteAll(platform() / "version.txt", c.list);
        Outcome r = Launch();
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("App Startup...") != std::string::npos, c.starts) << r.log;
        CheckInvariants("after the faulty launch");
        WriteAll(platform() / "version.txt", good);
        Recover();
        fs::remove_all(data() / "cache");
        fs::remove(data() / "prefs.json");
    }
}

// Bodies that do not match the list: the right size with wrong bytes, and a wrong size.
TEST_F(FaultMatrix, WrongBodies) {
    Pack();
    const std::string body = ReadAll(platform() / "extra1.ab");
    for (const auto& [what, bad] : std::vector<std::pair<std::string, std::string>>{
             {"wrong bytes with the right size", std::string(body.size(), 'X')}, {"a wrong size", body + "more"}}) {
        SCOPED_TRACE(what);
        WriteAll(platform() / "extra1.ab", bad);
        Outcome r = Launch();
        EXPECT_TRUE(r.log.find("does not match the version file") != std::string::npos ||
                    r.log.find("is longer than the") != std::string::npos)
            << r.log;
        EXPECT_FALSE(fs::exists(cache() / "extra1.ab"));
        CheckInvariants("after the faulty launch");
        WriteAll(platform() / "extra1.ab", body);
        Recover();
        fs::remove_all(data() / "cache");
    }
}

// The host killed (or stopped) at the moments that matter; the next launch recovers.
TEST_F(FaultMatrix, KillsAndSignals) {
    Pack();
    const auto bigBegun = [](const std::string& log) { return log.find("android/big.bin?r=") != std::string::npos; };
    struct Case {
        const char* what;
        int signal;
        std::string faults;
        std::function<bool(const std::string&)> when;
    } cases[] = {
        {"SIGKILL during a large download", SIGKILL,
         R"([{"path": "/android/big.bin", "stall_after": 4000000, "stall_ms": 30000}])",
         [this](const std::string&) { return BigFileHalfWay(); }},
        {"SIGKILL right after the small files were placed", SIGKILL,
         R"([{"path": "/android/big.bin", "stall_after": 0, "stall_ms": 30000}])", bigBegun},
        {"SIGTERM mid-download", SIGTERM, R"([{"path": "/android/big.bin", "stall_after": 4000000, "stall_ms": 30000}])",
         [this](const std::string&) { return BigFileHalfWay(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Faults(c.faults);
        Outcome r = LaunchAndSignal(c.signal, c.when);
        EXPECT_EQ(r.status, 128 + c.signal) << r.log;
        if (c.signal == SIGTERM) {
            EXPECT_NE(r.log.find("Stopping: SIGTERM"), std::string::npos) << r.log;
            EXPECT_TRUE(TemporaryFiles().empty()) << "a clean stop leaves no temporary file";
        }
        CheckInvariants("after the kill");
        Recover();
        fs::remove_all(data() / "cache");
        fs::remove(data() / "prefs.json");
    }
    // Killed between writing the new local list and putting it in place (the shipped copy before it is
    // streamed into the cache folder, not written whole).
    Outcome r = Launch("QZ_CRASH_BEFORE_RENAME=version.txt");
    EXPECT_EQ(r.status, 137) << r.log;
    CheckInvariants("after a kill during the version-file write");
    Recover();
}

// An update cut off half-way and then served the old list again: the local list must not vouch for what
// the interrupted update deleted or replaced.
TEST_F(FaultMatrix, InterruptedUpdateThenTheOldList) {
    Pack();
    ASSERT_NE(Launch().log.find("App Startup..."), std::string::npos);
    const std::string oldList = ReadAll(platform() / "version.txt");
    const std::string oldBody = ReadAll(platform() / "extra1.ab");
    // A newer list changes extra1.ab; its download happens, a later file fails.
    std::string newer = oldList;
    const std::string newLine = ServerFile("extra1.ab", std::string(20000, 'N'));
    const size_t at = newer.find("extra1.ab|");
    newer.replace(at, newer.find('\n', at) + 1 - at, newLine);
    const std::string oldExtra2 = ReadAll(platform() / "extra2.ab");
    const std::string newLine2 = ServerFile("extra2.ab", std::string(20000, 'M'));
    const size_t at2 = newer.find("extra2.ab|");
    newer.replace(at2, newer.find('\n', at2) + 1 - at2, newLine2);
    WriteAll(platform() / "version.txt", newer);
    Faults(R"([{"path": "/android/extra2.ab", "status": 404}])");
    Outcome cut = Launch();
    EXPECT_NE(cut.log.find("update stop."), std::string::npos) << cut.log;
    CheckInvariants("after the interrupted update");
    // The old list comes back, with the old bytes.
    WriteAll(platform() / "extra1.ab", oldBody);
    WriteAll(platform() / "extra2.ab", oldExtra2);
    WriteAll(platform() / "version.txt", oldList);
    Recover();
    EXPECT_EQ(ReadAll(cache() / "extra1.ab"), oldBody);
}

// A name that is a file in one list and a folder in the next, and back.
TEST_F(FaultMatrix, AFileThatBecomesAFolder) {
    Pack();
    const std::string base = ReadAll(platform() / "version.txt");
    WriteAll(platform() / "version.txt", base + ServerFile("sounds", "a file"));
    ASSERT_NE(Launch().log.find("App Startup..."), std::string::npos);
    fs::remove(platform() / "sounds");
    WriteAll(platform() / "version.txt", base + ServerFile("sounds/a.bin", "in a folder"));
    Recover();
    EXPECT_EQ(ReadAll(cache() / "sounds/a.bin"), "in a folder");
    fs::remove_all(platform() / "sounds");
    WriteAll(platform() / "version.txt", base + ServerFile("sounds", "a file again"));
    Recover();
    EXPECT_EQ(ReadAll(cache() / "sounds"), "a file again");
}

// A forged list and a replaced signature while a key is set: refused, nothing of them fetched.
TEST_F(FaultMatrix, ForgedListsWithAKey) {
    const fs::path key = dir / "key.pem", other = dir / "other.pem";
    for (auto& k : {key, other})
        ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + k.string() + " 2>/dev/null").c_str()), 0);
    Pack("--sign-key " + key.string());  // the extra files are listed after signing: a forged list
    Outcome forged = Launch();
    EXPECT_NE(forged.log.find("the signature does not match"), std::string::npos) << forged.log;
    EXPECT_EQ(server.RequestCount("/android/big.bin"), 0u);
    CheckInvariants("after the forged list");
    // Signed by another key.
    Outcome r = Shell(quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " + (dir / "other").string() +
                  " --server " + server.address() + " --sign-key " + other.string());
    ASSERT_EQ(r.status, 0) << r.log;
    fs::copy_file(dir / "other" / "server" / "android" / "version.txt.sig", platform() / "version.txt.sig",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(dir / "other" / "server" / "android" / "version.txt", platform() / "version.txt",
                  fs::copy_options::overwrite_existing);
    Outcome replaced = Launch();
    EXPECT_NE(replaced.log.find("the signature does not match"), std::string::npos) << replaced.log;
    CheckInvariants("after the replaced signature");
}

// A full disk: a size-limited file system for the data folder (mounting needs root; skipped otherwise).
TEST_F(FaultMatrix, DiskFull) {
    Pack();
    if (::geteuid() != 0 || ::mount("tmpfs", data().c_str(), "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "no size-limited file system can be mounted here";
    mounted = true;
    WriteAll(data() / "keep.txt", "keep");
    Outcome r = Launch();
    EXPECT_NE(r.log.find("Not enough free space for the update"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("App Startup..."), std::string::npos) << r.log;
    CheckInvariants("after the full disk");
    // Room again: the same data moved to a roomy disk.
    const fs::path saved = dir / "saved";
    fs::copy(data(), saved, fs::copy_options::recursive);
    ::umount2(data().c_str(), MNT_DETACH);
    mounted = false;
    fs::remove_all(data());
    fs::copy(saved, data(), fs::copy_options::recursive);
    Recover();
}

}  // namespace
}  // namespace FaultTest
