// What a stopped game shows its debugger: threads, frames, scopes, variables, and expressions evaluated in
// a frame. Everything is read with raw access, so looking changes nothing; only what the client asks to
// run (an expression, a breakpoint's condition, a value's __tostring) runs script code, on a thread of
// its own with a time limit, in protected mode.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaDebuggerImpl.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaTrampoline.h"
#include "engine/lua/LuaVm.h"

namespace Engine {

using namespace LuaDetail;

namespace {

// Shown where LuaJIT would run script code the debugger could not stop (see CanBoundScripts).
constexpr const char* kNoLimitInHook = "LuaJIT has no time limit inside a hook";

// Bounds the walk in StackTrace, so runaway recursion cannot flood the client, and stands in for
// the level count when the client gives none.
constexpr int kMaxFrames = 200;
constexpr size_t kMaxChildren = 1000;
constexpr size_t kMaxString = 200;
// Seconds that EvaluateIn grants an expression. A __tostring in Describe and a property read in
// Variables get one second instead, since a single listing may run many of them.
constexpr double kEvaluationSeconds = 5;

// Steady clock in nanoseconds, the unit EvaluateIn needs for token.deadlineNs. Changes of the wall
// clock do not move it.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Whole numbers print without a fraction or exponent: 3.0 gives "3", 0.5 gives "0.5". The 1e15
// bound keeps the cast to long long in range, so 1e15 itself goes through %.14g and gives "1e+15".
// Infinity and NaN fail isfinite and also take that path, as casting them would be undefined.
std::string Number(lua_Number n) {
    char text[64];
    if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15)
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
    else
        std::snprintf(text, sizeof text, "%.14g", n);
    return text;
}

// Quotes a string on one line for display. At most kMaxString bytes are copied, and a longer
// string gets an ellipsis after the closing quote, so a cut value can be told from a whole one.
// Other control bytes become decimal escapes: a tab turns into \9.
std::string Quoted(const char* s, size_t len) {
    std::string out = "\"";
    for (size_t i = 0; i < len && i < kMaxString; ++i) {
        const char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%d", static_cast<unsigned char>(c));
            out += esc;
        } else {
            out += c;
        }
    }
    out += len > kMaxString ? "\"…" : "\"";
    return out;
}

