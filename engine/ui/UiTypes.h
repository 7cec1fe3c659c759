#pragma once
// The script and template surface of the UI toolkit and the event system.
namespace Engine {

class TypeRegistry;

// Registers every UI component with its base, factory and main properties. The core types must be
// registered first (TypeRegistry::Global() has them).
void RegisterUiTypes(TypeRegistry& registry);

}  // namespace Engine
