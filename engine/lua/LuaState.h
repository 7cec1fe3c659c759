#pragma once
// The one Lua state of the process and what the host does with it.
//
// Creating a LuaState opens the standard libraries and the native modules (bit, lpeg, cjson, cjson.safe),
// routes require through the file reader, and registers every bound class from the type registry, the
// callback creators, the reflection functions and the script waits. Start() then runs the runtime's base
// script (value types, class helpers, wait helpers), read through the file reader like any script.
//
// Every call into Lua is protected and gets a traceback. A script's runaway allocation fails as an ordinary
// script error; inside the host's own frames allocation does not fail (see LuaState.cpp).
// Main thread only.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaStateToken.h"
#include "engine/types/Value.h"

namespace Engine {

namespace LuaDetail {
struct LuaContext;
}
class LuaHeapSites;
class LuaHooks;
class LuaWaitService;
class MonoBehaviour;

class LuaState {
public:
    // Throws Error when the state cannot be set up (a broken registration).
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    // The base script's entry file, read through the file reader.
    static constexpr const char* kBaseScript = "qz_runtime.lua";
    // Runs the base script; throws LuaError when it fails.
    void Start();

    // Runs a chunk and returns its results; throws LuaError (message and traceback) on a script error.
    std::vector<Value> DoString(std::string_view code, std::string_view chunkName = "=chunk");
    // Runs a file read through the file reader; throws LuaError when it is missing or fails.
    std::vector<Value> DoFile(const std::string& fileName);
    // require(module): its value; throws LuaError.
    Value Require(const std::string& module);

    // A global function by (dotted) name, "sdkmanager.onmessage"; null, and a warning in the log, when there
    // is none.
    std::shared_ptr<LuaFunction> GetFunction(std::string_view name, bool logMiss = true) const;
    // Calls a global function by name with the arguments; its results, or nothing when the function does
    // not exist (logged) or failed (logged with the traceback).
    std::optional<std::vector<Value>> Call(std::string_view name, std::span<const Value> args = {});

    // The watchdog: a call from the host into script code that runs longer than this is stopped with a
    // script error naming the function; 0 (the default) turns it off. Every thread of the state takes it
    // at once, coroutines made before included; a script's debug.sethook cannot remove it. (LuaJIT's
    // compiler is off while a hook that counts instructions or lines is on: LuaVm.h.)
    void SetScriptTimeout(double seconds);
    double ScriptTimeout() const;
    // A cap on the state's memory (0: none); a script allocation beyond it fails as a script error.
    void SetMemoryLimit(size_t bytes);
    size_t MemoryInUse() const;

    // A full garbage collection.
    void Collect();
    // Stops the waits, invalidates every reference's token and closes the state. Safe to call twice.
    // Throws Error when called from inside a script's call (close between frames instead).
    void Close();
    bool IsOpen() const { return mL != nullptr; }

    // The main thread. Its slot 1 holds the traceback handler (LuaDetail::kHandlerSlot): host code pushes
    // above it and leaves it there, so between calls lua_gettop(L()) is 1.
    lua_State* L() const { return mL; }
    const std::shared_ptr<LuaStateToken>& token() const { return mToken; }
    LuaWaitService& waits() { return *mWaits; }
    // The state's one hook, shared by the watchdog, the debugger, the profiler and the scripts' own.
    LuaHooks& hooks() { return *mHooks; }
    // Object userdata currently alive in the state (for leak checks).
    long LiveObjectCount() const;

    // The open state of the process, if any.
    static LuaState* Current();

private:
    void Setup();

    lua_State* mL = nullptr;
    std::unique_ptr<LuaDetail::LuaContext> mContext;
    std::shared_ptr<LuaStateToken> mToken;
    std::unique_ptr<LuaWaitService> mWaits;
    std::unique_ptr<LuaHooks> mHooks;
    std::unique_ptr<LuaHeapSites> mSites;
    bool mObserved = false;  // the observers were told it opened
};

}  // namespace Engine
