/*
 * Reads version lists, whose lines are a name, a hash and an optional size split by "|", and works
 * out from them which files of the cache folder must be fetched. Decode fills a hash map and a
 * size map whose names and hashes are views into text the maps hold, and Encode writes such maps
 * back as lines. WithdrawChanged belongs before CompareVersionFile, because the comparison skips
 * every name whose local hash equals the remote one without looking at the file. MissingFromCache
 * does look at the files, and BuildPathConfig sets the shipped list against the remote one. Text
 * that cannot be relied on ends in Engine::Error, while a refused name is only logged and left
 * out.
 */
#include "update/VersionFile.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "assets/AssetManager.h"
#include "assets/BundleNaming.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "update/CacheFolder.h"
#include "update/DeliveryStore.h"
#include "update/ListedName.h"
#include "util/Util.h"

namespace Quarzel {

// CompareStreamFile hands the result of BuildPathConfig straight to AssetManager::InitPathConfig,
// so the two names must stay one type.
static_assert(std::is_same_v<VersionFile::PathConfig, AssetManager::PathConfig>);

namespace {

namespace fs = std::filesystem;

// The pieces of text between seps, into parts (reused from line to line: no allocation per line).
void SplitInto(std::string_view text, char sep, std::vector<std::string_view>& parts) {
    // There is at least one part afterwards, even for empty text, so a caller may read parts[0]
    // unchecked. Empty pieces are kept: "a||5" gives "a", "" and "5". The parts view into text and
    // must not outlive it.
    parts.clear();
    for (size_t start = 0;;) {
        size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return;
        start = at + 1;
    }
}

// Digits with optional white space around them (a CR LF file leaves its carriage return here).
enum class SizeParse { Ok, NotNumber, TooLarge };
// Writes out only when the result is Ok. White space counts as padding at the ends alone, so
// "12\r" is 12, while "1 2", "-1" and an empty field are NotNumber.
SizeParse ParseSize(std::string_view s, uint64_t& out) {
    auto white = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    if (s.empty()) return SizeParse::NotNumber;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return SizeParse::NotNumber;
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently. With value at
        // 1844674407370955161, a next digit of 5 gives exactly the 64-bit maximum and passes; for
        // a 6 the bound drops to 1844674407370955160 and the number is TooLarge.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return SizeParse::TooLarge;
        value = value * 10 + digit;
    }
    out = value;
    return SizeParse::Ok;
}

// Tells the script bundles of another prefix: with "lua64", a name starting "lua32" is skipped,
// while "luaconfig.ab" and names starting "lua64" are kept. An empty prefix skips nothing, because
// every name starts with it.
bool IsOtherScriptBundle(std::string_view name, std::string_view luaPrefix) {
    return name.starts_with("lua") && name != "luaconfig.ab" && !name.starts_with(luaPrefix);
}

}  // namespace

bool VersionFile::IsSafeName(std::string_view name) {
    return BundleNaming::IsSafeRelativeName(name);
}

void VersionFile::Decode(std::string_view content, HashMap& dict, SizeMap& size, std::string_view source,
                         size_t maxEntries) {
    // The content is copied into shared text here, so the maps' views do not depend on how long
    // the caller's buffer lives.
    Decode(std::make_shared<const std::string>(content), dict, size, source, maxEntries);
}

