#include "app/HostApp.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/HostStatus.h"
#include "app/HostTypes.h"
#include "app/Main.h"
#include "base/AppConst.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/Application.h"
#include "engine/core/GameMarks.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"
#include "engine/net/WebRequestService.h"
#include "engine/physics/Physics2D.h"
#include "engine/render/ErrorScreen.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/InputScript.h"
#include "scripting/LuaManager.h"
#include "update/ReleaseTrial.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

Engine::PlayerOptions PlayerOptionsOf(const HostOptions& o, bool headless,
                                      const std::vector<Engine::InputEvent>& input) {
    Engine::PlayerOptions p;
    p.input = input;
    p.record = o.record;
    p.quitAfterInput = o.quitAfterInput;
    p.display.width = o.width;
    p.display.height = o.height;
    p.display.windowWidth = o.windowWidth;
    p.display.windowHeight = o.windowHeight;
    p.display.headless = headless;
    p.screenshot = o.screenshot;
    p.screenshotFrame = o.screenshotFrame;
    p.screenshotEvery = o.screenshotEvery;
    if (headless && p.screenshot.empty() && !o.headlessScreenshot.empty()) {
        p.screenshot = o.headlessScreenshot;
        p.screenshotEvery = o.headlessScreenshotEvery;
    }
    return p;
}

std::unique_ptr<Engine::Player> OpenPlayer(const HostOptions& o,
                                           const std::vector<Engine::InputEvent>& input) {
    std::string error;
    auto player = Engine::Player::Open(PlayerOptionsOf(o, o.headless, input), error);
    // Falls back only if a window was wanted; the second attempt reuses the error text, so the
    // final message is about the last attempt.
    if (!player && !o.headless && o.headlessFallback) {
        std::fprintf(stderr, "quarzel: %s; running headless\n", error.c_str());
        player = Engine::Player::Open(PlayerOptionsOf(o, true, input), error);
    }
    if (!player) std::fprintf(stderr, "quarzel: %s\n", error.c_str());
    return player;
}

// Ctrl-C and SIGTERM end the run between frames, so what is in flight is abandoned the normal way
// (a download's temporary file removed, the preference store saved). A second signal is not caught.
std::atomic<int> gStopSignal{0};

extern "C" void OnStopSignal(int signal) {
    // Stored before Interrupt(), so that whatever the call sets off already finds the signal.
    gStopSignal.store(signal);
    Engine::Runtime::Interrupt();
    std::signal(signal, SIG_DFL);
}

struct ReloadHooks {
    int next = 1;
    std::vector<std::pair<int, std::function<void()>>> hooks;
};

// Created on first use, so a hook can be added even during static initialisation.
ReloadHooks& Reloads() {
    static ReloadHooks hooks;
    return hooks;
}

}  // namespace

void AddStableFolder(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    if (folder.empty()) return;
    std::error_code ec;
    for (const fs::path& p : {fs::path(folder), fs::absolute(folder, ec), fs::weakly_canonical(folder, ec)}) {
        std::string text = p.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        if (!text.empty() && text != ".") Engine::Log::AddStableName(text, name);
    }
}

namespace {

// Script errors during the game fail a release on trial (docs/update.md) and end a run that asked for it
// (--exit-on-error) with ExitCode::ScriptError.
// The sink only notes the first one; the frame's end records it, so that a start-up that stopped in the
// same frame (its message may carry a traceback) keeps its own code: the first failure decides.
class ScriptErrorWatch {
public:
    ScriptErrorWatch(Engine::Runtime& runtime) {
        mSink = Engine::Log::AddSink([seen = mSeen](Engine::LogLevel level, std::string_view text) {
            if (level != Engine::LogLevel::Error || text.find("stack traceback") == std::string_view::npos)
                return;
            std::lock_guard lock(seen->mutex);
            if (seen->first.empty()) seen->first = std::string(text.substr(0, text.find('\n')));
        });
        runtime.AddHook(Engine::FramePhase::EndOfFrame, [this] { Record(); });
    }
    ~ScriptErrorWatch() { Engine::Log::RemoveSink(mSink); }
    // Also after the last frame: an error of the frame the run ended in.
    void Record() {
        std::string first;
        {
            std::lock_guard lock(mSeen->mutex);
            first.swap(mSeen->first);
        }
        if (first.empty()) return;
        ReleaseTrial::ScriptError(first);
        if (HostStatus::exitOnError()) HostStatus::Fail(ExitCode::ScriptError, first);
    }

private:
    struct Seen {
        std::mutex mutex;
        std::string first;
    };
    // A sink may still run on another thread after it is removed: it holds what it writes to.
    std::shared_ptr<Seen> mSeen = std::make_shared<Seen>();
    int mSink = 0;
};

// A window on the fixed-step clock is paced to the frame rate, so a person can play (and record) at the
// game's speed; the game time still advances by the fixed step. Headless runs go as fast as they can.
void PaceFrames(Engine::Runtime& runtime) {
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(runtime.targetFrameRate(), 1)));
    auto next = std::make_shared<clock::time_point>(clock::now() + period);
    runtime.AddHook(Engine::FramePhase::EndOfFrame, [next, period] {
        const auto now = clock::now();
        if (*next > now) std::this_thread::sleep_until(*next);
        *next = std::max(*next, now) + period;
    });
}

const char* ExitText(ExitCode code) {
    switch (code) {
        case ExitCode::SettingUnreadable:
            return "the setting cannot be read";
        case ExitCode::ScriptError:
            return "a script error during the game";
        default:
            return "start-up stopped";
    }
}

}  // namespace

