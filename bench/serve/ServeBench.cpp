// The static server behind `quarzel serve` (and so behind `demo`, `play` and every update test) against
// nginx, both answering one `curl -K` process that fetches 1,000 files of 16 KiB sequentially over one
// kept-alive connection. Goal: BM_ServeFetch at most 1.5x BM_NginxFetch (compare the real_time columns).
// Without nginx installed, BM_NginxFetch is skipped.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tools/serve/StaticServer.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks share this one tree of input files, so they serve identical bytes. The members
// are initialised in the order they are declared, so root must stay ahead of www and list, which
// are built from it. The process id in the name keeps concurrent runs apart.
struct Files {
    fs::path root = fs::temp_directory_path() / ("qz-serve-bench-" + std::to_string(::getpid()));
    fs::path www = root / "www";
    fs::path list = root / "list.cfg";

    // The tree is written on the first call and removed when this static is destroyed at exit.
    // Callers make that first call before their timing loop.
    static Files& Get() {
        static Files f;
        return f;
    }
    // The curl configuration for one server address.
    void WriteList(const std::string& address) const {
        // Opening truncates the list, so the addresses of the previous benchmark are replaced. The
        // stream closes on return, which flushes it before curl reads the file. File names are
        // appended directly, so address must end in a slash.
        std::ofstream cfg(list);
        for (int i = 0; i < 1000; ++i)
            cfg << "url = \"" << address << "f" << i << ".ab\"\noutput = \"" << (root / "dl").string() << "/f" << i
                << ".ab\"\n";
    }

private:
    Files() {
        fs::create_directories(www);
        // A fixed seed gives the same file contents on each run.
        std::mt19937_64 rng(1);
        std::string body(16384, '\0');
        for (int i = 0; i < 1000; ++i) {
            for (auto& c : body) c = static_cast<char>(rng());
            std::ofstream(www / ("f" + std::to_string(i) + ".ab"), std::ios::binary) << body;
        }
    }
    ~Files() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void Fetch(benchmark::State& state, const std::string& address) {
    const Files& f = Files::Get();
    f.WriteList(address);
    for (auto _ : state) {
        // Emptying the download directory is kept out of the timing. It must exist again before
        // curl starts, since curl does not create missing output directories unless told to.
        state.PauseTiming();
        fs::remove_all(f.root / "dl");
        fs::create_directories(f.root / "dl");
        state.ResumeTiming();
        if (std::system(("curl -s -f -K " + f.list.string()).c_str()) != 0) state.SkipWithError("curl failed");
    }
}

void BM_ServeFetch(benchmark::State& state) {
    // The server runs inside this process and is started before the timed loop. Its address is
    // read only after Start.
    Quarzel::Tools::StaticServer server;
    server.Start(Files::Get().www.string());
    Fetch(state, server.address());
    server.Stop();
}
// Wall-clock time is used because curl works in a child process, whose CPU time would not show up
// in this one's.
BENCHMARK(BM_ServeFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NginxFetch(benchmark::State& state) {
    if (!fs::exists("/usr/sbin/nginx")) {
        // After SkipWithError the loop below ends without running its body.
        state.SkipWithError("nginx is not installed");
        for (auto _ : state) {
        }
        return;
    }
    const Files& f = Files::Get();
    const fs::path prefix = f.root / "nginx";
    fs::create_directories(prefix / "logs");
    // The port falls between 30000 and 49999. Process 12345 gives 30000 + 12352 = 42352, and
    // process 19995 wraps round to 30002.
    const int port = 30000 + (::getpid() + 7) % 20000;
    // With the daemon off, nginx stays the process that was forked, so the later SIGTERM and
    // waitpid reach it. The keep-alive limit lies far above 1,000 requests, so one curl run keeps
    // its connection. Logs, pid file and temporary paths go under the prefix, so no system
    // directory has to be writable.
    std::ofstream(prefix / "nginx.conf")
        << "daemon off;\nworker_processes 1;\npid " << (prefix / "pid").string() << ";\nerror_log "
        << (prefix / "logs/error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n"
        << "  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n  client_body_temp_path "
        << (prefix / "t1").string() << ";\n  proxy_temp_path " << (prefix / "t2").string() << ";\n  fastcgi_temp_path "
        << (prefix / "t3").string() << ";\n  uwsgi_temp_path " << (prefix / "t4").string() << ";\n  scgi_temp_path "
        << (prefix / "t5").string() << ";\n  server { listen 127.0.0.1:" << port << "; root " << f.www.string()
        << "; }\n}\n";
    // If exec fails, the child leaves through _exit, which skips the destructors of static
    // objects. An ordinary exit would run ~Files in the child and delete the tree the parent is
    // still using.
    pid_t nginx = ::fork();
    if (nginx == 0) {
        ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", (prefix / "nginx.conf").c_str(), "-e",
                (prefix / "logs/error.log").c_str(), nullptr);
        ::_exit(127);
    }
    // nginx is up once its port answers.
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    // There are at most 100 tries with 50 ms between them, about 5 seconds of sleeping. Without
    // -f, curl succeeds on any HTTP answer, so an error page for the bare directory also counts as
    // being up.
    for (int i = 0; i < 100 && std::system(("curl -s -o /dev/null " + address).c_str()) != 0; ++i) ::usleep(50000);
    Fetch(state, address);
    ::kill(nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);
}
BENCHMARK(BM_NginxFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