// Tells whether a key can be written as t.key. Reserved words fail although they look like names,
// because t.end does not compile; such a key is shown as ["end"] instead.
bool IsIdentifier(const char* s, size_t len) {
    if (len == 0 || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (size_t i = 1; i < len; ++i)
        if (!(std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) return false;
    static const char* const kWords[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                         "for", "function", "if",     "in",   "local",  "nil",   "not",
                                         "or",  "repeat",   "return", "then", "true",   "until", "while"};
    // The length is compared first, so memcmp stays within the keyword and a key such as "ending"
    // does not match "end".
    for (const char* w : kWords)
        if (std::strlen(w) == len && std::memcmp(w, s, len) == 0) return false;
    return true;
}

// The frame an expression sees: its locals, then its function's upvalues, then that function's
// environment. Upvalues 1 and 2: the frame's thread and level.
bool FindLocal(lua_State* T, lua_Debug& ar, const char* key, int& index) {
    // The loop runs on after a match, so the last local of that name wins. Lua lists active locals
    // in order of declaration: with an outer x at 1 and an inner x at 3, index ends as 3, the one
    // the script itself sees there.
    index = 0;
    for (int i = 1;; ++i) {
        const char* name = lua_getlocal(T, &ar, i);
        if (!name) break;
        lua_pop(T, 1);
        if (std::strcmp(name, key) == 0) index = i;
    }
    return index > 0;
}

// The __index of the proxy environment that EvaluateIn gives an expression; argument 2 is the name
// looked up. The level stays right during the evaluation because the expression runs on E, not on
// T, so T's call stack does not grow underneath it.
int FrameIndex(lua_State* E) {
    lua_State* T = lua_tothread(E, lua_upvalueindex(1));
    const int level = static_cast<int>(lua_tointeger(E, lua_upvalueindex(2)));
    lua_Debug ar;
    // Without a thread, with a key that is not a string, or with a frame that no longer exists,
    // the lookup falls through to the globals at the end.
    if (T && lua_type(E, 2) == LUA_TSTRING && lua_checkstack(T, 2) && lua_getstack(T, level, &ar)) {
        const char* key = lua_tostring(E, 2);
        int local = 0;
        if (FindLocal(T, ar, key, local)) {
            lua_getlocal(T, &ar, local);
            lua_xmove(T, E, 1);
            return 1;
        }
        // The "f" option pushes the frame's function on T. It is moved to E at once, which leaves
        // T's stack as it was found.
        lua_getinfo(T, "f", &ar);
        lua_xmove(T, E, 1);
        for (int i = 1;; ++i) {
            const char* name = lua_getupvalue(E, -1, i);
            if (!name) break;
            // A match returns with the upvalue's value still on top of E, which makes it the
            // result.
            if (std::strcmp(name, key) == 0) return 1;
            lua_pop(E, 1);
        }
        // The function's own environment is used rather than the global table, so a script with
        // its own environment resolves names there. lua_gettable honours __index on that
        // environment, as a script's own read would.
        lua_getfenv(E, -1);
        lua_pushvalue(E, 2);
        lua_gettable(E, -2);
        return 1;
    }
    lua_pushvalue(E, 2);
    lua_gettable(E, LUA_GLOBALSINDEX);
    return 1;
}

// The __newindex counterpart of FrameIndex, with the new value as argument 3. It searches in the
// same order, so an assignment reaches the variable that a read of the same name would show.
int FrameNewIndex(lua_State* E) {
    lua_State* T = lua_tothread(E, lua_upvalueindex(1));
    const int level = static_cast<int>(lua_tointeger(E, lua_upvalueindex(2)));
    lua_Debug ar;
    if (T && lua_type(E, 2) == LUA_TSTRING && lua_checkstack(T, 2) && lua_getstack(T, level, &ar)) {
        const char* key = lua_tostring(E, 2);
        int local = 0;
        if (FindLocal(T, ar, key, local)) {
            // lua_setlocal takes the value from the top of T's stack, so a copy is moved over
            // first; the call pops it again.
            lua_pushvalue(E, 3);
            lua_xmove(E, T, 1);
            lua_setlocal(T, &ar, local);
            return 0;
        }
        lua_getinfo(T, "f", &ar);
        lua_xmove(T, E, 1);
        const int fn = lua_gettop(E);
        for (int i = 1;; ++i) {
            const char* name = lua_getupvalue(E, fn, i);
            if (!name) break;
            // The name is enough to decide here. Popping the old value first keeps fn and the
            // arguments at their places for lua_setupvalue.
            lua_pop(E, 1);
            if (std::strcmp(name, key) == 0) {
                lua_pushvalue(E, 3);
                lua_setupvalue(E, fn, i);
                return 0;
            }
        }
        // A name that is neither local nor upvalue is assigned in the function's environment,
        // creating it there if it is new, just as the script's own assignment would.
        lua_getfenv(E, fn);
        lua_pushvalue(E, 2);
        lua_pushvalue(E, 3);
        lua_settable(E, -3);
        return 0;
    }
    lua_pushvalue(E, 2);
    lua_pushvalue(E, 3);
    lua_settable(E, LUA_GLOBALSINDEX);
    return 0;
}

// t[k] through __index, for a protected call: an engine object's property, read as a script would.
int GetField(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Calls the global tostring, which applies __tostring. It may raise an error, so Describe runs it
// through CallOnThread.
int ToString(lua_State* L) {
    lua_getglobal(L, "tostring");
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// One table key while Variables sorts a listing. It holds display text and sort fields, while the
// real key stays in a Lua table at keySlot, because a key may be a table or function that text
// cannot stand for.
struct Child {
    std::string name;
    std::string evaluateName;
    int keySlot = 0;  // the key's place among the values pushed for the listing
    int order = 0;    // 0 numbers, 1 strings, 2 the rest
    double number = 0;
};

// Follows the rules of coroutine.status. With status 0, a thread that has a frame has resumed
// another one ("normal"). Without a frame, an empty stack means it has finished, while a function
// still lying there means it has not started yet. Any error status counts as dead.
std::string ThreadStatus(lua_State* current, lua_State* co) {
    if (co == current) return "running";
    switch (lua_status(co)) {
        case LUA_YIELD:
            return "suspended";
        case 0: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0) return "normal";
            return lua_gettop(co) == 0 ? "dead" : "suspended";
        }
        default:
            return "dead";
    }
}

// A function the host called has no name from its caller: the global that holds it, if one does.
std::string GlobalNameOf(lua_State* T, lua_Debug& ar, lua_State* L) {
    // The slots on L hold the function plus the key and value of the traversal. When T is L, the
    // function is already in place and is not moved.
    if (!lua_checkstack(L, 4) || !lua_getinfo(T, "f", &ar)) return "";
    if (T != L) lua_xmove(T, L, 1);
    const int fn = lua_gettop(L);
    std::string name;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX)) {
        // The raw comparison avoids running an __eq. The first global holding the function wins,
        // so with two names for one function the traversal order decides.
        if (lua_rawequal(L, -1, fn) && lua_type(L, -2) == LUA_TSTRING) {
            name = lua_tostring(L, -2);
            lua_pop(L, 2);
            break;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, fn - 1);
    return name;
}

// Calls the function below nargs arguments on L's top on a thread of its own, in protected mode: hooks run
// there even when L is inside one (the watchdog, the evaluation's time limit). Leaves one result, or the
// error, on L; the status.
int CallOnThread(lua_State* L, int nargs) {
    // The new thread is moved below the function and stays on L during the call, which keeps it
    // from being collected. With nargs 2 the stack goes from f, a, b, E to E, f, a, b, and then
    // the top three values move to E.
    lua_State* E = lua_newthread(L);
    lua_insert(L, -(nargs + 2));
    lua_xmove(L, E, nargs + 1);
    const int status = lua_pcall(E, nargs, 1, 0);
    lua_xmove(E, L, 1);
    lua_remove(L, -2);  // the thread
    return status;
}

// A source starting with @ names a file: "@main.lua" gives "main.lua". Other sources, such as the
// "=(evaluate)" chunks, give an empty path, and their frames get no source.
std::string ChunkPathOf(const lua_Debug& ar) {
    return ar.source && ar.source[0] == '@' ? std::string(ar.source + 1) : std::string();
}

}  // namespace

