#pragma once
// A name as a server's version list gives it, on its way into an address and onto the disk.
//
// Into an address: the name is a path below the platform folder, so every byte that is not a path
// character of its own (letters, digits, "-", ".", "_", "~" and the "/" between folders) is percent-encoded:
// a space, "%", "?", "#" and any byte of a UTF-8 name reach the server as the name's own bytes, never as a
// query, a fragment or an escape of something else.
//
// Onto the disk: names the host keeps for its own files in the cache folder (a temporary file of a write
// cut short, "*.tmp-XXXXXX" and "*.tmp-N-N", a partial download and its info, "*.partial" and
// "*.partial-info") are reserved. A list naming one is refused for that name, as for a name that leaves
// its folder: the next start's clean-up would take the file away while the list still vouched for it.
#include <string>
#include <string_view>

#include "update/CacheFolder.h"

namespace Quarzel {

struct ListedName {
    static std::string Encoded(std::string_view name) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(name.size());
        for (const unsigned char c : name) {
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
            if (plain) {
                out += char(c);
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        return out;
    }

    // True when the file name (its last part) is one the host reserves for its own files.
    static bool IsReserved(std::string_view name) {
        const size_t slash = name.rfind('/');
        const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
        return file.ends_with(".partial") || file.ends_with(".partial-info") ||
               CacheFolder::IsTemporaryName(std::string(file));
    }
};

}  // namespace Quarzel
