#pragma once
// Runs the host: the engine runtime with its services, the player's window (or the headless screen), the
// first scene, and the frame loop.
#include <functional>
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
    bool exitOnError = false;   // end the run at the first start-up failure
    // Called once the runtime and the first scene are set up, before the first frame: where a command
    // plugs its own frame hooks in (`quarzel play --watch` watches the project from one).
    std::function<void(Engine::Runtime&)> onStart;
};

// Reloads of a running game (`quarzel play --watch` after a repack). Hooks run on the main thread just
// before the game restarts, in the order added; what a run shows about the last script error (the error
// overlay) clears itself from one. Returns an id for RemoveReloadHook.
int AddReloadHook(std::function<void()> hook);
void RemoveReloadHook(int id);
void RunReloadHooks();

// Returns the process exit code (ExitCode in app/HostStatus.h), once the run has ended.
int RunHost(const HostOptions& options);

}  // namespace Quarzel
