// The executable run the way a user runs it: `quarzel pack` on the fixture game, `quarzel serve` for its
// server folder, `quarzel run` headless on the fixed-step clock; then the cache folder, the preference
// store and the log are read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/Util.h"

namespace {

namespace fs = std::filesystem;

// These tests drive the built executable through child processes and judge it by exit status,
// output text and the files it leaves. The fixture gives each test a temporary folder and starts
// the server first, because the address it prints is passed to the pack command. Packing then
// fills the output folder, extra files may be added to the server's list, and the host runs
// against the shipped and data folders. The data folder outlives a host run, so a second run
// continues from the first one's cache unless the test deletes it.
std::string Shell(const std::string& command, int& status) {
    std::string out;
    // Error output is merged into the pipe so that assertions can search both streams. If the pipe
    // cannot be opened, status keeps the caller's value, which is why the tests start it at -1
    // rather than 0.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    // Reading to end of file before pclose keeps a talkative child from blocking on a full pipe
    // while the parent waits for it.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    status = pclose(p);
    return out;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel test processes apart; removing the folder
        // first clears leftovers from an earlier process with the same id.
        dir = fs::temp_directory_path() / ("qz-update-e2e-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // The server folder must exist before packing, because the server is started on it before
        // there is anything to serve.
        fs::create_directories(dir / "out" / "server");
    }
    void TearDown() override {
        // The guard matters: serve is -1 when no server was started or fork failed, and kill with
        // -1 would signal every process the user may signal. Waiting for the server ends its use
        // of the folder before the folder is deleted.
        if (serve > 0) {
            ::kill(serve, SIGTERM);
            ::waitpid(serve, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    // `quarzel serve` on a free port; its first line is the address.
    std::string Serve(const std::string& faults = "") {
        std::vector<std::string> args = {quarzel,  "serve", (dir / "out" / "server").string(),
                                         "--port", "0",     "--quiet"};
        if (!faults.empty()) {
            // The temporary stream closes at the end of this statement, so the fault list is
            // complete on disk before the server process is started.
            std::ofstream(dir / "faults.json") << faults;
            args.insert(args.end(), {"--faults", (dir / "faults.json").string()});
        }
        int pipeFd[2];
        if (::pipe(pipeFd) != 0) return "";
        serve = ::fork();
        if (serve == 0) {
            ::dup2(pipeFd[1], 1);
            ::close(pipeFd[0]);
            // execv needs mutable pointers and a closing null. They point into the strings of
            // args, which stay alive in the child until exec replaces it.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFd[1]);
        // Blocks until the server has printed its address, which also makes the callers wait until
        // it is up. The parent has closed its own write end, so a server that dies early ends the
        // loop with end of file and yields an empty or partial line instead of a hang.
        std::string line;
        char c;
        while (::read(pipeFd[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(pipeFd[0]);
        return line;
    }

    std::string RunHost(int& status) {
        return Shell(quarzel + " run --headless --fixed-step --frames 400 --shipped " +
                         (dir / "out" / "shipped").string() + " --data " + (dir / "data").string(),
                     status);
    }

    // Server files the app does not ship, listed at the end of the server's version file.
    void AddServerFiles(int n, size_t size) {
        // Each file repeats one letter, "extra0.ab" being all 'a', and its list line carries the
        // matching MD5 and size. Packing has to come first, since the stream does not create the
        // android folder.
        std::string lines;
        for (int i = 0; i < n; ++i) {
            std::string name = "extra" + std::to_string(i) + ".ab", body(size, static_cast<char>('a' + i));
            std::ofstream(dir / "out" / "server" / "android" / name, std::ios::binary) << body;
            lines += name + "|" + Quarzel::Util::md5(body) + "|" + std::to_string(size) + "\n";
        }
        // Appending keeps the entries the packer wrote, so the extra files come last and are the
        // ones that differ from the shipped list.
        std::ofstream(dir / "out" / "server" / "android" / "version.txt", std::ios::app) << lines;
    }

    // `quarzel pack` of the fixture game with the host's base scripts, so that the game really starts.
    std::string PackCommand(const fs::path& out) {
        return quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " + out.string() + " --lua-lib " +
               QZ_SOURCE_DIR + "/engine/lua/lua --lua-lib " + QZ_SOURCE_DIR + "/engine/sproto/lua";
    }

    fs::path dir;
    std::string quarzel = std::string(QZ_BINARY_DIR) + "/quarzel";
    pid_t serve = -1;
};

// The connection for extra2.ab is cut after 100 bytes, once. The first run therefore tries extra0,
// extra1 and extra2 and stops, which makes three update lines; the second run has extra2 and
// extra3 left, which makes two.
TEST_F(UpdateEndToEnd, FirstLaunchFetchesTheChangedFilesAfterAFailureMidListTheNextFetchesTheRest) {
    const std::string address =
        Serve(R"({"faults": [{"path": "/android/extra2.ab", "drop_after": 100, "times": 1}]})");
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    int status = -1;
    std::string out = Shell(PackCommand(dir / "out") + " --server " + address, status);
    ASSERT_EQ(status, 0) << out;
    AddServerFiles(4, 30000);
    const fs::path cache = dir / "data" / "cache" / "1.0.0";

    std::string log = RunHost(status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(Count(log, "Update file: " + address + "android/"), 3u) << log;
    EXPECT_NE(log.find("Failed to load '" + address + "android/extra2.ab?r="), std::string::npos) << log;
    EXPECT_EQ(log.find("App Startup..."), std::string::npos);
    EXPECT_TRUE(fs::exists(cache / "extra1.ab"));
    EXPECT_FALSE(fs::exists(cache / "extra2.ab"));
    // The cached list must still be the shipped one after a failed update. Had the server's list
    // been stored already, the next launch would see no difference and leave extra2 and extra3
    // out.
    EXPECT_EQ(ReadAll(cache / "version.txt"), ReadAll(dir / "out" / "shipped" / "cache" / "version.txt"));
    auto prefs = nlohmann::json::parse(ReadAll(dir / "data" / "prefs.json"));
    EXPECT_EQ(prefs["Version"].value("v", ""), "1.0.0") << prefs.dump();

    log = RunHost(status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Extract Config: "), std::string::npos) << "prepared once";
    EXPECT_EQ(Count(log, "Update file: "), 2u) << log;
    EXPECT_NE(log.find("Check version finish..."), std::string::npos) << log;
    EXPECT_NE(log.find("App Startup..."), std::string::npos) << log;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "extra" + std::to_string(i) + ".ab";
        EXPECT_EQ(ReadAll(cache / name), ReadAll(dir / "out" / "server" / "android" / name)) << name;
    }
    // With every file in place, the server's list has replaced the cached one, byte for byte.
    EXPECT_EQ(ReadAll(cache / "version.txt"), ReadAll(dir / "out" / "server" / "android" / "version.txt"));
    // Neither the broken download nor the completed ones may leave a temporary file in the cache.
    for (auto& e : fs::directory_iterator(cache))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// The host first starts normally with the signed list. The list is then changed without signing it
// again, and the next run must refuse it before downloading anything.
TEST_F(UpdateEndToEnd, PackSignsTheListsAndTheHostRefusesAForgedOne) {
    const fs::path key = dir / "key.pem";
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
    const std::string address = Serve();
    int status = -1;
    std::string out = Shell(PackCommand(dir / "out") + " --server " + address + " --sign-key " + key.string(), status);
    ASSERT_EQ(status, 0) << out;
    const std::string sig = ReadAll(dir / "out" / "server" / "android" / "version.txt.sig");
    EXPECT_EQ(sig.rfind("sequence=1\nsignature=", 0), 0u) << sig;
    // The sum is "sequence=1" with its line feed (11), "signature=" (10), 128 hex digits and a
    // final line feed (1), 150 bytes in all. No expiry line is present.
    EXPECT_EQ(sig.size(), 11 + 10 + 128 + 1u) << sig;
    std::string log = RunHost(status);
    EXPECT_NE(log.find("App Startup..."), std::string::npos) << log;

    // This alters version.txt after it was signed, so the signature file beside it no longer fits
    // the text.
    AddServerFiles(1, 10);
    log = RunHost(status);
    EXPECT_NE(log.find("refused: the signature does not match the file"), std::string::npos) << log;
    EXPECT_EQ(log.find("Update file: "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "data" / "cache" / "1.0.0" / "extra0.ab"));

    // A key file that does not exist must make packing fail and be named in the output. A separate
    // output folder keeps this attempt away from the packed game above.
    out = Shell(quarzel + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " + (dir / "out2").string() +
                    " --sign-key " + (dir / "missing.pem").string(),
                status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("missing.pem"), std::string::npos) << out;
}

// The fixed-step clock's promise: the same inputs give the same log, frame numbers and game times
// included, however fast the machine and the server are. Only the wall clock's traces differ: time
// stamps, the servers' ports, the "?r=" values and the time the type registration took.
std::vector<std::string> Normalized(const std::string& log, const fs::path& dir) {
    // The patterns are static because building a std::regex is costly and this function runs once
    // per log.
    static const std::regex stamp(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: )"), port(R"(127\.0\.0\.1:\d+)"),
        query(R"(\?r=\d+)"), cost(R"(cost time: [0-9.e-]+)");
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, stamp, "");
        line = std::regex_replace(line, port, "127.0.0.1:PORT");
        line = std::regex_replace(line, query, "?r=");
        line = std::regex_replace(line, cost, "cost time: T");
        // Repeats until the folder's path is gone from the line, since one line may name it
        // several times. It ends because "DIR" does not contain the path.
        for (size_t at; (at = line.find(dir.string())) != std::string::npos;) line.replace(at, dir.string().size(), "DIR");
        lines.push_back(line);
    }
    return lines;
}

TEST_F(UpdateEndToEnd, TwoFixedStepRunsOfTheSameInputsLogTheSameLines) {
    // The test game, with a download that fails mid-list every time and a slow file before it.
    const std::string address = Serve(
        R"({"faults": [{"path": "/android/extra0.ab", "delay_ms": 300}, {"path": "/android/extra2.ab", "drop_after": 100}]})");
    int status = -1;
    std::string out = Shell(PackCommand(dir / "out") + " --server " + address, status);
    ASSERT_EQ(status, 0) << out;
    AddServerFiles(4, 30000);
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 2; ++run) {
        // Both runs must begin as first launches; a cache kept from run one would change which
        // files run two asks for.
        fs::remove_all(dir / "data");
        runs.push_back(Normalized(RunHost(status), dir));
        EXPECT_EQ(status, 0);
    }
    const std::string first = [&] {
        std::string all;
        for (auto& l : runs[0]) all += l + "\n";
        return all;
    }();
    EXPECT_NE(first.find("#"), std::string::npos) << "frame numbers are compared too: " << first;
    // Proves that the failing download took place and that normalizing reached its address: the
    // port became PORT and the digits after "?r=" are gone, leaving the closing quote right behind
    // it.
    EXPECT_NE(first.find("Failed to load '" + std::string("http://127.0.0.1:PORT/android/extra2.ab?r='")),
              std::string::npos)
        << first;
    EXPECT_EQ(runs[0], runs[1]);

    // The demo, served by its own command on a new port each time.
    std::vector<std::vector<std::string>> demo;
    for (int run = 0; run < 2; ++run) {
        fs::remove_all(dir / "demo-data");
        std::string log = Shell(quarzel + " demo --headless --fixed-step --frames 240 --data " +
                                    (dir / "demo-data").string(),
                                status);
        EXPECT_EQ(status, 0) << log;
        demo.push_back(Normalized(log, dir));
    }
    // Two empty or nearly empty logs would also compare equal, so a minimum length is required
    // before the comparison means anything.
    ASSERT_GT(demo[0].size(), 10u);
    EXPECT_EQ(demo[0], demo[1]);
}

}  // namespace
