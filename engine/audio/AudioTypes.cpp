/*
 * Describes the listener and source components to the type registry, so that their fields,
 * property and methods can be reached by name.
 */
#include "engine/audio/AudioTypes.h"

#include "engine/core/Audio.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

void RegisterAudioTypes(TypeRegistry& r) {
    // AudioSource goes in last and stands for both types, so a second call on the same registry
    // adds nothing.
    if (r.Find("AudioSource")) return;
    r.Class<AudioListener>("AudioListener").Base("Behaviour").Component();
    r.Class<AudioSource>("AudioSource")
        .Base("Behaviour")
        .Component()
        .Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume)
        .Field("loop", &AudioSource::loop)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Property("isPlaying", &AudioSource::isPlaying)
        .Method("Play", &AudioSource::Play)
        .Method("Stop", &AudioSource::Stop)
        .Method("PlayOneShot", &AudioSource::PlayOneShot);
}

}  // namespace Engine
