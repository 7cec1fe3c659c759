#pragma once
// The script surface as type definitions for an editor: `---@meta` files of lua-language-server
// annotations (classes with their fields and bases, functions with parameter and return types and
// overloads, enumerations, the callback creators, the base script's value types, globals and waits),
// written from the same model as the script reference. `quarzel docs --luals DIR` writes them; an editor
// that has DIR in its workspace library then completes and checks every host call.
#include <map>
#include <string>

#include "engine/lua/ScriptSurface.h"

namespace Engine {

// File name -> contents. Each file is valid Lua that only builds empty tables, so it runs in any order
// after "quarzel-modules.lua" (which makes the module tables); the editor reads the annotations.
std::map<std::string, std::string> WriteLuaDefinitions(const ScriptSurface& surface);

// The lua-language-server type for a word of the surface: "list of string" -> "string[]", "value" -> "any".
std::string LuaLsType(const std::string& word);

}  // namespace Engine
