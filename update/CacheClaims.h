#pragma once
// The files of the cache folder that a download of this process is writing now: temporary files and
// partial downloads (a partial's info goes with it). Two downloads at once (the patch channel beside the
// update, or two patch checks started close together) keep apart through it: only one writes a target's
// partial download (the other fetches into a temporary file of its own), and no clean-up removes a file
// another download is writing.
#include <string>

namespace Quarzel {

class CacheClaims {
public:
    // Claims path; false when it is claimed already (by anyone, the caller included).
    static bool TryClaim(const std::string& path);
    static void Release(const std::string& path);
    static bool Claimed(const std::string& path);
};

}  // namespace Quarzel
