#pragma once
// `quarzel test PROJECT`: a game's CI in one command (docs/testing.md). It runs the game's own checks,
// each as a `quarzel play` of the project on a fresh data folder, headless, on the fixed-step clock, with
// the stable log and --exit-on-error, and stops at the first that fails:
//   1. its Lua unit tests (PROJECT/tests/**/*.lua, as the modules tests.*), once main() has run;
//   2. each input file (PROJECT/tests/**/*.input), sorted by name, ending 120 frames after its last event,
//      with a screenshot of the last frame.
// Every run's log and screenshot stay in the test folder (DATA/NAME.log, DATA/NAME.png).
#include <filesystem>
#include <string>
#include <vector>

namespace Quarzel::Tools {

struct TestOptions {
    std::filesystem::path project;
    std::filesystem::path data;  // the test folder; each run gets DATA/runs/NAME
    std::vector<std::filesystem::path> luaLibs;
    long frames = 36000;          // the bound of each run: 10 minutes of game time
    long framesAfterInput = 120;  // how long a run goes on after its input file's last event
    std::string executable;       // the quarzel executable the runs use (default: this process's)
};

// Returns 0 when every check passed; else the exit code of the first run that failed (3, 4, 5: the host's
// codes; 1 for a run whose input was not all delivered, whose Lua tests did not finish, or that could not
// run), after a message naming it and its first error.
int RunTests(const TestOptions& options);

}  // namespace Quarzel::Tools
