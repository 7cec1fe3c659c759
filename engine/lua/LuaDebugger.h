#pragma once
// The script debugger: the Debug Adapter Protocol on 127.0.0.1, so VS Code (or any DAP client) attaches to
// a running game (docs/debugging.md).
//
// It follows every Lua state of the process (a --watch reload makes a new one; breakpoints stay with the
// debugger, not the state). The socket is served on its own thread (DapServer); requests reach the main
// thread through its mailbox, between frames, and inside a running script at the debugger's count events
// (a pause, new breakpoints). While stopped, the main thread serves requests in a loop: the frame does not
// go on, the game waits, and the watchdog's clock is held.
//
// Cost: with no client, nothing (no hook). With a client and no breakpoint, a count event every
// kPollInstructions instructions. With breakpoints, call and return events, and line events only on a
// thread that runs a function whose lines hold a breakpoint.
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/lua/LuaHooks.h"

namespace Engine {

class Runtime;

class LuaDebugger : public LuaStateObserver {
public:
    static constexpr int kDefaultPort = 4711;
    static constexpr int kPollInstructions = 1000;

    struct Options {
        int port = kDefaultPort;  // 0: a free port
        // The folders chunk names are relative to (a project's Lua/ folder, its library folders): a client's
        // file under one of them is that script, and frames name those files.
        std::vector<std::filesystem::path> sourceRoots;
    };

    // Listens at once; throws Engine::Error when the port cannot be had. One debugger a process.
    explicit LuaDebugger(Options options);
    ~LuaDebugger() override;
    LuaDebugger(const LuaDebugger&) = delete;
    LuaDebugger& operator=(const LuaDebugger&) = delete;

    int port() const;
    // Serves the client between frames: a hook at the input phase of every frame of this runtime.
    void AttachTo(Runtime& runtime);
    // Blocks until a client has finished its configuration (configurationDone), the process was
    // interrupted, or maxSeconds passed (< 0: no bound); true when a client is configured.
    bool WaitForClient(double maxSeconds = -1);
    // The run is over: the client hears it (exited, terminated).
    void Finish(int exitCode);

    void OnStateOpened(LuaState& state) override;
    void OnStateClosing(LuaState& state) override;

    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

}  // namespace Engine
