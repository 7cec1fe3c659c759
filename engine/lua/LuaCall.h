#pragma once
// Every call from the host into Lua goes through here: protected, with the traceback handler.
#include <string>

#include "engine/lua/LuaApi.h"

namespace Engine::LuaDetail {

struct LuaContext;

// Calls the function that sits below its nargs arguments at the top of L. On success the results (nresults,
// or all of them with LUA_MULTRET) replace function and arguments; on failure both are gone and *error (when
// given) holds the message with the script's traceback.
bool ProtectedCall(lua_State* L, int nargs, int nresults, std::string* error);
// After a failed call: when it ran out of memory, a full (protected) collection, so the garbage of a
// runaway allocation does not keep every later call failing.
void CollectAfterMemoryError(lua_State* L, int status, const std::string& message);
// The same; a failure goes to the log at error level, prefixed with what.
bool ProtectedCallLogged(lua_State* L, int nargs, int nresults, const char* what);
// Resumes the coroutine co with nargs values already on its stack; an error is logged with the coroutine's
// own traceback. Returns lua_resume's status.
int ResumeLogged(lua_State* L, lua_State* co, int nargs, const char* what);
// The text of the error value at idx ("(error object is a table value)" for non-strings).
std::string ErrorText(lua_State* L, int idx);
// Whether idx holds the message handler (debug builds check the handler's fixed slot with it).
bool IsMessageHandler(lua_State* L, int idx);
// Caches debug.traceback and installs the message handler; part of the state's creation.
void InstallMessageHandler(lua_State* L, LuaContext& ctx);

}  // namespace Engine::LuaDetail
