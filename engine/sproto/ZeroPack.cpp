/*
 * Packs data as a stream of tagged groups and unpacks it again. Pack takes eight input bytes at a
 * time and either writes a mask with the nonzero bytes or adds the word to an open verbatim run.
 * On the way back, UnpackedSize walks the tags to check and measure the stream, and must accept it
 * before Unpack, which has no bounds checks, runs on the same bytes.
 */
#include "engine/sproto/ZeroPack.h"

#include <cstring>

namespace Engine::Sproto {

namespace {

constexpr size_t WORD = 8;
constexpr size_t MAX_RUN_WORDS = 256;
// Also the mask a word of eight nonzero bytes would get. Pack puts such words only in runs, so the
// tag stays unambiguous.
constexpr uint8_t RUN_MARK = 0xff;
// A dense word keeps an open run going only if copying it costs no more than masking it would.
constexpr int RUN_KEEP_MIN = 6;

int CountNonzero(const uint8_t* w) {
    int n = 0;
    for (size_t i = 0; i < WORD; ++i) n += w[i] != 0;
    return n;
}

}  // namespace

// Each run adds two header bytes, and a padded last word up to two more. 14 nonzero bytes pack to
// 2 + 16 = 18, exactly 14 + 2 + 2.
size_t PackBound(size_t size) {
    return size + 2 * ((size + 2047) / 2048) + 2;
}

size_t Pack(const uint8_t* src, size_t size, uint8_t* dst) {
    uint8_t* out = dst;
    uint8_t* runCount = nullptr;  // the N byte of the open run, null outside a run
    size_t runWords = 0;
    for (size_t pos = 0; pos < size; pos += WORD) {
        uint8_t word[WORD] = {};
        std::memcpy(word, src + pos, size - pos < WORD ? size - pos : WORD);
        const int nonzero = CountNonzero(word);
        if (runCount) {
            if (nonzero >= RUN_KEEP_MIN && runWords < MAX_RUN_WORDS) {
                std::memcpy(out, word, WORD);
                out += WORD;
                *runCount = uint8_t(++runWords - 1);
                continue;
            }
            // The word that closes a run is not written yet: it falls through and opens a new run
            // or gets a mask.
            runCount = nullptr;
        }
        if (nonzero == int(WORD)) {
            *out++ = RUN_MARK;
            runCount = out++;
            *runCount = 0;
            runWords = 1;
            std::memcpy(out, word, WORD);
            out += WORD;
            continue;
        }
        // Bit i stands for byte i, so 05 00 00 07 00 00 00 00 becomes 09 05 07.
        uint8_t* mask = out++;
        *mask = 0;
        for (size_t i = 0; i < WORD; ++i) {
            if (word[i]) {
                *mask |= uint8_t(1u << i);
                *out++ = word[i];
            }
        }
    }
    return size_t(out - dst);
}

int64_t UnpackedSize(const uint8_t* src, size_t size) {
    size_t pos = 0;
    int64_t total = 0;
    while (pos < size) {
        const uint8_t tag = src[pos++];
        if (tag == RUN_MARK) {
            if (pos >= size) return -1;
            const size_t bytes = (size_t(src[pos++]) + 1) * WORD;
            // Comparing with what is left, rather than adding to pos, cannot wrap around.
            if (bytes > size - pos) return -1;
            pos += bytes;
            total += int64_t(bytes);
        } else {
            const size_t bytes = size_t(__builtin_popcount(tag));
            if (bytes > size - pos) return -1;
            pos += bytes;
            total += WORD;
        }
    }
    return total;
}

void Unpack(const uint8_t* src, size_t size, uint8_t* dst) {
    size_t pos = 0;
    while (pos < size) {
        const uint8_t tag = src[pos++];
        if (tag == RUN_MARK) {
            const size_t bytes = (size_t(src[pos++]) + 1) * WORD;
            std::memcpy(dst, src + pos, bytes);
            pos += bytes;
            dst += bytes;
        } else {
            for (size_t i = 0; i < WORD; ++i) dst[i] = (tag >> i) & 1 ? src[pos++] : 0;
            dst += WORD;
        }
    }
}

}  // namespace Engine::Sproto
