// Parallel downloads against a server with latency, measured in one run:
//
//   BM_ParallelDownload / BM_CurlSequential   1,000 files of 16 KiB from `quarzel serve`'s server
//                                             answering each request 20 ms late (a delay rule): the
//                                             driver's loop (downloader with 8 connections, the
//                                             main-thread check-and-place step once per frame at 60 frames
//                                             per second on the real-time clock) against one `curl`
//                                             process fetching the same URLs sequentially over one
//                                             connection into files. Goal: at least 5x faster.
//
// Ratio: BM_CurlSequential's real_time over BM_ParallelDownload's (counter connections: N used).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "update/DiskSync.h"
#include "update/Downloader.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Quarzel::Downloader;

constexpr int kFiles = 1000;
// Has to stay a multiple of 8, because the bodies are filled in whole 8-byte steps.
constexpr size_t kBytes = 16384;

// Holds the served files and the download items, built on the first Get and shared by both
// benchmarks. items and names run in parallel: the same index means the same file.
class Served {
public:
    static Served& Get() {
        static Served s;
        return s;
    }
    fs::path root;
    std::vector<Downloader::Item> items;
    std::vector<std::string> names;
    Quarzel::Tools::StaticServer server;

    ~Served() {
        // The server is stopped before the files it serves are removed.
        server.Stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    Served() {
        root = fs::temp_directory_path() / ("qz-parallel-bench-" + std::to_string(::getpid()));
        const fs::path www = root / "www";
        fs::create_directories(www);
        std::mt19937_64 rng(11);
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "f" + std::to_string(i) + ".ab", body(kBytes, '\0');
            // 2,048 draws of 8 bytes fill one body.
            for (size_t k = 0; k < kBytes; k += 8) {
                const uint64_t v = rng();
                std::memcpy(body.data() + k, &v, 8);
            }
            std::ofstream(www / name, std::ios::binary) << body;
            names.push_back(name);
            // Checksum and size come from the bytes in memory. The address is filled in below once
            // the server has one, and the target in each benchmark iteration.
            items.push_back({"", "", Quarzel::Util::md5(body), body.size(), "", "version.txt"});
        }
        server.Start(www.string());
        // The rule matches the served .ab files. Fetched one after another, 1,000 of them wait at
        // least 20 seconds in total. Over 8 connections that becomes 125 rounds of 20 ms, or about
        // 2.5 seconds.
        server.SetFaults(Quarzel::Tools::FaultRules::Parse(R"([{"path": "/*.ab", "delay_ms": 20}])", "bench"));
        for (size_t i = 0; i < items.size(); ++i) items[i].address = server.address() + names[i];
    }
};

void BM_ParallelDownload(benchmark::State& state) {
    Served& s = Served::Get();
    const fs::path dl = s.root / "dl";
    // The value comes from Arg(8) in the registration below.
    const size_t connections = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dl);
        fs::create_directories(dl);
        // A copy is taken because the downloader receives its items by move, and the shared list
        // is needed again in the next iteration.
        auto items = s.items;
        for (size_t i = 0; i < items.size(); ++i) items[i].target = (dl / s.names[i]).string();
        state.ResumeTiming();
        // Whole-number division gives 16,666,666 ns.
        const auto frame = std::chrono::nanoseconds(1000000000 / 60);
        // Frames follow an absolute schedule. Each deadline is the previous one plus a frame, so a
        // slow step does not shift the later ones, and a deadline already past is not waited for.
        auto next = std::chrono::steady_clock::now();
        Downloader d(std::move(items), true, connections);
        Quarzel::DiskSync::Batch durable;
        size_t placed = 0;
        while (placed < d.size()) {
            // Files are placed strictly in order. If 0, 1, 2 and 4 are ready but 3 is not, the
            // loop stops at 3 and tries it again next frame. Reading the started count once per
            // frame bounds the step and keeps Take to indexes below that count.
            for (const size_t started = d.StartedCount(); placed < started; ++placed) {
                if (!d.Take(placed).ready) break;
                std::string why;
                if (!d.Commit(placed, why)) {
                    state.SkipWithError(why.c_str());
                    return;
                }
                // Only committed files are added to the batch, which is finished once, after the
                // last of them.
                durable.Add(d.item(placed).target);
            }
            float progress = float(d.ReceivedBytes()) / float(kFiles * kBytes);
            // Keeps the compiler from dropping the progress calculation, whose cost is part of the
            // driver's frame.
            benchmark::DoNotOptimize(progress);
            // Finishing the batch counts towards the measured time. The break then skips the wait
            // for a further frame.
            if (placed == d.size()) {
                durable.Finish();
                break;
            }
            next += frame;
            std::this_thread::sleep_until(next);
        }
    }
    state.counters["connections"] = static_cast<double>(connections);
}
BENCHMARK(BM_ParallelDownload)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_CurlSequential(benchmark::State& state) {
    Served& s = Served::Get();
    const fs::path dl = s.root / "curl", list = s.root / "curl.cfg";
    {
        // The inner scope closes the stream, so the list is fully written before curl opens it.
        std::ofstream cfg(list);
        for (auto& name : s.names)
            cfg << "url = \"" << s.server.address() << name << "\"\noutput = \"" << (dl / name).string() << "\"\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dl);
        fs::create_directories(dl);
        state.ResumeTiming();
        if (std::system(("curl -s -f -K " + list.string()).c_str()) != 0) state.SkipWithError("curl failed");
    }
}
// One iteration is enough, since the delays alone take at least 20 seconds.
BENCHMARK(BM_CurlSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
