/*
 * Plays music and effects through the process-wide audio device, with clips loaded by the asset
 * manager and cached per path. The two switches live in the player preferences: PlayBacksound
 * writes the music one, while the effects one is only read here, at each Play.
 */
#include "services/SoundManager.h"

#include "assets/AssetManager.h"
#include "engine/audio/AudioDevice.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "util/Util.h"

namespace Quarzel {

Ref<Engine::AudioClip> SoundManager::LoadAudioClip(const std::string& path) {
    // Failed loads are not cached, so a later call for the same path tries again.
    if (auto it = mClips.find(path); it != mClips.end() && it->second) return it->second;
    auto assets = AppFacade::Instance().GetManager<AssetManager>();
    if (!assets) {
        Util::LogWarning("SoundManager.LoadAudioClip: no asset manager for '" + path + "'");
        return nullptr;
    }
    auto clip = assets->LoadAudioClip(path);
    if (clip) mClips[path] = clip;
    return clip;
}

bool SoundManager::CanPlayBackSound() const {
    return Engine::PlayerPrefs::GetInt(BACK_SOUND_KEY, 1) == 1;
}

void SoundManager::PlayBacksound(const std::string& name, bool canPlay) {
    // The preference is stored before the clip is loaded, so it holds even if loading fails; in
    // that case any earlier music keeps playing.
    Engine::PlayerPrefs::SetInt(BACK_SOUND_KEY, canPlay ? 1 : 0);
    auto& device = Engine::AudioDevice::Instance();
    if (!canPlay) {
        device.StopMusic();
        mBackSound = nullptr;
        return;
    }
    auto clip = LoadAudioClip(name);
    if (!clip) return;
    // Asking for the music already playing does not restart it. The device is consulted too,
    // because its music may have changed without this manager.
    if (mBackSound && mBackSound.Shared() == clip.Shared() && device.music() == clip.Shared()) return;
    mBackSound = clip;
    device.PlayMusic(clip.Shared(), true);
}

bool SoundManager::CanPlaySoundEffect() const {
    return Engine::PlayerPrefs::GetInt(SOUND_EFFECT_KEY, 1) == 1;
}

void SoundManager::Play(const Ref<Engine::AudioClip>& clip, Engine::Vector3) {
    if (!clip || !CanPlaySoundEffect()) return;
    Engine::AudioDevice::Instance().PlayEffect(clip.Shared());
}

void SoundManager::OnDestroy() {
    // A manager that started no music leaves the device alone.
    if (mBackSound) Engine::AudioDevice::Instance().StopMusic();
    mBackSound = nullptr;
    mClips.clear();
}

void SoundManager::Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    using S = SoundManager;
    r.Class<S>("SoundManager").Base("Manager").Component();
    // Scripts may leave out Play's position; the second overload supplies a default one.
    b.Class<S>("SoundManager")
        .Method("LoadAudioClip", &S::LoadAudioClip)
        .Method("CanPlayBackSound", &S::CanPlayBackSound)
        .Method("PlayBacksound", &S::PlayBacksound)
        .Method("CanPlaySoundEffect", &S::CanPlaySoundEffect)
        .Method("Play", &S::Play)
        .Method("Play", [](S& s, const Ref<Engine::AudioClip>& clip) { s.Play(clip, {}); });
}

}  // namespace Quarzel
