#include "update/CacheFolder.h"

#include <cctype>
#include <filesystem>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Object.h"
#include "update/CacheClaims.h"
#include "util/Util.h"

namespace Quarzel {

namespace fs = std::filesystem;

namespace {

// target relative to root, or empty when it does not lie under root.
fs::path Inside(const fs::path& root, const fs::path& target) {
    // Compares the paths as text, without asking the disk. Under "/c", the target "/c/a/../b"
    // gives "b", while "/c/../d" becomes "/d" and gives an empty result, as does root itself.
    const fs::path r = root.lexically_normal(), t = target.lexically_normal();
    fs::path rel = t.lexically_relative(r);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return {};
    return rel;
}

}  // namespace

bool CacheFolder::IsTemporaryName(const std::string& name) {
    const size_t at = name.rfind(".tmp-");
    // Something must stand before the marker, so a file named just ".tmp-abc123" is kept.
    if (at == std::string::npos || at == 0) return false;
    const std::string tail = name.substr(at + 5);
    // mkstemp's six letters and digits.
    if (tail.size() == 6) {
        bool alnum = true;
        for (unsigned char c : tail) alnum = alnum && std::isalnum(c);
        if (alnum) return true;
    }
    // The whole-file writer's process id and number.
    const size_t dash = tail.find('-');
    // "a.bin.tmp-12-3" leaves the tail "12-3", with digits on both sides of its dash. A second
    // dash fails the digit test below.
    if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (i != dash && !std::isdigit(static_cast<unsigned char>(tail[i]))) return false;
    return true;
}

std::vector<std::string> CacheFolder::RemoveTemporaryFiles(const std::string& root, std::stop_token stop) {
    Engine::NoteBlockingWork("the walk of the cache folder for temporary files");
    std::vector<std::string> removed;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return removed;
    // Symbolic links are not followed: nothing outside the folder is visited.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator() && !stop.stop_requested(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (!IsTemporaryName(it->path().filename().string())) continue;
        // A download of this process is writing it (the other channel's, while this one starts).
        if (CacheClaims::Claimed(it->path().string())) continue;
        std::error_code gone;
        if (fs::remove(it->path(), gone)) removed.push_back(it->path().string());
    }
    return removed;
}

void CacheFolder::ClearObstacles(const std::string& root, const std::string& target) {
    const fs::path rel = Inside(root, target);
    if (rel.empty()) return;
    fs::path at = fs::path(root).lexically_normal();
    std::error_code ec;
    size_t parts = 0, count = 0;
    for (auto it = rel.begin(); it != rel.end(); ++it) ++count;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        at /= *it;
        const bool last = ++parts == count;
        // The link itself is examined, not its target. A link standing in for a parent folder thus
        // counts as an obstacle, and only the link is removed.
        const auto status = fs::symlink_status(at, ec);
        if (ec || !fs::exists(status)) return;  // nothing further down can be in the way
        const bool folder = fs::is_directory(status);
        // For "a/b.txt", "a" has to be a folder and "b.txt" must not be one.
        if (last ? folder : !folder) {
            Util::Log("Removing '" + at.string() + "': it stands where the update places " +
                      (last ? "a file" : "a folder"));
            std::error_code gone;
            fs::remove_all(at, gone);
            if (gone) throw Engine::Error("cannot remove '" + at.string() + "': " + gone.message());
            return;
        }
    }
}

}  // namespace Quarzel
