#pragma once
// Housekeeping of the cache folder that the update owns. Everything here stays inside the folder given as
// root: paths outside it are never touched.
#include <stop_token>
#include <string>
#include <vector>

namespace Quarzel {

class CacheFolder {
public:
    // Removes the temporary files that a write cut short (a kill, a power loss) left behind under root
    // ("name.tmp-XXXXXX" of downloads and extraction, "name.tmp-PID-N" of whole-file writes), so they
    // neither pile up nor count against the free space of the next update; never one a download of this
    // process is writing (CacheClaims). Returns the paths removed, for the caller to log. Walks the folder
    // tree: call it off the main thread (Engine::BackgroundJob). Stops early on stop.
    static std::vector<std::string> RemoveTemporaryFiles(const std::string& root, std::stop_token stop = {});

    // Makes room for a file at target (which must lie under root): a folder standing where the file goes
    // is removed with its contents, and a file standing where one of its parent folders goes is removed.
    // A name that was a file in one list and a folder in the next no longer blocks every later update.
    // Throws Engine::Error when an obstacle cannot be removed.
    static void ClearObstacles(const std::string& root, const std::string& target);

    // True for the names RemoveTemporaryFiles takes away.
    static bool IsTemporaryName(const std::string& fileName);
};

}  // namespace Quarzel
