#pragma once
// The script and template surface of the renderer's components.
namespace Engine {

class TypeRegistry;

// Registers Renderer (when no one has yet), SpriteRenderer and Camera. The core types must be there
// already; SpriteRenderer's sprite field wants the bundle types' Sprite.
void RegisterRenderTypes(TypeRegistry& registry);

}  // namespace Engine
