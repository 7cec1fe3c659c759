#pragma once
// The free-space check before a batch of downloads: the whole batch must fit in the cache folder's file
// system, with room left for the file system's own blocks and the temporary file of the file in flight.
#include <cstdint>
#include <string>

namespace Quarzel {

class DiskSpace {
public:
    // True when total bytes fit in folder's file system with a margin of 2 % of total or 4 MiB, whichever is
    // larger, or when its free space cannot be read (the writes will tell). Otherwise logs both figures
    // ("Not enough free space for the update: ...") and false.
    static bool Fits(uint64_t total, const std::string& folder);
};

}  // namespace Quarzel
