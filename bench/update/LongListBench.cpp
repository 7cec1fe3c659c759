// A version list of 100,000 entries through the executable, the way a device meets it: `quarzel run
// --headless --fixed-step` of the fixture game, served by the test server on loopback. Each case runs the
// host as a child process and reads its peak resident memory (the kernel's high-water mark of the child)
// and its wall time; the reference is the same host on the fixture's own short list, measured in the same
// run.
//
//   BM_IdleHost              the fixture game with its own list: the reference (counter peak_mib)
//   BM_LongListUpToDate      100,000 entries the local list already vouches for: decoded, compared, the
//                            path configuration of 100,000 names, "Startup"
//   BM_LongListFirstUpdate   100,000 entries to download on a fresh device: decoded, compared with the
//                            cache, 100,000 downloader items; the first file is missing on the server, so
//                            the batch stops there (the memory of the whole list is held at that point)
//
// Counter over_idle_mib: peak resident memory above BM_IdleHost's. Goal: below 40 MiB for both long-list
// cases. Time: compare real_time with BM_IdleHost's (same frames; the difference is the list's work).
//
// QZ_BENCH_QUARZEL=/path/to/quarzel measures another build of the executable (an older one, to compare).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/serve/StaticServer.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100000;

fs::path Root() {
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("qz-longlist-bench-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("qz-longlist-bench-" + std::to_string(::getpid())),
                           ec);
        });
        return p;
    }();
    return root;
}

std::string Quarzel() {
    if (const char* other = std::getenv("QZ_BENCH_QUARZEL")) return other;
    return std::string(QZ_BINARY_DIR) + "/quarzel";
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The packed fixture on a server, with its own list and the long one beside it.
struct Served {
    static Served& Get() {
        static Served s;
        return s;
    }
    Quarzel::Tools::StaticServer server;
    std::string shortList, longList;
    fs::path platform = Root() / "out" / "server" / "android";

private:
    Served() {
        fs::create_directories(Root() / "out" / "server");
        server.Start((Root() / "out" / "server").string());
        const std::string pack = Quarzel() + " pack " + QZ_SOURCE_DIR + "/tests/fixtures/game --out " +
                                 (Root() / "out").string() + " --server " + server.address() +
                                 " > /dev/null 2>&1";
        if (std::system(pack.c_str()) != 0) std::fprintf(stderr, "pack failed: %s\n", pack.c_str());
        shortList = ReadAll(platform / "version.txt");
        // Names shaped like a large game's bundles; none of the files is on the server.
        longList = shortList;
        for (int i = 0; i < kEntries; ++i) {
            const std::string name =
                "bundles/group" + std::to_string(i % 500) + "/asset_" + std::to_string(i) + ".ab";
            longList += name + "|" + Quarzel::Util::md5(name) + "|" + std::to_string(4096 + i % 1000) + "\n";
        }
    }
};

struct Run {
    long peakKiB = 0;
    double seconds = 0;
    int status = -1;
};

// One host run on the data folder: its peak resident memory and wall time.
Run Host(const fs::path& data, long frames = 300) {
    const std::string command = "exec " + Quarzel() + " run --headless --fixed-step --frames " +
                                std::to_string(frames) + " --shipped " +
                                (Root() / "out" / "shipped").string() + " --data " + data.string() + " > " +
                                (Root() / "host.log").string() + " 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

long gIdleKiB = 0;

void Report(benchmark::State& state, const Run& r) {
    state.SetIterationTime(r.seconds);
    state.counters["peak_mib"] = double(r.peakKiB) / 1024;
    if (gIdleKiB > 0) state.counters["over_idle_mib"] = double(r.peakKiB - gIdleKiB) / 1024;
    if (r.status != 0) state.SkipWithError(("the host exited with " + std::to_string(r.status)).c_str());
}

void BM_IdleHost(benchmark::State& state) {
    Served& s = Served::Get();
    WriteAll(s.platform / "version.txt", s.shortList);
    long lowest = 0;
    for (auto _ : state) {
        fs::remove_all(Root() / "idle");
        const Run r = Host(Root() / "idle");
        lowest = lowest == 0 ? r.peakKiB : std::min(lowest, r.peakKiB);
        Report(state, r);
    }
    gIdleKiB = lowest;
}
BENCHMARK(BM_IdleHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_LongListUpToDate(benchmark::State& state) {
    Served& s = Served::Get();
    const fs::path data = Root() / "uptodate";
    // A device that took the short list, then found the long one recorded as its own: nothing to fetch.
    WriteAll(s.platform / "version.txt", s.shortList);
    fs::remove_all(data);
    Host(data);
    WriteAll(s.platform / "version.txt", s.longList);
    const fs::path local = data / "cache" / "1.0.0" / "version.txt";
    for (auto _ : state) {
        WriteAll(local, s.longList);
        const Run r = Host(data);
        if (ReadAll(Root() / "host.log").find("App Startup...") == std::string::npos)
            state.SkipWithError("the host did not start");
        Report(state, r);
    }
}
BENCHMARK(BM_LongListUpToDate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_LongListFirstUpdate(benchmark::State& state) {
    Served& s = Served::Get();
    WriteAll(s.platform / "version.txt", s.longList);
    for (auto _ : state) {
        fs::remove_all(Root() / "fresh");
        const Run r = Host(Root() / "fresh");
        if (ReadAll(Root() / "host.log").find("update stop.") == std::string::npos)
            state.SkipWithError("the first download did not fail as planned");
        Report(state, r);
    }
}
BENCHMARK(BM_LongListFirstUpdate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