void VersionFile::Decode(std::shared_ptr<const std::string> text, HashMap& dict, SizeMap& size,
                         std::string_view source, size_t maxEntries) {
    const std::string_view content = *text;
    // Both maps take a share of the text before any entry is added: names and hashes are stored as
    // views into it and would dangle once the caller let go of its own share.
    dict.Hold(text);
    size.Hold(text);
    // One entry a line at most: counted first, so a long list is laid out once, without slack.
    const size_t lines =
        std::min(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1, maxEntries);
    dict.Reserve(dict.size() + lines);
    size.Reserve(size.size() + lines);
    // A hostile list may hold a million bad lines: the first few are told, the rest counted.
    constexpr int kToldLines = 20;
    int repeated = 0, refused = 0;
    auto refuse = [&](const std::string& name, const std::string& where, const char* why) {
        if (++refused <= kToldLines) Util::LogError("Refused '" + name + "' in " + where + ": " + why);
    };
    std::vector<std::string_view> fields;
    // The bound is <= so that the last line is read even without a newline after it. For "a|b\n"
    // the second pass starts at 4, the size, and sees an empty line, which has one field and is
    // skipped; start then becomes 5 and the loop ends.
    for (size_t start = 0, n = 0; start <= content.size(); ++n) {
        const size_t end = std::min(content.find('\n', start), content.size());
        const std::string_view line = content.substr(start, end - start);
        start = end + 1;
        SplitInto(line, '|', fields);
        const std::string_view name = fields[0];
        auto where = [&] { return std::string(source) + " line " + std::to_string(n + 1); };
        // The increment runs for each repeated name, but only the first ones are logged; the
        // remainder is told in one line at the end. Logging alone does not reject the line: a
        // repeat that carries a hash fails at AddHeld below.
        if (dict.Contains(name) && ++repeated <= kToldLines) Util::Log("Same key name:" + std::string(name));
        if (fields.size() < 2) continue;
        // A refused name costs only its own line and enters neither map, so the rest of the list
        // stays usable. These checks come before the entry limit, so refused lines do not count
        // towards it.
        if (!IsSafeName(name)) {
            refuse(std::string(name), where(), "the name leaves its folder");
            continue;
        }
        if (ListedName::IsReserved(name)) {
            refuse(std::string(name), where(),
                   "the host reserves the name for its own files in the cache folder");
            continue;
        }
        if (DeliveryStore::IsReserved(name)) {
            refuse(std::string(name), where(), "the name is the cache's own store");
            continue;
        }
        // Entries the map held before this call count too. With a limit of 3, the third entry is
        // taken and the fourth throws.
        if (dict.size() >= maxEntries)
            throw Engine::Error(std::string(source) + " lists more than " + std::to_string(maxEntries) +
                                " files (Setting.xml listentries)");
        if (!dict.AddHeld(name, fields[1]))
            throw Engine::Error(where() + ": '" + std::string(name) + "' is listed twice");
        // A line without a size is valid here, but its name is then absent from the size map:
        // TotalSize throws for it and MissingFromCache reports it as missing.
        if (fields.size() < 3) continue;
        uint64_t bytes = 0;
        // The hash is already in dict at this point, so a size that throws leaves the maps partly
        // filled; a caller that catches the error must not take them for the whole list.
        switch (ParseSize(fields[2], bytes)) {
            case SizeParse::Ok:
                size.AddHeld(name, bytes);
                break;
            case SizeParse::NotNumber:
                throw Engine::Error(where() + ": the size '" + std::string(fields[2]) + "' of '" +
                                    std::string(name) + "' is not an unsigned decimal integer");
            case SizeParse::TooLarge:
                throw Engine::Error(where() + ": the size '" + std::string(fields[2]) + "' of '" +
                                    std::string(name) + "' does not fit in 64 bits");
        }
    }
    if (repeated > kToldLines)
        Util::Log("Same key name: " + std::to_string(repeated - kToldLines) + " more in " +
                  std::string(source));
    if (refused > kToldLines)
        Util::LogError("Refused " + std::to_string(refused - kToldLines) + " more names in " +
                       std::string(source));
}

// Copies each wanted name into a string, so the result does not depend on the remote map's text.
void VersionFile::CompareVersionFile(const HashMap& local, const HashMap& remote,
                                     std::vector<std::string>& files, const std::string& cachePath,
                                     std::string_view luaPrefix, std::stop_token stop,
                                     const StaleKeeper& keepStale) {
    CompareVersionFile(
        local, remote, [&files](std::string_view name) { files.emplace_back(name); }, cachePath, luaPrefix,
        stop, keepStale);
}

