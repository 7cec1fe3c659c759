#pragma once
// An audio clip: the bytes of a WAV or Ogg Vorbis file, with what its headers say about the sound. A platform
// backend decodes and plays the bytes; the desktop build only keeps them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Object.h"

namespace Engine {

// Values as the engine numbers them.
enum class AudioType { OGGVORBIS = 14, WAV = 20 };

class AudioClip : public Object {
public:
    QZ_TYPE_NAME("AudioClip")

    // Reads the headers; throws Error naming source when the bytes are neither a PCM WAV nor an Ogg Vorbis
    // stream, or their headers are cut short.
    static std::shared_ptr<AudioClip> FromBytes(std::string name, std::string bytes,
                                                const std::string& source);

    AudioType type() const { return mType; }
    const std::string& bytes() const { return mBytes; }
    int channels() const { return mChannels; }
    int frequency() const { return mFrequency; }
    // Sample frames per channel; 0 when the stream does not say.
    int64_t samples() const { return mSamples; }
    // Seconds.
    float length() const { return mFrequency > 0 ? float(double(mSamples) / mFrequency) : 0.0f; }

private:
    AudioClip() = default;
    void ReadWav(const std::string& source);
    void ReadOgg(const std::string& source);

    AudioType mType = AudioType::WAV;
    std::string mBytes;
    int mChannels = 0;
    int mFrequency = 0;
    int64_t mSamples = 0;  // 64-bit: a stream may say more than a 32-bit long holds
};

}  // namespace Engine