bool LuaDebugger::Impl::CanBoundScripts() const {
    return !(LuaVm::IsLuaJit() && state && state->hooks().insideHook());
}

// --- threads and frames ---

int LuaDebugger::Impl::IdOf(lua_State* L, lua_State* thread) {
    if (!L || !thread) return 1;
    // The hooks count the main thread as 0 while DAP ids here start at 1, so number 3 becomes id
    // 4. An unknown thread is reported as the main one.
    const int n = LuaHooks::Of(L).NumberOf(L, thread);
    return n < 0 ? 1 : n + 1;
}

// With push set and a thread found, the thread is left on L, which keeps it alive until the caller
// pops it. Without push, the result is a bare pointer that keeps nothing alive. ids are one above
// the hooks' numbers, the reverse of IdOf.
lua_State* LuaDebugger::Impl::ThreadById(lua_State* L, int id, bool push) {
    if (!L || id < 1) return nullptr;
    LuaHooks& hooks = LuaHooks::Of(L);
    if (!push) {
        for (const auto& [t, n] : hooks.Threads(L))
            if (n == id - 1) return t;
        return nullptr;
    }
    if (!hooks.PushThread(L, id - 1)) return nullptr;
    return lua_tothread(L, -1);
}

Json LuaDebugger::Impl::Threads(lua_State* L) {
    Json out = Json::array();
    for (const auto& [t, n] : LuaHooks::Of(L).Threads(L)) {
        if (n == 0) {
            out.push_back({{"id", 1}, {"name", "main"}});
            continue;
        }
        // The stopped thread gets its own label, since ThreadStatus knows nothing of stops. Dead
        // coroutines are left out, as they have no frames to show.
        const std::string status = stopped && t == stopThread ? "stopped" : ThreadStatus(L, t);
        if (status == "dead") continue;
        std::string name = "coroutine " + std::to_string(n) + " (" + status;
        lua_Debug ar;
        if (status != "stopped" && lua_getstack(t, 0, &ar)) {
            // Where it waits: its innermost script frame.
            for (int level = 0; lua_getstack(t, level, &ar); ++level) {
                // Level 0 of a yielded coroutine is normally the C function yield, whose
                // currentline is -1, so the walk goes on to the first frame with a line. The entry
                // then reads like "coroutine 2 (suspended, main.lua:14)", with id 3.
                lua_getinfo(t, "Sl", &ar);
                if (ar.currentline > 0) {
                    name += std::string(", ") + ar.short_src + ":" + std::to_string(ar.currentline);
                    break;
                }
            }
        }
        out.push_back({{"id", n + 1}, {"name", name + ")"}});
    }
    return out;
}

Json LuaDebugger::Impl::StackTrace(const Json& args) {
    const int threadId = args.value("threadId", 1);
    const int start = std::max(0, args.value("startFrame", 0));
    // In DAP a missing or zero level count asks for the whole stack, which here means up to
    // kMaxFrames.
    const int levels = args.value("levels", 0) > 0 ? args.value("levels", 0) : kMaxFrames;
    lua_State* T = ThreadById(work, threadId, true);
    Json out = Json::array();
    if (!T) return {{"stackFrames", out}, {"totalFrames", 0}};
    // The frames recorded below hold bare thread pointers. Anchoring the thread keeps it from
    // being collected until ClearStop, even if the script drops its last reference, so it can be
    // popped here.
    Anchor(work, -1);
    lua_pop(work, 1);
    int count = 0;
    lua_Debug ar;
    // The stopped thread starts at stopTop, which hides the levels above the stop. Other threads
    // are shown from level 0.
    for (int level = T == stopThread ? stopTop : 0; count < kMaxFrames && lua_getstack(T, level, &ar);
         ++level) {
        const int index = count++;
        // Frames outside the requested window are still counted, because totalFrames covers the
        // whole walk. With startFrame 20 and levels 20, indexes 20 to 39 are sent.
        if (index < start || index >= start + levels) continue;
        lua_getinfo(T, "nSl", &ar);
        frames.push_back({T, level});
        // The id is the frame's place in frames plus one, taken after the push. A second request
        // appends new entries instead of reusing old ones, so ids already given out stay valid
        // until ClearStop.
        const int id = static_cast<int>(frames.size());
        if (ar.what[0] == 'C') {
            out.push_back({{"id", id},
                           {"name", std::string("[C] ") + (ar.name ? ar.name : "?")},
                           {"line", 0},
                           {"column", 0},
                           {"presentationHint", "subtle"}});
            continue;
        }
        // The name comes from the call site if Lua knows it, then "main chunk", then a global
        // holding the function, and last the place of its definition.
        std::string name = ar.name ? ar.name : "";
        if (name.empty() && std::strcmp(ar.what, "main") == 0) name = "main chunk";
        if (name.empty()) name = GlobalNameOf(T, ar, work);
        if (name.empty())
            name = std::string("function <") + ar.short_src + ":" + std::to_string(ar.linedefined) + ">";
        Json frame = {{"id", id}, {"name", name}, {"line", std::max(ar.currentline, 0)}, {"column", 1}};
        const std::string path = ChunkPathOf(ar);
        if (!path.empty()) frame["source"] = SourceOf(path);
        out.push_back(frame);
    }
    return {{"stackFrames", out}, {"totalFrames", count}};
}

