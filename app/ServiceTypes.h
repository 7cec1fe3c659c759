#pragma once
// The framework services the host creates for the scripts: sound, timers and socket messaging (with its
// byte buffer). Each has its own header; this one brings them together, with their script surface.
#include "services/ByteBuffer.h"
#include "services/NetworkManager.h"
#include "services/SoundManager.h"
#include "services/TimerManager.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

// Registers the services, ByteBuffer, the engine's audio components and the list layout for the scripts.
void RegisterServiceTypes(Engine::TypeRegistry& r, Engine::LuaBindings& b);

}  // namespace Quarzel
