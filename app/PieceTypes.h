#pragma once
// Registers the game pieces (physics bodies, ball box, disk, elastic list, small widgets, message box, AES
// helper and grid path finder) in the type registry and the Lua bindings.
namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

void RegisterPieceTypes(Engine::TypeRegistry& r, Engine::LuaBindings& b);

}  // namespace Quarzel
