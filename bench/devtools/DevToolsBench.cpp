// The developer's tools against the same run without them, on the demo at 720x1280 headless, the whole
// host in this process (as bench/demo/DemoBench.cpp), one frame at a time on the fixed-step clock:
//   plain          no tool
//   debug          the debugger with a DAP client attached and no breakpoint (--debug)
//   debug+bp       ... with a breakpoint in a function that does not run (a tap handler's script): call and
//                  return events on, line events nowhere
//   profile        the sampling profiler at 1 kHz (--profile)
// in two scenes: the demo's menu as it is (mostly drawing), and the same with 20,000 script calls a frame
// (a planted Update), where the scripts' share of the frame is large. The modes take turns, five rounds,
// and the fastest frame of each counts. Goals: debug and debug+bp at most 1.1x plain, profile at most 1.03x.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bench/demo/DemoHost.h"
#include "app/HostTypes.h"
#include "app/Main.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"
#include "engine/lua/LuaDebugger.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/lua/LuaState.h"
#include "engine/net/WebRequestService.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "tests/engine/lua/DapClient.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace {

namespace fs = std::filesystem;
using namespace Engine;

std::map<std::string, double>& Best() {
    static std::map<std::string, double> best;
    return best;
}

struct Host : BenchDemo::DemoHost {
    int neverRunsLine = 0;  // a line of main.lua in a function that does not run
};

Host* gHost = nullptr;

// The scripts' extra work a frame, set from here: BENCH_WORK calls of a small function.
const char* kPlanted = R"(
local function step(v, i) return v + i * 0.5 end
BENCH_WORK = 0
function BenchWork()
    local v = 0
    for i = 1, BENCH_WORK do v = step(v, i) end
    return v
end
function BenchNeverRuns(x)
    return x + 1
end
local demoUpdate = Update
function Update(...)
    BenchWork()
    return demoUpdate(...)
end
)";

bool Start(Host& h) {
    h.root = fs::temp_directory_path() / ("qz-bench-devtools-" + std::to_string(::getpid()));
    fs::remove_all(h.root);
    fs::create_directories(h.root);
    fs::copy(fs::path(QZ_SOURCE_DIR) / "demo", h.root / "demo", fs::copy_options::recursive);
    std::ofstream(h.root / "demo/Lua/main.lua", std::ios::app) << kPlanted;
    {
        std::ifstream in(h.root / "demo/Lua/main.lua");
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (line.find("return x + 1") != std::string::npos) h.neverRunsLine = n;
    }
    return BenchDemo::StartDemoHost(h, h.root / "demo", {}, "bench_devtools");
}

// A DAP client on a thread of its own: attaches, sets its breakpoint, then only reads what the game
// sends, so it adds no requests to the frames it measures.
class Client {
public:
    Client(int port, bool breakpoint) {
        mThread = Threads::Start("bench-dap-client", [this, port, breakpoint](std::stop_token stop) {
            try {
                DapTest::DapClient c(port);
                {
                    std::lock_guard lock(mMutex);
                    mClient = &c;
                }
                c.Handshake(breakpoint ? (gHost->root / "demo/Lua/main.lua").string() : "",
                            breakpoint ? std::vector<int>{gHost->neverRunsLine} : std::vector<int>{});
                mReady = true;
                while (!stop.stop_requested()) c.WaitEvent("(none)");
            } catch (const std::exception&) {
            }
            std::lock_guard lock(mMutex);
            mClient = nullptr;
        });
    }
    ~Client() {
        {
            std::lock_guard lock(mMutex);
            if (mClient) mClient->Shutdown();
        }
        mThread.StopAndJoin();
    }
    bool ready() const { return mReady; }

private:
    std::atomic<bool> mReady{false};
    std::mutex mMutex;
    DapTest::DapClient* mClient = nullptr;
    OwnedThread mThread;
};

struct Mode {
    std::unique_ptr<LuaDebugger> debugger;
    std::unique_ptr<Client> client;
    std::unique_ptr<LuaProfiler> profiler;
};

// Sets a mode up between frames, its first frames outside the timing.
void Enter(Mode& m, const std::string& mode, int work) {
    m = Mode{};
    LuaState::Current()->DoString("BENCH_WORK = " + std::to_string(work));
    if (mode == "debug" || mode == "debug+bp") {
        m.debugger = std::make_unique<LuaDebugger>(LuaDebugger::Options{0, {gHost->root / "demo/Lua"}});
        m.debugger->AttachTo(*gHost->runtime);
        m.client = std::make_unique<Client>(m.debugger->port(), mode == "debug+bp");
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!m.client->ready() && std::chrono::steady_clock::now() < bound) gHost->runtime->Tick();
    }
    if (mode == "profile") m.profiler = std::make_unique<LuaProfiler>();
    gHost->runtime->RunFrames(10);
}

void Leave(Mode& m) {
    m.client.reset();
    // The client's leaving seen between frames, then the debugger goes.
    if (m.debugger) gHost->runtime->RunFrames(2);
    m = Mode{};
}

void Frame(benchmark::State& state, std::string key, std::string mode, int work) {
    Mode m;
    Enter(m, mode, work);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) gHost->runtime->Tick();
    const double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                            double(state.iterations());
    auto it = Best().find(key);
    if (it == Best().end() || perFrame < it->second) Best()[key] = perFrame;
    Leave(m);
}

}  // namespace

int main(int argc, char** argv) {
    Log::SetConsoleEnabled(false);
    Host host;
    gHost = &host;
    if (!Start(host)) return 1;
    const char* modes[] = {"plain", "debug", "debug+bp", "profile"};
    const std::pair<const char*, int> scenes[] = {{"menu", 0}, {"scripts", 20000}};
    for (int round = 0; round < 5; ++round)
        for (const auto& [scene, work] : scenes)
            for (const char* mode : modes) {
                const std::string key = std::string(scene) + "/" + mode;
                benchmark::RegisterBenchmark((key + "/" + std::to_string(round)).c_str(), Frame, key, mode,
                                             work)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(0.5);
            }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nOne demo frame, 720x1280 headless, fastest of 5 rounds (with the tool / without):\n");
    for (const auto& [scene, work] : scenes)
        for (const char* mode : {"debug", "debug+bp", "profile"}) {
            const std::string ours = std::string(scene) + "/" + mode;
            const std::string plain = std::string(scene) + "/plain";
            if (!Best().count(ours) || !Best().count(plain)) continue;
            std::printf("%-18s %9.1f us / %9.1f us = %.3f\n", ours.c_str(), Best()[ours] * 1e6,
                        Best()[plain] * 1e6, Best()[ours] / Best()[plain]);
        }
    host.player->Detach();
    host.runtime.reset();
    host.player.reset();
    host.server.Stop();
    fs::remove_all(host.root);
    gHost = nullptr;
    return 0;
}
