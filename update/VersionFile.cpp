#include "update/VersionFile.h"

#include <filesystem>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "assets/AssetManager.h"
#include "assets/BundleNaming.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "update/CacheFolder.h"
#include "update/DeliveryStore.h"
#include "util/Util.h"

namespace Quarzel {

static_assert(std::is_same_v<VersionFile::PathConfig, AssetManager::PathConfig>);

namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t at = text.find(sep, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Digits with optional white space around them (a CR LF file leaves its carriage return here).
enum class SizeParse { Ok, NotNumber, TooLarge };
SizeParse ParseSize(std::string_view s, uint64_t& out) {
    auto white = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (!s.empty() && white(s.front())) s.remove_prefix(1);
    while (!s.empty() && white(s.back())) s.remove_suffix(1);
    if (s.empty()) return SizeParse::NotNumber;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return SizeParse::NotNumber;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return SizeParse::TooLarge;
        value = value * 10 + digit;
    }
    out = value;
    return SizeParse::Ok;
}

bool IsOtherScriptBundle(const std::string& name, std::string_view luaPrefix) {
    return name.starts_with("lua") && name != "luaconfig.ab" && !name.starts_with(luaPrefix);
}

}  // namespace

bool VersionFile::IsSafeName(std::string_view name) {
    return BundleNaming::IsSafeRelativeName(name);
}

void VersionFile::Decode(std::string_view content, HashMap& dict, SizeMap& size, std::string_view source) {
    auto lines = Split(content, '\n');
    for (size_t n = 0; n < lines.size(); ++n) {
        auto fields = Split(lines[n], '|');
        std::string name(fields[0]);
        std::string where = std::string(source) + " line " + std::to_string(n + 1);
        if (dict.Contains(name)) Util::Log("Same key name:" + name);
        if (fields.size() < 2) continue;
        if (!IsSafeName(name)) {
            Util::LogError("Refused '" + name + "' in " + where + ": the name leaves its folder");
            continue;
        }
        if (DeliveryStore::IsReserved(name)) {
            Util::LogError("Refused '" + name + "' in " + where + ": the name is the cache's own store");
            continue;
        }
        if (!dict.Add(name, std::string(fields[1])))
            throw Engine::Error(where + ": '" + name + "' is listed twice");
        if (fields.size() < 3) continue;
        uint64_t bytes = 0;
        switch (ParseSize(fields[2], bytes)) {
            case SizeParse::Ok:
                size.Add(name, bytes);
                break;
            case SizeParse::NotNumber:
                throw Engine::Error(where + ": the size '" + std::string(fields[2]) + "' of '" + name +
                                    "' is not an unsigned decimal integer");
            case SizeParse::TooLarge:
                throw Engine::Error(where + ": the size '" + std::string(fields[2]) + "' of '" + name +
                                    "' does not fit in 64 bits");
        }
    }
}

void VersionFile::CompareVersionFile(const HashMap& local, const HashMap& remote,
                                     std::vector<std::string>& files, const std::string& cachePath,
                                     std::string_view luaPrefix, std::stop_token stop,
                                     const StaleKeeper& keepStale) {
    for (const auto& [name, hash] : remote) {
        // Between files: a file is hashed whole or not at all, and nothing half-deleted is left behind.
        if (stop.stop_requested()) throw Engine::Error("the comparison of the cache folder was stopped");
        if (IsOtherScriptBundle(name, luaPrefix)) continue;
        // The decoder refuses such names already; maps built by hand get the same check before any path.
        if (!IsSafeName(name)) {
            Util::LogError("Refused '" + name + "' from the remote version file: the name leaves its folder");
            continue;
        }
        // The local version file vouches for what the cache holds; the file itself is not looked at.
        if (const std::string* known = local.Find(name); known && *known == hash) continue;
        std::string path = cachePath + name;
        // A folder where the file goes, or a file where one of its folders goes: cleared, or this name
        // could never be placed (the local list no longer vouches for either: WithdrawChanged).
        CacheFolder::ClearObstacles(cachePath, path);
        std::error_code ec;
        if (fs::exists(path, ec)) {
            const std::string md5 = Util::md5file(path);
            if (md5 == hash) continue;
            if (keepStale && keepStale(path, md5)) {
                files.push_back(name);
                continue;
            }
            fs::remove(path, ec);
            if (ec) throw Engine::Error("cannot delete the stale cache file '" + path + "': " + ec.message());
        } else if (ec) {
            throw Engine::Error("cannot look at the cache file '" + path + "': " + ec.message());
        }
        files.push_back(name);
    }
}

