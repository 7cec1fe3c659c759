#pragma once
// The game developer's tools around a run of the player (`run`, `play`, `demo`): the script debugger
// (--debug [PORT], --debug-wait), the sampling profiler (--profile FILE) and the heap snapshot
// (--heap-snapshot FILE); and `quarzel heapdiff A B`. docs/debugging.md.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/HostApp.h"

namespace CLI {
class App;
}

namespace Quarzel::Tools {

struct DevToolOptions {
    int debugPort = -1;  // < 0: no debugger; 0: a free port
    bool debugWait = false;
    std::string profile;       // speedscope JSON written at the end of the run
    std::string heapSnapshot;  // heap snapshot written when the game's Lua state closes (the end of the run)
    // Where the game's scripts are, for the debugger's file names: a project's Lua/ and library folders.
    std::vector<std::filesystem::path> sourceRoots;
};

void AddDevToolOptions(CLI::App& command, DevToolOptions& options);

// Runs run(host) with the tools asked for around it; run's exit code. Throws Engine::Error when a tool
// cannot start (the debugger's port is taken).
int WithDevTools(const DevToolOptions& options, HostOptions host,
                 const std::function<int(const HostOptions&)>& run);

// `quarzel heapdiff A B`: prints what grew; 0, or 1 with a message for files that are not snapshots.
int RunHeapDiff(const std::string& before, const std::string& after);

}  // namespace Quarzel::Tools
