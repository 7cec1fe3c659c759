// Delta patches, measured in one run on the same files: a 50 MiB bundle (random bytes, so nothing but the
// patch can make it smaller) with 1% of its bytes changed in ten places.
//
//   BM_PatchApply / BM_ZstdPatchFrom   applying the patch on the applier's worker (streamed into a file,
//                                      the result's MD5 and size checked, renamed into place) while a
//                                      runtime ticks on the real-time clock at 60 frames per second,
//                                      against `zstd -d --patch-from` writing the same file. Goal: at least
//                                      0.8x the throughput, and no frame longer than 50 ms (counter
//                                      max_frame_ms).
//   counter patch_share                the patch's size over the file's: what a device downloads instead.
//                                      Goal: at most 2%.
//
// Ratio: BM_ZstdPatchFrom's real_time over BM_PatchApply's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/Runtime.h"
#include "update/DeltaPatch.h"
#include "update/PatchApplier.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 50u << 20;

std::string Random(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
    }
    return s;
}

class Files {
public:
    static Files& Get() {
        static Files f;
        return f;
    }
    fs::path root, base, patch;
    std::string md5;
    size_t patchBytes = 0;

    ~Files() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    Files() {
        root = fs::temp_directory_path() / ("qz-delta-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        const std::string old = Random(kBytes, 1);
        std::string target = old;
        for (int k = 0; k < 10; ++k)
            target.replace(kBytes * k / 10 + 4099, kBytes / 1000, Random(kBytes / 1000, 10 + k));
        const std::string bytes = Quarzel::DeltaPatch::Create(old, target, 9);
        base = root / "base";
        patch = root / "patch.zst";
        std::ofstream(base, std::ios::binary) << old;
        std::ofstream(patch, std::ios::binary) << bytes;
        md5 = Quarzel::Util::md5(target);
        patchBytes = bytes.size();
    }
};

void BM_PatchApply(benchmark::State& state) {
    Files& f = Files::Get();
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::RealTime, 1.0 / 60);
    const fs::path out = f.root / "ours";
    double maxFrame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        Quarzel::PatchApplier applier;
        applier.Queue({0, f.base.string(), f.patch.string(), Quarzel::Util::md5file(f.patch.string()),
                       f.patchBytes, out.string(), f.md5, kBytes, f.root.string()});
        std::vector<Quarzel::PatchApplier::Result> results;
        while (results.empty()) {
            const auto began = Clock::now();
            rt.Tick();
            maxFrame =
                std::max(maxFrame, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            results = applier.Take();
        }
        std::string why;
        if (!results[0].ok || !Quarzel::PatchApplier::Place(results[0], out.string(), why))
            state.SkipWithError((results[0].why + why).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["max_frame_ms"] = maxFrame;
    state.counters["patch_share"] = double(f.patchBytes) / double(kBytes);
}
BENCHMARK(BM_PatchApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_ZstdPatchFrom(benchmark::State& state) {
    Files& f = Files::Get();
    const fs::path out = f.root / "theirs";
    const std::string command =
        "zstd -q -d -f --patch-from=" + f.base.string() + " " + f.patch.string() + " -o " + out.string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("zstd failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ZstdPatchFrom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
