#pragma once
// Audio components. The desktop build keeps their state (what would play, how loud) without a sound device;
// a platform backend plays them.
#include "engine/core/Component.h"

namespace Engine {

class AudioListener : public Behaviour {
public:
    QZ_COMPONENT(AudioListener, "AudioListener")
    static float volume;
};

class AudioSource : public Behaviour {
public:
    QZ_COMPONENT(AudioSource, "AudioSource")
    Ref<Object> clip;
    float volume = 1;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = true;

    void Play() { mPlaying = clip != nullptr; }
    void Stop() { mPlaying = false; }
    void PlayOneShot(const Ref<Object>& oneShot) { mLastOneShot = oneShot; }
    bool isPlaying() const { return mPlaying; }

private:
    bool mPlaying = false;
    Ref<Object> mLastOneShot;
};

inline float AudioListener::volume = 1;

}  // namespace Engine
