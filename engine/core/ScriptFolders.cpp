/*
 * Decides whether a path handed over by a script lies in the folders it may read or write, and
 * gives back the resolved path to use. Readable, Writable and WritableEntry go through one check
 * over a single shared rule set, which Set fills and Clear empties under a mutex. The active
 * callback runs with that mutex held, so it must not call back into the functions here that lock
 * it.
 */
#include "engine/core/ScriptFolders.h"

#include <filesystem>
#include <mutex>

#include "engine/core/Files.h"
#include "engine/core/Object.h"

namespace Engine::ScriptFolders {

namespace {

namespace fs = std::filesystem;

struct Rules {
    std::mutex mutex;
    Folders folders;
    std::function<bool()> active;
};

Rules& R() {
    static Rules r;
    return r;
}

// The path with "." and ".." worked out and the links that exist followed; a trailing separator dropped.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) p = path.lexically_normal();
    // A path ending in a separator has an empty last element, which would keep a folder given as
    // "/data/" from matching "/data/a" in Within.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Compares whole path elements, so "/data/game2" is not inside "/data/game". The path must be
// resolved already; a folder counts as within itself.
bool Within(const fs::path& path, const std::string& folder) {
    if (folder.empty()) return false;
    const fs::path root = Resolved(fs::path(folder));
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == path.end() || *p != *r) return false;
    return true;
}

std::string Check(std::string_view path, std::string_view what, bool write, bool entry = false) {
    Files::RequireNoNul(path, std::string(what) + ": the path");
    std::unique_lock lock(R().mutex);
    if (!R().active || !R().active()) return std::string(path);
    const Folders& f = R().folders;
    fs::path p(path);
    if (p.is_relative()) p = fs::path(f.base) / p;
    p = p.lexically_normal();
    // For an entry only the folder part is resolved: a link /data/a that points to /etc stays
    // /data/a, so the caller acts on the link and not on its target.
    const fs::path resolved =
        entry && p.has_filename() && p.has_parent_path() ? Resolved(p.parent_path()) / p.filename() : Resolved(p);
    for (const std::string& folder : f.writable)
        if (Within(resolved, folder)) return resolved.string();
    if (!write)
        for (const std::string& folder : f.readable)
            if (Within(resolved, folder)) return resolved.string();
    throw Error(std::string(what) + ": '" + std::string(path) + "' is outside the game's folders" +
                (write ? " (scripts write only in the data folder and the cache)"
                       : " (scripts read only the data folder, the cache and the shipped folder)"));
}

}  // namespace

void Set(Folders folders, std::function<bool()> active) {
    std::lock_guard lock(R().mutex);
    R().folders = std::move(folders);
    R().active = std::move(active);
}

void Clear() {
    std::lock_guard lock(R().mutex);
    R().folders = {};
    R().active = nullptr;
}

bool Active() {
    std::lock_guard lock(R().mutex);
    return R().active && R().active();
}

const Folders& Current() {
    return R().folders;
}

std::string Readable(std::string_view path, std::string_view what) {
    return Check(path, what, false);
}

std::string Writable(std::string_view path, std::string_view what) {
    return Check(path, what, true);
}

std::string WritableEntry(std::string_view path, std::string_view what) {
    return Check(path, what, true, true);
}

}  // namespace Engine::ScriptFolders
