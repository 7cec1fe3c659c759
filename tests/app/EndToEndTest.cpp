#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

// The main job as a user runs it: the executable packs the demo, serves it on loopback and runs it; its log
// is on standard error.
TEST(EndToEnd, DemoCommandRunsTheStartUpSequenceInOrder) {
    const char* bin = QZ_BINARY_DIR;
    auto data = fs::temp_directory_path() / ("qz-e2e-" + std::to_string(::getpid()));
    fs::remove_all(data);
    int status = -1;
    std::string log = RunCommand(std::string(bin) + "/quarzel demo --frames 400 --data " + data.string(), status);
    EXPECT_EQ(status, 0) << log;
    size_t at = 0;
    for (const char* step : {"demo servers at http://127.0.0.1:", "Load Setting File...", "Read Setting File...",
                             "Start Game...", "App Splash...", "App Preload...", "Load config file: http://127.0.0.1:",
                             "Load config finish", "check game version: ", "Check version finish...",
                             "App Startup...", "Host stopped after 400 frames"}) {
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    fs::remove_all(data);
}

TEST(EndToEnd, BadArgumentsGiveAOneLineMessageAndNonZeroExit) {
    const char* bin = QZ_BINARY_DIR;
    int status = 0;
    std::string out = RunCommand(std::string(bin) + "/quarzel demo --size banana", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("--size"), std::string::npos) << out;
    out = RunCommand(std::string(bin) + "/quarzel --help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("demo"), std::string::npos);
}

}  // namespace