Json LuaDebugger::Impl::Scopes(const Json& args) {
    const int frame = args.value("frameId", 0) - 1;
    Json out = Json::array();
    if (frame < 0 || frame >= static_cast<int>(frames.size())) return {{"scopes", out}};
    const std::pair<const char*, VarRef::Kind> kinds[] = {
        {"Locals", VarRef::Locals}, {"Upvalues", VarRef::Upvalues}, {"Globals", VarRef::Globals}};
    for (const auto& [name, kind] : kinds) {
        // The reference is the size after the push, so it is one above the index and cannot be 0,
        // which in DAP means a value without children. Variables and SetVariable subtract the one
        // again.
        vars.push_back({kind, frame, 0, ""});
        Json scope = {{"name", name},
                      {"variablesReference", static_cast<int>(vars.size())},
                      {"expensive", kind == VarRef::Globals}};
        if (kind == VarRef::Locals) scope["presentationHint"] = "locals";
        out.push_back(scope);
    }
    return {{"scopes", out}};
}

// Stores a value in the registry table at anchorRef and returns its slot, counting from 1. The
// table must exist already. Storing the same value twice uses two slots.
int LuaDebugger::Impl::Anchor(lua_State* L, int idx) {
    // Made absolute first, because pushing the anchor table would shift a relative index.
    idx = AbsIndex(L, idx);
    lua_rawgeti(L, LUA_REGISTRYINDEX, anchorRef);
    lua_pushvalue(L, idx);
    lua_rawseti(L, -2, ++anchorCount);
    lua_pop(L, 1);
    return anchorCount;
}

void LuaDebugger::Impl::PushAnchored(lua_State* L, int slot) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, anchorRef);
    lua_rawgeti(L, -1, slot);
    lua_remove(L, -2);
}

// Ends the life of the ids handed out during a stop. Dropping the registry reference lets Lua
// collect the anchored values, so frames and vars, which rely on them, must be emptied along with
// it. -2 marks that no table is held.
void LuaDebugger::Impl::ClearStop() {
    if (state && anchorRef != -2) luaL_unref(state->L(), LUA_REGISTRYINDEX, anchorRef);
    anchorRef = -2;
    anchorCount = 0;
    frames.clear();
    vars.clear();
}

// Returns the reference by which the client can open the value, or 0 if there is nothing to open.
// A table gets one even when empty; a Lua function gets one if it has an upvalue.
int LuaDebugger::Impl::Expandable(lua_State* L, int idx, const std::string& evaluateName) {
    const int type = lua_type(L, idx);
    bool expand = type == LUA_TTABLE || type == LUA_TUSERDATA;
    if (type == LUA_TFUNCTION && !lua_iscfunction(L, idx)) {
        // A closure shows its upvalues.
        expand = lua_getupvalue(L, idx, 1) != nullptr;
        if (expand) lua_pop(L, 1);
    }
    // References depend on the anchor table of a stop, so a value evaluated while the game runs is
    // shown without children.
    if (!expand || !stopped) return 0;
    vars.push_back({VarRef::Value, 0, Anchor(L, idx), evaluateName});
    return static_cast<int>(vars.size());
}

