// Mirrors with failover, measured in one run: a published release of the fixture game with 1,000 more
// files of 16 KiB, served by two nginx processes from the same folder; the configuration (from the second)
// names the first as the resource server and the second as its mirror. The host's update runs in-process
// on the real-time clock at 60 frames per second, from "check game version" to "Check version finish",
// on a fresh data folder each time.
//
//   BM_MirrorUpdate/healthy   the first mirror answers: the reference.
//   BM_MirrorUpdate/down      the first mirror is not running (connections refused).
//   BM_MirrorUpdate/503       the first mirror answers every file and list with 503.
//   BM_MirrorUpdate/stalled   the first mirror is stopped (SIGSTOP): connections are accepted by the
//                             kernel and never answered.
//
// Goal: each failing case within 1.2x the healthy time. Ratio: its real_time over healthy's.
// Skipped without nginx (scripts/install-deps installs nginx-light).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
#include "tools/Publisher.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kNginx = "/usr/sbin/nginx";

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

class Nginx {
public:
    ~Nginx() { Stop(); }
    // Serves root on port; with failing, every request under /android/ is answered 503.
    bool Start(const fs::path& prefix, const fs::path& root, int port, bool failing) {
        fs::create_directories(prefix / "logs");
        std::ofstream(prefix / "nginx.conf")
            << "daemon off;\nworker_processes 1;\npid " << (prefix / "pid").string() << ";\nerror_log "
            << (prefix / "logs/error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n"
            << "  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n  client_body_temp_path "
            << (prefix / "t1").string() << ";\n  proxy_temp_path " << (prefix / "t2").string()
            << ";\n  fastcgi_temp_path " << (prefix / "t3").string() << ";\n  uwsgi_temp_path "
            << (prefix / "t4").string() << ";\n  scgi_temp_path " << (prefix / "t5").string()
            << ";\n  server { listen 127.0.0.1:" << port << "; root " << root.string() << ";"
            << (failing ? " location /android/ { return 503; }" : "") << " }\n}\n";
        mPid = ::fork();
        if (mPid == 0) {
            ::execl(kNginx, "nginx", "-p", prefix.c_str(), "-c", (prefix / "nginx.conf").c_str(), "-e",
                    (prefix / "logs/error.log").c_str(), nullptr);
            ::_exit(127);
        }
        ::usleep(300000);
        if (::waitpid(mPid, nullptr, WNOHANG) != 0) mPid = -1;
        return mPid > 0;
    }
    void Pause() {
        if (mPid > 0) ::kill(mPid, SIGSTOP);
    }
    void Stop() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGCONT);
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

private:
    pid_t mPid = -1;
};

// The release both mirrors serve, made once.
class Release {
public:
    static Release& Get() {
        static Release r;
        return r;
    }
    fs::path root;
    int first = 0, second = 0;
    bool ok = false;

    ~Release() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

private:
    Release() {
        root = fs::temp_directory_path() / ("qz-mirror-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "release");
        first = FreePort();
        second = FreePort();
        const std::string a = "http://127.0.0.1:" + std::to_string(first) + "/";
        const std::string b = "http://127.0.0.1:" + std::to_string(second) + "/";
        Quarzel::Tools::PackOptions o;
        o.project = fs::path(QZ_SOURCE_DIR) / "tests" / "fixtures" / "game";
        o.out = root / "pack";
        o.server = b;
        o.configLines = {"URL_RESOURCES_MIRRORS=" + b};
        Quarzel::Tools::Pack(o);
        const fs::path config = root / "pack" / "server" / "config" / "1.0.0" / "config.txt";
        std::string text = Read(config);
        text.replace(text.find(b), b.size(), a);
        std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
        const fs::path platform = root / "pack" / "server" / "android";
        std::string list = Read(platform / "version.txt");
        std::mt19937_64 rng(5);
        for (int i = 0; i < 1000; ++i) {
            std::string body(16384, '\0');
            for (size_t k = 0; k < body.size(); k += 8) {
                const uint64_t v = rng();
                std::memcpy(body.data() + k, &v, 8);
            }
            const std::string name = "f" + std::to_string(i) + ".ab";
            std::ofstream(platform / name, std::ios::binary) << body;
            list += name + "|" + Quarzel::Util::md5(body) + "|16384\n";
        }
        std::ofstream(platform / "version.txt", std::ios::binary | std::ios::trunc) << list;
        Quarzel::Tools::Publish({root / "pack", root / "release", {}, {}, 5});
        ok = true;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// One launch's update, in seconds from "check game version" to "Check version finish".
double UpdateSeconds(const Release& r) {
    const fs::path data = r.root / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    Engine::Application::SetStreamingAssetsPath((r.root / "pack" / "shipped").string());
    Engine::Application::SetPersistentDataPath(data.string());
    Engine::PlayerPrefs::Reload();
    Engine::Mvc::Facade::ResetForTests();
    Engine::Tweening::TweenManager::Clear();
    Quarzel::AppConst::AppVersion = Quarzel::AppConst::AssetURI = "";
    Quarzel::AppConst::OS = "android";
    std::mutex mutex;
    Clock::time_point began{}, ended{};
    Engine::LogCapture quiet;
    const int sink = Engine::Log::AddSink([&](Engine::LogLevel, std::string_view text) {
        std::lock_guard lock(mutex);
        if (text.find("check game version: ") != std::string_view::npos && began == Clock::time_point{})
            began = Clock::now();
        if (text.find("Check version finish...") != std::string_view::npos) ended = Clock::now();
    });
    {
        Engine::Runtime rt;
        rt.SetClock(Engine::ClockMode::RealTime, 1.0 / 60);
        Engine::WebRequestService::AttachTo(rt);
        Engine::Tweening::AttachTo(rt);
        Quarzel::AddFirstScene(rt);
        rt.scenes().LoadScene(0);
        const auto limit = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            rt.Tick();
            std::lock_guard lock(mutex);
            if (ended != Clock::time_point{} || Clock::now() > limit) break;
        }
    }
    Engine::Log::RemoveSink(sink);
    Engine::Mvc::Facade::ResetForTests();
    if (ended == Clock::time_point{} || began == Clock::time_point{}) return -1;
    return std::chrono::duration<double>(ended - began).count();
}

void BM_MirrorUpdate(benchmark::State& state) {
    if (!fs::exists(kNginx)) {
        state.SkipWithError("nginx is not installed (apt-get install nginx-light)");
        return;
    }
    Release& r = Release::Get();
    Quarzel::RegisterHostTypes();
    Engine::Screen::SetSize(720, 1280);
    const int mode = static_cast<int>(state.range(0));  // 0 healthy, 1 down, 2 503, 3 stalled
    Nginx first, second;
    if (!second.Start(r.root / "nginx-b", r.root / "release", r.second, false) ||
        (mode != 1 && !first.Start(r.root / "nginx-a", r.root / "release", r.first, mode == 2))) {
        state.SkipWithError("nginx did not start");
        return;
    }
    if (mode == 3) first.Pause();
    for (auto _ : state) {
        const double seconds = UpdateSeconds(r);
        if (seconds < 0) {
            state.SkipWithError("the update did not finish");
            break;
        }
        state.SetIterationTime(seconds);
    }
    static const char* const names[] = {"healthy", "down", "503", "stalled"};
    state.SetLabel(names[mode]);
}
BENCHMARK(BM_MirrorUpdate)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
