/*
 * Recognises a WAV or Ogg Vorbis file by its leading tags and works out channels, frequency and
 * sample frames from the headers, without decoding any sound. FromBytes moves the bytes into the
 * clip first, then ReadWav or ReadOgg parses them in place. The little-endian readers check no
 * bounds, so the parsing code has to establish the length before it calls them.
 */
#include "engine/bundle/AudioClip.h"

#include <cstring>

namespace Engine {

namespace {

// Goes through uint8_t because char may be signed, and a byte above 0x7F would then fill the upper
// bits with ones. The bytes 0x44 0xAC give 0xAC44, which is 44100.
uint16_t U16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
uint32_t U32(const std::string& b, size_t at) {
    return uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16);
}
uint64_t U64(const std::string& b, size_t at) {
    return uint64_t(U32(b, at)) | (uint64_t(U32(b, at + 4)) << 32);
}

// Compares at with the size before subtracting, so an offset past the end gives false instead of
// wrapping round.
bool Has(const std::string& b, size_t at, const char* tag) {
    size_t n = std::strlen(tag);
    return at <= b.size() && b.size() - at >= n && std::memcmp(b.data() + at, tag, n) == 0;
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromBytes(std::string name, std::string bytes,
                                                const std::string& source) {
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->SetName(std::move(name));
    clip->mBytes = std::move(bytes);
    if (Has(clip->mBytes, 0, "RIFF") && Has(clip->mBytes, 8, "WAVE"))
        clip->ReadWav(source);
    else if (Has(clip->mBytes, 0, "OggS"))
        clip->ReadOgg(source);
    else
        throw Error(source + ": neither a WAV nor an Ogg file");
    return clip;
}

void AudioClip::ReadWav(const std::string& source) {
    mType = AudioType::WAV;
    const std::string& b = mBytes;
    size_t at = 12;
    int blockAlign = 0;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        const uint32_t size = U32(b, at + 4);
        const size_t body = at + 8;
        const size_t available = b.size() - body;
        if (Has(b, at, "fmt ")) {
            if (size < 16 || available < 16) throw Error(source + ": the WAV format chunk is cut short");
            const uint16_t format = U16(b, body);
            if (format != 1 && format != 3 && format != 0xFFFE)
                throw Error(source + ": WAV encoding " + std::to_string(format) + " is not PCM");
            mChannels = U16(b, body + 2);
            mFrequency = static_cast<int>(U32(b, body + 4));
            blockAlign = U16(b, body + 12);
            if (mChannels < 1 || mChannels > 8 || mFrequency < 1 || mFrequency > 384000 || blockAlign < 1)
                throw Error(source + ": impossible WAV format (" + std::to_string(mChannels) + " channels, " +
                            std::to_string(mFrequency) + " Hz)");
            haveFormat = true;
        } else if (Has(b, at, "data")) {
            if (!haveFormat) throw Error(source + ": WAV data before its format");
            // Streaming writers leave the size open; what is there counts.
            const uint64_t dataSize = std::min<uint64_t>(size, available);
            // blockAlign is at least 1 here, since the format check refuses 0. An open size of
            // 0xFFFFFFFF with 1000 bytes present and 4 bytes per frame gives 250.
            mSamples = static_cast<int64_t>(dataSize / uint64_t(blockAlign));
            return;
        }
        if (size > available) break;
        // Chunk bodies are padded to an even length, so a body of 5 bytes is stepped over as 6.
        at = body + size + (size & 1);
    }
    throw Error(source + (haveFormat ? ": the WAV has no data chunk" : ": the WAV has no format chunk"));
}

void AudioClip::ReadOgg(const std::string& source) {
    mType = AudioType::OGGVORBIS;
    const std::string& b = mBytes;
    // First page: 27 bytes of header, the segment table, then the identification packet.
    if (b.size() < 27) throw Error(source + ": the Ogg page is cut short");
    const size_t segments = uint8_t(b[26]);
    const size_t packet = 27 + segments;
    // The length test covers the channel byte at 11 and the frequency bytes at 12 to 15, which are
    // read next.
    if (!Has(b, packet, "\x01vorbis") || b.size() < packet + 16)
        throw Error(source + ": the Ogg stream is not Vorbis");
    mChannels = uint8_t(b[packet + 11]);
    mFrequency = static_cast<int>(U32(b, packet + 12));
    if (mChannels < 1 || mFrequency < 1 || mFrequency > 384000)
        throw Error(source + ": impossible Vorbis header (" + std::to_string(mChannels) + " channels, " +
                    std::to_string(mFrequency) + " Hz)");
    // The last page's granule position is the number of sample frames.
    for (size_t at = b.size() >= 27 ? b.size() - 27 : 0;; --at) {
        if (Has(b, at, "OggS")) {
            uint64_t granule = U64(b, at + 6);
            if (granule != ~uint64_t(0) && granule < (uint64_t(1) << 40))
                mSamples = static_cast<int64_t>(granule);
            break;
        }
        // An Ogg page is at most 65307 bytes long, so a last page that ends the file starts inside
        // this window. Without a hit mSamples stays 0.
        if (at == 0 || b.size() - at > 65536 + 27) break;
    }
}

}  // namespace Engine
