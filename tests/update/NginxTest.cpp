// The update against Debian's nginx serving the same folders as the test server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "engine/core/PlayerPrefs.h"
#include "tests/app/HostFixture.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;

// The test packs a game with the fixture's own server, stops that server and lets nginx serve the
// same folder instead. The packed addresses are rewritten to the new port, thirty extra files are
// added to the server's list, and the host then runs until the game starts. Success is judged from
// the update lines in the log, the sizes of the cached files and the cached version list. The
// process id and port set while starting nginx are shared with the test body and the teardown.
const char* const kNginx = "/usr/sbin/nginx";

class Nginx : public HostTest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Engine::PlayerPrefs::Reload();  // this test's own data folder
    }

    void TearDown() override {
        // A pid of -1 means there is no nginx to stop; passing it to kill would signal every
        // process the user may signal. Waiting reaps the child before the base fixture tears down.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        HostFixture::TearDown();
    }

    // nginx in the foreground on a free loopback port, everything it writes under root/nginx.
    void StartNginx(const fs::path& folder) {
        const fs::path prefix = root / "nginx";
        // The text contains this process's id, so an answer from a server that belongs to another
        // test process does not match it.
        const std::string probe = "nginx probe " + std::to_string(::getpid());
        std::ofstream(folder / "probe.txt") << probe;
        fs::create_directories(prefix / "logs");
        for (int attempt = 0; attempt < 20 && pid <= 0; ++attempt) {
            // Candidates lie between 20000 and 59999 and depend on the process id, so parallel
            // tests tend to start apart. With id 1000 the first try is port 27000 and the second
            // is 27131.
            port = 20000 + (::getpid() * 7 + attempt * 131) % 40000;
            // "daemon off" keeps nginx in the forked process, so pid stays the process to signal
            // and wait for. The temporary paths point into the test's folder because the built-in
            // ones may not be writable for an ordinary user.
            std::ofstream(prefix / "nginx.conf")
                << "daemon off;\nworker_processes 1;\npid " << (prefix / "nginx.pid").string() << ";\n"
                << "error_log " << (prefix / "logs" / "error.log").string() << ";\n"
                << "events { worker_connections 64; }\n"
                << "http {\n  access_log off;\n  client_body_temp_path " << prefix.string() << "/tmp1;\n"
                << "  proxy_temp_path " << prefix.string() << "/tmp2;\n  fastcgi_temp_path "
                << prefix.string() << "/tmp3;\n  uwsgi_temp_path " << prefix.string()
                << "/tmp4;\n  scgi_temp_path " << prefix.string()
                << "/tmp5;\n  types { text/plain txt; }\n  default_type application/octet-stream;\n"
                << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << folder.string()
                << ";\n  }\n}\n";
            pid = ::fork();
            // In the child, _exit after a failed exec leaves without running the test program's
            // own cleanup a second time.
            if (pid == 0) {
                ::execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", (prefix / "nginx.conf").c_str(), "-e",
                        (prefix / "logs" / "error.log").c_str(), nullptr);
                ::_exit(127);
            }
            // Up when it answers; gone when the port was taken.
            for (int i = 0; i < 100; ++i) {
                ::usleep(20000);
                int status = 0;
                // With WNOHANG the call returns at once, and returns the pid only when nginx has
                // exited. Resetting pid lets the outer loop try the next port and keeps an already
                // reaped id from being signalled later.
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                // Ours when it serves this folder's file (the port might belong to another server).
                auto request =
                    Engine::WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/probe.txt");
                request->Send();
                Engine::PumpUntilDone(request, 2);
                // The exact probe text is the one way to succeed, and it leaves pid and port set
                // for the caller.
                if (request->text() == probe) return;
            }
            // Still running but without the right answer: this instance is stopped so that the
            // next attempt starts with none running.
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
    }

    // Greater than zero exactly while an nginx started here has not been reaped by the startup
    // code; the test body checks it to learn whether startup worked.
    pid_t pid = -1;
    int port = 0;
};

TEST_F(Nginx, FreshInstallDownloadsTheChangedFilesFromNginx) {
    if (!fs::exists(kNginx)) GTEST_SKIP() << "nginx is not installed (apt-get install nginx-light)";
    PackAndServe();
    // The port is read before the server stops, because the addresses to be replaced contain it.
    const int testServerPort = server.port();
    server.Stop();
    StartNginx(root / "out" / "server");
    ASSERT_GT(pid, 0) << "nginx did not start; see " << (root / "nginx" / "logs" / "error.log");
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The packed addresses name the test server; point them at nginx.
    auto rewrite = [&](const fs::path& file) {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string old = "http://127.0.0.1:" + std::to_string(testServerPort) + "/";
        for (size_t at; (at = text.find(old)) != std::string::npos;) text.replace(at, old.size(), address);
        std::ofstream(file) << text;
    };
    rewrite(root / "out" / "shipped" / "Setting.xml");
    rewrite(root / "out" / "server" / "config" / "1.0.0" / "config.txt");
    std::string listed;
    for (int i = 0; i < 30; ++i) {
        // Letters repeat after 26 files, but each size is one byte larger than the last, so the
        // contents all differ: n0 and n26 are both 'a', with 40000 and 40026 bytes.
        std::string body(40000 + i, static_cast<char>('a' + i % 26));
        std::ofstream(root / "out" / "server" / "android" / ("n" + std::to_string(i) + ".ab"),
                      std::ios::binary)
            << body;
        listed += "n" + std::to_string(i) + ".ab|" + Quarzel::Util::md5(body) + "|" +
                  std::to_string(body.size()) + "\n";
    }
    // Appended to the packer's entries, these thirty names are what the shipped list lacks, so
    // exactly thirty downloads are expected below.
    std::ofstream(root / "out" / "server" / "android" / "version.txt", std::ios::app) << listed;

    rt->scenes().LoadScene(0);
    ASSERT_TRUE(RunUntilLogged("App Startup...", 60));
    // The collected lines serve as the failure message of the next check, showing which files were
    // fetched.
    std::string fetched;
    for (auto& l : lines) fetched += l.text.rfind("Update file: ", 0) == 0 ? l.text + "\n" : "";
    EXPECT_EQ(CountOf("Update file: " + address), 30) << fetched;
    const fs::path cache = root / "data" / "cache" / "1.0.0";
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(fs::file_size(cache / ("n" + std::to_string(i) + ".ab")), 40000u + i);
    // The cached list equals the server's when the update has run to its end.
    std::ifstream a(cache / "version.txt"), b(root / "out" / "server" / "android" / "version.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(a)), {}),
              std::string((std::istreambuf_iterator<char>(b)), {}));
}

}  // namespace
