#pragma once
// Calls into the scripts by name, for host code below the Lua host's own level (the socket service, the
// SDK client) and for Util's script surface. Both find the LuaManager in the facade on every call, so
// they are safe before the scripts start.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/types/Value.h"

namespace Quarzel::ScriptCall {

// Calls the script function module + "." + func with args and gives its results; nothing (and nothing
// logged) without a LuaManager, nothing after its miss log when there is no such function.
std::optional<std::vector<Engine::Value>> CallMethod(const std::string& module, const std::string& func,
                                                     std::span<const Engine::Value> args = {});
// True when the scripts define the global function of that (dotted) name; never logs.
bool HasFunction(const std::string& name);
// Frees memory on both sides: unused engine assets, then a full collection of the Lua state.
void ClearMemory();

}  // namespace Quarzel::ScriptCall
