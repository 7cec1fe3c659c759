#pragma once
// Internal to the debugger (LuaDebugger.cpp: the session, hooks, stepping and stops; LuaDebuggerInspect.cpp:
// frames, variables and evaluation while stopped).
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/lua/DapServer.h"
#include "engine/lua/LuaDebugger.h"

namespace Engine {

class LuaState;
struct LuaStateToken;

using Json = nlohmann::json;

struct LuaDebugger::Impl {
    explicit Impl(Options o);

    // --- the session (LuaDebugger.cpp) ---
    struct Breakpoint {
        int id = 0;
        int line = 0;
        std::string condition;
        std::string hitCondition;
        std::string logMessage;
        int hits = 0;
    };
    struct SourceBreakpoints {
        Json source;  // as the client named it
        std::vector<Breakpoint> list;
    };
    // What the debugger knows of one chunk name met in the state, found by the address of its text and
    // checked against the text (a string at a reused address is another chunk).
    struct Chunk {
        std::string source;                       // "@game/greeting.lua"
        std::string key;                          // how breakpoints find it: "game/greeting.lua"
        const std::vector<int>* lines = nullptr;  // sorted lines with breakpoints, or null
    };
    enum class Step { None, In, Over, Out };

    Options options;
    std::unique_ptr<DapServer> server;
    int seq = 1;
    bool initialized = false;  // the client's initialize was answered
    bool configured = false;   // ... and its configurationDone
    bool breakOnErrors = false;
    bool finished = false;
    unsigned seenArrivals = 0;
    std::deque<Json> deferred;  // requests met inside a running script that wait for the frame's end
    int logSink = 0;
    Runtime* runtime = nullptr;  // the one AttachTo hooked, and its hook
    int frameHook = 0;

    std::map<std::string, SourceBreakpoints> breakpoints;  // by key
    std::map<std::string, std::vector<int>> lines;         // key -> sorted lines
    int nextBreakpointId = 1;
    std::map<int, std::string> sourceRefs;  // sourceReference -> chunk path ("main.lua")
    std::map<std::string, int> sourceRefOf;

    LuaState* state = nullptr;
    std::unordered_map<const char*, Chunk> chunks;

    Step step = Step::None;
    int stepThreadRef = -2;  // registry reference of the stepping thread (LUA_NOREF: none)
    lua_State* stepThread = nullptr;
    int stepDepth = 0;
    // LuaJIT: the frame a return went back into, and its line (OnReturn, OnLine).
    lua_State* returnedThread = nullptr;
    int returnedDepth = 0;
    int returnedLine = -1;
    bool pauseAsked = false;
    bool pauseBetweenFrames = false;  // asked while no script ran: stops at the next frame's start

    // While stopped or evaluating nothing of the debugger's hook runs.
    bool busy = false;
    bool evaluating = false;
    std::chrono::steady_clock::time_point evalDeadline;
    // False inside a hook on LuaJIT (a stop at a line, a return, a pause), which calls no hook while one
    // runs: there the evaluation's time limit and the watchdog cannot stop script code, so the debugger
    // runs no __tostring or getter of its own accord.
    bool CanBoundScripts() const;

    // --- while stopped ---
    struct FrameRef {
        lua_State* thread;
        int level;
    };
    struct VarRef {
        enum Kind { Locals, Upvalues, Globals, Value } kind;
        int frame = 0;  // index into frames, for the scopes
        int slot = 0;   // index in the anchor table, for a value
        std::string evaluateName;
    };
    bool stopped = false;
    bool resume = false;
    bool suspendedForNextClient = false;
    lua_State* work = nullptr;        // the thread the stop works on
    lua_State* stopThread = nullptr;  // the thread that stopped
    int stopTop = 0;                  // the first level worth showing of the stopped thread
    std::string stopReason, stopText;
    int stopHitId = 0;
    int anchorRef = -2;  // registry table keeping what the client may look at
    int anchorCount = 0;
    std::vector<FrameRef> frames;
    std::vector<VarRef> vars;

    // session
    void Send(Json message);
    void Event(const std::string& name, Json body = Json::object());
    void Respond(const Json& request, Json body = Json::object());
    void Fail(const Json& request, const std::string& message);
    void Handle(const DapInbound& in, lua_State* work, bool inScript);
    void HandleRequest(const Json& request, lua_State* work, bool inScript);
    void ServeBetweenFrames();
    void TakeMail(lua_State* L, bool inScript);
    void ResetSession();
    void SetBreakpoints(const Json& request, lua_State* L);
    void RebuildChunks();

    // hooks and stepping
    static void Hook(lua_State* L, lua_Debug* ar, void* data);
    static void OnError(lua_State* running, lua_State* failing, const char* message, void* data);
    void OnCall(lua_State* L, lua_Debug* ar);
    void OnReturn(lua_State* L);
    void OnLine(lua_State* L, lua_Debug* ar);
    void UpdateHooks(lua_State* L);
    const Chunk& ChunkOf(lua_State* L, const char* source);
    bool HasBreakpoint(const Chunk& chunk, const lua_Debug& ar) const;
    bool WantsLines(lua_State* L, const lua_Debug& function, int level);
    bool WantedBelow(lua_State* L, int level);
    void PlaceThreadLines(lua_State* L, int level = 0);
    void PlaceAllThreads(lua_State* L, lua_State* stoppedThread = nullptr, int stoppedLevel = 0);
    bool StepThreadDead() const;
    static int Depth(lua_State* L);
    void SetStep(Step s, lua_State* thread, int depth, lua_State* L);
    // Stops here: serves the client until it resumes. work is the thread the host is on.
    void Stop(lua_State* work, lua_State* thread, int topLevel, const std::string& reason,
              const std::string& text);
    bool BreakpointHits(lua_State* L, Breakpoint& bp);

    // source names
    std::string ScriptOfClientPath(const std::string& path) const;
    Json SourceOf(const std::string& chunkPath);

    // --- inspection (LuaDebuggerInspect.cpp) ---
    Json Threads(lua_State* L);
    // The thread of a DAP thread id (1: the main one), pushed onto L when push is set; null when gone.
    lua_State* ThreadById(lua_State* L, int id, bool push);
    int IdOf(lua_State* L, lua_State* thread);
    Json StackTrace(const Json& args);
    Json Scopes(const Json& args);
    Json Variables(const Json& args);
    Json SetVariable(const Json& args, std::string& error);
    // Evaluates in a frame (-1: the top of the stopped thread; no stop: the globals); the result, or error.
    Json Evaluate(const std::string& expression, int frameId, const std::string& context, std::string& error);
    // Runs expression in frame (thread, level) of the stopped or hooked thread; leaves its first result
    // on work's stack and returns true, or sets error.
    bool EvaluateIn(lua_State* work, lua_State* thread, int level, const std::string& expression,
                    bool statement, std::string& error);
    std::string Describe(lua_State* L, int idx, std::string* type);
    int Expandable(lua_State* L, int idx, const std::string& evaluateName);
    int Anchor(lua_State* L, int idx);
    void PushAnchored(lua_State* L, int slot);
    void ClearStop();
    std::string Interpolate(lua_State* L, int level, const std::string& text);
};

// The loader's rule: a script is found by its first folder and its file name.
std::string DebugMatchKey(std::string_view scriptPath);

}  // namespace Engine