// Leaves the stack as it was. Strings come back quoted and shortened, so a caller that wants the
// plain text, such as Interpolate, must take it from the stack itself.
std::string LuaDebugger::Impl::Describe(lua_State* L, int idx, std::string* type) {
    idx = AbsIndex(L, idx);
    const int t = lua_type(L, idx);
    if (type) *type = lua_typename(L, t);
    switch (t) {
        case LUA_TNIL:
            return "nil";
        case LUA_TBOOLEAN:
            return lua_toboolean(L, idx) ? "true" : "false";
        case LUA_TNUMBER:
            return Number(lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return Quoted(s, len);
        }
        case LUA_TFUNCTION: {
            lua_Debug ar;
            lua_pushvalue(L, idx);
            // The ">" option takes the function from the stack, hence the copy pushed before it.
            lua_getinfo(L, ">S", &ar);
            if (ar.what[0] == 'C') return "function [C] " + Hex(lua_topointer(L, idx));
            return std::string("function ") + ar.short_src + ":" + std::to_string(ar.linedefined);
        }
        case LUA_TTHREAD: {
            lua_State* co = lua_tothread(L, idx);
            return "thread " + std::to_string(IdOf(L, co)) + " (" + ThreadStatus(L, co) + ")";
        }
        default:
            break;
    }
    // Tables and userdata: what tostring says when the value has its own __tostring (run protected, with
    // the evaluation's time limit), else the address.
    const ObjectBox* box = t == LUA_TUSERDATA ? ToBox(L, idx) : nullptr;
    if (box && type) *type = box->cls ? box->cls->name : "userdata";
    bool custom = false;
    if (lua_getmetatable(L, idx)) {
        lua_pushliteral(L, "__tostring");
        // A raw lookup, so that merely checking for __tostring does not run an __index of the
        // metatable.
        lua_rawget(L, -2);
        custom = !lua_isnil(L, -1);
        lua_pop(L, 2);
    }
    std::string text = std::string(lua_typename(L, t)) + ": " + Hex(lua_topointer(L, idx));
    if (custom && !CanBoundScripts()) {
        text += std::string(" (__tostring not run: ") + kNoLimitInHook + ")";
    } else if (custom) {
        LuaStateToken& token = TokenOf(L);
        const int top = lua_gettop(L);
        lua_pushcfunction(L, &ToString);
        lua_pushvalue(L, idx);
        // The flag is saved and put back rather than cleared, since Describe may be reached while
        // another evaluation is under way.
        const bool was = evaluating;
        evaluating = true;
        evalDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        int status;
        {
            LuaRunning running(token);
            status = CallOnThread(L, 1);
        }
        evaluating = was;
        // An error or a result that is not a string keeps the type and address text. settop then
        // drops whatever the call left.
        if (status == 0 && lua_type(L, -1) == LUA_TSTRING) text = lua_tostring(L, -1);
        lua_settop(L, top);
    }
    if (t == LUA_TTABLE) {
        const size_t n = lua_objlen(L, idx);
        // lua_objlen is raw, so no __len runs. A table with three array items ends in " [3]"; the
        // hint is left out when the table describes itself.
        if (n > 0 && !custom) text += " [" + std::to_string(n) + "]";
    }
    return text;
}

// --- variables ---

