#pragma once
// The sound service: background music and sound effects for the scripts, each switched on or off by a
// preference ("Quarzel_BackSound", "Quarzel_SoundEffect": 1 on, 0 off; on when never set). Clips come
// from the asset manager and are kept by path. Without a sound device everything is silent and harmless.
//
//   local sound = LuaHelper.GetSoundManager()
//   sound:PlayBacksound("Audio/bgm.ogg", true)          -- plays, and remembers music as on
//   if sound:CanPlaySoundEffect() then sound:Play(clip, Vector3.zero) end
#include <map>
#include <string>

#include "base/Manager.h"
#include "engine/bundle/AudioClip.h"
#include "engine/math/Math.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

class SoundManager : public Manager {
public:
    QZ_MANAGER(SoundManager, "SoundManager")
    SoundManager() = default;
    SoundManager(const SoundManager& o) : Manager(o) {}

    static constexpr const char* BACK_SOUND_KEY = "Quarzel_BackSound";
    static constexpr const char* SOUND_EFFECT_KEY = "Quarzel_SoundEffect";

    // The clip at path through the asset manager, kept for later calls; null (logged by the asset
    // manager) when it cannot be loaded or there is no asset manager yet.
    Ref<Engine::AudioClip> LoadAudioClip(const std::string& path);
    bool CanPlayBackSound() const;
    // Stores canPlay as the music preference; then plays the clip at name as looping music, or stops it.
    void PlayBacksound(const std::string& name, bool canPlay);
    bool CanPlaySoundEffect() const;
    // Plays the clip once when effects are on. The position is kept for a spatial backend; the desktop
    // mixer plays every effect at full presence.
    void Play(const Ref<Engine::AudioClip>& clip, Engine::Vector3 position);

    // The clip playing as music, or null (silent device: what would play).
    Ref<Engine::AudioClip> backSound() const { return mBackSound; }

    void OnDestroy() override;

    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

private:
    std::map<std::string, Ref<Engine::AudioClip>> mClips;
    Ref<Engine::AudioClip> mBackSound;
};

}  // namespace Quarzel
