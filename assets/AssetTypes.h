#pragma once
// The script surface of the assets subsystem.
namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

// Registers the bundle system's asset types (when not yet there), AssetManager with its script members and
// PoolManager (no members: scripts do not use it), and tells the UI toolkit the sizes and borders of
// sprites and textures. "Manager" must be registered first.
void RegisterAssetTypes(Engine::TypeRegistry& registry);

}  // namespace Quarzel
