/*
 * Keeps replaced files as patch bases under their hash and clears the cache folder of what is no
 * longer needed. KeepAsBase moves a file in, HasBase and Holds look at what is there, and Trim
 * first sorts the whole folder into groups and only then removes. The object holds nothing but two
 * paths, so the disk is the only record of the store's content, and CacheClaims tells Trim which
 * files are being written.
 */
#include "update/DeliveryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>
#include <filesystem>
#include <vector>

#include "engine/core/BackgroundJob.h"
#include "update/CacheClaims.h"
#include "update/CacheFolder.h"
#include "util/Util.h"

namespace Quarzel {

namespace fs = std::filesystem;

// mFolder is built from mCache, since the argument has been moved from by then; mCache must
// therefore stay declared before mFolder.
DeliveryStore::DeliveryStore(std::string cachePath)
    : mCache(std::move(cachePath)), mFolder(mCache + kFolder) {}

// The folder's bare name counts too, as a file of that name would block the store; ".delivery2/a"
// is not reserved.
bool DeliveryStore::IsReserved(std::string_view name) {
    const std::string_view folder(kFolder);
    return name.starts_with(folder) || name == folder.substr(0, folder.size() - 1);
}

bool DeliveryStore::KeepAsBase(const std::string& path, const std::string& md5) const {
    const std::string base = BasePath(md5);
    try {
        // A link (or a file) where the store's folder goes is removed, never followed: nothing of the cache
        // is moved out of it.
        CacheFolder::ClearObstacles(mCache, base);
    } catch (const std::exception&) {
        return false;
    }
    // The error is not looked at here: without the folder the rename below fails and the result is
    // false.
    std::error_code ec;
    fs::create_directories(mFolder, ec);
    // A rename copies nothing and replaces a base of the same hash. It also leaves the file's
    // write time alone, and that is the time Trim sorts by.
    return ::rename(path.c_str(), base.c_str()) == 0;
}

// Only type and size are compared, not the content's hash. lstat looks at a link itself, so a link
// does not count as held.
bool DeliveryStore::Holds(const std::string& path, uint64_t size) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<uint64_t>(st.st_size) == size;
}

bool DeliveryStore::HasBase(const std::string& md5) const {
    struct stat st {};
    return ::lstat(BasePath(md5).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DeliveryStore::Trimmed DeliveryStore::Trim(const VersionFile::HashMap& main,
                                           const VersionFile::HashMap& patch, uint64_t keepBytes,
                                           const VersionFile::HashMap* kept, std::stop_token stop) const {
    Engine::NoteBlockingWork("the trim of the cache folder");
    Trimmed trimmed;
    std::error_code ec;
    if (!fs::is_directory(mCache, ec)) return trimmed;
    struct Base {
        fs::path path;
        fs::file_time_type time;
        uint64_t size;
    };
    std::vector<Base> bases;
    std::vector<fs::path> unlisted, store, folders;
    const fs::path root(mCache);
    // Symbolic links are neither followed nor removed: nothing outside the folder is visited.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A stop is heeded only during the walk, when nothing has been removed yet; once the
        // removals begin they run to the end.
        if (stop.stop_requested()) return trimmed;
        if (it->is_symlink(ec)) continue;
        // A download of this process is writing it (the patch channel's, started meanwhile).
        if (CacheClaims::Claimed(it->path().string())) continue;
        // Written with "/" on each platform, as IsReserved and the lookups in the lists compare it
        // as text.
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (it->is_directory(ec)) {
            if (!IsReserved(rel)) folders.push_back(it->path());
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        const std::string file = it->path().filename().string();
        if (IsReserved(rel)) {
            if (file.starts_with("base-"))
                bases.push_back(
                    {it->path(), it->last_write_time(ec), static_cast<uint64_t>(it->file_size(ec))});
            else if (!CacheFolder::IsTemporaryName(file))
                store.push_back(it->path());
            continue;
        }
        // The lists themselves, and what the other housekeeping steps own.
        if (rel == "version.txt" || rel == "pversion.txt" || CacheFolder::IsTemporaryName(file) ||
            file.ends_with(".partial") || file.ends_with(".partial-info"))
            continue;
        if (main.Contains(rel) || patch.Contains(rel) || (kept && kept->Contains(rel))) continue;
        unlisted.push_back(it->path());
    }
    auto remove = [&trimmed](const fs::path& path, const char* why) {
        std::error_code gone;
        // False also when the file is already gone, so the counts and log lines cover only files
        // removed here.
        if (!fs::remove(path, gone)) return false;
        trimmed.removed.push_back(std::string("Removed ") + why + ": " + path.string());
        return true;
    };
    for (const fs::path& path : unlisted) trimmed.unlisted += remove(path, "a file no list names");
    for (const fs::path& path : store) trimmed.store += remove(path, "a delivery file no longer needed");
    // The newest old versions are the likeliest to be asked for again (a release taken back).
    std::sort(bases.begin(), bases.end(), [](const Base& a, const Base& b) {
        return a.time != b.time ? a.time > b.time : a.path < b.path;
    });
    std::unordered_set<std::string> keptBases;
    if (kept)
        for (const auto& [name, md5] : *kept) keptBases.insert("base-" + std::string(md5));
    for (const Base& base : bases)
        if (keptBases.count(base.path.filename().string())) trimmed.keptBytes += base.size;
    // Example with a cap of 100: kept bases take 70, and the others, newest first, are 40, 20 and
    // 10. 70 + 40 is over the cap, so that one goes; 20 and 10 still fit and make 100. A smaller
    // old base can thus outlast a larger new one.
    for (const Base& base : bases) {
        if (keptBases.count(base.path.filename().string())) continue;
        if (trimmed.keptBytes + base.size <= keepBytes) {
            trimmed.keptBytes += base.size;
            continue;
        }
        trimmed.store += remove(base.path, "an old version beyond the cache's cap");
    }
    // Folders the removals left empty, deepest first.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() > b.native(); });
    // A parent's path is the beginning of its child's and so sorts after it here: "a/b" is gone by
    // the time "a" is tested. Folders that were empty before the trim go as well.
    for (const fs::path& folder : folders)
        if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
    if (fs::is_empty(mFolder, ec)) fs::remove(mFolder, ec);
    return trimmed;
}

}  // namespace Quarzel
