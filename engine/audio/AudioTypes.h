#pragma once
// The script and template surface of the audio components (engine/core/Audio.h).
namespace Engine {

class TypeRegistry;

// Registers AudioListener and AudioSource (when no one has yet). The core types must be there already.
void RegisterAudioTypes(TypeRegistry& registry);

}  // namespace Engine
