// The resource update under faults, run the way a user runs it: `quarzel pack` of the fixture game with
// server-only files, a fault-injecting server on loopback, `quarzel run --headless --fixed-step`. After each
// faulty launch the data folder is checked (nothing outside the cache folder touched, no wrong bytes under
// a listed name, the local version file vouching only for files that are there with its hash, the
// preference store readable); then a healthy launch must reach "App Startup..." fetching only what is still
// missing, and leave no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Quarzel::Tools::FaultRules;
// The script bundles a host of this word size never fetches.
const std::string OTHER_WORD_SIZE = sizeof(void*) == 4 ? "lua64" : "lua32";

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

// name → MD5 of a version file's text.
std::map<std::string, std::string> Hashes(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t a = line.find('|');
        if (a == std::string::npos) continue;
        size_t b = line.find('|', a + 1);
        out[line.substr(0, a)] = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
    return out;
}

struct Outcome {
    int status = -1;  // the exit code, or 128 + the signal that ended the process
    std::string log;
};

class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz-faults-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "out" / "server");
        fs::create_directories(data());
        server.Start((dir / "out" / "server").string());
        WriteAll(dir / "outside.txt", "outside");
        WriteAll(data() / "keep.txt", "keep");
    }
    void TearDown() override {
        server.Stop();
        if (mounted) ::umount2(data().c_str(), MNT_DETACH);
        fs::remove_all(dir);
    }

    fs::path data() const { return dir / "data"; }
    fs::path cache() const { return data() / "cache" / "1.0.0"; }
    fs::path platform() const { return dir / "out" / "server" / "android"; }
    fs::path shippedList() const { return dir / "out" / "shipped" / "cache" / "version.txt"; }

    // Packs the fixture game, then lists server-only files at the end of the server's list: three small
    // ones and a large one, so a fault can land before, on and after the large one.
    void Pack(const std::string& extraOptions = "") {
        Outcome r = Shell(quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " + (dir / "out").string() +
                      " --server " + server.address() + " " + extraOptions);
        ASSERT_EQ(r.status, 0) << r.log;
        std::string lines;
        for (int i = 0; i < 3; ++i) lines += ServerFile("extra" + std::to_string(i) + ".ab", std::string(20000, 'a' + i));
        lines += ServerFile("big.bin", std::string(8u << 20, 'B'));
        WriteAll(platform() / "version.txt", ReadAll(platform() / "version.txt") + lines);
    }
    // Writes a server file; its version-file line.
    std::string ServerFile(const std::string& name, const std::string& body) {
        WriteAll(platform() / name, body);
        return name + "|" + Quarzel::Util::md5(body) + "|" + std::to_string(body.size()) + "\n";
    }
    void Faults(const std::string& json) { server.SetFaults(FaultRules::Parse(json, "fault matrix")); }

    Outcome Shell(const std::string& command) {
        Outcome r;
        FILE* p = ::popen((command + " 2>&1").c_str(), "r");
        if (!p) return r;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.log.append(buf, n);
        const int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return r;
    }
    std::string HostCommand(long frames = 400) const {
        return quarzel + " run --headless --fixed-step --frames " + std::to_string(frames) + " --shipped " +
               (dir / "out" / "shipped").string() + " --data " + data().string();
    }
    Outcome Launch(const std::string& env = "") { return Shell(env + " " + HostCommand()); }

    // Starts the host in the background, sends it signal once until() holds for its log (polled), and
    // waits for it to end.
    Outcome LaunchAndSignal(int signal, const std::function<bool(const std::string& log)>& until) {
        const fs::path logFile = dir / "signal.log";
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::freopen(logFile.c_str(), "w", stdout);
            ::dup2(1, 2);
            ::execl("/bin/sh", "sh", "-c", ("exec " + HostCommand(100000)).c_str(), nullptr);
            ::_exit(127);
        }
        Outcome r;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool sent = false;
        while (std::chrono::steady_clock::now() < deadline) {
            if (until(ReadAll(logFile))) {
                ::kill(pid, signal);
                sent = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!sent) ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.log = ReadAll(logFile);
        EXPECT_TRUE(sent) << "the moment to signal never came:\n" << r.log;
        return r;
    }

    // A large download under way: its temporary or partial file holds 2 MB or more.
    bool BigFileHalfWay() const {
        std::error_code ec;
        for (auto& e : fs::directory_iterator(cache(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("big.bin.") && !name.ends_with("-info") && e.file_size(ec) >= 2000000) return true;
        }
        return false;
    }

    std::vector<fs::path> TemporaryFiles() const {
        std::vector<fs::path> out;
        if (!fs::exists(data())) return out;
        for (auto& e : fs::recursive_directory_iterator(data()))
            if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path());
        return out;
    }

    // Listed files that differ from the shipped copies and are not in the cache with the server's bytes.
    std::vector<std::string> Missing() const {
        const auto remote = Hashes(ReadAll(platform() / "version.txt"));
        const auto shipped = Hashes(ReadAll(shippedList()));
        std::vector<std::string> out;
        for (auto& [name, hash] : remote) {
            if (name.starts_with(OTHER_WORD_SIZE)) continue;  // the other word size is never fetched
            if (auto it = shipped.find(name); it != shipped.end() && it->second == hash) continue;
            const fs::path file = cache() / name;
            if (!fs::is_regular_file(file) || Quarzel::Util::md5file(file.string()) != hash) out.push_back(name);
        }
        return out;
    }

    // What must hold after any launch, faulty or not.
    void CheckInvariants(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ReadAll(dir / "outside.txt"), "outside");
        EXPECT_EQ(ReadAll(data() / "keep.txt"), "keep");
        for (const char* escaped : {"evil.txt", "out/evil.txt"}) EXPECT_FALSE(fs::exists(dir / escaped)) << escaped;
        EXPECT_FALSE(fs::exists("/tmp/qz-fault-abs-evil"));
        if (!fs::exists(cache())) return;
        // No wrong bytes under a listed name: a cached file is the server's or the shipped copy.
        const auto remote = Hashes(ReadAll(platform() / "version.txt"));
        const auto shipped = Hashes(ReadAll(shippedList()));
        for (auto& e : fs::recursive_directory_iterator(cache())) {
            if (!e.is_regular_file()) continue;
            const std::string name = fs::relative(e.path(), cache()).string();
            // Temporary files and a large file's resumable partial download are under names of their own.
            if (name == "version.txt" || name == "pversion.txt" || name.find(".tmp-") != std::string::npos ||
                name.ends_with(".partial") || name.ends_with(".partial-info"))
                continue;
            const std::string md5 = Quarzel::Util::md5file(e.path().string());
            const auto r = remote.find(name);
            const auto s = shipped.find(name);
            const bool known = (r != remote.end() && r->second == md5) || (s != shipped.end() && s->second == md5);
            EXPECT_TRUE(known) << "unlisted bytes under " << name;
        }
        // The local list vouches only for files that are there with its hash.
        if (fs::exists(cache() / "version.txt")) {
            for (auto& [name, hash] : Hashes(ReadAll(cache() / "version.txt"))) {
                // Names the host refuses are in the list's text but never used.
                if (name.starts_with(OTHER_WORD_SIZE) || name.starts_with("/") ||
                    name.find("..") != std::string::npos)
                    continue;
                const auto s = shipped.find(name);
                if (s != shipped.end() && s->second == hash) continue;
                const fs::path file = cache() / name;
                EXPECT_TRUE(fs::is_regular_file(file) && Quarzel::Util::md5file(file.string()) == hash)
                    << "the local list vouches for " << name << " which is not there with its hash";
            }
        }
        if (fs::exists(data() / "prefs.json")) {
            EXPECT_TRUE(nlohmann::json::accept(ReadAll(data() / "prefs.json"))) << "prefs.json";
        }
    }

    // The healthy launch after a fault: no faults, every file fetched that was still missing and no other.
    void Recover(const std::string& env = "") {
        Faults("[]");
        const std::vector<std::string> missing = Missing();
        Outcome r = Launch(env);
        SCOPED_TRACE("the healthy launch");
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("App Startup..."), std::string::npos) << r.log;
        EXPECT_EQ(Count(r.log, "Update file: "), missing.size()) << r.log;
        EXPECT_TRUE(Missing().empty());
        EXPECT_TRUE(TemporaryFiles().empty());
        CheckInvariants("after the healthy launch");
    }

    fs::path dir;
    std::string quarzel = std::string(QZ_BINARY_DIR) + "/quarzel";
    Quarzel::Tools::StaticServer server;
    bool mounted = false;
};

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
    // Killed between writing the new local list and putting it in place (its second write: the first is
    // the shipped copy's).
    Outcome r = Launch("QZ_CRASH_BEFORE_RENAME=version.txt#2");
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