// Calls wanted in the order of the remote map, on the calling thread, once the obstacles to that
// name are out of the way. An exception may come after some names were reported and some stale
// files removed, so a partial result is not a complete download list.
void VersionFile::CompareVersionFile(const HashMap& local, const HashMap& remote,
                                     const std::function<void(std::string_view name)>& wanted,
                                     const std::string& cachePath, std::string_view luaPrefix,
                                     std::stop_token stop, const StaleKeeper& keepStale) {
    Engine::NoteBlockingWork("the comparison of the cache folder (hashing its files)");
    for (const auto& [name, hash] : remote) {
        // Between files: a file is hashed whole or not at all, and nothing half-deleted is left behind.
        if (stop.stop_requested()) throw Engine::Error("the comparison of the cache folder was stopped");
        if (IsOtherScriptBundle(name, luaPrefix)) continue;
        // The decoder refuses such names already; maps built by hand get the same check before any path.
        if (!IsSafeName(name) || ListedName::IsReserved(name)) {
            Util::LogError(
                "Refused '" + std::string(name) +
                "' from the remote version file: the name leaves its folder or is reserved for the "
                "host's own files");
            continue;
        }
        // The local version file vouches for what the cache holds; the file itself is not looked at.
        if (const std::string_view* known = local.Find(name); known && *known == hash) continue;
        std::string path = cachePath + std::string(name);
        // A folder where the file goes, or a file where one of its folders goes: cleared, or this name
        // could never be placed (the local list no longer vouches for either: WithdrawChanged).
        CacheFolder::ClearObstacles(cachePath, path);
        std::error_code ec;
        // symlink_status looks at the link itself; following it would test and hash a file that
        // may lie outside the cache folder.
        const auto status = fs::symlink_status(path, ec);
        if (fs::is_symlink(status)) {
            // Never hashed or written through: a link where a listed file goes is removed and the file
            // fetched.
            fs::remove(path, ec);
            if (ec)
                throw Engine::Error("cannot delete the link '" + path +
                                    "' in the cache folder: " + ec.message());
        } else if (fs::exists(status)) {
            // Reached only when the local list does not vouch for the remote hash. A file that
            // matches anyway, such as one placed before an update was interrupted, is kept and not
            // fetched again.
            const std::string md5 = Util::md5file(path);
            if (md5 == hash) continue;
            // When the keeper answers true, the stale copy is its business and is not deleted
            // here. Without a keeper, or when it declines, the copy is removed before the name is
            // reported.
            if (keepStale && keepStale(path, md5)) {
                wanted(name);
                continue;
            }
            fs::remove(path, ec);
            if (ec) throw Engine::Error("cannot delete the stale cache file '" + path + "': " + ec.message());
        } else if (ec && ec != std::errc::no_such_file_or_directory) {
            // A missing file is the normal case for a new name and may arrive as an error code
            // too, so only other errors stop the comparison.
            throw Engine::Error("cannot look at the cache file '" + path + "': " + ec.message());
        }
        wanted(name);
    }
}

// Changes nothing on disk. A name whose shipped copy has the listed hash is not looked for in the
// cache.
std::vector<std::string> VersionFile::MissingFromCache(const HashMap& hashes, const SizeMap& sizes,
                                                       const HashMap& stream, const std::string& cachePath, std::string_view luaPrefix,
                                                       bool checkHashes) {
    Engine::NoteBlockingWork("the look at the cached files");
    std::vector<std::string> missing;
    for (const auto& [name, hash] : hashes) {
        if (IsOtherScriptBundle(name, luaPrefix)) continue;
        if (const std::string_view* shipped = stream.Find(name); shipped && *shipped == hash) continue;
        const uint64_t* size = sizes.Find(name);
        const std::string path = cachePath + std::string(name);
        std::error_code ec;
        // The order matters: the name is checked before the disk is touched, size is tested before
        // it is dereferenced, and the costly hash comes last, only for a file of the right length
        // and only when asked for.
        const bool fine = IsSafeName(name) && size && fs::is_regular_file(path, ec) &&
                          fs::file_size(path, ec) == *size && !ec && (!checkHashes || Util::md5file(path) == hash);
        if (!fine) missing.emplace_back(name);
    }
    return missing;
}

