#pragma once
// The script reference, written from the registrations themselves: every class the binder builds (from
// the type registry and the Lua side's declarations laid over it), its static and instance functions with
// argument and result types, its properties with get/set, the enumerations with their values and the
// callback kinds. What a script can reach is what this lists, so the reference cannot fall behind.
#include <string>

#include "engine/lua/ScriptSurface.h"

namespace Engine {

class TypeRegistry;
class LuaBindings;

// The reference as Markdown; descriptions add a line to the classes and members they name.
std::string WriteScriptReference(const TypeRegistry& registry, const LuaBindings& bindings,
                                 const SurfaceDescriptions& descriptions = {});

// The heading of a class's or an enumeration's section: "### `Engine.UI.Image`".
std::string ScriptReferenceHeading(const std::string& path);

}  // namespace Engine