Json LuaDebugger::Impl::Variables(const Json& args) {
    const int ref = args.value("variablesReference", 0) - 1;
    Json out = Json::array();
    if (ref < 0 || ref >= static_cast<int>(vars.size())) return {{"variables", out}};
    // A copy, not a reference: add calls Expandable, which appends to vars and may move its
    // storage.
    const VarRef var = vars[ref];
    lua_State* L = work;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 8)) return {{"variables", out}};
    // Adds the value at idx to the answer. An empty evaluateName means that no expression reaches
    // the value, and the field is then left out.
    auto add = [&](const std::string& name, int idx, const std::string& evaluateName) {
        std::string type;
        const std::string value = Describe(L, idx, &type);
        Json v = {{"name", name},
                  {"value", value},
                  {"type", type},
                  {"variablesReference", Expandable(L, idx, evaluateName)}};
        if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
        out.push_back(v);
    };
    // The children of the table at idx: numbers in order, then strings, then the rest.
    auto listTable = [&](int idx, const std::string& parent, bool globals) {
        idx = AbsIndex(L, idx);
        std::vector<Child> children;
        // This table keeps the real keys during the sort, so that the values can be fetched in
        // sorted order afterwards.
        lua_newtable(L);
        const int keys = lua_gettop(L);
        int slot = 0;
        lua_pushnil(L);
        // The count is tested before lua_next. Stopping at the limit leaves the current key on the
        // stack, and the settop at the end of the listing removes it.
        while (children.size() < kMaxChildren && lua_next(L, idx)) {
            lua_pop(L, 1);
            Child c;
            c.keySlot = ++slot;
            // lua_rawseti pops what it stores, and lua_next needs the key on top for the next
            // round, so a copy is stored.
            lua_pushvalue(L, -1);
            lua_rawseti(L, keys, slot);
            const int kt = lua_type(L, -1);
            // The type is checked before any conversion. lua_tolstring on a number key would turn
            // it into a string in place and confuse lua_next.
            if (kt == LUA_TNUMBER) {
                c.order = 0;
                c.number = lua_tonumber(L, -1);
                c.name = "[" + Number(c.number) + "]";
                c.evaluateName = parent.empty() ? "" : parent + c.name;
            } else if (kt == LUA_TSTRING) {
                size_t len = 0;
                const char* s = lua_tolstring(L, -1, &len);
                c.order = 1;
                const bool plain = IsIdentifier(s, len);
                c.name = plain ? std::string(s, len) : "[" + Quoted(s, len) + "]";
                // A global is reached by its bare name, a field through its parent: under t, the
                // key hp gives t.hp and the key "my key" gives t["my key"]. With no parent
                // expression, the field gets none either.
                if (globals && plain)
                    c.evaluateName = c.name;
                else if (!parent.empty())
                    c.evaluateName = plain ? parent + "." + c.name : parent + c.name;
            } else {
                c.order = 2;
                c.name = "[" + Describe(L, -1, nullptr) + "]";
            }
            children.push_back(std::move(c));
        }
        // Numbers sort by value, so 2 comes before 10, and strings by their shown name. The
        // remaining keys compare as equal, and the stable sort leaves them in traversal order.
        std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
            if (a.order != b.order) return a.order < b.order;
            if (a.order == 0) return a.number < b.number;
            return a.order == 1 && a.name < b.name;
        });
        for (const Child& c : children) {
            lua_rawgeti(L, keys, c.keySlot);
            lua_rawget(L, idx);
            add(c.name, -1, c.evaluateName);
            lua_pop(L, 1);
        }
        if (children.size() >= kMaxChildren)
            out.push_back({{"name", "…"},
                           {"value", "(only the first " + std::to_string(kMaxChildren) + " shown)"},
                           {"variablesReference", 0}});
        if (lua_getmetatable(L, idx)) {
            add("[metatable]", -1, "");
            lua_pop(L, 1);
        }
        lua_settop(L, keys - 1);
    };

    if (var.kind == VarRef::Value) {
        PushAnchored(L, var.slot);
        const int idx = lua_gettop(L);
        const int t = lua_type(L, idx);
        if (t == LUA_TTABLE) {
            listTable(idx, var.evaluateName, false);
        } else if (t == LUA_TFUNCTION) {
            for (int i = 1;; ++i) {
                const char* name = lua_getupvalue(L, idx, i);
                if (!name) break;
                // An upvalue without a name is listed by its position, such as [1].
                add(*name ? name : "[" + std::to_string(i) + "]", -1, "");
                lua_pop(L, 1);
            }
        } else if (t == LUA_TUSERDATA) {
            // An engine object: its properties and fields, read as a script reads them.
            if (const ObjectBox* box = ToBox(L, idx); box && box->raw && !box->raw->IsDestroyed()) {
                std::vector<std::string> names;
                // Walks from the object's class up through its bases. A member declared again in a
                // derived class is listed once, and static members are left out.
                for (const LuaClass* c = box->cls; c && names.size() < kMaxChildren; c = c->base)
                    for (const MemberSlot& m : c->members)
                        if (!m.isStatic && std::find(names.begin(), names.end(), m.name) == names.end())
                            names.push_back(m.name);
                std::sort(names.begin(), names.end());
                for (const std::string& name : names) {
                    // The names are still listed where a getter could not be stopped, so the
                    // client sees which properties exist.
                    if (!CanBoundScripts()) {
                        out.push_back({{"name", name},
                                       {"value", std::string("(not read: ") + kNoLimitInHook + ")"},
                                       {"variablesReference", 0}});
                        continue;
                    }
                    lua_pushcfunction(L, &GetField);
                    lua_pushvalue(L, idx);
                    lua_pushlstring(L, name.data(), name.size());
                    int status;
                    const bool was = evaluating;
                    evaluating = true;
                    evalDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                    {
                        LuaRunning running(TokenOf(L));
                        status = CallOnThread(L, 2);
                    }
                    evaluating = was;
                    // A getter that fails shows its error in parentheses as the value, and the
                    // remaining properties are still read.
                    if (status == 0)
                        add(name, -1, var.evaluateName.empty() ? "" : var.evaluateName + "." + name);
                    else
                        out.push_back({{"name", name},
                                       {"value", "(" + ErrorText(L, -1) + ")"},
                                       {"variablesReference", 0}});
                    lua_pop(L, 1);
                }
            }
            if (lua_getmetatable(L, idx)) {
                add("[metatable]", -1, "");
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return {{"variables", out}};
    }

    if (var.frame < 0 || var.frame >= static_cast<int>(frames.size())) return {{"variables", out}};
    const FrameRef frame = frames[var.frame];
    lua_State* T = frame.thread;
    lua_Debug ar;
    // The frame is looked up again by its level, because a lua_Debug is not kept between requests.
    if (!lua_checkstack(T, 4) || !lua_getstack(T, frame.level, &ar)) return {{"variables", out}};
    if (var.kind == VarRef::Locals) {
        for (int i = 1;; ++i) {
            const char* name = lua_getlocal(T, &ar, i);
            if (!name) break;
            if (T != L) lua_xmove(T, L, 1);
            // Names starting with a parenthesis are Lua's internal slots, such as loop counters
            // and temporaries, which no expression can name.
            if (name[0] != '(') add(name, -1, name);
            lua_pop(L, 1);
        }
    } else {
        lua_getinfo(T, "f", &ar);
        if (T != L) lua_xmove(T, L, 1);
        const int fn = lua_gettop(L);
        // For a C function the Upvalues scope stays empty.
        if (var.kind == VarRef::Upvalues && !lua_iscfunction(L, fn)) {
            for (int i = 1;; ++i) {
                const char* name = lua_getupvalue(L, fn, i);
                if (!name) break;
                add(name, -1, name);
                lua_pop(L, 1);
            }
        } else if (var.kind == VarRef::Globals) {
            // Globals here are the environment of the frame's function, the same table in which
            // FrameIndex looks up free names.
            lua_getfenv(L, fn);
            if (lua_istable(L, -1)) listTable(-1, "", true);
        }
    }
    lua_settop(L, top);
    return {{"variables", out}};
}

// Evaluates the text first and then stores the result, so a faulty expression changes no variable
// by itself. Fills error and returns a null body on failure.
Json LuaDebugger::Impl::SetVariable(const Json& args, std::string& error) {
    const int ref = args.value("variablesReference", 0) - 1;
    const std::string name = args.value("name", "");
    const std::string valueText = args.value("value", "");
    if (ref < 0 || ref >= static_cast<int>(vars.size())) {
        error = "no such variable";
        return {};
    }
    const VarRef var = vars[ref];
    lua_State* L = work;
    const int top = lua_gettop(L);
    // The new value is an expression in the variable's frame (the stopped one for a value's field).
    const FrameRef frame = var.kind == VarRef::Value || var.frame >= static_cast<int>(frames.size())
                               ? FrameRef{stopThread, stopTop}
                               : frames[var.frame];
    if (!EvaluateIn(L, frame.thread, frame.level, valueText, false, error)) return {};
    // EvaluateIn leaves its one result on top; this index stays valid while more values are pushed
    // above it.
    const int value = lua_gettop(L);
    lua_State* T = frame.thread;
    lua_Debug ar;
    bool done = false;
    if (var.kind == VarRef::Value) {
        PushAnchored(L, var.slot);
        if (lua_istable(L, -1)) {
            std::string key = name;
            // Turns a name from the listing back into a key: [3] becomes the number 3, ["my key"]
            // the string, and a bare name is itself the string. Other bracketed names, such as
            // [true], give nil and the change is refused.
            if (key.size() > 2 && key.front() == '[' && key.back() == ']') {
                key = key.substr(1, key.size() - 2);
                char* end = nullptr;
                const double n = std::strtod(key.c_str(), &end);
                if (!key.empty() && !*end)
                    lua_pushnumber(L, n);
                else if (key.size() >= 2 && key.front() == '"' && key.back() == '"')
                    lua_pushlstring(L, key.data() + 1, key.size() - 2);
                else
                    lua_pushnil(L);
            } else {
                lua_pushlstring(L, key.data(), key.size());
            }
            if (!lua_isnil(L, -1)) {
                lua_pushvalue(L, value);
                // A raw write, so no __newindex runs and the value lands in the very table the
                // client is looking at.
                lua_rawset(L, -3);
                done = true;
            }
        }
    } else if (lua_checkstack(T, 2) && lua_getstack(T, frame.level, &ar)) {
        if (var.kind == VarRef::Locals) {
            int local = 0;
            if (FindLocal(T, ar, name.c_str(), local)) {
                lua_pushvalue(L, value);
                if (T != L) lua_xmove(L, T, 1);
                lua_setlocal(T, &ar, local);
                done = true;
            }
        } else {
            lua_getinfo(T, "f", &ar);
            if (T != L) lua_xmove(T, L, 1);
            const int fn = lua_gettop(L);
            if (var.kind == VarRef::Upvalues) {
                for (int i = 1;; ++i) {
                    const char* n = lua_getupvalue(L, fn, i);
                    if (!n) break;
                    lua_pop(L, 1);
                    if (name == n) {
                        lua_pushvalue(L, value);
                        // Closures that share this upvalue see the new value too.
                        lua_setupvalue(L, fn, i);
                        done = true;
                        break;
                    }
                }
            } else {
                lua_getfenv(L, fn);
                if (lua_istable(L, -1)) {
                    lua_pushlstring(L, name.data(), name.size());
                    lua_pushvalue(L, value);
                    lua_rawset(L, -3);
                    done = true;
                }
            }
        }
    }
    Json body;
    if (!done) {
        error = "'" + name + "' cannot be set here";
    } else {
        std::string type;
        // The answer describes the value just stored and gives it a fresh reference, so the client
        // can open a new table at once.
        body = {{"value", Describe(L, value, &type)},
                {"type", type},
                {"variablesReference", Expandable(L, value, "")}};
    }
    lua_settop(L, top);
    return body;
}

// --- evaluation ---

bool LuaDebugger::Impl::EvaluateIn(lua_State* L, lua_State* thread, int level, const std::string& expression,
                                   bool statement, std::string& error) {
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 10)) {
        error = "no room on the stack";
        return false;
    }
    // Tried first as an expression: "hp + 1" compiles with return in front and yields a value. "hp
    // = 5" does not, and is compiled as written if statement is set.
    const std::string code = "return " + expression;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=(evaluate)") != 0) {
        std::string first = ErrorText(L, -1);
        lua_settop(L, top);
        // The first error is kept for callers that accept expressions alone, as it concerns the
        // text they sent. With statement set, the error of the second attempt is reported.
        if (!statement || luaL_loadbuffer(L, expression.data(), expression.size(), "=(evaluate)") != 0) {
            error = statement ? ErrorText(L, -1) : first;
            lua_settop(L, top);
            return false;
        }
    }
    const int fn = lua_gettop(L);
    // Without a thread the chunk keeps its default environment, so its names are plain globals.
    if (thread) {
        // The frame's names through a proxy environment.
        lua_newtable(L);
        lua_newtable(L);
        const int meta = lua_gettop(L);
        for (auto [name, fnc] :
             {std::pair{"__index", &FrameIndex}, std::pair{"__newindex", &FrameNewIndex}}) {
            // Pushes the frame's thread as upvalue 1 of the handler, with the level as upvalue 2.
            // If the thread cannot be pushed, nil takes its place, lua_tothread gives null, and
            // the handlers fall back to the globals.
            if (!LuaHooks::Of(L).PushThread(L, LuaHooks::Of(L).NumberOf(L, thread))) lua_pushnil(L);
            lua_pushinteger(L, level);
            lua_pushcclosure(L, fnc, 2);
            lua_setfield(L, meta, name);
        }
        lua_setmetatable(L, -2);
        lua_setfenv(L, fn);
    }
    // On a thread of its own, so hooks (the watchdog, the time limit) reach it even inside a hook.
    lua_State* E = lua_newthread(L);
    // A copy of the chunk moves to E. E itself stays on L's stack, which keeps it alive until the
    // settop below.
    lua_pushvalue(L, fn);
    lua_xmove(L, E, 1);
    LuaStateToken& token = TokenOf(L);
    const bool was = evaluating;
    evaluating = true;
    evalDeadline = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int>(kEvaluationSeconds * 1000));
    int status;
    {
        LuaRunning running(token);
        // The script deadline is set aside so that the evaluation gets a full scriptTimeout from
        // now on: 0.5 seconds adds 500000000 ns. It is put back afterwards, whether the call
        // succeeded or not. A timeout of zero or less leaves it as it is.
        const int64_t deadline = token.deadlineNs;
        if (token.scriptTimeout > 0)
            token.deadlineNs = NowNs() + static_cast<int64_t>(token.scriptTimeout * 1e9);
        status = lua_pcall(E, 0, 1, 0);
        token.deadlineNs = deadline;
    }
    evaluating = was;
    if (status != 0) {
        // The message must be copied before settop, which drops the reference to E that holds it.
        error = ErrorText(E, -1);
        lua_settop(L, top);
        return false;
    }
    lua_xmove(E, L, 1);
    // The result takes the chunk's place at top + 1 and everything above is cut, so the caller
    // finds exactly one new value. A statement that returns nothing leaves nil there.
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    return true;
}

