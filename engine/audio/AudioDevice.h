#pragma once
// The sound output: background music (one stream, looped) and effects (mixed on free channels), played
// from audio clips through SDL2_mixer. The device opens on the first sound; where it cannot (no sound
// card, no audio server) the failure is logged once and every call is a silent no-op, so a headless run
// or a test never depends on a device. SDL_AUDIODRIVER=dummy gives a device that plays into nothing. What
// the sound library itself would print to standard error while looking for a device (ALSA's complaints) is
// silenced.
// Main thread only.
#include <memory>
#include <string>

namespace Engine {

class AudioClip;

class AudioDevice {
public:
    static AudioDevice& Instance();

    // Opens the device when it is not open yet; false (logged the first time) when there is none.
    bool Open();
    // Plays into SDL's "dummy" driver (nothing to hear) unless SDL_AUDIODRIVER names a driver: for runs
    // nobody listens to (headless), whose log then does not depend on the machine having a sound card.
    // Takes effect at the next Open.
    static void PreferSilentDriver();
    bool isOpen() const;

    // Plays the clip as the background music, replacing what played; looped unless loop is false.
    // False when silent or the clip cannot be decoded (logged).
    bool PlayMusic(const std::shared_ptr<AudioClip>& clip, bool loop = true);
    void StopMusic();
    // The clip now playing as music, or null.
    std::shared_ptr<AudioClip> music() const;
    // Plays the clip once on a free channel, at volume 0..1. False when silent, undecodable or no channel.
    bool PlayEffect(const std::shared_ptr<AudioClip>& clip, float volume = 1);
    // Effects started since the process began (played or not yet finished), for tests and diagnostics.
    long effectsStarted() const;

    // Stops everything, frees the decoded sounds and closes the device; the next sound opens it again.
    void Close();

    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

private:
    AudioDevice();
    ~AudioDevice();
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace Engine
