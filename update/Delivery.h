#pragma once
// What a published release offers beside a version file ("version.txt", "pversion.txt") so that a host
// fetches less and fetches safely (docs/update.md, "Deliveries"): for each listed file, a name that carries
// its hash (whose address never serves other bytes) and patches from earlier versions of it.
//
// The version file names its delivery manifest in one line that has no "|", which every host before this
// one skips:
//
//     #delivery <md5 of the manifest> <its size>
//
// The manifest is at "delivery/<md5>.txt" beside the list, and a signed list therefore vouches for it. It
// is read whole into memory like its list, so the list's cap (BodyLimits::listBytes, Setting.xml
// listlimit) holds for it too: a line naming a larger one is ignored.
// Its lines, separated by "|" like the version file's:
//
//     quarzel-delivery|1
//     file|<name>|<md5>|<path>
//     patch|<name>|<md5>|<base md5>|<patch md5>|<patch size>|<path>
//
// "file": the listed file name with that MD5 is also at path (relative to the list's folder). "patch":
// path holds a patch that turns the version of name with the base MD5 into the one with md5. Records of
// other kinds are skipped (later releases may add some); a record that does not fit its list is refused
// with an error line naming it, and the file is fetched whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "update/VersionFile.h"

namespace Quarzel {

class Delivery {
public:
    static constexpr std::string_view kDirective = "#delivery ";
    static constexpr std::string_view kHeader = "quarzel-delivery|1";

    // Where a list's manifest is, as its directive says.
    struct Link {
        std::string md5;
        uint64_t size = 0;
        std::string path() const { return "delivery/" + md5 + ".txt"; }
        std::string Line() const;
    };
    // The directive of a version file's text, when it has one that is well formed; a malformed one is
    // logged with an error line naming source, and ignored.
    static std::optional<Link> FindLink(std::string_view listText, std::string_view source);

    struct Patch {
        std::string base;  // the MD5 of the version it applies to
        std::string md5;   // the patch file's own MD5 and size
        uint64_t size = 0;
        std::string path;
    };
    struct Entry {
        std::string md5;   // the version this entry describes
        std::string path;  // its content-addressed name; empty when none is offered
        std::vector<Patch> patches;
    };

    // The records of a manifest that fit the list (hashes and sizes of the version file it belongs to). A
    // record is refused (one error line naming source, the line and the name; the file is then fetched
    // whole or by its plain name) for a name the list does not hold with that MD5, a hash that is not 32
    // lower-case hex digits, a path that would leave the list's folder or does not fit an address, or a
    // patch that is not smaller than the file (or a file too large to patch). Throws Engine::Error for a
    // text that is not a manifest (no header).
    static Delivery Parse(std::string_view text, const VersionFile::HashMap& hashes,
                          const VersionFile::SizeMap& sizes, std::string_view source);
    // The entry of a listed name, or nullptr.
    const Entry* Find(const std::string& name) const;
    size_t size() const { return mEntries.size(); }

    // The publisher's side: the text of a manifest, records in the order given.
    struct Record {
        std::string name;
        Entry entry;
    };
    static std::string Encode(const std::vector<Record>& records);

    // A path for a server address: safe as a relative name, without control characters (it is
    // percent-encoded into the address: blanks, "?", "#", "%" and UTF-8 reach the server as they are).
    static bool IsAddressPath(std::string_view path);
    static bool IsMd5(std::string_view text);

private:
    std::unordered_map<std::string, Entry> mEntries;
};

}  // namespace Quarzel
