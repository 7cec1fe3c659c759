// The debugger's session with its client, its hook and its stops. The Debug Adapter Protocol's requests
// are answered here; what a stop shows (frames, variables, evaluation) is in LuaDebuggerInspect.cpp.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaDebuggerImpl.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaTrampoline.h"

namespace Engine {

namespace fs = std::filesystem;
using namespace LuaDetail;

namespace {

// Set by the constructor and cleared by the destructor; a non-null value makes a second
// constructor call throw.
LuaDebugger::Impl* gDebugger = nullptr;
// Its value is unused: its address is the registry key, which cannot clash with a key made by
// other code.
char gChunkAnchors;  // registry[&gChunkAnchors]: the chunk names the debugger has met, kept alive
std::atomic<int> gSeq{1};
// Off until a client sends configurationDone, and off again on reset, on Finish and in the
// destructor. The log sink reads it before it builds an event, so log lines written without a
// configured client cost one atomic load.
std::atomic<bool> gForwardLog{false};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Raised inside the hook of an evaluation that ran too long. Plain C: nothing of C++ is on the way out.
[[noreturn]] void RaiseEvaluationTimeout(lua_State* L) {
    lua_pushliteral(L, "the evaluation ran too long and was stopped");
    lua_error(L);
    std::abort();
}

// "== 3", ">= 2", "% 5", "4": whether hit number n passes.
bool HitPasses(const std::string& condition, int n) {
    std::string c;
    for (char ch : condition)
        if (ch != ' ') c += ch;
    if (c.empty()) return true;
    std::string op = "==";
    // The two-character operators come first: with ">" ahead of ">=", the text ">=2" would leave
    // "=2", which is no number.
    for (const char* o : {">=", "<=", "==", ">", "<", "%", "="})
        if (c.rfind(o, 0) == 0) {
            op = o;
            c = c.substr(std::strlen(o));
            break;
        }
    char* end = nullptr;
    const long v = std::strtol(c.c_str(), &end, 10);
    // A lone operator leaves c empty, and trailing text such as "3x" leaves *end non-zero; both
    // count as no condition.
    if (c.empty() || *end) return true;
    if (op == ">=") return n >= v;
    if (op == "<=") return n <= v;
    if (op == ">") return n > v;
    if (op == "<") return n < v;
    // The v > 0 test comes first because n % 0 is undefined.
    if (op == "%") return v > 0 && n % v == 0;
    return n == v;
}

// Bounds the chunk cache: a program that keeps compiling new strings would otherwise add an entry
// for each one.
constexpr size_t kMaxChunks = 20000;

}  // namespace

// Keeps the first folder and the file name and drops the folders between: "./Game/UI/Panel.lua"
// gives "Game/Panel.lua", and "Main.lua" stays as it is. Breakpoints and chunk names are both
// passed through here, so the two sides compare equal although they may spell the path
// differently. Files of one name under the same first folder share a key.
std::string DebugMatchKey(std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    const size_t first = p.find('/');
    if (first == std::string::npos) return p;
    return p.substr(0, first) + p.substr(p.rfind('/'));
}

LuaDebugger::Impl::Impl(Options o) : options(std::move(o)) {
    std::error_code ec;
    // ScriptOfClientPath compares these roots with client paths part by part, without touching the
    // disk, so they must be absolute and free of "." and "..". The error_code overload keeps a
    // failing lookup from throwing.
    for (auto& root : options.sourceRoots) root = fs::absolute(root, ec).lexically_normal();
    server = std::make_unique<DapServer>(options.port);
}

// --- messages ---

void LuaDebugger::Impl::Send(Json message) {
    // The number is taken atomically, so messages sent from different threads still carry
    // different ones.
    message["seq"] = gSeq.fetch_add(1);
    server->Send(message);
}

void LuaDebugger::Impl::Event(const std::string& name, Json body) {
    Send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void LuaDebugger::Impl::Respond(const Json& request, Json body) {
    // request_seq repeats the request's own number, which is how the client pairs an answer with
    // its question.
    Send({{"type", "response"},
          {"request_seq", request.value("seq", 0)},
          {"command", request.value("command", "")},
          {"success", true},
          {"body", std::move(body)}});
}

void LuaDebugger::Impl::Fail(const Json& request, const std::string& message) {
    Send({{"type", "response"},
          {"request_seq", request.value("seq", 0)},
          {"command", request.value("command", "")},
          {"success", false},
          {"message", message},
          {"body", {{"error", {{"id", 1}, {"format", message}}}}}});
}

void LuaDebugger::Impl::TakeMail(lua_State* L, bool inScript) {
    // The counter is read before the inbox is emptied. A message that comes in between the two
    // steps then leaves the counter ahead of seenArrivals, and the next poll looks again; in the
    // other order it could lie unnoticed until more mail came.
    seenArrivals = server->arrivals().load();
    for (DapInbound& in : server->inbox().Take()) Handle(in, L, inScript);
}

void LuaDebugger::Impl::ResetSession() {
    breakpoints.clear();
    lines.clear();
    breakOnErrors = false;
    initialized = false;
    configured = false;
    gForwardLog = false;
    pauseAsked = false;
    pauseBetweenFrames = false;
    returnedThread = nullptr;
    deferred.clear();
    SetStep(Step::None, nullptr, 0, nullptr);
    // The chunks hold pointers into lines, which was cleared above, so they must be looked up
    // again before any hook reads them.
    RebuildChunks();
}

void LuaDebugger::Impl::Handle(const DapInbound& in, lua_State* L, bool inScript) {
    switch (in.kind) {
        case DapInbound::Connected:
            initialized = false;
            configured = false;
            break;
        case DapInbound::Disconnected:
            // The client left with suspendDebuggee: the stop goes on waiting for the next client,
            // so resume stays false here. The breakpoints were already dropped when the disconnect
            // request was handled.
            if (suspendedForNextClient) {
                initialized = false;
                configured = false;
                gForwardLog = false;
                break;
            }
            ResetSession();
            // Ends the waiting loop in Stop; without it the game would stay frozen with nobody to
            // continue it.
            if (stopped) resume = true;
            if (L) UpdateHooks(L);
            break;
        case DapInbound::Message:
            if (in.body.value("type", "") == "request") HandleRequest(in.body, L, inScript);
            break;
    }
}

// Answers one request. L is null while no Lua state is open, and inScript is true when the call
// comes from the count hook in the middle of running script code. Each branch returns after its
// answer, so reaching the end means the command is unknown.
void LuaDebugger::Impl::HandleRequest(const Json& request, lua_State* L, bool inScript) {
    const std::string command = request.value("command", "");
    const Json args = request.contains("arguments") && request["arguments"].is_object() ? request["arguments"]
                                                                                        : Json::object();
    // Inside a running script only what touches no script code is answered; the rest waits for the frame's
    // end.
    if (inScript && (command == "evaluate" || command == "source" || command == "setVariable")) {
        // ServeBetweenFrames hands these back with inScript false. The cap bounds the queue while
        // a script runs on without reaching the end of a frame.
        if (deferred.size() < 1000) deferred.push_back(request);
        return;
    }
    // A field of the wrong type makes the JSON library throw; the client then gets a failed
    // response with the reason.
    try {
        if (command == "initialize") {
            initialized = true;
            Respond(request,
                    {{"supportsConfigurationDoneRequest", true},
                     {"supportsConditionalBreakpoints", true},
                     {"supportsHitConditionalBreakpoints", true},
                     {"supportsLogPoints", true},
                     {"supportsEvaluateForHovers", true},
                     {"supportsSetVariable", true},
                     {"supportsTerminateRequest", true},
                     {"supportTerminateDebuggee", true},
                     {"supportSuspendDebuggee", true},
                     {"supportsExceptionInfoRequest", true},
                     {"supportsDelayedStackTraceLoading", true},
                     {"exceptionBreakpointFilters",
                      Json::array({{{"filter", "error"},
                                    {"label", "Script errors"},
                                    {"description", "Stop where a script error no pcall catches is raised"},
                                    {"default", true}}})}});
            // Sent after the response: this event tells the client that it may now send its
            // breakpoints, which it closes with configurationDone.
            Event("initialized");
            return;
        }
        if (command == "launch" || command == "attach") {
            // The game is running already: both join it.
            Respond(request);
            return;
        }
        if (command == "configurationDone") {
            configured = true;
            gForwardLog = true;
            Respond(request);
            // A client that joins while the game is held by an earlier stop has not seen that
            // stop's event, so it is told now. Clearing the flag gives the stop back its usual
            // rule: it ends when the client goes.
            if (stopped) {
                suspendedForNextClient = false;
                Event("stopped", {{"reason", "pause"},
                                  {"threadId", IdOf(work, stopThread)},
                                  {"allThreadsStopped", true},
                                  {"description", "Paused"}});
            }
            return;
        }
        if (command == "setBreakpoints") {
            SetBreakpoints(request, L);
            return;
        }
        if (command == "setExceptionBreakpoints") {
            // The filters are the complete new set, so the flag starts from false; a missing or
            // empty list turns stopping on errors off.
            breakOnErrors = false;
            if (args.contains("filters") && args["filters"].is_array())
                for (const auto& f : args["filters"])
                    if (f.is_string() && f.get<std::string>() == "error") breakOnErrors = true;
            Respond(request, {{"breakpoints", Json::array()}});
            if (L) UpdateHooks(L);
            return;
        }
        if (command == "setFunctionBreakpoints" || command == "setDataBreakpoints") {
            Respond(request, {{"breakpoints", Json::array()}});
            return;
        }
        if (command == "threads") {
            // Without a state the client still gets one thread, with the id 1 that the main thread
            // has.
            Respond(request, {{"threads", L ? Threads(L) : Json::array({{{"id", 1}, {"name", "main"}}})}});
            return;
        }
        if (command == "pause") {
            Respond(request);
            if (!stopped) {
                // Nothing stops here. UpdateHooks turns on line events, and the next script line
                // stops in OnLine; if no line runs, ServeBetweenFrames makes the stop. Clearing
                // pauseBetweenFrames gives the script a whole frame to get there first.
                pauseAsked = true;
                pauseBetweenFrames = false;
                if (L) UpdateHooks(L);
            }
            return;
        }
        if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
            if (command == "continue")
                Respond(request, {{"allThreadsContinued", true}});
            else
                Respond(request);
            if (!stopped) return;
            Step s = command == "continue" ? Step::None
                     : command == "next"   ? Step::Over
                     : command == "stepIn" ? Step::In
                                           : Step::Out;
            // After an error the stack unwinds: a step goes to the next line that runs.
            if (stopReason == "exception" && s != Step::None) s = Step::In;
            // The frames above stopTop are not the user's: the message handler, or a function that
            // is just returning. With six levels and stopTop 1 the shown frame has depth 5, so
            // stepping over aims at depth 5 and stepping out at depth 4.
            const int depth = Depth(stopThread) - stopTop;
            SetStep(s, stopThread, s == Step::Out ? depth - 1 : depth, work);
            // The step is only recorded here. Once Stop leaves its loop, it calls UpdateHooks and
            // PlaceAllThreads, which turn the step into hooks.
            resume = true;
            return;
        }
        if (command == "disconnect" || command == "terminate") {
            const bool terminate = command == "terminate" || args.value("terminateDebuggee", false);
            // Staying suspended needs a stop to stay in, so the wish has no effect while the game
            // runs.
            const bool suspend = command == "disconnect" && args.value("suspendDebuggee", false) && stopped;
            Respond(request);
            if (terminate)
                if (Runtime* rt = Runtime::TryCurrent()) rt->RequestQuit();
            if (command == "terminate") {
                Event("terminated");
                if (stopped) resume = true;
                return;
            }
            // Must be set before DropClient: the waiting loop in Stop and the handling of
            // Disconnected both read it to tell a client that wants the game held from one that is
            // simply gone.
            suspendedForNextClient = suspend && !terminate;
            ResetSession();
            if (stopped && !suspendedForNextClient) resume = true;
            if (L) UpdateHooks(L);
            server->DropClient();
            return;
        }
        if (command == "stackTrace" || command == "scopes" || command == "variables" ||
            command == "exceptionInfo" || command == "setVariable") {
            // These requests speak of the stopped thread's frames and values, which exist only
            // between the start and end of Stop.
            if (!stopped) {
                Fail(request, "the game is running; pause it first");
                return;
            }
            if (command == "stackTrace") Respond(request, StackTrace(args));
            if (command == "scopes") Respond(request, Scopes(args));
            if (command == "variables") Respond(request, Variables(args));
            if (command == "exceptionInfo")
                Respond(request, {{"exceptionId", "error"},
                                  {"description", stopText},
                                  {"breakMode", "unhandled"},
                                  {"details", {{"message", stopText}}}});
            if (command == "setVariable") {
                std::string error;
                Json body = SetVariable(args, error);
                if (error.empty())
                    Respond(request, body);
                else
                    Fail(request, error);
            }
            return;
        }
        if (command == "evaluate") {
            if (!state) {
                Fail(request, "no script is running yet");
                return;
            }
            std::string error;
            Json body = Evaluate(args.value("expression", ""), args.value("frameId", -1),
                                 args.value("context", ""), error);
            if (error.empty())
                Respond(request, body);
            else
                Fail(request, error);
            return;
        }
        if (command == "source") {
            std::string path;
            // References handed out by SourceOf start at 1, so the default 0 is not found and ends
            // in "no such source".
            const int ref = args.value("sourceReference", 0);
            if (auto it = sourceRefs.find(ref); it != sourceRefs.end()) path = it->second;
            std::optional<std::string> text;
            if (!path.empty()) text = LuaFileUtils::Instance().ReadFile(path);
            if (!text) {
                Fail(request, "no such source");
                return;
            }
            Respond(request, {{"content", *text}, {"mimeType", "text/x-lua"}});
            return;
        }
        Fail(request, "'" + command + "' is not supported");
    } catch (const std::exception& e) {
        Fail(request, e.what());
    }
}

// --- breakpoints ---

std::string LuaDebugger::Impl::ScriptOfClientPath(const std::string& clientPath) const {
    std::error_code ec;
    fs::path p = fs::path(clientPath).lexically_normal();
    if (p.is_absolute())
        for (const fs::path& root : options.sourceRoots) {
            const fs::path rel = p.lexically_relative(root);
            // A relative path that starts with ".." lies outside this root, so the next one is
            // tried.
            if (!rel.empty() && *rel.begin() != ".." && !rel.is_absolute()) return rel.generic_string();
        }
    const std::string g = p.generic_string();
    if (size_t at = g.rfind("/Lua/"); at != std::string::npos) return g.substr(at + 5);
    if (g.rfind("Lua/", 0) == 0) return g.substr(4);
    if (!p.is_absolute()) return g;
    return p.filename().generic_string();
}

// The request carries the full list for one file, so the new set replaces the old one. Afterwards
// the derived data follows in order: the sorted line lists, the chunks' pointers into them, the
// hook mask, then the lines of each thread.
void LuaDebugger::Impl::SetBreakpoints(const Json& request, lua_State* L) {
    const Json& args = request["arguments"];
    const Json source = args.value("source", Json::object());
    std::string script;
    if (source.contains("sourceReference") && source["sourceReference"].is_number_integer() &&
        source["sourceReference"].get<int>() > 0) {
        if (auto it = sourceRefs.find(source["sourceReference"].get<int>()); it != sourceRefs.end())
            script = it->second;
    } else if (source.contains("path") && source["path"].is_string()) {
        script = ScriptOfClientPath(source["path"].get<std::string>());
    }
    Json answered = Json::array();
    const std::string key = DebugMatchKey(script);
    // The hit counts of breakpoints that stay as they were, so a client that sends its list again (as it
    // does for any change in the file) keeps them.
    std::map<std::tuple<int, std::string, std::string, std::string>, int> oldHits;
    // A breakpoint counts as unchanged when its line and all three texts match. One with hit
    // condition ">= 5" that has been hit three times goes on at four; if its condition is edited,
    // it starts again from zero.
    if (auto it = breakpoints.find(key); it != breakpoints.end())
        for (const Breakpoint& bp : it->second.list)
            oldHits[{bp.line, bp.condition, bp.hitCondition, bp.logMessage}] = bp.hits;
    SourceBreakpoints set;
    set.source = source;
    if (args.contains("breakpoints") && args["breakpoints"].is_array())
        for (const Json& b : args["breakpoints"]) {
            Breakpoint bp;
            bp.id = nextBreakpointId++;
            bp.line = b.value("line", 0);
            bp.condition = b.value("condition", "");
            bp.hitCondition = b.value("hitCondition", "");
            bp.logMessage = b.value("logMessage", "");
            if (auto h = oldHits.find({bp.line, bp.condition, bp.hitCondition, bp.logMessage});
                h != oldHits.end())
                bp.hits = h->second;
            // Verified means that the path led to a script name and the line is positive; whether
            // the line holds code is not looked at.
            const bool ok = !script.empty() && bp.line > 0;
            Json a = {{"id", bp.id}, {"verified", ok}, {"line", bp.line}, {"source", source}};
            if (!ok) a["message"] = "not a script of this game";
            // Refused breakpoints are answered too: the client matches the answers to its list by
            // position.
            answered.push_back(a);
            if (ok) set.list.push_back(std::move(bp));
        }
    // An empty set is removed, not stored, so that lines.empty() can stand for "no breakpoints at
    // all" in UpdateHooks and OnLine.
    if (set.list.empty())
        breakpoints.erase(key);
    else
        breakpoints[key] = std::move(set);
    // Rebuilt from scratch and sorted for the binary searches in HasBreakpoint and OnLine. From
    // here until RebuildChunks the chunks' pointers are stale, so no hook may run in between.
    lines.clear();
    for (const auto& [k, s] : breakpoints) {
        auto& v = lines[k];
        for (const Breakpoint& bp : s.list) v.push_back(bp.line);
        std::sort(v.begin(), v.end());
    }
    RebuildChunks();
    Respond(request, {{"breakpoints", answered}});
    if (L) {
        UpdateHooks(L);
        // Every thread takes the new answer at once, the one running now included.
        if (state) PlaceAllThreads(L);
    }
}

void LuaDebugger::Impl::RebuildChunks() {
    for (auto& [ptr, chunk] : chunks) {
        auto it = lines.find(chunk.key);
        chunk.lines = it == lines.end() ? nullptr : &it->second;
    }
}

// By the address of the chunk name's text, which stays the name's: on first sight the string is anchored
// in the registry, so it is never freed and its address never given to another.
const LuaDebugger::Impl::Chunk& LuaDebugger::Impl::ChunkOf(lua_State* L, const char* source) {
    auto it = chunks.find(source);
    if (it != chunks.end()) return it->second;
    // Only the cache is emptied; the names stay anchored in the registry, and entries come back on
    // their next use. References returned by earlier calls end here, so callers must not keep one
    // across another call.
    if (chunks.size() >= kMaxChunks) chunks.clear();
    const HostFrame frame = EnterHost(L);
    if (lua_checkstack(L, 4)) {
        lua_pushlightuserdata(L, &gChunkAnchors);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, &gChunkAnchors);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        // Lua 5.1 interns strings, so pushing equal text yields the string object that source
        // already points into, and the table then keeps that very object alive.
        lua_pushstring(L, source);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    LeaveHost(frame);
    Chunk c;
    c.source = source;
    // A leading '@' marks a chunk loaded from a file. Other chunks keep an empty key and so match
    // no breakpoint.
    if (source[0] == '@') c.key = DebugMatchKey(source + 1);
    auto l = lines.find(c.key);
    c.lines = l == lines.end() || c.key.empty() ? nullptr : &l->second;
    return chunks[source] = std::move(c);
}

bool LuaDebugger::Impl::HasBreakpoint(const Chunk& chunk, const lua_Debug& ar) const {
    if (!chunk.lines) return false;
    const std::vector<int>& v = *chunk.lines;
    // A main chunk has no definition lines to compare with, so any breakpoint in the file counts.
    if (std::strcmp(ar.what, "main") == 0) return !v.empty();
    auto at = std::lower_bound(v.begin(), v.end(), ar.linedefined);
    return at != v.end() && *at <= ar.lastlinedefined;
}

// --- hooks ---

void LuaDebugger::Impl::UpdateHooks(lua_State* L) {
    if (!state || !L) return;
    LuaHooks& hooks = LuaHooks::Of(L);
    if (!server->connected() && !stopped) {
        hooks.Remove(L, LuaHooks::Debugger);
        hooks.AllowThreadLines(L, false);
        hooks.SetErrorHandler(nullptr, nullptr);
        return;
    }
    // The count event is always on: it is how a script in a long loop still notices that the
    // client has sent something.
    int mask = LUA_MASKCOUNT;
    const bool stepping = step != Step::None;
    // Calls everywhere; lines and returns only on the threads that need them (OnCall, OnReturn).
    if (!lines.empty() || stepping || pauseAsked) mask |= LUA_MASKCALL;
    // A step into or a pause may end on the next line of any thread, so lines are switched on for
    // the whole state instead of thread by thread.
    if (step == Step::In || pauseAsked) mask |= LUA_MASKLINE;
    hooks.Set(L, LuaHooks::Debugger, mask, LuaDebugger::kPollInstructions, &Hook, this);
    const bool threadLines = !lines.empty() || step == Step::Over || step == Step::Out;
    // Threads are placed anew only when the permission changes; when it stays the same, callers
    // that changed what is wanted do the placing themselves.
    if (threadLines != hooks.threadLinesAllowed()) {
        hooks.AllowThreadLines(L, threadLines);
        PlaceAllThreads(L);
    }
    hooks.SetErrorHandler(breakOnErrors ? &OnError : nullptr, this);
}

// Counts the stack levels in few probes: it doubles hi until a level is missing, then halves the
// gap. With six levels, 1, 2 and 4 exist and 8 does not; 6 fails, 5 exists, so the answer is 6. An
// empty stack gives 0.
int LuaDebugger::Impl::Depth(lua_State* L) {
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar)) return 0;
    int hi = 1;
    while (lua_getstack(L, hi, &ar)) hi *= 2;
    int lo = hi / 2;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (lua_getstack(L, mid, &ar))
            lo = mid;
        else
            hi = mid;
    }
    return lo + 1;
}