int AddReloadHook(std::function<void()> hook) {
    auto& r = Reloads();
    r.hooks.emplace_back(r.next, std::move(hook));
    // Ids count up from 1 and are not reused, so an old id cannot remove a newer hook.
    return r.next++;
}

void RemoveReloadHook(int id) {
    // An unknown id removes nothing, and the remaining hooks keep their order.
    std::erase_if(Reloads().hooks, [id](const auto& h) { return h.first == id; });
}

void RunReloadHooks() {
    // The error screen of the last script error goes with the game that raised it.
    ClearErrorScreen();
    // A copy: a hook may remove itself.
    auto hooks = Reloads().hooks;
    // Because of the copy, a hook removed by an earlier one still runs this time, and one added
    // now waits for the next reload.
    for (auto& [id, hook] : hooks)
        if (hook) hook();
}

void ClearErrorScreen() {
    Engine::ErrorScreen::Clear();
}

int RunHost(const HostOptions& o) {
    using namespace Engine;
    std::vector<InputEvent> input;
    if (!o.input.empty()) input = InputScript::Load(o.input);
    Log::SetStable(o.stableLog);
    if (o.stableLog) {
        AddStableFolder(o.data, "<data>");
        AddStableFolder(o.shipped, "<shipped>");
    }
    // Whatever ends the run, the next run in this process starts with a plain log.
    struct PlainLogAfter {
        ~PlainLogAfter() {
            Log::SetStable(false);
            Log::ClearStableNames();
        }
    } plainLogAfter;
    if (o.headless) AudioDevice::PreferSilentDriver();
    auto player = OpenPlayer(o, input);
    if (!player) return static_cast<int>(ExitCode::HostError);
    if (player->display().headless()) AudioDevice::PreferSilentDriver();
    HostStatus::Reset(o.exitOnError);
    // One seed for every start of the game's scripts: the same cards are dealt on a fresh data folder, on
    // a reused one and after a reload.
    const std::optional<uint32_t> seed = o.seed        ? o.seed
                                         : o.fixedStep ? std::optional(kFixedStepSeed)
                                                       : std::nullopt;
    auto reseed = [seed] {
        Random::InitState(*seed);
        std::srand(*seed);
    };
    int seedMark = 0;
    if (seed) {
        reseed();
        seedMark = GameMarks::Listen([reseed](GameMark mark) {
            if (mark == GameMark::Starting) reseed();
        });
    }
    if (!o.record.empty() && player->display().headless())
        Log::Warning("Input: no window, so nothing to record; " + o.record + " will list no events");
    Application::SetStreamingAssetsPath(o.shipped);
    Application::SetPersistentDataPath(o.data);
    Util::CreateFolder(o.data);
    RegisterHostTypes();
    AppConst::ScriptTimeoutOverride = o.scriptTimeout;
    LuaManager::afterMain = o.afterMain;

    // Made before the runtime, so it runs after the runtime's teardown has joined the threads of its
    // objects: what is left (the network thread serves every runtime of the process) stops with the host,
    // and starts again if a later run needs it.
    struct StopThreads {
        ~StopThreads() { Threads::StopAll(); }
    } stopThreads;
    Runtime runtime;
    runtime.SetClock(o.fixedStep ? ClockMode::FixedStep : ClockMode::RealTime);
    runtime.SetTargetFrameRate(Application::targetFrameRate());
    WebRequestService::AttachTo(runtime);
    Tweening::AttachTo(runtime);
    Physics2D::AttachTo(runtime);
    player->AttachTo(runtime);
    AddFirstScene(runtime);
    runtime.scenes().LoadScene(0);
    gStopSignal = 0;
    auto previousInt = std::signal(SIGINT, OnStopSignal);
    auto previousTerm = std::signal(SIGTERM, OnStopSignal);
    runtime.AddHook(FramePhase::Input, [&runtime] {
        if (gStopSignal.load() != 0) runtime.RequestQuit();
    });
    if (o.fixedStep && !player->display().headless()) PaceFrames(runtime);
    std::unique_ptr<ScriptErrorWatch> scriptErrors;
    scriptErrors = std::make_unique<ScriptErrorWatch>(runtime);
    if (o.onStart) o.onStart(runtime);
    int errorSink = 0;
    if (o.showScriptErrors)
        errorSink = Log::AddSink([](LogLevel level, std::string_view text) {
            // Every error of a script comes through the protected call with its traceback.
            if (level == LogLevel::Error && text.find("stack traceback") != std::string_view::npos)
                ErrorScreen::Show("Script error", std::string(text));
        });
    long limit = o.frames;
    if (limit < 0 && player->display().headless()) limit = o.headlessFrames;
    long frames = runtime.Run(limit);
    if (scriptErrors) scriptErrors->Record();
    if (errorSink) Log::RemoveSink(errorSink);
    if (seedMark) GameMarks::Unlisten(seedMark);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    if (int signal = gStopSignal.load()) Util::Log(std::string("Stopping: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    player->Detach();
    Physics2D::Detach();
    for (const auto& shot : player->screenshots()) Util::Log("Screenshot written: " + shot);
    Util::Log("Host stopped after " + std::to_string(frames) + " frames");
    PlayerPrefs::Save();
    // The shell's convention for a run ended by a signal.
    if (int signal = gStopSignal.load()) return 128 + signal;
    const ExitCode code = HostStatus::code();
    if (code != ExitCode::Ok)
        std::fprintf(stderr, "quarzel: %s (exit code %d): %s\n", ExitText(code), static_cast<int>(code),
                     Log::Stabilized(HostStatus::reason()).c_str());
    return static_cast<int>(code);
}

}  // namespace Quarzel
