/*
 * Compares a download's size with the space left in a folder's file system.
 */
#include "update/DiskSpace.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "util/Util.h"

namespace Quarzel {

bool DiskSpace::Fits(uint64_t total, const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return true;
    const uint64_t free = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    const uint64_t margin = std::max<uint64_t>(total / 50, 4u << 20);
    // The first test guards the second: with total above free, the unsigned subtraction would wrap
    // to a huge number and pass.
    if (total <= free && free - total >= margin) return true;
    Util::Log("Not enough free space for the update: " + std::to_string(total) + " bytes to download, " +
              std::to_string(free) + " bytes free in " + folder);
    return false;
}

}  // namespace Quarzel
