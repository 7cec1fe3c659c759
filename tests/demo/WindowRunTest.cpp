// The demo in a real window: `quarzel demo` on a virtual X server (Xvfb), clicked with real pointer
// events (xdotool), then closed as a window manager closes a window (WM_DELETE_WINDOW). Every wait is for
// a condition (a log line, a screenshot, the process's end), bounded, so a slow machine only waits longer.
// Skipped when Xvfb or xdotool is not installed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/demo/DemoKit.h"

extern char** environ;

namespace DemoTest {

// Asks the window to close, as a window manager does when its close button is clicked (XCloseWindow.cpp).
bool CloseWindow(const std::string& display, unsigned long window);

namespace {

using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& tool) {
    int status = 0;
    RunCommand("command -v " + tool + " >/dev/null", status);
    return status == 0;
}

// Waits until check() holds, polling; false once the time is up.
bool WaitFor(const std::function<bool()>& check, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!check()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A child process started by this test; ended (by its own id) when the test is over.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const std::string& out, int outFd = -1) {
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            bool replaced = false;
            for (auto& x : extraEnv) replaced |= kv.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced) env.push_back(kv);
        }
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 3);
        if (posix_spawnp(&mPid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) mPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (mPid > 0 && !mDone) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    bool started() const { return mPid > 0; }
    // The exit code once it ended by itself within the limit; -1 otherwise.
    int Wait(std::chrono::seconds limit) {
        int status = 0;
        bool ended = WaitFor(
            [&] {
                if (mDone) return true;
                if (waitpid(mPid, &status, WNOHANG) == mPid) mDone = true;
                return mDone;
            },
            limit);
        if (!ended) return -1;
        mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return mStatus;
    }
    bool running() {
        if (mDone) return false;
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mDone = true;
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !mDone;
    }

private:
    pid_t mPid = -1;
    bool mDone = false;
    int mStatus = -1;
};

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The counter label's box in a screenshot (picture coordinates): "Taps: N".
std::vector<int> Counter(const Shot& s) {
    std::vector<int> out;
    for (int y = 310; y < 370; ++y)
        for (int x = 280; x < 440; ++x) {
            Rgb c = s.At(x, y);
            out.push_back(c.r << 16 | c.g << 8 | c.b);
        }
    return out;
}

TEST(DemoWindow, TapMeClickedTwiceInARealWindowShowsTwoTapsAndClosingTheWindowEndsTheRun) {
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TempFolder temp;

    // What "Taps: 2" and "Taps: 0" look like: the same demo, headless, tapped by an input file.
    int status = 0;
    std::string headless = RunCommand(Quarzel() + " demo --headless --fixed-step --frames 550 --data " +
                                          (temp.path / "headless").string() + " --input " + QZ_SOURCE_DIR +
                                          "/tests/demo/input/tap.txt --screenshot " +
                                          (temp.path / "ref.png").string() + " --screenshot-every 50",
                                      status);
    ASSERT_EQ(status, 0) << headless;
    Shot noTaps(temp.path / "ref-000500.png"), twoTaps(temp.path / "ref-000550.png");
    ASSERT_TRUE(noTaps.ok() && twoTaps.ok()) << headless;
    ASSERT_NE(Counter(noTaps), Counter(twoTaps));

    // The virtual X server picks a free display number and writes it on a pipe.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    Child xvfb({"Xvfb", "-displayfd", "3", "-screen", "0", "800x900x24", "-nolisten", "tcp"}, {},
               (temp.path / "xvfb.log").string(), pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_TRUE(xvfb.started());
    std::string number;
    {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        pollfd p{pipeFds[0], POLLIN, 0};
        char c;
        while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 200) > 0) {
                if (read(pipeFds[0], &c, 1) != 1) break;
                number += c;
            }
        }
        close(pipeFds[0]);
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display\n"
                                                    << ReadFile(temp.path / "xvfb.log");
    const std::string display = ":" + number.substr(0, number.find('\n'));
    const std::string env = "DISPLAY=" + display;

    // The demo as a player starts it, on the real-time clock, in a window half the screen's size.
    const fs::path log = temp.path / "demo.log";
    Child demo({Quarzel(), "demo", "--data", (temp.path / "window").string(), "--window", "360x640",
                "--screenshot", (temp.path / "win.png").string(), "--screenshot-every", "15"},
               // The X and D-Bus client libraries keep allocations to the process's end, which a sanitizer
               // build would report as leaks of the run; the headless runs check the host's own memory.
               {env, "SDL_VIDEODRIVER=x11", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}, log.string());
    ASSERT_TRUE(demo.started());
    auto logged = [&](const std::string& line) { return ReadFile(log).find(line) != std::string::npos; };
    ASSERT_TRUE(
        WaitFor([&] { return logged("Demo menu built") || !demo.running(); }, std::chrono::seconds(180)))
        << ReadFile(log);
    ASSERT_TRUE(logged("Demo menu built")) << ReadFile(log);

    std::string window = RunCommand(env + " xdotool search --name '^Quarzel$'", status);
    ASSERT_EQ(status, 0) << window;
    window = window.substr(0, window.find('\n'));
    // "Tap me" is at (190, 460) on the 720 x 1280 screen: (95, 230) in the half-size window.
    for (int taps = 1; taps <= 2; ++taps) {
        std::string out =
            RunCommand(env + " xdotool mousemove --window " + window + " 95 230 click 1", status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_TRUE(
            WaitFor([&] { return logged("Demo taps: " + std::to_string(taps)); }, std::chrono::seconds(60)))
            << "click " << taps << " did not count\n"
            << ReadFile(log);
    }

    // The first screenshot written after the second tap shows it.
    fs::path shot;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string text = ReadFile(log);
            size_t at = text.find("Demo taps: 2");
            size_t line = text.find("Screenshot: ", at);
            if (line == std::string::npos || text.find('\n', line) == std::string::npos) return false;
            size_t from = line + 12;
            shot = text.substr(from, text.find('\n', from) - from);
            return true;
        },
        std::chrono::seconds(60)))
        << ReadFile(log);
    Shot after(shot);
    ASSERT_TRUE(after.ok()) << shot;
    EXPECT_EQ(Counter(after), Counter(twoTaps)) << "the label does not read \"Taps: 2\" in " << shot;

    ASSERT_TRUE(CloseWindow(display, std::stoul(window)));
    EXPECT_EQ(demo.Wait(std::chrono::seconds(60)), 0) << "closing the window ends the run\n" << ReadFile(log);
    EXPECT_FALSE(logged("Demo taps: 3")) << ReadFile(log);
}

}  // namespace
}  // namespace DemoTest
