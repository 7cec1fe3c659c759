#pragma once
// The script surface of the Lua scripting host: LuaManager and the event bridges LuaListener and
// DragListener. (EventLib is for host code only.)
namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

// "Manager" and the core types must be registered first.
void RegisterScriptingTypes(Engine::TypeRegistry& registry);

}  // namespace Quarzel
