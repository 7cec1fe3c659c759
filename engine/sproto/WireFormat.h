#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Byte-level helpers and limits shared by the schema reader, the encoder, the decoder and the packer.
// The wire is little-endian whatever the host is, so every access goes through these.
namespace Engine::Sproto {

// Largest encoded, packed or unpacked result handed back to a script.
constexpr size_t MAX_MESSAGE_SIZE = 0x1000000;
// Deepest struct nesting, the top-level message being level 1.
constexpr int MAX_DEPTH = 64;
// Largest value a field-part word carries inline: (v + 1) * 2 must fit 16 bits.
constexpr int64_t MAX_INLINE_VALUE = 0x7ffe;
constexpr size_t WORD_SIZE = 2;
constexpr size_t DWORD_SIZE = 4;

inline uint32_t ReadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

inline uint32_t ReadDword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t ReadQword(const uint8_t* p) {
    return uint64_t(ReadDword(p)) | uint64_t(ReadDword(p + 4)) << 32;
}

inline void WriteWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void WriteDword(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void WriteQword(uint8_t* p, uint64_t v) {
    WriteDword(p, uint32_t(v));
    WriteDword(p + 4, uint32_t(v >> 32));
}

inline uint64_t DoubleBits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double BitsDouble(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

inline bool FitsInt32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace Engine::Sproto
