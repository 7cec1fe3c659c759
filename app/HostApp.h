#pragma once
// Runs the host: the engine runtime with its services, the player's window (or the headless screen), the
// first scene, and the frame loop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Engine {
class Runtime;
}

namespace Quarzel {

struct HostOptions {
    std::string shipped;    // shipped data folder
    std::string data;       // writable data folder
    long frames = -1;       // < 0: until quit
    bool fixedStep = false;
    int width = 720, height = 1280;  // the screen the scenes see
    int windowWidth = 0, windowHeight = 0;  // 0: the screen size, shrunk to fit the desktop
    bool headless = false;
    // When no window can be opened: run headless with a log line instead of stopping.
    bool headlessFallback = false;
    // Used only when the run ends up headless and the matching option above is unset (the demo's
    // defaults: a bounded run that leaves pictures behind).
    long headlessFrames = -1;
    std::string headlessScreenshot;
    long headlessScreenshotEvery = 0;
    std::string screenshot;     // PNG path; empty: none
    long screenshotFrame = 0;   // the frame written to it; 0 with screenshotEvery 0: the last frame
    long screenshotEvery = 0;   // every this many frames, numbered files
    // End the run at the first failure: start-up's (3, 4) or a script error during the game (5).
    bool exitOnError = false;
    // Called once the runtime and the first scene are set up, before the first frame: where a command
    // plugs its own frame hooks in (`quarzel play --watch` watches the project from one).
    std::function<void(Engine::Runtime&)> onStart;
    // Timed input to feed the run (docs/input.md); a bad line stops RunHost before anything starts.
    std::string input;
    // Where the window's input is written in the same format; empty: not recorded.
    std::string record;
    // When 0 or more: the run ends this many frames after the input file's last event was sent.
    long quitAfterInput = -1;
    // A module required once main() has run (the unit-test runner of `quarzel test`); empty: none.
    std::string afterMain;
    // Script errors during the game (any error logged with a script traceback) show the error screen,
    // as a stopped start-up does, until ClearErrorScreen (a reload). Off: they are only logged.
    bool showScriptErrors = false;
    // The script watchdog in seconds: < 0 leaves it to "Setting.xml" (off when unset), 0 turns it off.
    // `run` takes it from --script-timeout; `play` should default to kPlayScriptTimeout.
    double scriptTimeout = -1;
    // The stable log (Engine::Log::SetStable), with the data and shipped folders written as "<data>" and
    // "<shipped>" (--log-stable).
    bool stableLog = false;
    // The seed of the engine's random numbers and of Lua's math.random, set again each time the game's
    // scripts start (a reload's restart too). Unset: kFixedStepSeed under the fixed-step clock, else the
    // hardware's, once.
    std::optional<uint32_t> seed;
};

// The seed of fixed-step runs that name none (--seed).
inline constexpr uint32_t kFixedStepSeed = 1;

// The watchdog `play` uses unless told otherwise: a developer's endless loop stops the call, not the host.
inline constexpr double kPlayScriptTimeout = 5;

// Reloads of a running game (`quarzel play --watch` after a repack). Hooks run on the main thread just
// before the game restarts, in the order added; what a run shows about the last script error (the error
// overlay) clears itself from one. Returns an id for RemoveReloadHook.
int AddReloadHook(std::function<void()> hook);
void RemoveReloadHook(int id);
void RunReloadHooks();

// The stable log writes folder as name ("<data>"), in every spelling a line may use (as given, absolute,
// with links resolved).
void AddStableFolder(const std::string& folder, const std::string& name);

// Takes the error screen away (a stopped start-up's or a script error's); the next frame shows the game.
void ClearErrorScreen();

// Returns the process exit code (ExitCode in app/HostStatus.h), once the run has ended. Throws Engine::Error (naming the file and line) for an input file that
// cannot be read or parsed, before anything starts.
int RunHost(const HostOptions& options);

}  // namespace Quarzel
