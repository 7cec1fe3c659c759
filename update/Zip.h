#pragma once
// Unpacks a ZIP archive (held in memory, or read from its file) into a folder, entry by entry in archive order, reading local headers
// only (the trailing directory is never needed). Every file is written whole: a temporary file beside the
// target, renamed over it once complete; all of them are made durable together (DiskSync) before the
// unpacking returns.
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

#include "engine/core/Object.h"

namespace Quarzel {

// An unpacking ended early because its stop token asked it to.
class ZipCancelled : public Engine::Error {
public:
    ZipCancelled() : Engine::Error("unpacking stopped: the worker is shutting down") {}
};

class Zip {
public:
    // How much of the archive the reader has consumed (0..1), once per entry.
    using ProgressAction = std::function<void(float)>;

    // Unpacks fileStream into unZipDirecotyPath + entry name (the path must end with "/"), writing
    // libarchive's decompressed blocks as they come (buffSize must be positive but no copy buffer of that
    // size is needed any more). Backslashes in names count as "/"; folder entries write nothing; a name that
    // would leave the folder, or an entry that is not a plain file, is refused with a log line and skipped.
    // Throws Engine::Error for a corrupt archive, a folder that cannot be created or a file that cannot be
    // written (files already written stay); ZipCancelled when stop is requested.
    static void UnZipDirectory(std::span<const uint8_t> fileStream, const std::string& unZipDirecotyPath,
                               const ProgressAction& action, int32_t buffSize, std::stop_token stop = {});
    // The same, reading the archive from its file block by block: memory stays flat in the archive's size.
    // Throws Engine::Error when the file cannot be opened or read.
    static void UnZipFile(const std::string& archivePath, const std::string& unZipDirecotyPath,
                          const ProgressAction& action, int32_t buffSize, std::stop_token stop = {});
};

}  // namespace Quarzel
