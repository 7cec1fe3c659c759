#pragma once
// One batch of downloads, as the first update and the patch channel both run it. The downloader fetches
// the listed files (back to back, or in lockstep with the frames under the fixed-step clock); every frame,
// in list order, this logs each request that has begun, takes the files that have completed, checks each
// against its list entry and renames it into place, and adds it to the batch made durable at the end.
// What differs between the two channels is given: whether a failed file ends the batch (the update) or is
// skipped (the patch channel), the log line's prefix, and hooks for a failed file, a placed file and the
// progress.
//
// A file the release offers a patch for (Delivery) is got by the patch instead: the patch is downloaded
// like any file (resumable, in parallel, from the mirrors), then applied on the applier's thread into a
// temporary file that is checked against the list's MD5 and size before it is placed, in list order like
// the rest. A patch that fails (its download, its bytes, the result, a missing base) is followed by the
// whole file, logged once; only then can the file fail.
//
// The files stay compact (Downloader::Items) for a list of any length: only the patches are spelt out, and
// the batch keeps state only for the file it is placing.
//
// Record is the batch's commit, the one place where what was placed becomes vouched for.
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

class Mirrors;
class PatchApplier;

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
        // Once a frame: the body bytes received so far over the whole batch, and the bytes it fetches in
        // all (total()).
        std::function<void(uint64_t received, uint64_t total)> progress;
    };

    // A file got by a patch instead of whole.
    struct Patch {
        size_t file = 0;            // its index among the batch's files
        Downloader::Item download;  // the patch, fetched into the store (target) unless stored already
        bool stored = false;        // it is in the store already: nothing to fetch
        std::string base;           // the old version it applies to
    };
    // How the files of a batch are got: each whole by its item (its plain or content-addressed name on
    // every mirror), except those with a patch.
    struct Plan {
        Downloader::Items files;
        std::vector<Patch> patches;  // in the order of their files
    };

    // Files fetched whole, as listed: what a release without a delivery manifest gives.
    DownloadBatch(Downloader::Items items, Options options, Hooks hooks);
    DownloadBatch(Plan plan, Options options, Hooks hooks, std::shared_ptr<Mirrors> mirrors);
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

    // The bytes the batch plans to fetch (patches in place of their files); a patch that fails adds its
    // file's size.
    uint64_t total() const { return mTotal; }
    // What the files and patches of files need on disk while they are got (a patched file needs its
    // patch and the new version beside the old).
    static uint64_t DiskNeed(const Plan& plan);
    static uint64_t Total(const Plan& plan);
    // Batches whose Run has begun and not ended (main thread).
    static int Running();

    // DOWNLOAD_CONNECTIONS of the server's configuration, brought into 1 to Downloader::kMaxConnections
    // (logged when it had to be); 1 when it is not set.
    static size_t Connections();

private:
    enum class Stage { Fetching, Applying, WholeFile, Done };

    void LogBegun(Downloader& downloads, size_t& logged);
    // Takes the completed files in list order; false when a failure ends the batch.
    bool PlaceCompleted(Downloader& downloads);
    // The file being placed's next step; true when it is done (placed or skipped), false to wait for a
    // later frame.
    bool Advance(Downloader& downloads);
    // The patch of the file being placed did not give it: its whole file is fetched instead.
    void PatchFailed(const std::string& why);
    // The file being placed is done; false when the batch ends here.
    bool Settle(bool placed, const std::string& url, const std::string& why);
    uint64_t Received(const Downloader& downloads) const;
    // The patch of the file being placed, or nullptr.
    const Patch* CurrentPatch() const;

    Downloader::Items mFiles;
    std::vector<Patch> mPatches;
    Options mOptions;
    Hooks mHooks;
    std::shared_ptr<Mirrors> mMirrors;
    size_t mLogged = 0;  // requests of the main downloader logged as begun
    size_t mPlaced = 0;  // files taken, placed or skipped
    // The file being placed: its stage, its item in the main downloader (files before it that had
    // nothing to fetch are left out there), and the first patch at or after it.
    Stage mStage = Stage::Fetching;
    size_t mItem = 0;
    size_t mPatchAt = 0;
    bool mOk = true;
    bool mStop = false;  // a failure ended the batch
    uint64_t mTotal = 0;
    uint64_t mFallbackBytes = 0;         // received by whole-file downloads that have ended
    std::unique_ptr<Downloader> mWhole;  // the whole file of the file being placed, after its patch failed
    size_t mWholeLogged = 0;
    std::unique_ptr<PatchApplier> mApplier;
    std::string mRecordError;
    DiskSync::Batch mDurable;
    std::shared_ptr<Engine::BackgroundJob> mRecording;  // after mDurable: joined before it goes
};

}  // namespace Quarzel
