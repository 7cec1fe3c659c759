/*
 * Throws when a requested size exceeds the default limit or a smaller nonzero script cap.
 */
#include "engine/core/HostLimits.h"

#include <atomic>
#include <string>

#include "engine/core/Object.h"

namespace Engine::HostLimits {

namespace {
std::atomic<size_t> gScriptMemoryCap{0};

std::string MiB(uint64_t bytes) {
    // Rounds up, so one byte over 256 MiB reads as 257 MiB.
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}
}  // namespace

void SetScriptMemoryCap(size_t bytes) {
    gScriptMemoryCap = bytes;
}

size_t ScriptSizedLimit() {
    const size_t cap = gScriptMemoryCap;
    // The cap can only lower the limit: 64 MiB gives 64 MiB, 1 GiB still gives 256 MiB.
    return cap > 0 && cap < kDefaultScriptSized ? cap : kDefaultScriptSized;
}

void RequireScriptSized(uint64_t bytes, std::string_view what) {
    const size_t limit = ScriptSizedLimit();
    if (bytes <= limit) return;
    throw Error(std::string(what) + " needs " + MiB(bytes) + ", more than the " + MiB(limit) +
                " a script may have the host allocate");
}

}  // namespace Engine::HostLimits
