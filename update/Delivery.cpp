/*
 * Turns delivery text into lookups and back. FindLink picks the directive out of a version list;
 * Parse takes the manifest's text with that list's hashes and sizes and keeps the records that
 * agree with them; Find then answers by listed name. A bad record costs only itself, while a wrong
 * header throws. Encode writes the format that Parse reads, so the order of fields must change in
 * both together.
 */
#include "update/Delivery.h"

#include <algorithm>

#include "engine/core/Object.h"
#include "update/BodyLimits.h"
#include "update/DeltaPatch.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

// Empty parts are kept, so the result holds at least one part: "a||b" gives "a", "" and "b", and
// an empty text gives one empty part. The parts point into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool ParseCount(std::string_view text, uint64_t& out) {
    // The largest number of 19 digits, 9,999,999,999,999,999,999, is below 2^64, so the sum cannot
    // overflow. Leading zeros count towards the 19.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

}  // namespace

bool Delivery::IsMd5(std::string_view text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool Delivery::IsAddressPath(std::string_view path) {
    if (!VersionFile::IsSafeName(path)) return false;
    // Paths go into addresses percent-encoded as listed names do (ListedName::Encoded), so a blank, "?",
    // "#", "%" or a UTF-8 name (a game's Chinese file names) reaches the server as the path's own bytes.
    return std::all_of(path.begin(), path.end(), [](char c) {
        // The bytes of UTF-8 characters are 0x80 and above; as a signed char they would be
        // negative and fail the test against 0x20.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7f && c != '\\';
    });
}

std::string Delivery::Link::Line() const {
    return std::string(kDirective) + md5 + " " + std::to_string(size);
}

// The first directive line decides: when it is malformed or its size is out of range, the search
// ends and no later line is tried.
std::optional<Delivery::Link> Delivery::FindLink(std::string_view listText, std::string_view source) {
    for (std::string_view line : Split(listText, '\n')) {
        if (!line.starts_with(kDirective)) continue;
        // With Windows line ends the "\r" would otherwise stay in the size field, and ParseCount
        // would refuse it.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fields = Split(line.substr(kDirective.size()), ' ');
        Link link;
        if (fields.size() != 2 || !IsMd5(fields[0]) || !ParseCount(fields[1], link.size)) {
            Util::LogError("Ignoring the delivery line of " + std::string(source) + ": '" +
                           std::string(line) + "' is not \"#delivery MD5 SIZE\"");
            return std::nullopt;
        }
        // Read whole into memory, like the list that names it: the list's cap holds for it too.
        if (link.size == 0 || link.size > BodyLimits::listBytes) {
            Util::LogError("Ignoring the delivery line of " + std::string(source) + ": a manifest of " +
                           std::string(fields[1]) + " bytes (at most " +
                           std::to_string(BodyLimits::listBytes) + ", Setting.xml listlimit)");
            return std::nullopt;
        }
        link.md5 = std::string(fields[0]);
        return link;
    }
    return std::nullopt;
}

Delivery Delivery::Parse(std::string_view text, const VersionFile::HashMap& hashes,
                         const VersionFile::SizeMap& sizes, std::string_view source) {
    const auto lines = Split(text, '\n');
    if (lines.empty() || lines[0] != kHeader)
        throw Engine::Error(std::string(source) + " is not a delivery manifest (its first line is not \"" +
                            std::string(kHeader) + "\")");
    Delivery delivery;
    for (size_t n = 1; n < lines.size(); ++n) {
        if (lines[n].empty()) continue;
        const auto f = Split(lines[n], '|');
        const std::string kind(f[0]);
        // Skipped before the fields are counted, so a record of another kind may have any number
        // of them and logs no error.
        if (kind != "file" && kind != "patch") continue;
        const std::string name = f.size() > 1 ? std::string(f[1]) : std::string();
        auto refuse = [&](const std::string& why) {
            Util::LogError("Refused the delivery record " + std::string(source) + " line " +
                           std::to_string(n + 1) + " ('" + name + "'): " + why +
                           "; the file is fetched whole");
        };
        // In both kinds the path is the last field, f[3] or f[6], which f[want - 1] reads below.
        const size_t want = kind == "file" ? 4 : 7;
        if (f.size() != want) {
            refuse(kind + " records have " + std::to_string(want) + " fields");
            continue;
        }
        const std::string md5(f[2]);
        const std::string_view* listed = hashes.Find(name);
        const uint64_t* size = sizes.Find(name);
        if (!IsMd5(md5)) {
            refuse("the hash '" + md5 + "' is not 32 lower-case hex digits");
            continue;
        }
        if (!listed || *listed != md5 || !size) {
            refuse("the list does not hold it with that hash");
            continue;
        }
        const std::string path(f[want - 1]);
        if (!IsAddressPath(path)) {
            refuse("the path '" + path + "' would leave the list's folder or does not fit an address");
            continue;
        }
        // Each record that gets here carries the list's own hash for its name, so file and patch
        // records share one entry in whatever order they come. A patch refused below can leave an
        // entry with neither path nor patches, so a found entry need not offer anything.
        Entry& entry = delivery.mEntries[name];
        entry.md5 = md5;
        if (kind == "file") {
            if (entry.path.empty()) entry.path = path;
            continue;
        }
        Patch patch;
        patch.base = std::string(f[3]);
        patch.md5 = std::string(f[4]);
        patch.path = path;
        if (!IsMd5(patch.base) || !IsMd5(patch.md5)) {
            refuse("a patch hash is not 32 lower-case hex digits");
            continue;
        }
        if (patch.base == md5) {
            refuse("a patch from the version itself");
            continue;
        }
        if (!ParseCount(f[5], patch.size) || patch.size == 0) {
            refuse("the patch size '" + std::string(f[5]) + "' is not a whole number above 0");
            continue;
        }
        // A patch has to save bytes: for a file of 900 bytes, one of 899 passes and one of 900
        // does not.
        if (patch.size >= *size || *size > DeltaPatch::kMaxFileBytes) {
            refuse("a patch of " + std::to_string(patch.size) +
                   " bytes is over the size limit for a file of " + std::to_string(*size) + " bytes");
            continue;
        }
        // The first patch listed for a base stays; a later one for the same base is dropped
        // without a log line.
        const bool known = std::any_of(entry.patches.begin(), entry.patches.end(),
                                       [&](const Patch& p) { return p.base == patch.base; });
        if (!known) entry.patches.push_back(std::move(patch));
    }
    return delivery;
}

const Delivery::Entry* Delivery::Find(const std::string& name) const {
    auto it = mEntries.find(name);
    return it == mEntries.end() ? nullptr : &it->second;
}

// Names and paths are written as they stand, so they must hold no "|" or line break, which would
// split the record on reading. The newline at the end gives Parse an empty last line, which it
// skips.
std::string Delivery::Encode(const std::vector<Record>& records) {
    std::string out(kHeader);
    out += "\n";
    for (const Record& r : records) {
        if (!r.entry.path.empty()) out += "file|" + r.name + "|" + r.entry.md5 + "|" + r.entry.path + "\n";
        for (const Patch& p : r.entry.patches)
            out += "patch|" + r.name + "|" + r.entry.md5 + "|" + p.base + "|" + p.md5 + "|" +
                   std::to_string(p.size) + "|" + p.path + "\n";
    }
    return out;
}

}  // namespace Quarzel