std::vector<std::string> VersionFile::MissingFromCache(const HashMap& hashes, const SizeMap& sizes,
                                                       const HashMap& stream, const std::string& cachePath, std::string_view luaPrefix,
                                                       bool checkHashes) {
    std::vector<std::string> missing;
    for (const auto& [name, hash] : hashes) {
        if (IsOtherScriptBundle(name, luaPrefix)) continue;
        if (const std::string* shipped = stream.Find(name); shipped && *shipped == hash) continue;
        const uint64_t* size = sizes.Find(name);
        const std::string path = cachePath + name;
        std::error_code ec;
        const bool fine = IsSafeName(name) && size && fs::is_regular_file(path, ec) &&
                          fs::file_size(path, ec) == *size && !ec && (!checkHashes || Util::md5file(path) == hash);
        if (!fine) missing.push_back(name);
    }
    return missing;
}

int VersionFile::WithdrawChanged(const std::string& localPath, HashMap& local, SizeMap& localSizes,
                                 const HashMap& remote) {
    // Every folder that the remote names pass through.
    std::unordered_set<std::string> remoteFolders;
    for (const auto& [name, hash] : remote)
        for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
            remoteFolders.insert(name.substr(0, at));
    auto changes = [&](const std::string& name, const std::string& hash) {
        if (const std::string* now = remote.Find(name)) return *now != hash;
        if (remoteFolders.count(name)) return true;
        for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
            if (remote.Contains(name.substr(0, at))) return true;
        return false;
    };
    HashMap keptHashes;
    SizeMap keptSizes;
    int withdrawn = 0;
    for (const auto& [name, hash] : local) {
        if (changes(name, hash)) {
            ++withdrawn;
            continue;
        }
        keptHashes.Add(name, hash);
        if (const uint64_t* size = localSizes.Find(name)) keptSizes.Add(name, *size);
    }
    if (withdrawn == 0) return 0;
    Engine::Files::WriteAtomic(localPath, Encode(keptHashes, keptSizes));
    local = std::move(keptHashes);
    localSizes = std::move(keptSizes);
    return withdrawn;
}

std::string VersionFile::Encode(const HashMap& hashes, const SizeMap& sizes) {
    std::string out;
    for (const auto& [name, hash] : hashes) {
        out += name + "|" + hash;
        if (const uint64_t* size = sizes.Find(name)) out += "|" + std::to_string(*size);
        out += "\n";
    }
    return out;
}

VersionFile::PathConfig VersionFile::BuildPathConfig(const HashMap& stream, const HashMap& remote) {
    PathConfig config;
    for (const auto& [name, hash] : remote) {
        const std::string* shipped = stream.Find(name);
        if (!shipped || *shipped != hash) config[name] = true;
    }
    return config;
}

void VersionFile::CompareStreamFile(const HashMap& stream, const HashMap& remote, AssetManager& assets) {
    assets.InitPathConfig(BuildPathConfig(stream, remote));
}

uint64_t VersionFile::TotalSize(const std::vector<std::string>& files, const SizeMap& sizes) {
    uint64_t total = 0;
    for (const auto& name : files) {
        const uint64_t* bytes = sizes.Find(name);
        if (!bytes) throw Engine::Error("the remote version file gives no size for '" + name + "'");
        if (*bytes > std::numeric_limits<uint64_t>::max() - total)
            throw Engine::Error("the sizes in the remote version file add up to more than 64 bits can hold");
        total += *bytes;
    }
    return total;
}

}  // namespace Quarzel
