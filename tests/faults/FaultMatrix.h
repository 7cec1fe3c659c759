#pragma once
// The fixture of the fault suite: the fixture game packed with server-only files, a fault-injecting server
// on loopback, the executable launched on the packed shipped folder, and the checks that must hold after any
// launch. Every launch runs with the blocking-work check on (QZ_BLOCKING_CHECK=1): blocking work inside a
// frame is an error line, and no launch may log one.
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

#include "tests/faults/Shell.h"
#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "util/Util.h"

namespace FaultTest {

namespace fs = std::filesystem;
using Quarzel::Tools::FaultRules;

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// name → MD5 of a version file's text.
inline std::map<std::string, std::string> Hashes(const std::string& text) {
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

// The script bundles a host of this word size never fetches.
inline const std::string OTHER_WORD_SIZE = sizeof(void*) == 4 ? "lua64" : "lua32";

// Names the host keeps for its own files in the cache folder: refused in a list.
inline bool Reserved(const std::string& name) {
    const auto ends = [&](const std::string& tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return ends(".partial") || ends(".partial-info") || name.find(".tmp-") != std::string::npos;
}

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
        Outcome r = Shell(quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " +
                          (dir / "out").string() + " --server " + server.address() + " " + extraOptions);
        ASSERT_EQ(r.status, 0) << r.log;
        std::string lines;
        for (int i = 0; i < 3; ++i)
            lines += ServerFile("extra" + std::to_string(i) + ".ab", std::string(20000, 'a' + i));
        lines += ServerFile("big.bin", std::string(8u << 20, 'B'));
        WriteAll(platform() / "version.txt", ReadAll(platform() / "version.txt") + lines);
    }
    // Writes a server file; its version-file line.
    std::string ServerFile(const std::string& name, const std::string& body) {
        WriteAll(platform() / name, body);
        return name + "|" + Quarzel::Util::md5(body) + "|" + std::to_string(body.size()) + "\n";
    }
    void Faults(const std::string& json) { server.SetFaults(FaultRules::Parse(json, "fault matrix")); }

    std::string HostCommand(long frames = 400) const {
        return "env QZ_BLOCKING_CHECK=1 " + quarzel + " run --headless --fixed-step --frames " +
               std::to_string(frames) + " --shipped " + (dir / "out" / "shipped").string() + " --data " +
               data().string();
    }
    Outcome Launch(const std::string& env = "", long frames = 400) {
        Outcome r = Shell(env + " " + HostCommand(frames));
        ExpectNoBlockingWork(r.log);
        return r;
    }
    // The update's blocking work (flushes, folder walks, hashing, removals) runs off the main thread.
    static void ExpectNoBlockingWork(const std::string& log) {
        EXPECT_EQ(log.find("blocking work inside a frame"), std::string::npos) << log;
    }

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
        ExpectNoBlockingWork(r.log);
        return r;
    }

    // A large download under way: its temporary or partial file holds 2 MB or more.
    bool BigFileHalfWay() const {
        std::error_code ec;
        for (auto& e : fs::directory_iterator(cache(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("big.bin.") && !name.ends_with("-info") && e.file_size(ec) >= 2000000)
                return true;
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
            if (!fs::is_regular_file(file) || Quarzel::Util::md5file(file.string()) != hash)
                out.push_back(name);
        }
        return out;
    }

    // What must hold after any launch, faulty or not.
    void CheckInvariants(const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ReadAll(dir / "outside.txt"), "outside");
        EXPECT_EQ(ReadAll(data() / "keep.txt"), "keep");
        for (const char* escaped : {"evil.txt", "out/evil.txt"})
            EXPECT_FALSE(fs::exists(dir / escaped)) << escaped;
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
            const bool known =
                (r != remote.end() && r->second == md5) || (s != shipped.end() && s->second == md5);
            EXPECT_TRUE(known) << "unlisted bytes under " << name;
        }
        // The local list vouches only for files that are there with its hash.
        if (fs::exists(cache() / "version.txt")) {
            for (auto& [name, hash] : Hashes(ReadAll(cache() / "version.txt"))) {
                // Names the host refuses are in the list's text but never used.
                if (name.starts_with(OTHER_WORD_SIZE) || name.starts_with("/") ||
                    name.find("..") != std::string::npos || Reserved(name))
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

}  // namespace FaultTest
