// The update's archive branch end to end in this process, against the tool a user would reach for:
//
//   BM_ArchiveRoad   the packed fixture game whose shipped "ab.zip" is a 200 MiB archive of 2,000 entries:
//                    the host starts on the real-time clock (60 frames a second), and the time runs from
//                    GameManager's "Extract zip file: " line to "Extract zip file finish." (the worker
//                    reads the archive from its file, the files are made durable, the main thread follows
//                    the progress once a frame). Counter longest_frame_ms: the longest frame in that time.
//   BM_Bsdtar        `bsdtar -xf` of the same archive into an empty folder.
//
// Goal: the road at least 0.9x bsdtar's throughput (compare the real_time columns) on the shared, loaded
// machine, and no frame longer than 50 ms while it unpacks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Runtime.h"
#include "engine/mvc/Facade.h"
#include "engine/net/WebRequestService.h"
#include "engine/tween/Shortcuts.h"
#include "tools/Packer.h"
#include "tools/ZipWriter.h"
#include "tools/serve/StaticServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Root() {
    static fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("qz-archive-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("qz-archive-bench-" + std::to_string(::getpid())), ec);
        });
        return p;
    }();
    return root;
}

std::string RandomBytes(size_t n, unsigned seed, bool compressible) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v = rng();
        if (compressible) v &= 0x0f0f0f0f0f0f0f0fULL;
        std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
    }
    return s;
}

const fs::path& Archive() {
    static fs::path path = [] {
        Quarzel::Tools::ZipWriter zip;
        for (int i = 0; i < 2000; ++i)
            zip.Add("d" + std::to_string(i % 20) + "/e" + std::to_string(i) + ".ab",
                    RandomBytes(100u << 10, 100 + i, i % 2 == 0));
        fs::path p = Root() / "archive.zip";
        std::ofstream(p, std::ios::binary) << zip.Finish();
        return p;
    }();
    return path;
}

void BM_ArchiveRoad(benchmark::State& state) {
    const fs::path out = Root() / "packed";
    Quarzel::Tools::StaticServer server;
    fs::create_directories(out / "server");
    server.Start((out / "server").string());
    Quarzel::Tools::PackOptions pack;
    pack.project = fs::path(QZ_SOURCE_DIR) / "tests/fixtures/game";
    pack.out = out;
    pack.server = server.address();
    pack.zip = true;
    pack.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua", fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
    {
        Engine::LogCapture quiet;
        Quarzel::Tools::Pack(pack);
    }
    fs::copy_file(Archive(), out / "shipped" / "ab.zip", fs::copy_options::overwrite_existing);

    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path data = Root() / "data";
        fs::remove_all(data);
        fs::create_directories(data);
        if (std::system("sync") != 0) state.SkipWithError("sync failed");
        Engine::Application::SetStreamingAssetsPath((out / "shipped").string());
        Engine::Application::SetPersistentDataPath(data.string());
        Engine::PlayerPrefs::DeleteAll();
        Engine::Screen::SetSize(720, 1280);
        Quarzel::RegisterHostTypes();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        Quarzel::AppConst::OS = "ios";  // the archive branch

        std::mutex mutex;
        Clock::time_point began{}, ended{};
        std::atomic<bool> unpacking{false}, done{false};
        Engine::Log::SetConsoleEnabled(false);
        const int sink = Engine::Log::AddSink([&](Engine::LogLevel, std::string_view text) {
            std::lock_guard lock(mutex);
            if (text.find("Extract zip file: ") != std::string_view::npos) {
                began = Clock::now();
                unpacking = true;
            } else if (text.find("Extract zip file finish.") != std::string_view::npos ||
                       text.find("Extract zip file failed") != std::string_view::npos) {
                ended = Clock::now();
                done = true;
            }
        });
        {
            Engine::Runtime rt;
            rt.SetClock(Engine::ClockMode::RealTime);
            rt.SetTargetFrameRate(60);
            Engine::WebRequestService::AttachTo(rt);
            Engine::Tweening::AttachTo(rt);
            Quarzel::AddFirstScene(rt);
            Clock::time_point last = Clock::now();
            rt.AddHook(Engine::FramePhase::Input, [&] {
                const auto now = Clock::now();
                if (unpacking && !done)
                    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            });
            rt.scenes().LoadScene(0);
            state.ResumeTiming();
            rt.RunUntil([&] { return done.load(); }, 60 * 120);
            state.PauseTiming();
            std::lock_guard lock(mutex);
            if (!done) state.SkipWithError("the archive branch did not finish");
            // The timed part is the unpacking alone: what the splash and the configuration took is taken
            // back out of the iteration's time.
            state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
        }
        Engine::Log::RemoveSink(sink);
        Engine::Log::SetConsoleEnabled(true);
        Engine::Mvc::Facade::ResetForTests();
        state.ResumeTiming();
    }
    server.Stop();
    state.counters["longest_frame_ms"] = longest;
    state.SetBytesProcessed(int64_t(state.iterations()) * (200 << 20));
}
BENCHMARK(BM_ArchiveRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Bsdtar(benchmark::State& state) {
    const fs::path out = Root() / "bsdtar";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        if (std::system("sync") != 0) state.SkipWithError("sync failed");
        const auto began = Clock::now();
        if (std::system(("bsdtar -xf " + Archive().string() + " -C " + out.string()).c_str()) != 0)
            state.SkipWithError("bsdtar failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (200 << 20));
}
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
