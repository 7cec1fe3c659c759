#pragma once
// Byte-level patches between two versions of a file. A patch is one zstd frame compressed with the old
// version as its prefix (libzstd's dictionary-prefix mode, the frames `zstd --patch-from` writes), with
// long-distance matching on and the window sized to cover the file, so `zstd -d --patch-from=OLD` reads
// our patches and we read its.
//
// Apply reads the old version through a read-only mapping and the patch through a small buffer, and
// streams the new version out in blocks while it takes its MD5 and length: memory stays within the
// decoder's window (the file's size, at most kMaxFileBytes) and two buffers, whatever the sizes.
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

namespace Quarzel::DeltaPatch {

// Files at or above this size are never patched: the window (and the memory applying takes) would be
// larger. Window log 27 covers everything below.
constexpr uint64_t kMaxFileBytes = (uint64_t{1} << 27) - 1;
// The largest window a patch may ask for when it is applied.
constexpr unsigned kMaxWindowLog = 27;

// The window log for a patch between files of these sizes (what `zstd --patch-from` picks).
unsigned WindowLog(uint64_t baseSize, uint64_t targetSize);

// A patch that turns base into target. Throws Engine::Error when zstd fails or a file is too large.
// The same inputs give the same bytes (one thread, fixed parameters).
std::string Create(std::string_view base, std::string_view target, int level);

struct Applied {
    uint64_t bytes = 0;    // the new version's length
    std::string md5;       // and its MD5, 32 lower-case hex digits
    std::string patchMd5;  // the MD5 of the patch file as read
    uint64_t patchBytes = 0;
};

// Applies the patch file at patchPath to the file at basePath, writing the result to outFd from its
// current position. Throws Engine::Error with the reason: a file that cannot be read, a patch that is not
// a zstd frame or is cut short, a window above kMaxWindowLog, a result longer than limit, a write error,
// or stop requested (checked between blocks).
Applied Apply(const std::string& basePath, const std::string& patchPath, int outFd, uint64_t limit,
              std::stop_token stop = {});

// The same with the base and the patch in memory (tests, the publisher's check of what it made).
std::string ApplyInMemory(std::string_view base, std::string_view patch, uint64_t limit);

}  // namespace Quarzel::DeltaPatch
