/*
 * Process-wide state behind the application, screen and clipboard calls, kept in one
 * function-local struct that the static methods read and write. Values set here are mostly just
 * stored, but a new frame rate and a quit request also go to the current runtime when there is
 * one. Opening an address starts a child process unless an opener is installed, and a background
 * thread then collects that child's exit status. Reachability is detected afresh on each call
 * unless a value has been forced.
 */
#include "engine/core/Application.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

extern char** environ;

namespace Engine {
namespace {

// Folders are kept without a trailing "/", as callers append "/name" themselves.
std::string WithoutSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The size test keeps the root: "/data//" becomes "/data", while "/" stays as it is.
    return p;
}

struct AppState {
    // The Clipboard methods hold this while they use the clipboard text and its two backend
    // functions.
    std::mutex mutex;
    std::string streaming, persistent, data, version = "1.0";
    int targetFrameRate = 60;
    // Negative means detect; 0 and up is returned as the NetworkReachability value.
    int reachability = -1;
    int width = 720, height = 1280;
    int sleepTimeout = Screen::SystemSetting;
    std::function<void(const std::string&)> opener;
    std::string clipboard;
    std::function<std::string()> clipGet;
    std::function<void(const std::string&)> clipSet;
};

AppState& S() {
    // Built at the first call, so code that runs during static initialisation can use it too.
    static AppState s;
    return s;
}

// The threads that wait for the desktop openers OpenURL started. Each ends once its child has exited, or
// when stopped (Threads::StopAll at the end of a run): a child still running then is left to the system,
// which reaps it when the host exits.
struct Reapers {
    std::mutex mutex;
    std::vector<OwnedThread> threads;
};

Reapers& TheReapers() {
    static Reapers reapers;
    return reapers;
}

void Reap(pid_t pid) {
    auto& r = TheReapers();
    std::lock_guard lock(r.mutex);
    // Threads that have finished are joined and dropped here, at the next opener, so the list does
    // not grow with every address opened.
    std::erase_if(r.threads, [](OwnedThread& t) {
        if (!t.finished()) return false;
        t.Join();
        return true;
    });
    r.threads.push_back(Threads::Start("qz-reap-opener", [pid](std::stop_token stop) {
        int status;
        // WNOHANG makes waitpid return 0 while the child still runs, so the loop can look at the
        // stop token every 20 ms. The child's pid or -1 for an error ends it.
        while (!stop.stop_requested() && waitpid(pid, &status, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }));
}

std::string ExecutableFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating NUL, so the length comes from n. "/opt/game/host" gives
    // "/opt/game".
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

const std::string& Application::streamingAssetsPath() { return S().streaming; }
const std::string& Application::persistentDataPath() { return S().persistent; }
void Application::SetStreamingAssetsPath(std::string path) { S().streaming = WithoutSlash(std::move(path)); }
void Application::SetPersistentDataPath(std::string path) { S().persistent = WithoutSlash(std::move(path)); }

const std::string& Application::dataPath() {
    auto& s = S();
    // Looked up once and kept; later calls return the stored folder.
    if (s.data.empty()) s.data = ExecutableFolder();
    return s.data;
}

int Application::targetFrameRate() { return S().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) {
    S().targetFrameRate = fps;
    // Without a runtime the rate is only stored.
    if (auto* rt = Runtime::TryCurrent()) rt->SetTargetFrameRate(fps);
}

std::string Application::version() { return S().version; }
void Application::SetVersion(std::string version) { S().version = std::move(version); }

void Application::SetUrlOpener(std::function<void(const std::string&)> opener) { S().opener = std::move(opener); }

void Application::OpenURL(const std::string& url) {
    // Checked before either route, since c_str() below would cut the address off at a NUL.
    Files::RequireNoNul(url, "Application.OpenURL: the address");
    if (auto& opener = S().opener) {
        opener(url);
        return;
    }
    // The address is one argument to the desktop's opener: nothing in it is read by a shell.
    pid_t pid;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // posix_spawnp returns the error number itself, and pid is set only on success, so a failure
    // must return before Reap.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        Log::Warning("OpenURL: no desktop opener for " + url);
        return;
    }
    // Reaped in the background; the opener returns quickly.
    try {
        // Starting the thread can throw. The opener is already running by then, so the failure is
        // only logged.
        Reap(pid);
    } catch (const std::exception& e) {
        Log::Warning(std::string("OpenURL: ") + e.what());
    }
}

void Application::Quit() {
    if (auto* rt = Runtime::TryCurrent()) rt->RequestQuit();
}

NetworkReachability Application::internetReachability() {
    int forced = S().reachability;
    if (forced >= 0) return static_cast<NetworkReachability>(forced);
    // Desktop: reachable over the local network when any interface other than loopback is up.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
    bool up = false;
    // An interface can be listed without an address, so ifa_addr is tested for null; such an entry
    // does not count.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) up = true;
    freeifaddrs(list);
    return up ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

void Application::OverrideReachability(int value) { S().reachability = value; }

int Screen::width() { return S().width; }
int Screen::height() { return S().height; }
void Screen::SetSize(int width, int height) {
    S().width = width;
    S().height = height;
}
int Screen::sleepTimeout() { return S().sleepTimeout; }
void Screen::SetSleepTimeout(int value) { S().sleepTimeout = value; }

std::string Clipboard::Get() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    // The getter runs with the mutex held, and so does the setter in Set: neither may call back
    // into Clipboard, as std::mutex is not recursive.
    return s.clipGet ? s.clipGet() : s.clipboard;
}

void Clipboard::Set(std::string text) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (s.clipSet)
        s.clipSet(text);
    else
        s.clipboard = std::move(text);
}

void Clipboard::SetBackend(std::function<std::string()> get, std::function<void(const std::string&)> set) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    // Both change under one lock, so no Get or Set falls between them. An empty function brings
    // back the built-in text for its direction.
    s.clipGet = std::move(get);
    s.clipSet = std::move(set);
}

}  // namespace Engine
