#include "engine/lua/LuaFunction.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaContext.h"
#include "engine/lua/LuaStack.h"

namespace Engine {

using namespace LuaDetail;

LuaRef::LuaRef(std::shared_ptr<LuaStateToken> token, int reference)
    : mToken(std::move(token)), mRef(reference) {}

LuaRef::~LuaRef() {
    Dispose();
}

void LuaRef::Dispose() {
    // Unreferencing needs an open state, so after closing only the number is cleared. The zero
    // also keeps a second Dispose from releasing a slot the registry may have given to another
    // value.
    if (mRef > 0 && mToken->alive()) luaL_unref(mToken->Thread(), LUA_REGISTRYINDEX, mRef);
    mRef = 0;
    if (!IsDestroyed()) MarkDestroyed();
}

void LuaRef::PushValue(lua_State* L) const {
    if (!L) return;
    if (IsAlive())
        lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    else
        lua_pushnil(L);
}

namespace {

lua_State* LiveState(const LuaFunction& fn) {
    if (!fn.IsAlive()) throw Error("the Lua function reference is no longer live");
    return fn.state();
}

// A call from the bottom of the main thread's stack (between frames, no bound function running, nothing
// else pushed) finds the handler at its fixed slot, with room for a typed call above it.
bool AtBase(const LuaStateToken& token, lua_State* L) {
    if (token.thread || lua_gettop(L) != kHandlerSlot) return false;
#ifndef NDEBUG
    if (!IsMessageHandler(L, kHandlerSlot)) {
        std::fprintf(stderr, "Lua: the traceback handler's slot of the main thread was overwritten\n");
        std::abort();
    }
#endif
    return true;
}
// Free slots above the handler's slot (the state makes them when it puts the handler there).
constexpr int kBaseRoom = LUA_MINSTACK;

// Room for a call with nargs arguments on L, or an Error a script sees as its own.
void EnsureRoom(lua_State* L, size_t nargs) {
    // The limit is tested before the cast, so the count fits an int when lua_checkstack sees it.
    if (nargs > kMaxCallArguments || !lua_checkstack(L, static_cast<int>(nargs) + 4))
        throw Error("too many arguments (" + std::to_string(nargs) + ") for a call into Lua");
}

}  // namespace

// Lays out the handler at top + 1 and the function at top + 2, so arguments start at top + 3. A
// dead reference or a full stack yields a frame with top -1 and pushes nothing.
LuaFunction::Frame LuaFunction::Begin() const {
    Frame frame;
    if (!IsAlive()) return frame;
    lua_State* L = mToken->Thread();
    if (!lua_checkstack(L, 4)) return frame;
    frame.L = L;
    frame.top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mToken->handlerRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    return frame;
}

bool LuaFunction::Run(Frame& frame) const {
    if (frame.top < 0 || !IsAlive()) return false;
    lua_State* L = frame.L;
    // A call with refused arguments is not run at all. Cutting back to top + 1 leaves just the
    // handler, the same shape as after a script error, and End removes it.
    if (frame.overflow) {
        Log::Error("Lua function: too many arguments (" + std::to_string(frame.overflow) + ")");
        lua_settop(L, frame.top + 1);
        frame.results = 0;
        return false;
    }
    // With top 5, the handler is at 6, the function at 7 and two arguments at 8 and 9, so 9 - 5 -
    // 2 gives 2.
    const int nargs = lua_gettop(L) - frame.top - 2;
    LuaRunning running(*mToken);
    if (const int status = lua_pcall(L, nargs, LUA_MULTRET, frame.top + 1); status != 0) {
        // The message is read before lua_settop discards it.
        const std::string message = ErrorText(L, -1);
        Log::Error("Lua function: " + message);
        lua_settop(L, frame.top + 1);
        CollectAfterMemoryError(L, status, message);
        frame.results = 0;
        return false;
    }
    // The handler still occupies one slot: with top 5 and results at 6 + 1 to 6 + 3, 9 - 5 - 1
    // gives 3.
    frame.results = lua_gettop(L) - frame.top - 1;
    return true;
}

void LuaFunction::End(const Frame& frame) const {
    // Cuts off the handler and any results or unused arguments together. Once the state is closed,
    // frame.L must not be touched.
    if (frame.top >= 0 && mToken->alive()) lua_settop(frame.L, frame.top);
}

Value LuaFunction::ResultOf(const Frame& frame, int index) const {
    if (frame.top < 0 || index < 0 || index >= frame.results || !mToken->alive()) return Value();
    // Result 0 lies at top + 2, just above the handler.
    return ToValue(frame.L, frame.top + 2 + index);
}

// Between frames the handler already sits at its fixed slot, right below where the function goes; else it
// is pushed. Either way the handler is just below the function when the call runs, and the steps after
// tell the two apart by the stack's height (the slot alone is left in place).
bool LuaFunction::PushCall() const {
    if (!IsAlive()) return false;
    lua_State* L = mToken->Thread();
    static_assert(1 + kTypedCallbackArguments <= kBaseRoom);
    if (!AtBase(*mToken, L)) {
        // Room for the handler, the function and the typed callbacks' few arguments (at most a handful).
        if (!lua_checkstack(L, 2 + kTypedCallbackArguments)) {
            Log::Error("callback: the Lua stack cannot grow for the call");
            return false;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, mToken->handlerRef);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    return true;
}

bool LuaFunction::RunPushed(int nargs, int results, const char* what) const {
    lua_State* L = mToken->Thread();
    int status;
    {
        // The handler sits below the function and its arguments.
        LuaRunning running(*mToken);
        status = lua_pcall(L, nargs, results, -(nargs + 2));
    }
    if (status == 0) return true;
    const std::string message = ErrorText(L, -1);
    Log::Error(std::string(what) + ": " + message);
    // The message, and the handler unless it is the fixed slot's.
    lua_pop(L, !mToken->thread && lua_gettop(L) == kHandlerSlot + 1 ? 1 : 2);
    CollectAfterMemoryError(L, status, message);
    return false;
}

Value LuaFunction::TopResult(int results, int index) const {
    // Valid only while the results are on top: of three results, index 0 reads -3 and index 2
    // reads -1.
    return ToValue(mToken->Thread(), index - results);
}

void LuaFunction::PopCall(int results) const {
    lua_State* L = mToken->Thread();
    // The handler's fixed slot stays; a pushed handler goes with the results.
    const bool base = !mToken->thread && lua_gettop(L) == kHandlerSlot + results;
    lua_pop(L, base ? results : results + 1);
}

namespace {

void PushNumbers(lua_State* L, const double* args, unsigned flags, int count) {
    if (flags == 0) {
        for (int i = 0; i < count; ++i) lua_pushnumber(L, args[i]);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (flags >> i & 1u)
            lua_pushboolean(L, args[i] != 0);
        else
            lua_pushnumber(L, args[i]);
    }
}

// After CallNumbers' lua_pcall: the result read, the failure logged, the stack back where it was (pushed:
// the handler the call pushed goes too).
bool FinishNumbers(lua_State* L, int status, bool pushed, bool wantResult, double* result, int* resultKind) {
    if (status != 0) {
        const std::string message = ErrorText(L, -1);
        Log::Error("callback: " + message);
        lua_pop(L, pushed ? 2 : 1);
        CollectAfterMemoryError(L, status, message);
        return false;
    }
    if (wantResult) {
        *resultKind = lua_type(L, -1);
        *result = *resultKind == LUA_TBOOLEAN ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_pop(L, pushed ? 2 : 1);
    } else if (pushed) {
        lua_pop(L, 1);
    }
    return true;
}

}  // namespace

bool LuaFunction::CallNumbers(const double* args, unsigned flags, int count, bool wantResult, double* result,
                              int* resultKind) const {
    // The hottest call the host makes (the looper's, a widget's per-frame callback): between frames it is
    // a bare lua_pcall with the handler's fixed slot as its handler.
    LuaStateToken& token = *mToken;
    lua_State* L = token.L;
    if (!L || mRef <= 0) return false;
    if (token.thread || 1 + count > kBaseRoom || !AtBase(token, L))
        return CallNumbersPushed(args, flags, count, wantResult, result, resultKind);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    PushNumbers(L, args, flags, count);
    int status;
    {
        LuaRunning running(token);
        status = lua_pcall(L, count, wantResult ? 1 : 0, kHandlerSlot);
    }
    if (status == 0 && !wantResult) [[likely]]
        return true;
    return FinishNumbers(L, status, false, wantResult, result, resultKind);
}

bool LuaFunction::CallNumbers(const double* args, int count) const {
    LuaStateToken& token = *mToken;
    lua_State* L = token.L;
    if (L && mRef > 0 && !token.thread && 1 + count <= kBaseRoom && AtBase(token, L)) [[likely]] {
        lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
        switch (count) {  // the usual counts without a loop
            case 3: lua_pushnumber(L, args[count - 3]); [[fallthrough]];
            case 2: lua_pushnumber(L, args[count - 2]); [[fallthrough]];
            case 1: lua_pushnumber(L, args[count - 1]); [[fallthrough]];
            case 0: break;
            default:
                for (int i = 0; i < count; ++i) lua_pushnumber(L, args[i]);
        }
        int status;
        {
            LuaRunning running(token);
            status = lua_pcall(L, count, 0, kHandlerSlot);
        }
        return status == 0 || FinishNumbers(L, status, false, false, nullptr, nullptr);
    }
    return CallNumbers(args, 0, count, false, nullptr, nullptr);
}

// The same from anywhere else (inside a bound function, on a coroutine): the handler pushed below.
bool LuaFunction::CallNumbersPushed(const double* args, unsigned flags, int count, bool wantResult,
                                    double* result, int* resultKind) const {
    LuaStateToken& token = *mToken;
    lua_State* L = token.Thread();
    if (!lua_checkstack(L, count + 2)) {
        Log::Error("callback: too many arguments (" + std::to_string(count) + ")");
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, token.handlerRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    PushNumbers(L, args, flags, count);
    int status;
    {
        LuaRunning running(token);
        status = lua_pcall(L, count, wantResult ? 1 : 0, -(count + 2));
    }
    return FinishNumbers(L, status, true, wantResult, result, resultKind);
}

std::vector<Value> LuaFunction::Call(std::span<const Value> args) const {
    lua_State* L = LiveState(*this);
    EnsureRoom(L, args.size());
    // Taken before the function is pushed, so PopResults can tell this call's results from what
    // was already on the stack.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    for (const Value& v : args) LuaDetail::PushValue(L, v);
    std::string error;
    if (!ProtectedCall(L, static_cast<int>(args.size()), LUA_MULTRET, &error)) throw LuaError(error);
    return LuaDetail::PopResults(L, top);
}

bool LuaFunction::PCall(std::span<const Value> args) const {
    if (!IsAlive()) return false;
    lua_State* L = mToken->Thread();
    if (args.size() > kMaxCallArguments || !lua_checkstack(L, static_cast<int>(args.size()) + 4)) {
        Log::Error("Lua function: too many arguments (" + std::to_string(args.size()) + ")");
        return false;
    }
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    for (const Value& v : args) LuaDetail::PushValue(L, v);
    const bool ok = ProtectedCallLogged(L, static_cast<int>(args.size()), 0, "Lua function");
    lua_settop(L, top);
    return ok;
}

void LuaFunction::BeginPCall() {
    Frame frame = Begin();
    if (frame.top < 0 && mToken->alive() && lua_checkstack(mToken->Thread(), 4)) {
        // A dead reference still gets a frame, so the pushes and EndPCall stay paired.
        frame.L = mToken->Thread();
        frame.top = lua_gettop(frame.L);
        // Two nils fill the handler and function slots, keeping the argument count right. PCall
        // answers false for a dead reference before it would run them.
        lua_pushnil(frame.L);
        lua_pushnil(frame.L);
    }
    // Stored even when top is -1, so the matching EndPCall removes this frame and not that of an
    // outer call.
    mFrames.push_back(frame);
}

bool LuaFunction::PCall() {
    if (mFrames.empty()) return PCall(std::span<const Value>());
    if (!IsAlive()) return false;
    return Run(mFrames.back());
}

int LuaFunction::ResultCount() const {
    return mFrames.empty() ? 0 : mFrames.back().results;
}

Value LuaFunction::Result(int index) const {
    return mFrames.empty() ? Value() : ResultOf(mFrames.back(), index);
}

void LuaFunction::EndPCall() {
    if (mFrames.empty()) return;
    End(mFrames.back());
    mFrames.pop_back();
}

bool LuaFunction::Equals(const LuaFunction& other) const {
    // Reference numbers have meaning only within one state, so the tokens must match before the
    // numbers are compared.
    if (!IsAlive() || !other.IsAlive() || mToken != other.mToken) return false;
    if (mRef == other.mRef) return true;
    lua_State* L = mToken->Thread();
    if (!lua_checkstack(L, 2)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, other.mRef);
    // One function can be registered under two numbers, so the values themselves are compared,
    // without metamethods.
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// Returns the thread to push on, or null when the value must be dropped. A frame's pushes must
// happen on the thread it began on, since Run counts the arguments on frame.L.
lua_State* LuaFunction::PushTarget() {
    if (!mToken->alive()) return nullptr;
    lua_State* L = mToken->Thread();
    // Step-by-step pushes check their room one value at a time; a frame that cannot grow fails its call.
    if (!mFrames.empty()) {
        Frame& frame = mFrames.back();
        // After one refusal, later arguments are refused too, even if room returns, so none shifts
        // into a missing one's place. If three were pushed and the fourth fails, overflow becomes
        // 3 + 1 = 4, then 5 for the next.
        if (frame.overflow || !lua_checkstack(L, 2)) {
            // Counts every argument of the call: those already pushed and those refused.
            if (!frame.overflow && frame.top >= 0) frame.overflow = lua_gettop(L) - frame.top - 2;
            ++frame.overflow;
            return nullptr;
        }
    } else if (!lua_checkstack(L, 2)) {
        return nullptr;
    }
    return L;
}

void LuaFunction::PushNil() {
    if (lua_State* L = PushTarget()) lua_pushnil(L);
}
void LuaFunction::PushBool(bool b) {
    if (lua_State* L = PushTarget()) lua_pushboolean(L, b);
}
void LuaFunction::PushNumber(double d) {
    if (lua_State* L = PushTarget()) lua_pushnumber(L, d);
}
void LuaFunction::PushString(std::string_view s) {
    if (lua_State* L = PushTarget()) lua_pushlstring(L, s.data(), s.size());
}
void LuaFunction::PushObject(const std::shared_ptr<Object>& object) {
    // The qualifier is needed because this member hides the namespace function, which pushes nil
    // for a null or destroyed object.
    if (lua_State* L = PushTarget()) LuaDetail::PushObject(L, object);
}
void LuaFunction::PushReflected(const Value& value) {
    if (lua_State* L = PushTarget()) LuaDetail::PushValue(L, value);
}

}  // namespace Engine
