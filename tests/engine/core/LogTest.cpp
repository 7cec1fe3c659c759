// The engine log as a CI run reads it: the stable log leaves out what differs from run to run on the same
// inputs, and every line of an entry carries the entry's level and frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/core/Files.h"
#include "engine/core/Log.h"

using namespace Engine;

namespace {

struct StableLog {
    StableLog() { Log::SetStable(true); }
    ~StableLog() {
        Log::SetStable(false);
        Log::ClearStableNames();
    }
};

TEST(StableLog, LeavesOutPortsQueryTimesAndTheNamedFolders) {
    StableLog stable;
    Log::AddStableName("/tmp/run-8841/data", "<data>");
    Log::AddStableName("/tmp/run-8841/data/packed/shipped", "<shipped>");
    Log::AddStableName("127.0.0.1:4123", "127.0.0.1:HTTP");  // a name ending in a digit: not inside 41234
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Load config file: http://127.0.0.1:41234/config/1.0.0/config.txt?r=1799999999123",
         "Load config file: http://127.0.0.1:PORT/config/1.0.0/config.txt?r="},
        {"served at http://127.0.0.1:4123/", "served at http://127.0.0.1:HTTP/"},
        {"CHAT_SERVER=localhost:9001 and 127.0.0.1: nothing",
         "CHAT_SERVER=localhost:PORT and 127.0.0.1: nothing"},
        {"Extract Config: /tmp/run-8841/data/packed/shipped/cache/version.txt",
         "Extract Config: <shipped>/cache/version.txt"},
        {"cache /tmp/run-8841/data/cache/1.0.0 and /tmp/run-8841/data",
         "cache <data>/cache/1.0.0 and <data>"},
        {"?r= alone, ?rx=5 and a=?r=12&b", "?r= alone, ?rx=5 and a=?r=&b"},
        {"no change", "no change"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log::Stabilized(c.in), c.out) << c.in;
    // Every sink gets the stable text, so what a test or the error screen sees is what the console shows.
    LogCapture capture;
    Log::Info("from http://127.0.0.1:5555/x?r=9");
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "from http://127.0.0.1:PORT/x?r="));
}

TEST(StableLog, IsOffUnlessAsked) {
    EXPECT_FALSE(Log::Stable());
    EXPECT_EQ(Log::Stabilized("http://127.0.0.1:41234/?r=5"), "http://127.0.0.1:41234/?r=5");
}

// The console prefixes the continuation lines of a multi-line entry (a traceback) with the entry's header,
// so grepping for "[error" finds every line of it.
TEST(ConsoleLog, EveryLineOfAnEntryCarriesItsLevelAndFrame) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qz-console-" + std::to_string(::getpid()) + ".txt");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ::dup2(::fileno(out), STDERR_FILENO);
    Log::SetFrameClock(12, 0.2);
    Log::Error("main.lua:3: boom\nstack traceback:\n\tmain.lua:3: in main");
    Log::SetFrameClock(-1, 0);
    Log::Warning("plain");
    Log::Info("a file's text\n");  // its last newline ends the entry: no empty line after it
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(out);
    EXPECT_EQ(Files::Read(file.string()).value_or(""),
              "[error 0.200s #12] main.lua:3: boom\n[error 0.200s #12] | stack traceback:\n"
              "[error 0.200s #12] | \tmain.lua:3: in main\n[warning] plain\n[info] a file's text\n");
    std::filesystem::remove(file);
}

}  // namespace
