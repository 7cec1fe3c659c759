#include "update/CacheClaims.h"

#include <mutex>
#include <set>

namespace Quarzel {

namespace {

// Process-wide like the file system it stands for: every download of the process writes the same folder.
struct Claims {
    std::mutex mutex;
    std::set<std::string, std::less<>> paths;
};

Claims& State() {
    static Claims claims;
    return claims;
}

}  // namespace

bool CacheClaims::TryClaim(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.paths.insert(path).second;
}

void CacheClaims::Release(const std::string& path) {
    if (path.empty()) return;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.paths.erase(path);
}

bool CacheClaims::Claimed(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.paths.count(path) != 0;
}

}  // namespace Quarzel