Json LuaDebugger::Impl::Evaluate(const std::string& expression, int frameId, const std::string& context,
                                 std::string& error) {
    lua_State* L = stopped ? work : state->L();
    lua_State* thread = nullptr;
    int level = 0;
    if (stopped) {
        // Frame ids count from 1. A missing or unknown id falls back to the frame at which the
        // game stopped, and if that cannot be found either, to the globals.
        if (frameId >= 1 && frameId <= static_cast<int>(frames.size())) {
            thread = frames[frameId - 1].thread;
            level = frames[frameId - 1].level;
        } else {
            lua_Debug ar;
            if (lua_getstack(stopThread, stopTop, &ar)) {
                thread = stopThread;
                level = stopTop;
            }
        }
    }
    // Paired with LeaveHost below. Failure also runs through to the end, so the pair must not be
    // split by an early return.
    const HostFrame host = EnterHost(L);
    const int top = lua_gettop(L);
    Json body;
    // Statements such as assignments are accepted from the console ("repl") alone. Hovers and
    // watches must be expressions.
    if (EvaluateIn(L, thread, level, expression, context == "repl", error)) {
        std::string type;
        body = {{"result", Describe(L, -1, &type)},
                {"type", type},
                {"variablesReference", Expandable(L, -1, expression)}};
    }
    lua_settop(L, top);
    LeaveHost(host);
    return body;
}

// Replaces each {expression} by its value in the frame at level. For "hp={hp}!" the braces are at
// 3 and 6, so "hp" is evaluated, and the scan goes on at 7 with "!"; with hp at 10 the result is
// "hp=10!".
std::string LuaDebugger::Impl::Interpolate(lua_State* L, int level, const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('{', i);
        if (open == std::string::npos) {
            out += text.substr(i);
            break;
        }
        // The first closing brace ends the expression, so an expression cannot contain one itself.
        // Without a closing brace the rest of the text is copied as it stands.
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        std::string error;
        const int top = lua_gettop(L);
        if (EvaluateIn(L, L, level, text.substr(open + 1, close - open - 1), false, error)) {
            // Strings go in without the quotes that Describe would add.
            if (lua_type(L, -1) == LUA_TSTRING)
                out += lua_tostring(L, -1);
            else
                out += Describe(L, -1, nullptr);
        } else {
            // A failing expression puts its error in braces at its place, and the rest of the
            // message is still built.
            out += "{" + error + "}";
        }
        lua_settop(L, top);
        i = close + 1;
    }
    return out;
}

}  // namespace Engine
