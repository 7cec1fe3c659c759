#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/UpdateSignature.h"

namespace Quarzel::RecordFields {

// The fields of one line of a release record (a snapshot, a root): separated by '|'.
inline std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        const size_t at = line.find('|', start);
        out.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// A whole number in the range of sequence numbers (0 to 2^63 - 1, as the signed lists have).
inline bool Number(std::string_view s, uint64_t& out) {
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    out = std::stoull(std::string(s));
    return out <= UpdateSignature::kMostSequence;
}

}  // namespace Quarzel::RecordFields
