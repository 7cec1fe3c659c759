#pragma once
// The cache folder's own store for deliveries, the folder ".delivery/" inside it: old versions of listed
// files kept as the bases of patches ("base-<md5>"), downloaded patches ("patch-<md5>") and delivery
// manifests ("<md5>.txt"), each named by its content's hash. Listed names under ".delivery/" are refused,
// so a list can never name what is here.
//
// It is what bounds the cache: after a complete update (Trim) every file of the cache folder that neither
// the main list nor the patch list names goes, so do the patches and manifests, and the kept old versions
// are brought within a cap (the newest kept first). Nothing outside the cache folder is touched.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "update/VersionFile.h"

namespace Quarzel {

class DeliveryStore {
public:
    static constexpr const char* kFolder = ".delivery/";

    // cachePath: the cache folder, ending in "/".
    explicit DeliveryStore(std::string cachePath);

    // A listed name that would land in the store.
    static bool IsReserved(std::string_view name);

    std::string BasePath(const std::string& md5) const { return mFolder + "base-" + md5; }
    std::string PatchPath(const std::string& md5) const { return mFolder + "patch-" + md5; }
    std::string ManifestPath(const std::string& md5) const { return mFolder + md5 + ".txt"; }
    const std::string& folder() const { return mFolder; }

    // Moves a cached file that no longer matches its list into the store as the base with that MD5 (any
    // thread; a link standing where the store's folder goes is removed first); false when it cannot be
    // moved (it is then left to be deleted).
    bool KeepAsBase(const std::string& path, const std::string& md5) const;
    // A regular file of that size is in the store at path.
    static bool Holds(const std::string& path, uint64_t size);
    bool HasBase(const std::string& md5) const;

    struct Trimmed {
        int unlisted = 0;  // files no list names
        int store = 0;     // patches, manifests and bases over the cap
        uint64_t keptBytes = 0;
        std::vector<std::string> removed;  // a log line for each removal, naming its path
    };
    // After a complete update: removes every file of the cache folder that neither list names (the lists
    // themselves, temporary and partial files excepted), every patch and manifest, and the bases beyond
    // keepBytes, newest kept first; never a file a download of this process is writing (CacheClaims).
    // Each removal is told in the result (for the main thread to log). Walks the folder tree: call it off
    // the main thread (Engine::BackgroundJob). Stops early on stop.
    // kept (a release on trial): the files of the good set it replaced stay, under their names and as
    // bases, whatever the cap; their bytes count against it first.
    Trimmed Trim(const VersionFile::HashMap& main, const VersionFile::HashMap& patch, uint64_t keepBytes,
                 const VersionFile::HashMap* kept = nullptr, std::stop_token stop = {}) const;

private:
    std::string mCache;
    std::string mFolder;
};

}  // namespace Quarzel
