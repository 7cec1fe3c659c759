#include "engine/audio/AudioDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <unordered_map>

#include "engine/bundle/AudioClip.h"
#include "engine/core/Log.h"

namespace Engine {

struct AudioDevice::State {
    bool open = false;
    bool failed = false;  // tried and found no device: not tried again until Close
    // Decoded effects, by clip; an entry whose clip is gone is freed at the next effect.
    struct Decoded {
        // Weak, because the decoded chunk has its own samples: the cache need not keep a clip
        // alive.
        std::weak_ptr<AudioClip> clip;
        Mix_Chunk* chunk;
    };
    std::unordered_map<const AudioClip*, Decoded> chunks;
    // The music streams from the clip's bytes while it plays: the clip is held for as long.
    std::shared_ptr<AudioClip> musicClip;
    Mix_Music* music = nullptr;
    long effects = 0;
};

AudioDevice& AudioDevice::Instance() {
    // Never destroyed: SDL's audio thread must not outlive a device object torn down at exit.
    static auto* device = new AudioDevice();
    return *device;
}

namespace {

extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA writes every failed look-up of a card straight to standard error, a dozen lines per try, past the
// log. SDL loads the library itself; loading it here gives the same copy, whose error handler then drops
// them. The failure still reaches the log once, as SDL's message. Nothing to do where ALSA is absent.
void QuietAlsa() {
    static const bool done = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa) return true;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&IgnoreAlsaError);
        return true;
    }();
    (void)done;
}

}  // namespace

AudioDevice::AudioDevice() : mState(std::make_unique<State>()) {}

void AudioDevice::PreferSilentDriver() {
    // A hint of default priority: SDL_AUDIODRIVER in the environment still wins.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_DEFAULT);
}
AudioDevice::~AudioDevice() = default;

bool AudioDevice::Open() {
    State& s = *mState;
    if (s.open) return true;
    if (s.failed) return false;
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("Audio: no sound device, playing nothing (") + SDL_GetError() + ")");
        s.failed = true;
        return false;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        Log::Warning(std::string("Audio: no sound device, playing nothing (") + Mix_GetError() + ")");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.failed = true;
        return false;
    }
    Mix_Init(MIX_INIT_OGG);
    Mix_AllocateChannels(16);
    s.open = true;
    return true;
}

bool AudioDevice::isOpen() const {
    return mState->open;
}

bool AudioDevice::PlayMusic(const std::shared_ptr<AudioClip>& clip, bool loop) {
    if (!clip || !Open()) return false;
    State& s = *mState;
    // Stopped before the new clip is loaded, so a clip that cannot be played leaves silence, not
    // the old track.
    StopMusic();
    SDL_RWops* rw = SDL_RWFromConstMem(clip->bytes().data(), static_cast<int>(clip->bytes().size()));
    // The 1 hands rw to the mixer, which closes it even when loading fails.
    Mix_Music* music = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
    if (!music) {
        Log::Warning("Audio: cannot play '" + clip->name() + "' as music: " + Mix_GetError());
        return false;
    }
    if (Mix_PlayMusic(music, loop ? -1 : 1) != 0) {
        Log::Warning("Audio: cannot play '" + clip->name() + "' as music: " + Mix_GetError());
        Mix_FreeMusic(music);
        return false;
    }
    s.music = music;
    s.musicClip = clip;
    return true;
}

void AudioDevice::StopMusic() {
    State& s = *mState;
    if (!s.music) return;
    Mix_HaltMusic();
    Mix_FreeMusic(s.music);
    s.music = nullptr;
    s.musicClip.reset();
}

// Still the last clip after a track that does not loop has run out; only StopMusic lets go of it.
std::shared_ptr<AudioClip> AudioDevice::music() const {
    return mState->musicClip;
}

bool AudioDevice::PlayEffect(const std::shared_ptr<AudioClip>& clip, float volume) {
    if (!clip || !Open()) return false;
    State& s = *mState;
    // Must come before the lookup: a new clip may be allocated at a dead clip's address and would
    // then find the wrong sound under its key.
    std::erase_if(s.chunks, [](auto& entry) {
        if (!entry.second.clip.expired()) return false;
        Mix_FreeChunk(entry.second.chunk);  // halts the channels that still play it
        return true;
    });
    Mix_Chunk* chunk = nullptr;
    if (auto it = s.chunks.find(clip.get()); it != s.chunks.end()) {
        chunk = it->second.chunk;
    } else {
        SDL_RWops* rw = SDL_RWFromConstMem(clip->bytes().data(), static_cast<int>(clip->bytes().size()));
        chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
        if (!chunk) {
            Log::Warning("Audio: cannot decode '" + clip->name() + "': " + Mix_GetError());
            return false;
        }
        s.chunks[clip.get()] = {clip, chunk};
    }
    const float v = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    // The volume is clamped to 0..1 and scaled to the mixer's 128 steps, so 0.5 becomes 64.
    Mix_VolumeChunk(chunk, static_cast<int>(v * MIX_MAX_VOLUME));
    if (Mix_PlayChannel(-1, chunk, 0) < 0) return false;  // every channel busy: the effect is dropped
    ++s.effects;
    return true;
}

long AudioDevice::effectsStarted() const {
    return mState->effects;
}

void AudioDevice::Close() {
    State& s = *mState;
    if (s.open) {
        // Playback stops first, then music and chunks are freed, and the mixer closes last, since
        // freeing them needs it open.
        Mix_HaltChannel(-1);
        StopMusic();
        for (auto& [key, d] : s.chunks) Mix_FreeChunk(d.chunk);
        s.chunks.clear();
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    s.open = false;
    // Cleared even when nothing was open, so that Open tries again after an earlier failure.
    s.failed = false;
}

}  // namespace Engine
