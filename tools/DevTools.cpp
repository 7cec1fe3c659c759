/*
 * Declares the developer options on a command, runs the player with the chosen tools around it,
 * and compares two heap snapshots. The options are filled in while the command line is parsed;
 * WithDevTools then starts what they ask for in two stages, the debugger and the heap observer
 * before the host runs, the client wait and the profiler inside the host's start callback. After
 * the run the profile is written first and the debugger gets the final exit code last.
 * Process-wide switches are put back by the destructors of local objects, so this also happens
 * when an exception passes through.
 */
#include "tools/DevTools.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/core/Files.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaDebugger.h"
#include "engine/lua/LuaHeapSnapshot.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/lua/LuaSandbox.h"
#include "engine/lua/LuaState.h"

namespace Quarzel::Tools {

namespace {

// The heap as the game leaves it: written when its Lua state closes (the end of the run; with --watch,
// also each reload, the last one staying).
class HeapAtClose : public Engine::LuaStateObserver {
public:
    // Registration is by address, so the object must stay where it is until its destructor takes
    // it off the list again.
    explicit HeapAtClose(std::string path) : mPath(std::move(path)) { Engine::LuaHooks::AddObserver(this); }
    ~HeapAtClose() override { Engine::LuaHooks::RemoveObserver(this); }
    void OnStateOpened(Engine::LuaState&) override {}
    void OnStateClosing(Engine::LuaState& state) override {
        // A failed write is reported and swallowed here, so the state goes on closing and the run
        // keeps its exit code.
        try {
            Engine::LuaHeapSnapshot::Write(state.L(), mPath, "the end of the run");
            // Only the first successful write is announced; under --watch the later ones replace
            // the file silently.
            if (!mSaid) std::fprintf(stderr, "quarzel: heap snapshot written to %s\n", mPath.c_str());
            mSaid = true;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarzel: heap snapshot: %s\n", e.what());
        }
    }

private:
    std::string mPath;
    bool mSaid = false;
};

}  // namespace

void AddDevToolOptions(CLI::App& command, DevToolOptions& o) {
    CLI::Option* debug =
        command
            .add_option_function<std::string>(
                "--debug",
                [&o](const std::string& port) {
                    // The value is optional: a bare --debug arrives as an empty string and means
                    // the default port. The check below has already passed the text, so stoi does
                    // not throw.
                    o.debugPort = port.empty() ? Engine::LuaDebugger::kDefaultPort : std::stoi(port);
                },
                "serve the script debugger (Debug Adapter Protocol) on 127.0.0.1:PORT (default 4711; 0: a "
                "free "
                "port) for VS Code or any DAP client; docs/debugging.md")
            ->expected(0, 1)
            ->type_name("[PORT]")
            ->check([](const std::string& port) {
                // The length and digit tests come before stoi, which therefore converts 99999 at
                // most: 65535 passes, 65536 is refused, and a sign or a blank fails the digit
                // test.
                const bool ok = port.empty() || (port.size() <= 5 &&
                                                 port.find_first_not_of("0123456789") == std::string::npos &&
                                                 std::stoi(port) <= 65535);
                return ok ? std::string() : "'" + port + "' is not a port (0 to 65535)";
            });
    command
        .add_flag("--debug-wait", o.debugWait,
                  "with --debug: the game waits before its first frame until a debugger has attached")
        ->needs(debug);
    command
        .add_option(
            "--profile", o.profile,
            "write a sampling profile of scripts and host (1 kHz, per-frame markers) to FILE at the end "
            "of the run, in speedscope's JSON format")
        ->type_name("FILE");
    command
        .add_option("--heap-snapshot", o.heapSnapshot,
                    "track where scripts allocate and write a Lua heap snapshot to FILE when the run ends "
                    "(quarzel heapdiff A B compares two)")
        ->type_name("FILE");
}

// host is taken by value because its start callback is replaced below; the caller's options stay
// as they were. Locals go in reverse order, so the debugger outlives the profiler, the heap
// observer and both switches.
int WithDevTools(const DevToolOptions& o, HostOptions host,
                 const std::function<int(const HostOptions&)>& run) {
    std::unique_ptr<Engine::LuaDebugger> debugger;
    // Under the debugger the game's scripts get the whole debug library (with the host's guards), as a
    // developer at the debugger expects; off again however the run ends.
    struct DebugLibrary {
        // Read before the switch below, so the destructor restores the earlier setting, which may
        // have been on already.
        bool was = Engine::LuaSandbox::DebugLibraryAllowed();
        ~DebugLibrary() { Engine::LuaSandbox::AllowDebugLibrary(was); }
    } debugLibrary;
    if (o.debugPort >= 0) {
        Engine::LuaSandbox::AllowDebugLibrary(true);
        // Created before the host runs, so a port that is taken throws before the game starts.
        debugger =
            std::make_unique<Engine::LuaDebugger>(Engine::LuaDebugger::Options{o.debugPort, o.sourceRoots});
        // With port 0 the option does not say where to connect, so the debugger is asked for the
        // number.
        std::fprintf(stderr, "quarzel: debugger listening on 127.0.0.1:%d%s\n", debugger->port(),
                     o.debugWait ? " (the game waits for it)" : "");
    }
    std::unique_ptr<HeapAtClose> heap;
    // Off again however the run ends.
    struct Tracking {
        ~Tracking() { Engine::LuaHeapSnapshot::TrackSites(false); }
    } tracking;
    if (!o.heapSnapshot.empty()) {
        // Turned on before run(host), so allocations from the very start of the scripts are
        // covered.
        Engine::LuaHeapSnapshot::TrackSites(true);
        heap = std::make_unique<HeapAtClose>(o.heapSnapshot);
    }
    std::unique_ptr<Engine::LuaProfiler> profiler;
    // The caller's callback is copied into the lambda and called first, since the assignment would
    // otherwise lose it. The other locals are captured by reference, so run must not keep the
    // callback beyond this function.
    auto previous = host.onStart;
    host.onStart = [&, previous](Engine::Runtime& runtime) {
        if (previous) previous(runtime);
        if (debugger) {
            debugger->AttachTo(runtime);
            if (o.debugWait) debugger->WaitForClient();
        }
        // Last, so the wait for a client is not in the profile.
        if (!o.profile.empty()) profiler = std::make_unique<Engine::LuaProfiler>();
    };
    int code = run(host);
    // Null when no profile was asked for, and also when the run ended before its start callback
    // was called.
    if (profiler) {
        try {
            profiler->Write(o.profile);
            std::fprintf(
                stderr,
                "quarzel: profile written to %s (%zu samples; open it in https://www.speedscope.app)\n",
                o.profile.c_str(), profiler->sampleCount());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarzel: profile: %s\n", e.what());
            // A lost profile turns a successful run into exit code 1; a run that failed already
            // keeps its own code.
            if (code == 0) code = 1;
        }
        profiler.reset();
    }
    // Last, because the code may have changed above: when run returns 0 and the profile write
    // fails, Finish gets 1.
    if (debugger) debugger->Finish(code);
    return code;
}

int RunHeapDiff(const std::string& before, const std::string& after) {
    // A snapshot holds groups, not objects: a few MB for a large game. Anything far beyond is not one.
    constexpr std::uintmax_t kMaxSnapshotBytes = 256u << 20;
    for (const std::string& path : {before, after}) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        // Checked before either file is read into memory. A file whose size cannot be had goes on
        // to the read below, which reports it. The limit itself is accepted: 268435456 bytes pass,
        // one more is refused.
        if (!ec && size > kMaxSnapshotBytes) {
            std::fprintf(
                stderr,
                "quarzel heapdiff: %s is larger than a heap snapshot can be (%ju bytes, at most %ju)\n",
                path.c_str(), size, kMaxSnapshotBytes);
            return 1;
        }
    }
    auto a = Engine::Files::Read(before);
    auto b = Engine::Files::Read(after);
    if (!a || !b) {
        // When both reads fail, only the first path is named.
        std::fprintf(stderr, "quarzel heapdiff: cannot read %s\n", (!a ? before : after).c_str());
        return 1;
    }
    try {
        std::fputs(Engine::LuaHeapSnapshot::Diff(*a, *b).c_str(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace Quarzel::Tools
