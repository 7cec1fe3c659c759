// Fifty restarts of the game through the real host, while its socket reconnects to an echo server twice a
// restart and the update's cache comparison runs each time: after every frame, and after the host has
// gone, every thread of the process but the main one is a thread the owner (Engine::Threads) holds.
// The servers run in a child process (`quarzel serve --echo`), so every other thread here is the host's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "engine/core/PlayerPrefs.h"
#include "engine/core/Threads.h"
#include "services/NetworkManager.h"
#include "tests/app/HostFixture.h"
#include "update/GameManager.h"

extern char** environ;

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

// Threads of libraries that the host cannot own, by the name the system shows. None is needed today:
// web requests to numeric addresses start no resolver thread of libcurl, the socket's look-ups of
// numeric addresses none of glibc's, and the fixture host opens no window or sound device (SDL's).
const std::set<std::string> kLibraryThreads = {};

// The threads of this process but the main one that Threads::Running does not account for, one name for
// one thread: tid -> name. The tasks are listed before the owner's names, since a thread's entry is made
// before its task and dropped after it.
std::map<std::string, std::string> StrayOnce() {
    std::vector<std::pair<std::string, std::string>> tasks;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename().string();
        if (tid == std::to_string(::getpid())) continue;
        std::string name;
        if (!std::getline(std::ifstream(task.path() / "comm"), name)) continue;  // it has just ended
        // Under qemu's user mode (the ARM builds' suites) the emulator has a thread of its own in the
        // process, named after it; a device has no such thread.
        if (name.starts_with("qemu-")) continue;
        if (!kLibraryThreads.count(name)) tasks.emplace_back(tid, name);
    }
    std::multiset<std::string> owned;
    for (const auto& name : Engine::Threads::Running()) owned.insert(name.substr(0, 15));
    std::map<std::string, std::string> stray;
    for (const auto& [tid, name] : tasks) {
        if (auto it = owned.find(name); it != owned.end()) {
            owned.erase(it);
        } else {
            stray[tid] = name;
        }
    }
    return stray;
}

// The strays, as "name (tid)", that stay over readings a moment apart: a thread that another thread starts
// or joins while the lists are read is no stray. A new one shows its creator's name until it is named; a
// joined one's task can stay listed a moment after the join returned, long enough to be seen under an
// emulator, which wakes the joiner before its own thread has gone. A real stray stays: the readings go on
// until nothing is left or for half a second.
std::vector<std::string> UnownedThreads() {
    auto stray = StrayOnce();
    for (int i = 0; i < 100 && !stray.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 1 : 5));
        const auto again = StrayOnce();
        std::erase_if(stray, [&](const auto& entry) { return !again.count(entry.first); });
    }
    std::vector<std::string> names;
    for (const auto& [tid, name] : stray) names.push_back(name + " (" + tid + ")");
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// `quarzel serve DIR --echo 0` as a child: the HTTP address and the echo port it prints.
class ServeProcess {
public:
    void Start(const fs::path& dir) {
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string exe = std::string(QZ_BINARY_DIR) + "/quarzel";
        const std::string folder = dir.string();
        const char* argv[] = {exe.c_str(), "serve", folder.c_str(), "--port", "0",
                              "--echo",    "0",     "--quiet",      nullptr};
        const int spawned =
            posix_spawn(&mPid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ASSERT_EQ(spawned, 0) << exe;
        FILE* lines = ::fdopen(out[0], "r");
        char line[256];
        if (std::fgets(line, sizeof line, lines)) address = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, lines)) std::sscanf(line, "echo 127.0.0.1:%d", &echoPort);
        std::fclose(lines);
        ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
        ASSERT_GT(echoPort, 0);
    }
    ~ServeProcess() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
    }

    std::string address;
    int echoPort = 0;

private:
    pid_t mPid = 0;
};

class HostThreads : public HostTest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Engine::PlayerPrefs::Reload();
        fs::create_directories(root / "out" / "server");
        serve.Start(root / "out" / "server");
        Tools::PackOptions options;
        options.project = fs::path(QZ_SOURCE_DIR) / "tests" / "fixtures" / "game";
        options.out = root / "out";
        options.server = serve.address;
        options.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua",
                           fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
        Tools::Pack(options);
        Engine::Application::SetStreamingAssetsPath((root / "out" / "shipped").string());
    }

    // One frame, then the rule; the first break of it is kept.
    void Tick() {
        rt->Tick();
        if (!firstStray.empty()) return;
        if (auto stray = UnownedThreads(); !stray.empty())
            firstStray = "frame " + std::to_string(rt->time().frameCount) + ": " + Joined(stray);
    }

    // Ticks until the log has count lines starting with text, or frames ran out.
    bool TickUntilCount(const std::string& text, int count, int frames = 60 * 60) {
        for (int i = 0; i < frames && CountOf(text) < count; ++i) Tick();
        return CountOf(text) >= count;
    }

    ServeProcess serve;
    std::string firstStray;
};

TEST_F(HostThreads, FiftyRestartsWithAReconnectingSocketLeaveNoThreadTheOwnerDoesNotHold) {
    rt->scenes().LoadScene(0);
    ASSERT_TRUE(TickUntilCount("App Startup...", 1));
    auto& facade = AppFacade::Instance();
    auto game = facade.GetManager<GameManager>();
    auto network = facade.GetManager<NetworkManager>();
    ASSERT_TRUE(game && network);
    auto message = std::make_shared<ByteBuffer>();
    message->WriteString("still there?");

    for (int restart = 1; restart <= 50; ++restart) {
        SCOPED_TRACE(restart);
        const int startups = CountOf("App Startup...");
        const int checks = CountOf("check game version: ");
        const int configs = CountOf("Load config file: ");
        network->Connect("127.0.0.1", serve.echoPort);
        game->ExitGame();
        // Again while the new game loads its configuration, just before the comparison of the cache.
        ASSERT_TRUE(TickUntilCount("Load config file: ", configs + 1)) << restart;
        network->Connect("127.0.0.1", serve.echoPort);
        ASSERT_TRUE(TickUntilCount("App Startup...", startups + 1));
        EXPECT_EQ(CountOf("check game version: "), checks + 1);
        for (int i = 0; i < 60 && !network->IsConnected(); ++i) Tick();
        ASSERT_TRUE(network->IsConnected());
        network->SendMessage(message);
        Tick();
    }
    EXPECT_EQ(CountOf("Check version finish..."), 51);
    EXPECT_EQ(CountOf("App Startup..."), 51);
    EXPECT_EQ(CountOf("Startup stopped"), 0);
    // A thread named after this test program was started by the main thread without the owner.
    EXPECT_EQ(firstStray, "") << "a thread the owner does not hold";
    EXPECT_EQ(UnownedThreads(), std::vector<std::string>{});

    // The host goes, then the rest stops as at the end of a run: only the main thread is left.
    rt.reset();
    EXPECT_EQ(Engine::Threads::StopAll(10), 0u);
    EXPECT_EQ(Engine::Threads::Count(), 0u) << Joined(Engine::Threads::Running());
    EXPECT_EQ(UnownedThreads(), std::vector<std::string>{});
}

}  // namespace