// Lets a step end elsewhere when its thread can no longer reach a line. A yielded coroutine may
// come back, and one that ended in an error cannot. Status 0 covers running, not yet started and
// finished; a coroutine not yet started still has its function on the stack, so only a finished
// one has neither frame nor value.
bool LuaDebugger::Impl::StepThreadDead() const {
    lua_State* t = stepThread;
    if (!t) return true;
    const int status = lua_status(t);
    if (status == LUA_YIELD) return false;
    if (status != 0) return true;
    lua_Debug ar;
    return !lua_getstack(t, 0, &ar) && lua_gettop(t) == 0;
}

void LuaDebugger::Impl::SetStep(Step s, lua_State* thread, int depth, lua_State* L) {
    lua_State* main = state ? state->L() : nullptr;
    // The old reference is released first; -2 means none is held. It goes through the main thread,
    // which shares the registry with the coroutines and outlives them.
    if (stepThreadRef != -2 && main) luaL_unref(main, LUA_REGISTRYINDEX, stepThreadRef);
    stepThreadRef = -2;
    step = s;
    stepThread = s == Step::None ? nullptr : thread;
    stepDepth = depth;
    // Anchored, so the address stays the thread's while the step lasts.
    if (stepThread && L && stepThread != main) {
        const int id = IdOf(L, stepThread);
        // The main thread, with id 1, needs no anchor, as it lives as long as the state.
        if (id > 1 && ThreadById(L, id, true)) stepThreadRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

// Depth(L) - level is the depth of the frame in question, counted from the bottom. With six
// levels, level 1 has depth 5, so it wants lines when stepDepth is 5 or more. Stepping in is not
// considered here, as UpdateHooks turns on lines everywhere for it.
bool LuaDebugger::Impl::WantsLines(lua_State* L, const lua_Debug& function, int level) {
    if (HasBreakpoint(ChunkOf(L, function.source), function)) return true;
    if (step == Step::Over || step == Step::Out) {
        if (L == stepThread) return Depth(L) - level <= stepDepth;
        return StepThreadDead();
    }
    return false;
}

void LuaDebugger::Impl::Hook(lua_State* L, lua_Debug* ar, void* data) {
    auto* d = static_cast<Impl*>(data);
    // During an evaluation, breakpoints and steps are ignored and only the deadline is watched.
    // The raise sits outside the try block below, whose catch (...) could swallow it where Lua
    // errors unwind as C++ exceptions.
    if (d->evaluating) {
        if (ar->event == LUA_HOOKCOUNT && std::chrono::steady_clock::now() > d->evalDeadline)
            RaiseEvaluationTimeout(L);
        return;
    }
    // busy covers the debugger's own work, so Lua code run by it cannot start a second stop inside
    // the first.
    if (d->busy || !d->state) return;
    try {
        switch (ar->event) {
            case LUA_HOOKCOUNT:
                // One atomic comparison keeps the regular poll cheap; the inbox is opened only
                // when something has arrived.
                if (d->server->arrivals().load() != d->seenArrivals) {
                    const HostFrame frame = EnterHost(L);
                    d->busy = true;
                    d->TakeMail(L, true);
                    d->busy = false;
                    LeaveHost(frame);
                }
                break;
            case LUA_HOOKCALL:
                d->OnCall(L, ar);
                break;
            case LUA_HOOKRET:
            case LUA_HOOKTAILRET:
                d->OnReturn(L);
                break;
            case LUA_HOOKLINE:
                d->OnLine(L, ar);
                break;
            default:
                break;
        }
    } catch (...) {
        // Out of memory inside the debugger: this event is lost, the game goes on.
        d->busy = false;
    }
}

// Into a script function: its lines when it wants them; when it does not but its caller did, returns, to
// give the caller its lines back.
void LuaDebugger::Impl::OnCall(lua_State* L, lua_Debug* ar) {
    LuaHooks& hooks = LuaHooks::Of(L);
    // With a single hook for the whole VM there is nothing to switch per thread, and line events
    // come from every function anyway.
    if (!hooks.threadLinesAllowed() || hooks.vmWideHook()) return;
    if (!lua_getinfo(L, "S", ar) || ar->what[0] == 'C') return;
    const int mask = lua_gethookmask(L);
    if (WantsLines(L, *ar, 0))
        hooks.SetThreadLines(L, true, true);
    else if (mask & LUA_MASKLINE)
        hooks.SetThreadLines(L, false, true);
}

// Back into a script function: its lines if it wants them; returns stay on while a function further down
// the stack wants lines.
void LuaDebugger::Impl::OnReturn(lua_State* L) {
    LuaHooks& hooks = LuaHooks::Of(L);
    if (!hooks.threadLinesAllowed()) return;
    lua_Debug caller;
    // In a return event level 0 is the function that is leaving and level 1 its caller. Without a
    // caller the thread is about to finish, so both events go off.
    if (!lua_getstack(L, 1, &caller)) {
        hooks.SetThreadLines(L, false, false);
        return;
    }
    if (!lua_getinfo(L, "S", &caller) || caller.what[0] == 'C') return;
    // LuaJIT gives a line event for the caller's line once it is back in it: the line already had its
    // event before the call, so that one is passed over (OnLine).
    if (hooks.vmWideHook() && lua_getinfo(L, "l", &caller)) {
        returnedThread = L;
        returnedDepth = Depth(L) - 1;
        returnedLine = caller.currentline;
    }
    // A step that leaves its function lands where the call was, not at the caller's next line.
    if ((step == Step::Over || step == Step::Out) && L == stepThread && Depth(L) - 1 <= stepDepth) {
        Stop(L, L, 1, "step", "");
        return;
    }
    if (hooks.vmWideHook()) return;
    if (WantsLines(L, caller, 1))
        hooks.SetThreadLines(L, true, true);
    else
        hooks.SetThreadLines(L, false, WantedBelow(L, 2));
}

// Keeps return events alive through frames that want nothing themselves. If F wants lines and
// calls A, which calls B, then B's return into A must leave returns on, or A's own return would
// pass unseen and F would run on without its lines.
bool LuaDebugger::Impl::WantedBelow(lua_State* L, int level) {
    lua_Debug ar;
    for (; lua_getstack(L, level, &ar); ++level)
        if (lua_getinfo(L, "S", &ar) && ar.what[0] != 'C' && WantsLines(L, ar, level)) return true;
    return false;
}

// Every thread's lines and returns placed anew (after a stop, or when breakpoints change): a suspended
// coroutine comes back from its yield with no call event, so it must carry them already.
void LuaDebugger::Impl::PlaceAllThreads(lua_State* L, lua_State* stoppedThread, int stoppedLevel) {
    LuaHooks& hooks = LuaHooks::Of(L);
    if (!hooks.threadLinesAllowed() || hooks.vmWideHook()) return;
    for (const auto& [thread, number] : hooks.Threads(L))
        PlaceThreadLines(thread, thread == stoppedThread ? stoppedLevel : 0);
}

// The lines and returns the thread's current frames want, all of them looked at. level is the frame that
// runs next (1 after a stop at a return: the caller).
void LuaDebugger::Impl::PlaceThreadLines(lua_State* L, int level) {
    lua_Debug ar;
    bool here = false;
    if (lua_getstack(L, level, &ar) && lua_getinfo(L, "S", &ar) && ar.what[0] != 'C')
        here = WantsLines(L, ar, level);
    LuaHooks::Of(L).SetThreadLines(L, here, WantedBelow(L, level + 1));
}

void LuaDebugger::Impl::OnLine(lua_State* L, lua_Debug* ar) {
    const int line = ar->currentline;
    if (returnedThread) {
        const bool again = returnedThread == L && line == returnedLine && Depth(L) == returnedDepth;
        // Cleared at the first line event after the return, whether it matches or not, so a later
        // pass over the same line, as in a loop, stops normally.
        returnedThread = nullptr;
        if (again) return;
    }
    if (!lines.empty() && lua_getinfo(L, "S", ar)) {
        const Chunk& chunk = ChunkOf(L, ar->source);
        if (chunk.lines && std::binary_search(chunk.lines->begin(), chunk.lines->end(), line)) {
            auto it = breakpoints.find(chunk.key);
            if (it != breakpoints.end())
                for (Breakpoint& bp : it->second.list) {
                    // Several breakpoints may share a line, and the first that passes stops. The
                    // code returns right after Stop because the client can replace this list while
                    // the game is stopped, which would leave the loop's iterators dangling.
                    if (bp.line != line) continue;
                    const int id = bp.id;
                    if (!BreakpointHits(L, bp)) continue;
                    stopHitId = id;
                    Stop(L, L, 0, "breakpoint", "");
                    return;
                }
        }
    }
    if (pauseAsked) {
        Stop(L, L, 0, "pause", "");
        return;
    }
    switch (step) {
        case Step::In:
            Stop(L, L, 0, "step", "");
            return;
        case Step::Over:
        case Step::Out:
            // On the stepping thread, deeper calls are passed over until the depth is back at
            // stepDepth or below. Lines of other threads count only once the stepping thread is
            // dead.
            if (L == stepThread ? Depth(L) <= stepDepth : StepThreadDead()) Stop(L, L, 0, "step", "");
            return;
        case Step::None:
            return;
    }
}

// Runs in a fixed order: condition, hit count, log message. A false condition is not counted as a
// hit, so "i > 3" with hit condition "2" stops the second time i is above 3. A condition that
// fails to evaluate is reported and treated as true. A log message is printed in place of
// stopping.
bool LuaDebugger::Impl::BreakpointHits(lua_State* L, Breakpoint& bp) {
    if (!bp.condition.empty()) {
        const HostFrame frame = EnterHost(L);
        const int top = lua_gettop(L);
        std::string error;
        bool pass = true;
        if (EvaluateIn(L, L, 0, bp.condition, false, error))
            pass = lua_toboolean(L, -1) != 0;
        else
            Event("output", {{"category", "console"},
                             {"output", "breakpoint condition '" + bp.condition + "': " + error + "\n"}});
        lua_settop(L, top);
        LeaveHost(frame);
        if (!pass) return false;
    }
    bp.hits++;
    if (!HitPasses(bp.hitCondition, bp.hits)) return false;
    if (!bp.logMessage.empty()) {
        const HostFrame frame = EnterHost(L);
        std::string text = Interpolate(L, 0, bp.logMessage);
        LeaveHost(frame);
        Event("output", {{"category", "console"}, {"output", text + "\n"}});
        return false;
    }
    return true;
}

void LuaDebugger::Impl::OnError(lua_State* running, lua_State* failing, const char* message, void* data) {
    auto* d = static_cast<Impl*>(data);
    // Errors raised by an evaluation are left out, so a bad breakpoint condition cannot cause a
    // stop of its own.
    if (!d->breakOnErrors || d->busy || d->evaluating || !d->state || !d->server->connected()) return;
    try {
        // In the message handler the failing thread's first level is the handler itself.
        d->Stop(running, failing, failing == running ? 1 : 0, "exception",
                message ? message : "(an error value that is not a string)");
    } catch (...) {
        // Nothing may be thrown from here into the Lua error handling that called it.
        d->busy = false;
    }
}

// --- stops ---

void LuaDebugger::Impl::Stop(lua_State* L, lua_State* thread, int topLevel, const std::string& reason,
                             const std::string& text) {
    busy = true;
    stopped = true;
    // Reset before the first request is served, so a resume left from an earlier stop cannot end
    // this one at once.
    resume = false;
    const HostFrame frame = EnterHost(L);
    LuaStateToken& token = TokenOf(L);
    const int64_t start = NowNs();
    // Restored after the loop, so that whatever the requests left on the stack is gone before the
    // script goes on.
    const int top = lua_gettop(L);
    work = L;
    stopThread = thread;
    stopTop = topLevel;
    stopReason = reason;
    stopText = text;
    lua_newtable(L);
    anchorRef = luaL_ref(L, LUA_REGISTRYINDEX);
    anchorCount = 0;
    // The finished step is dropped before the loop. A step the client asks for during the stop is
    // set by HandleRequest later and therefore survives.
    SetStep(Step::None, nullptr, 0, L);
    pauseAsked = false;
    pauseBetweenFrames = false;

    Json body = {{"reason", reason}, {"threadId", IdOf(L, thread)}, {"allThreadsStopped", true}};
    if (!text.empty()) body["text"] = text;
    if (reason == "exception") body["description"] = "Script error: " + text;
    if (reason == "breakpoint" && stopHitId) body["hitBreakpointIds"] = Json::array({stopHitId});
    stopHitId = 0;
    Event("stopped", body);
    // Holds the game's thread here and answers requests on it until one sets resume. The wait is
    // cut into 200 ms pieces so that an interrupt or a lost client is noticed without any mail.
    while (!resume) {
        if (Runtime::Interrupted()) break;
        // Mail still in the inbox is handled before giving up, so a waiting disconnect gets its
        // reset.
        if (!server->connected() && !suspendedForNextClient && server->inbox().empty()) break;
        if (!server->inbox().WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(200)))
            continue;
        TakeMail(L, false);
    }
    ClearStop();
    lua_settop(L, top);
    // The time stopped was not the script's.
    if (token.running > 0) token.deadlineNs += NowNs() - start;
    stopped = false;
    suspendedForNextClient = false;
    if (server->connected())
        Event("continued", {{"threadId", IdOf(L, thread)}, {"allThreadsContinued", true}});
    LeaveHost(frame);
    // Comes after stopped is cleared, as UpdateHooks keeps the hooks during a stop even without a
    // client. PlaceAllThreads follows for the coroutines, and busy falls last so that none of this
    // work triggers an event.
    UpdateHooks(L);
    PlaceAllThreads(L, thread, topLevel);
    busy = false;
}

void LuaDebugger::Impl::ServeBetweenFrames() {
    if (finished) return;
    lua_State* L = state ? state->L() : nullptr;
    // Mail is taken before the deferred requests, which can now run script code because no script
    // is on the stack.
    if (server->arrivals().load() != seenArrivals || !server->inbox().empty()) TakeMail(L, false);
    while (!deferred.empty()) {
        Json request = std::move(deferred.front());
        deferred.pop_front();
        HandleRequest(request, L, false);
    }
    // A pause asked for while no script line ran stops at the next frame's start, with no script running.
    if (pauseAsked && L) {
        // The first call only sets the flag. If a script line runs during that frame, OnLine stops
        // and Stop clears both flags; otherwise the next call stops here.
        if (pauseBetweenFrames)
            Stop(L, L, 0, "pause", "");
        else
            pauseBetweenFrames = true;
    }
}

// Prefers something the client can open itself: a file under a source root, then the path it used
// when setting breakpoints. Failing both, it gives a number for a later "source" request to turn
// back into the chunk's path.
Json LuaDebugger::Impl::SourceOf(const std::string& chunkPath) {
    const std::string name = fs::path(chunkPath).filename().string();
    std::error_code ec;
    for (const fs::path& root : options.sourceRoots) {
        const fs::path candidate = root / chunkPath;
        if (fs::is_regular_file(candidate, ec)) return {{"name", name}, {"path", candidate.string()}};
    }
    // A client file that set breakpoints on this script names it too.
    if (auto it = breakpoints.find(DebugMatchKey(chunkPath));
        it != breakpoints.end() && it->second.source.contains("path"))
        return {{"name", name}, {"path", it->second.source["path"]}};
    // A new map entry starts at 0, meaning no number yet. The first chunk gets 1, and a chunk
    // asked for again keeps its number.
    int& ref = sourceRefOf[chunkPath];
    if (ref == 0) {
        ref = static_cast<int>(sourceRefs.size()) + 1;
        sourceRefs[ref] = chunkPath;
    }
    return {{"name", name}, {"sourceReference", ref}, {"presentationHint", "deemphasize"}};
}

// --- the public face ---

LuaDebugger::LuaDebugger(Options options) {
    if (gDebugger) throw Error("debugger: one debugger a process");
    mImpl = std::make_unique<Impl>(std::move(options));
    gDebugger = mImpl.get();
    Impl* impl = mImpl.get();
    // The sink holds a plain pointer to the implementation, so the destructor must remove it
    // before the implementation goes.
    mImpl->logSink = Log::AddSink([impl](LogLevel level, std::string_view text) {
        if (!gForwardLog.load()) return;
        impl->Event("output", {{"category", level == LogLevel::Error ? "stderr" : "stdout"},
                               {"output", std::string(text) + "\n"}});
    });
    LuaHooks::AddObserver(this);
    // A state opened before the debugger existed was not announced to it, so it is taken over by
    // hand.
    if (LuaState* s = LuaState::Current()) OnStateOpened(*s);
}

LuaDebugger::~LuaDebugger() {
    // Compared with the current runtime first, so a runtime that is already gone is not called.
    if (mImpl->runtime && Runtime::TryCurrent() == mImpl->runtime)
        mImpl->runtime->RemoveHook(mImpl->frameHook);
    Log::RemoveSink(mImpl->logSink);
    gForwardLog = false;
    LuaHooks::RemoveObserver(this);
    if (mImpl->state) OnStateClosing(*mImpl->state);
    gDebugger = nullptr;
}

int LuaDebugger::port() const {
    return mImpl->server->port();
}

void LuaDebugger::AttachTo(Runtime& runtime) {
    Impl* impl = mImpl.get();
    if (impl->runtime == &runtime) return;
    impl->runtime = &runtime;
    impl->frameHook = runtime.AddHook(FramePhase::Input, [impl] { impl->ServeBetweenFrames(); });
}

// Serves requests until configurationDone arrives, so breakpoints are in place before the first
// script line. A negative maxSeconds waits without limit; 0 skips the loop and returns the present
// state.
bool LuaDebugger::WaitForClient(double maxSeconds) {
    Impl& d = *mImpl;
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long long>(std::max(0.0, maxSeconds) * 1000));
    while (!d.configured && !Runtime::Interrupted() &&
           (maxSeconds < 0 || std::chrono::steady_clock::now() < until)) {
        d.server->inbox().WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
        d.TakeMail(d.state ? d.state->L() : nullptr, false);
    }
    return d.configured;
}

