#pragma once
// One batch of downloads, as the first update and the patch channel both run it. The downloader fetches
// the listed files (back to back, or in lockstep with the frames under the fixed-step clock); every frame,
// in list order, this logs each request that has begun, takes the files that have completed, checks each
// against its list entry and renames it into place, and adds it to the batch made durable at the end.
// What differs between the two channels is given: whether a failed file ends the batch (the update) or is
// skipped (the patch channel), the log line's prefix, and hooks for a failed file, a placed file and the
// progress.
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Routine.h"
#include "update/DiskSync.h"
#include "update/Downloader.h"

namespace Quarzel {

class DownloadBatch : public std::enable_shared_from_this<DownloadBatch> {
public:
    struct Options {
        std::string logPrefix;      // logged with each request's address as it begins
        bool stopAtFailure = true;  // a failed file ends the batch (nothing after it is requested)
        size_t connections = 1;     // files fetched at once (Connections())
    };
    struct Hooks {
        // A file that failed, by its index in the list, with the address as requested and why.
        std::function<void(size_t index, const std::string& url, const std::string& why)> failed;
        // A file placed under its name (before the next one is taken).
        std::function<void(size_t index)> placed;
        // Once a frame: the body bytes received so far over the whole batch.
        std::function<void(uint64_t received)> progress;
    };

    DownloadBatch(Downloader::Items items, Options options, Hooks hooks);
    // Waits for a record under way: it writes through this object's durability batch.
    ~DownloadBatch();
    DownloadBatch(const DownloadBatch&) = delete;
    DownloadBatch& operator=(const DownloadBatch&) = delete;

    // Fetches and places every file; ends when all are taken, or at the first failure when the batch
    // stops at failure (ok() false then; what was in flight is abandoned, its temporary files removed).
    Engine::Routine Run();
    bool ok() const { return mOk; }
    // The batch's commit: every placed file made durable, then the list that vouches for them written
    // atomically at listPath, on a thread of its own (a disk flush may take seconds; the frames go on). Its
    // end is seen from the next frame on; recordError() says why it failed, empty when it worked.
    Engine::Routine Record(std::string listPath, std::string listText);
    const std::string& recordError() const { return mRecordError; }

    // DOWNLOAD_CONNECTIONS of the server's configuration, brought into 1 to Downloader::kMaxConnections
    // (logged when it had to be); 1 when it is not set.
    static size_t Connections();

private:
    void LogBegun(Downloader& downloads);
    // Takes the completed files in list order; false when a failure ends the batch.
    bool PlaceCompleted(Downloader& downloads);

    Downloader::Items mItems;
    Options mOptions;
    Hooks mHooks;
    size_t mLogged = 0;  // requests logged as begun
    size_t mPlaced = 0;  // files taken, placed or skipped
    bool mOk = true;
    std::string mRecordError;
    DiskSync::Batch mDurable;
    std::shared_ptr<Engine::BackgroundJob> mRecording;  // after mDurable: joined before it goes
};

}  // namespace Quarzel
