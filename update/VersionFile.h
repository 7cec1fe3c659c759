#pragma once
// Version files ("version.txt", "pversion.txt"): one line per file, name "|" MD5 "|" size, lines split at
// line feeds, fields never trimmed. The decoder and the two comparisons the update and the patch check
// build on: which files to download into the cache folder, and which names to read from it instead of the
// shipped folder.
//
// Names come from a server: a name that would leave its folder (absolute, "..", drive colon, backslash) is
// refused with a log line and never reaches a path.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/OrderedMap.h"

namespace Quarzel {

class AssetManager;

class VersionFile {
public:
    using HashMap = OrderedMap<std::string_view>;  // name → MD5 text
    using SizeMap = OrderedMap<uint64_t>;     // name → bytes
    // The asset manager's path configuration: names read from the cache folder.
    using PathConfig = std::map<std::string, bool>;

    // Adds the entries of content to the two maps. Logs "Same key name:" + name for a repeated name and
    // throws Engine::Error when that line also has a hash, or when a size is not an unsigned 64-bit decimal
    // integer. source names the file in messages ("remote version.txt").
    // A list of more than maxEntries files raises an error too (each entry costs memory: a list's size in
    // bytes alone does not bound it).
    static void Decode(std::string_view content, HashMap& dict, SizeMap& size,
                       std::string_view source = "version file", size_t maxEntries = SIZE_MAX);
    // The same for a whole list held as one text: the maps keep it and view into it (nothing of it is copied
    // again, which is what a list of 100,000 names needs).
    static void Decode(std::shared_ptr<const std::string> content, HashMap& dict, SizeMap& size,
                       std::string_view source = "version file", size_t maxEntries = SIZE_MAX);

    // Appends, in remote order, the names that must be downloaded into cachePath, and deletes cached copies
    // that no longer match. Script bundles whose names begin with "lua" but not with luaPrefix ("lua32" or
    // "lua64") are never listed; "luaconfig.ab" is an ordinary file. Throws Engine::Error when a cached file
    // cannot be hashed or a stale one cannot be deleted, and when stop is asked for (checked between files).
    // With keepStale, a cached copy that no longer matches is offered to it first (its path and MD5): one
    // it takes (moved aside as a patch base) is not deleted.
    using StaleKeeper = std::function<bool(const std::string& path, const std::string& md5)>;
    static void CompareVersionFile(const HashMap& local, const HashMap& remote,
                                   std::vector<std::string>& files, const std::string& cachePath,
                                   std::string_view luaPrefix, std::stop_token stop = {},
                                   const StaleKeeper& keepStale = {});
    // The same, handing each name to download to wanted as the remote map's own view of it (a list of
    // 100,000 names is not copied name by name).
    static void CompareVersionFile(const HashMap& local, const HashMap& remote,
                                   const std::function<void(std::string_view name)>& wanted,
                                   const std::string& cachePath, std::string_view luaPrefix,
                                   std::stop_token stop = {}, const StaleKeeper& keepStale = {});

    // Every remote name that the shipped version file lacks or lists with another hash, whatever its word
    // size.
    static PathConfig BuildPathConfig(const HashMap& stream, const HashMap& remote);

    // Takes out of the local list every entry whose file the comparison with remote is about to delete,
    // replace or clear away: a different hash, or a name that is a folder on one side and a file on the
    // other. When anything went, the local version file at localPath is rewritten (atomically) before
    // any cached file is touched, so it never vouches for a file that is not there with its listed hash,
    // whenever the update is cut off. Returns how many entries went.
    static int WithdrawChanged(const std::string& localPath, HashMap& local, SizeMap& localSizes,
                               const HashMap& remote);
    // The lines of a version file for these maps ("name|md5|size", the size left out where unknown).
    static std::string Encode(const HashMap& hashes, const SizeMap& sizes);
    // Replaces the asset manager's path configuration with BuildPathConfig(stream, remote).
    static void CompareStreamFile(const HashMap& stream, const HashMap& remote, AssetManager& assets);

    // The sum of the listed files' sizes. Throws Engine::Error naming a listed file without a size, or when
    // the sum does not fit in 64 bits.
    static uint64_t TotalSize(const std::vector<std::string>& files, const SizeMap& sizes);

    // True for a name that may be appended to a folder path (see BundleNaming::IsSafeRelativeName).
    static bool IsSafeName(std::string_view name);

    // The names of a complete local list that are missing from cachePath or differ from it: by size, and
    // by MD5 too when checkHashes. Names the shipped list (stream) holds with the same hash are read from
    // the shipped folder and script bundles of the other word size are never downloaded: neither is looked
    // for. Empty when the cache holds everything the list vouches for.
    static std::vector<std::string> MissingFromCache(const HashMap& hashes, const SizeMap& sizes,
                                                     const HashMap& stream,
                                                     const std::string& cachePath, std::string_view luaPrefix,
                                                     bool checkHashes);
};

}  // namespace Quarzel