void LuaDebugger::Finish(int exitCode) {
    Impl& d = *mImpl;
    d.finished = true;
    gForwardLog = false;
    if (!d.server->connected()) return;
    d.Event("exited", {{"exitCode", exitCode}});
    d.Event("terminated");
}

void LuaDebugger::OnStateOpened(LuaState& state) {
    Impl& d = *mImpl;
    d.state = &state;
    d.chunks.clear();
    // A reference left from the former state means nothing in the new registry and must not be
    // released there.
    d.stepThreadRef = -2;
    d.UpdateHooks(state.L());
}

void LuaDebugger::OnStateClosing(LuaState& state) {
    Impl& d = *mImpl;
    if (d.state != &state) return;
    lua_State* L = state.L();
    LuaHooks& hooks = state.hooks();
    hooks.Remove(L, LuaHooks::Debugger);
    hooks.AllowThreadLines(L, false);
    hooks.SetErrorHandler(nullptr, nullptr);
    // Must run while d.state is still set: SetStep finds the registry through it to release the
    // stepping thread's reference.
    d.SetStep(Impl::Step::None, nullptr, 0, L);
    d.state = nullptr;
    // The cache is keyed by string addresses, which die with the state and could be reused by the
    // next one for other names.
    d.chunks.clear();
    // The new state's chunks get new source references.
    if (d.server->connected() && d.configured)
        d.Event("invalidated", {{"areas", Json::array({"threads", "stacks"})}});
}

}  // namespace Engine
