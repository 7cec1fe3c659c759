#pragma once
// The script surface of the engine layer beyond the core: UI control events, the tween library's entry
// points and tween objects, the MVC facade, input and key codes, built-in resources. The host calls it
// once at start-up, after the UI types are in the type registry and before a LuaState is created. The
// objects only scripts hold (control events, tweens, the facade and its notifications) are registered
// types as well, so LuaHelper.GetType and the reflection functions find them.
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

// Runs once; later calls do nothing.
void RegisterEngineLuaBindings(TypeRegistry& registry, LuaBindings& bindings);

}  // namespace Engine
