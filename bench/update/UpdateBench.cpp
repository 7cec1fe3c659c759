// The resource update's hot paths against the tools a user would reach for, measured in one run:
//
//   BM_UpdateDownload / BM_CurlDownload   1,000 changed files of 16 KiB over loopback (nginx when installed,
//                                         else the test server): the driver's loop (the downloader plus the
//                                         main-thread check-and-place step once per frame at 60 frames per
//                                         second, frames paced on the real-time clock) against one `curl`
//                                         process fetching the same URLs sequentially over one connection
//                                         into files. Goal: at most 1.3x.
//   BM_Md5File / BM_OpensslMd5            Util::md5file on a 256 MiB file against `openssl dgst -md5`.
//                                         Goal: at least 0.9x the throughput.
//   BM_Extract / BM_Bsdtar                a 200 MiB archive of 2,000 entries: Zip::UnZipDirectory (durable
//                                         before it returns) against `bsdtar -xf`. Goal: at least 0.8x.
//   BM_PeakMemory                         peak resident memory above idle while one 300 MiB file downloads
//                                         (counter peak_mib). Goal: below 64 MiB.
//
// Ratios: compare the real_time columns of each pair (the reference tools run as one child process each).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tools/ZipWriter.h"
#include "tools/serve/StaticServer.h"
#include "update/DiskSync.h"
#include "update/Downloader.h"
#include "update/Zip.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Quarzel::Downloader;

// Creates the working directory on first use. The exit handler has to be a plain function without
// captures, and it runs after the static path is destroyed, so it works the name out again from
// the process id. Its error_code overload accepts that ~Served may already have removed the
// directory.
fs::path Root() {
    static fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("qz-update-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("qz-update-bench-" + std::to_string(::getpid())), ec);
        });
        return p;
    }();
    return root;
}

// The same seed gives the same bytes. The last copy is cut to what remains: for n = 12 the second
// step copies 4 bytes, so n need not be a multiple of 8.
std::string RandomBytes(size_t n, unsigned seed, bool compressible = false) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v = rng();
        // Clearing the upper half of each byte leaves 16 possible values, so a compressor can
        // store the data in roughly half the space.
        if (compressible) v &= 0x0f0f0f0f0f0f0f0fULL;
        std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
    }
    return s;
}

int Sh(const std::string& command) {
    return std::system(command.c_str());
}

// The files served: nginx on a free port when installed, else the in-process test server.
class Served {
public:
    // Built on the first call, which the benchmarks make before their timing loop. Root() is first
    // called inside the constructor, so its static path outlives this object and the destructor
    // can still use it.
    static Served& Get() {
        static Served s;
        return s;
    }
    std::string address;
    std::string server = "static server";
    std::vector<Downloader::Item> items;  // targets in dl/
    std::vector<std::string> names;

private:
    Served() {
        const fs::path www = Root() / "www";
        fs::create_directories(www);
        for (int i = 0; i < 1000; ++i) {
            // Using the index as the seed gives each file its own repeatable content.
            std::string name = "f" + std::to_string(i) + ".ab", body = RandomBytes(16384, i);
            std::ofstream(www / name, std::ios::binary) << body;
            names.push_back(name);
            // Address and target stay empty here. The address is set once a server is running, and
            // the target by the benchmark that downloads the file.
            items.push_back({"", "", Quarzel::Util::md5(body), body.size(), "", ""});
        }
        std::ofstream(www / "big.bin", std::ios::binary) << RandomBytes(300u << 20, 7, true);
        if (fs::exists("/usr/sbin/nginx")) StartNginx(www);
        // StartNginx sets address only if its process is still running, so an empty one means
        // nginx is missing or did not start, and the in-process server takes over.
        if (address.empty()) {
            mStatic.Start(www.string());
            address = mStatic.address();
        }
        for (size_t i = 0; i < items.size(); ++i) items[i].address = address + names[i];
    }
    // The servers are stopped and the nginx process is reaped before the files they read are
    // removed.
    ~Served() {
        if (mNginx > 0) {
            ::kill(mNginx, SIGTERM);
            ::waitpid(mNginx, nullptr, 0);
        }
        mStatic.Stop();
        fs::remove_all(Root());
    }
    void StartNginx(const fs::path& www) {
        const fs::path prefix = Root() / "nginx";
        fs::create_directories(prefix / "logs");
        // The port falls between 30000 and 49999: process 12345 gives 42345.
        const int port = 30000 + ::getpid() % 20000;
        // With the daemon off, mNginx is the server's own process id, which the destructor
        // signals. The writable paths lie under the prefix, so nginx does not need its system
        // directories. The keep-alive limit is far above the 1,000 requests of one curl run.
        std::ofstream(prefix / "nginx.conf")
            << "daemon off;\nworker_processes 1;\npid " << (prefix / "pid").string() << ";\nerror_log "
            << (prefix / "logs/error.log").string() << ";\nevents { worker_connections 64; }\nhttp {\n"
            << "  access_log off;\n  sendfile on;\n  keepalive_requests 100000;\n  client_body_temp_path "
            << (prefix / "t1").string() << ";\n  proxy_temp_path " << (prefix / "t2").string()
            << ";\n  fastcgi_temp_path " << (prefix / "t3").string() << ";\n  uwsgi_temp_path "
            << (prefix / "t4").string() << ";\n  scgi_temp_path " << (prefix / "t5").string()
            << ";\n  server { listen 127.0.0.1:" << port << "; root " << www.string() << "; }\n}\n";
        // The child leaves through _exit if exec fails, so it does not run the exit handler that
        // would delete the parent's working directory.
        mNginx = ::fork();
        if (mNginx == 0) {
            ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", (prefix / "nginx.conf").c_str(),
                    "-e", (prefix / "logs/error.log").c_str(), nullptr);
            ::_exit(127);
        }
        ::usleep(300000);
        // WNOHANG returns 0 while the child is still running. If it has already exited, for
        // example because the port was taken, this call reaps it, and mNginx goes back to -1 so
        // that the destructor does not signal a process id that is no longer ours.
        if (::waitpid(mNginx, nullptr, WNOHANG) == 0) {
            address = "http://127.0.0.1:" + std::to_string(port) + "/";
            server = "nginx";
        } else {
            mNginx = -1;
        }
    }
    Quarzel::Tools::StaticServer mStatic;
    pid_t mNginx = -1;
};

