#pragma once
// Bundle names: the one function that turns an asset path into the file name of its bundle, used by the
// asset manager at run time and by the packer when it builds the bundles, so the two can never disagree.
//
// The packing table ("AssetConfig") maps a folder prefix of asset paths to a rule:
//   rule  one-folder key (path A/B/...)   two-folder key (path A/B/C...)
//   1     A                               A_B                 a bundle per folder
//   2     the path up to its first "." with "/" turned into "_"   a bundle per asset
//   3     A_B                             A_B_C               a bundle per sub-folder
// then lower-cased, with ".ab" appended. The one-folder key is tried first; keys are case-sensitive.
// Rules outside 1 to 3, and rule 3 with a one-folder key on a path of a single segment, name nothing.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Quarzel {

// Folder prefix ("UI" or "UI/Login") → packing rule.
using AssetConfigTable = std::unordered_map<std::string, int32_t>;

// Hashes text the way std::hash<std::string> does, for look-ups with a std::string_view key. Not noexcept
// on purpose: the table then keeps each node's hash, so a look-up never hashes stored keys again.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Lower-cased asset path → bundle file name.
using AssetIndexTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

class BundleNaming {
public:
    // Parses the packing table: lines split at line feeds, fields at "|"; field 0 the key, field 1 a decimal
    // 32-bit integer (white space around it allowed); further fields ignored. Throws Engine::Error naming
    // source and the line for a line without "|", a bad number, a repeated key or an empty line (so the
    // text must not end with a line feed). Lines are numbered from firstLine in messages.
    static AssetConfigTable ParseAssetConfig(std::string_view text, const std::string& source,
                                             int firstLine = 1);

    // The bundle file name for path, or false when no rule of the table names one.
    static bool FormBundleName(std::string_view path, const AssetConfigTable& table, std::string& out);

    // The asset's name inside its bundle: the file name without folders and extension (from its last ".").
    static std::string AssetNameOf(std::string_view path);

    // A name from outside (a version file, a manifest, a script) that stays inside the folder it is
    // appended to: not empty, not absolute, no "." or ".." segment, no backslash, drive colon or NUL.
    static bool IsSafeRelativeName(std::string_view name);

    // ASCII letters only; other bytes (UTF-8 included) are left as they are.
    static void LowerInPlace(std::string& s);
    // Writes s lower-cased to out (s.size() bytes), eight bytes at a time: this is on the memo's path.
    static void LowerInto(std::string_view s, char* out) {
        size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            w = LowerWord(w);
            std::memcpy(out + i, &w, 8);
        }
        for (; i < s.size(); ++i)
            out[i] = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    }

private:
    // ASCII upper-case letters of eight bytes to lower case; every other byte (UTF-8 included) unchanged.
    static uint64_t LowerWord(uint64_t x) {
        constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
        const uint64_t low7 = x & ~HIGH;
        const uint64_t atLeastA = low7 + (0x80 - 'A') * ONES;    // high bit set where the byte is >= 'A'
        const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ONES;  // high bit set where the byte is > 'Z'
        return x | ((atLeastA & ~aboveZ & ~x & HIGH) >> 2);
    }
};

}  // namespace Quarzel
