#pragma once
// An answer's body as it goes into the log: whole when short, otherwise its beginning and its size, so a
// body of any size costs a log line of bounded length.
#include <cstddef>
#include <string>
#include <string_view>

namespace Quarzel {

constexpr size_t kLoggedBodyBytes = 2048;

inline std::string ShortText(std::string_view text, size_t most = kLoggedBodyBytes) {
    if (text.size() <= most) return std::string(text);
    size_t cut = most;
    // Never inside a UTF-8 sequence: back to the start of the character the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

}  // namespace Quarzel
