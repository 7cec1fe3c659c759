#pragma once
// `quarzel play PROJECT`: packs a game project, serves the packed server folder on a free loopback port and
// runs the player on the packed shipped folder (`quarzel demo` is this on the demo project).
//
// With `watch`, the project is looked at every kPollFrames frames (the files' sizes and modification
// times); after a change it is packed again into the same folders, and when bundles changed the running
// game reloads through its own update path: GameManager::ExitGame reloads the first scene, restarts the
// Lua state and runs the update, which downloads the changed bundles from the server. A project that
// does not pack any more is reported and the game goes on with what it had.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/HostApp.h"

namespace Quarzel::Tools {

struct PlayOptions {
    std::string command = "play";  // for the log: "quarzel: play servers at ..."
    std::filesystem::path project;
    std::filesystem::path out;  // where shipped/ and server/ are packed
    HostOptions host;           // `shipped` is set to OUT/shipped
    std::vector<std::filesystem::path> luaLibs;
    bool strict = false;
    bool watch = false;
    // For tests of the watcher: at frame F (first frame: 1), copy the files under DIR over the project and
    // look at the project at once, so a change lands at a known frame under the fixed-step clock.
    std::vector<std::pair<long, std::filesystem::path>> changes;
    // Further key=value lines for the served configuration (the demo gives its chat server's address).
    std::vector<std::string> configLines;
    // The game's Lua unit tests (PROJECT/tests/**/*.lua) are packed as the modules tests.* and run once
    // main() has run (what `quarzel test` asks of play; docs/testing.md).
    bool luaTests = false;
};

// The Lua unit tests of a project: its tests/**/*.lua files, relative to tests/, sorted.
std::vector<std::string> LuaTestFiles(const std::filesystem::path& project);

// Frames between two looks at the project (half a second at 60 frames a second).
constexpr long kPollFrames = 30;

// A project's files as the watcher compares them: path (relative to the project, or a library folder's
// path joined with the file's) → size and modification time.
using ProjectSnapshot = std::map<std::string, std::pair<uintmax_t, long long>>;
// Folders in `ignore` (the game's data folder and the pack, when they sit inside the project) are left out.
ProjectSnapshot SnapshotProject(const std::filesystem::path& project,
                                const std::vector<std::filesystem::path>& luaLibs,
                                const std::vector<std::filesystem::path>& ignore = {});
// Paths added, removed or changed between two snapshots, sorted.
std::vector<std::string> ChangedPaths(const ProjectSnapshot& before, const ProjectSnapshot& after);

// Returns the exit code; a project that does not pack at the start is a one-line message and 1.
int RunPlay(const PlayOptions& options);

}  // namespace Quarzel::Tools
