#pragma once
// Runs the host: the engine runtime with its services, the player's window (or the headless screen), the
// first scene, and the frame loop.
#include <string>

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
    // The script watchdog in seconds: < 0 leaves it to "Setting.xml" (off when unset), 0 turns it off.
    // `run` takes it from --script-timeout; `play` should default to kPlayScriptTimeout.
    double scriptTimeout = -1;
};

// The watchdog `play` uses unless told otherwise: a developer's endless loop stops the call, not the host.
inline constexpr double kPlayScriptTimeout = 5;

// Returns the process exit code.
int RunHost(const HostOptions& options);

}  // namespace Quarzel