// Drops the local entries that the coming update will overwrite or displace, and returns how many.
// Left in, they could vouch for the wrong content: if the list said h1 while the cache already
// held h2, a later remote list naming h1 again would skip the file. Entries whose names the remote
// list neither mentions nor conflicts with stay.
int VersionFile::WithdrawChanged(const std::string& localPath, HashMap& local, SizeMap& localSizes,
                                 const HashMap& remote) {
    // Every folder that the remote names pass through (views into the remote list's own text).
    std::unordered_set<std::string_view> remoteFolders;
    // For "a/b/c.ab" this adds "a" and "a/b".
    for (const auto& [name, hash] : remote)
        for (size_t at = name.find('/'); at != std::string_view::npos; at = name.find('/', at + 1))
            remoteFolders.insert(name.substr(0, at));
    // Besides a different hash, a clash of file and folder counts as a change: a local file "a"
    // when the remote list has "a/b", or a local "a/b" when the remote list has a file "a".
    auto changes = [&](std::string_view name, std::string_view hash) {
        if (const std::string_view* now = remote.Find(name)) return *now != hash;
        if (remoteFolders.count(name)) return true;
        for (size_t at = name.find('/'); at != std::string_view::npos; at = name.find('/', at + 1))
            if (remote.Contains(name.substr(0, at))) return true;
        return false;
    };
    // Counted first: a list that keeps everything (the common case) is not copied at all.
    int withdrawn = 0;
    for (const auto& [name, hash] : local) withdrawn += changes(name, hash);
    if (withdrawn == 0) return 0;
    // The kept entries view the same texts as the local list: nothing is copied.
    HashMap keptHashes;
    SizeMap keptSizes;
    for (const auto& held : local.holdings()) keptHashes.Hold(held);
    for (const auto& held : localSizes.holdings()) keptSizes.Hold(held);
    for (const auto& [name, hash] : local) {
        if (changes(name, hash)) continue;
        keptHashes.AddHeld(name, hash);
        if (const uint64_t* size = localSizes.Find(name)) keptSizes.AddHeld(name, *size);
    }
    // Written before the maps are replaced, so if the write throws, the caller's maps still hold
    // their old entries.
    Engine::Files::WriteAtomic(localPath, Encode(keptHashes, keptSizes));
    local = std::move(keptHashes);
    localSizes = std::move(keptSizes);
    return withdrawn;
}

// Decode reads this back: the size is left out where none is known, and the empty piece after the
// last newline is skipped.
std::string VersionFile::Encode(const HashMap& hashes, const SizeMap& sizes) {
    std::string out;
    for (const auto& [name, hash] : hashes) {
        out.append(name).append("|").append(hash);
        if (const uint64_t* size = sizes.Find(name)) out.append("|").append(std::to_string(*size));
        out += "\n";
    }
    return out;
}

// Only names whose shipped copy is absent or has another hash get an entry; a name missing from
// the result is one where the shipped hash equals the remote one.
VersionFile::PathConfig VersionFile::BuildPathConfig(const HashMap& stream, const HashMap& remote) {
    PathConfig config;
    for (const auto& [name, hash] : remote) {
        const std::string_view* shipped = stream.Find(name);
        if (!shipped || *shipped != hash) config.emplace(name, true);
    }
    return config;
}

void VersionFile::CompareStreamFile(const HashMap& stream, const HashMap& remote, AssetManager& assets) {
    assets.InitPathConfig(BuildPathConfig(stream, remote));
}

// No files give 0, and a name that appears twice in files is counted twice.
uint64_t VersionFile::TotalSize(const std::vector<std::string>& files, const SizeMap& sizes) {
    uint64_t total = 0;
    for (const auto& name : files) {
        const uint64_t* bytes = sizes.Find(name);
        if (!bytes) throw Engine::Error("the remote version file gives no size for '" + name + "'");
        // Compares with the room left instead of adding first, since the sum itself would wrap: at
        // 10 below the maximum, a size of 10 passes and 11 throws.
        if (*bytes > std::numeric_limits<uint64_t>::max() - total)
            throw Engine::Error("the sizes in the remote version file add up to more than 64 bits can hold");
        total += *bytes;
    }
    return total;
}

}  // namespace Quarzel
