#pragma once
// How much of each answer of the update's servers is kept in memory: the configuration, a version list and
// a signature file are each read whole (decoded or verified as one piece), so each has a cap. An answer
// past its cap fails like a failed fetch, and nothing more of it is read.
//
// The shipped "Setting.xml" sets them (configlimit, listlimit, signaturelimit, and listentries for the
// number of files a list may name), never a server: the device
// decides what it can hold. Its requestlimit sets the cap of every other body kept in memory, the scripts'
// web requests included (Engine::WebSettings::maxBodyBytes). See docs/update.md.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quarzel {

struct BodyLimits {
    static constexpr uint64_t kDefaultConfigBytes = uint64_t(1) << 20;
    static constexpr uint64_t kDefaultListBytes = uint64_t(32) << 20;
    static constexpr uint64_t kDefaultSignatureBytes = uint64_t(64) << 10;
    // The largest cap a setting may ask for: more than a phone can hold as one piece.
    static constexpr uint64_t kMostBytes = uint64_t(1) << 30;

    static inline uint64_t configBytes = kDefaultConfigBytes;
    static inline uint64_t listBytes = kDefaultListBytes;
    static inline uint64_t signatureBytes = kDefaultSignatureBytes;
    // The most files a version list may name: every entry costs memory beyond its bytes (a list of tiny
    // lines could otherwise cost many times its size). 500,000 entries is about what 32 MiB of usual
    // lines hold. Setting.xml listentries.
    static constexpr size_t kDefaultListEntries = 500000;
    static inline size_t listEntries = kDefaultListEntries;

    // A setting's value as bytes: a whole number with an optional K, M or G (binary units: "64K", "32M"),
    // from 1 byte to kMostBytes. False for anything else.
    static bool Parse(std::string_view text, uint64_t& bytes) {
        if (text.empty()) return false;
        uint64_t unit = 1;
        switch (text.back()) {
            case 'K':
            case 'k':
                unit = uint64_t(1) << 10;
                break;
            case 'M':
            case 'm':
                unit = uint64_t(1) << 20;
                break;
            case 'G':
            case 'g':
                unit = uint64_t(1) << 30;
                break;
            default:
                break;
        }
        if (unit != 1) text.remove_suffix(1);
        if (text.empty() || text.size() > 10) return false;
        uint64_t n = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + uint64_t(c - '0');
        }
        if (n == 0 || n > kMostBytes / unit) return false;
        bytes = n * unit;
        return true;
    }
};

}  // namespace Quarzel