void BM_UpdateDownload(benchmark::State& state) {
    Served& s = Served::Get();
    const fs::path dl = Root() / "dl";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dl);
        fs::create_directories(dl);
        // The downloader takes its items by move, so each iteration works on a copy and the shared
        // list stays complete for the next.
        auto items = s.items;
        for (size_t i = 0; i < items.size(); ++i) items[i].target = (dl / s.names[i]).string();
        state.ResumeTiming();
        // The driver's loop: one step per frame, frames at 60 per second on the real-time clock.
        const auto frame = std::chrono::nanoseconds(1000000000 / 60);
        // Deadlines are counted from this moment by adding whole frames, so time lost in one step
        // is not added to the following ones.
        auto next = std::chrono::steady_clock::now();
        Downloader d(std::move(items));
        Quarzel::DiskSync::Batch durable;
        size_t placed = 0;
        float progress = 0;
        while (placed < d.size()) {
            // Placing stops at the first file that isn't ready, even if later ones are, and
            // resumes there next frame. placed is therefore both the number of files done and the
            // index of the next one.
            for (const size_t started = d.StartedCount(); placed < started; ++placed) {
                if (!d.Take(placed).ready) break;
                std::string why;
                if (!d.Commit(placed, why)) {
                    state.SkipWithError(why.c_str());
                    return;
                }
                durable.Add(d.item(placed).target);
            }
            progress = float(d.ReceivedBytes()) / float(1000 * 16384);
            // The progress value is not used for anything else, so without this the compiler could
            // remove the calculation the driver does each frame.
            benchmark::DoNotOptimize(progress);
            if (placed == d.size()) {
                // As the driver does before it records the new version file.
                durable.Finish();
                break;
            }
            next += frame;
            std::this_thread::sleep_until(next);
        }
    }
    // The label shows which server answered. The curl case uses the same one, so the two stay
    // comparable.
    state.SetLabel(s.server);
}
BENCHMARK(BM_UpdateDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlDownload(benchmark::State& state) {
    Served& s = Served::Get();
    const fs::path dl = Root() / "curl", list = Root() / "curl.cfg";
    {
        // The inner scope closes and flushes the list before curl reads it.
        std::ofstream cfg(list);
        for (auto& name : s.names)
            cfg << "url = \"" << s.address << name << "\"\noutput = \"" << (dl / name).string() << "\"\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dl);
        fs::create_directories(dl);
        state.ResumeTiming();
        if (Sh("curl -s -f -K " + list.string()) != 0) state.SkipWithError("curl failed");
    }
    state.SetLabel(s.server);
}
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Written on the first call only. Both MD5 benchmarks ask for it before their loop, so creating it
// is not timed and both hash the same file.
const fs::path& BigFile() {
    static fs::path p = [] {
        fs::path f = Root() / "md5.bin";
        std::ofstream(f, std::ios::binary) << RandomBytes(256u << 20, 3);
        return f;
    }();
    return p;
}

void BM_Md5File(benchmark::State& state) {
    const fs::path& f = BigFile();
    // DoNotOptimize keeps the otherwise unused digest from being optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(Quarzel::Util::md5file(f.string()));
    // The iteration count is widened before multiplying. 256 << 20 fits an int, but 8 iterations
    // would already make 2^31, which does not.
    state.SetBytesProcessed(int64_t(state.iterations()) * (256 << 20));
}
BENCHMARK(BM_Md5File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The time includes starting a shell and the openssl process, which is small beside hashing 256
// MiB.
void BM_OpensslMd5(benchmark::State& state) {
    const fs::path& f = BigFile();
    for (auto _ : state)
        if (Sh("openssl dgst -md5 " + f.string() + " > /dev/null") != 0)
            state.SkipWithError("openssl failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * (256 << 20));
}
BENCHMARK(BM_OpensslMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Built once and kept in two places: BM_Extract reads the returned bytes in memory, while bsdtar
// reads the same archive from disk.
const std::string& Archive() {
    static std::string bytes = [] {
        Quarzel::Tools::ZipWriter zip;
        // Entries are spread over 20 directories of 100 each, and those with an even index are
        // compressible. Entry 41 becomes d1/e41.ab with fully random content.
        for (int i = 0; i < 2000; ++i)
            zip.Add("d" + std::to_string(i % 20) + "/e" + std::to_string(i) + ".ab",
                    RandomBytes(100u << 10, 100 + i, i % 2 == 0));
        std::string z = zip.Finish();
        std::ofstream(Root() / "archive.zip", std::ios::binary) << z;
        return z;
    }();
    return bytes;
}

void BM_Extract(benchmark::State& state) {
    const std::string& zip = Archive();
    const fs::path out = Root() / "unzip";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        // Writes left over from clearing the directory or from earlier benchmarks are flushed
        // here, so the timed extraction does not pay for them when it makes its own files durable.
        Sh("sync");
        state.ResumeTiming();
        Quarzel::Zip::UnZipDirectory(
            {reinterpret_cast<const uint8_t*>(zip.data()), zip.size()}, out.string() + "/", [](float) {},
            2048);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (200 << 20));
}
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Bsdtar(benchmark::State& state) {
    // Called only so that archive.zip exists on disk before the loop. The returned bytes are not
    // needed.
    Archive();
    const fs::path out = Root() / "bsdtar";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        // Same starting state as in BM_Extract: an empty directory and no pending writes.
        Sh("sync");
        state.ResumeTiming();
        if (Sh("bsdtar -xf " + (Root() / "archive.zip").string() + " -C " + out.string()) != 0)
            state.SkipWithError("bsdtar failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (200 << 20));
}
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Reads one figure from Linux's status file for this process. rfind at position 0 tests whether
// the line begins with field. atol then skips the spaces and stops at the unit, so "VmRSS:   12345
// kB" gives 12345. The colon belongs in field, since the number is read from right behind it.
// Without a matching line the result is 0.
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Measures the resident memory of this whole process. When the in-process server stands in for
// nginx, its memory is counted too.
void BM_PeakMemory(benchmark::State& state) {
    Served& s = Served::Get();
    // The checksum is worked out before the idle reading, so hashing the file is not part of the
    // sampled period.
    const std::string md5 = Quarzel::Util::md5file((Root() / "www" / "big.bin").string());
    const uint64_t size = fs::file_size(Root() / "www" / "big.bin");
    double peak = 0;
    for (auto _ : state) {
        // Whatever earlier benchmarks still hold, such as the archive, is already in this figure,
        // so only growth beyond it counts.
        const long idle = StatusKiB("VmRSS:");
        // Starting at the idle value means the reported peak can't be negative.
        std::atomic<long> top{idle};
        std::atomic<bool> done{false};
        // Sampled every millisecond: the peak above idle while the file streams in.
        std::thread sampler([&] {
            while (!done) {
                // The sampler is the only thread that writes top once it runs, so a separate load
                // and store lose no update. The atomic is there for the read in the main thread.
                top = std::max(top.load(), StatusKiB("VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        Downloader d({{s.address + "big.bin", (Root() / "big.out").string(), md5, size, "", ""}});
        while (!d.Take(0).ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string why;
        // Committing happens while the sampler still runs, so the memory it takes is included in
        // the peak.
        if (!d.Commit(0, why)) state.SkipWithError(why.c_str());
        // The flag ends the sampling loop. The join must come before top is read for the result
        // and before the locals the thread refers to go out of scope.
        done = true;
        sampler.join();
        // The status file counts in KiB, so a growth of 51,200 is reported as 50 MiB.
        peak = double(top - idle) / 1024;
    }
    state.counters["peak_mib"] = peak;
    state.SetLabel(s.server);
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
