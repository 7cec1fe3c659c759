#include "update/DownloadBatch.h"

#include <unistd.h>

#include "engine/core/Files.h"
#include "update/GameConfig.h"
#include "update/PatchApplier.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;

namespace {

// How long the fixed-step clock waits for the flush: a slow disk with a large batch fits in it.
constexpr double kRecordWaitSeconds = 600;

int running = 0;

// A batch's run, counted while it lasts (also when its routine is destroyed mid-way).
struct RunningBatch {
    RunningBatch() { ++running; }
    ~RunningBatch() { --running; }
    RunningBatch(const RunningBatch&) = delete;
    RunningBatch& operator=(const RunningBatch&) = delete;
};

}  // namespace

DownloadBatch::DownloadBatch(Downloader::Items items, Options options, Hooks hooks)
    : DownloadBatch(Plan{std::move(items), {}}, std::move(options), std::move(hooks), nullptr) {}

DownloadBatch::DownloadBatch(Plan plan, Options options, Hooks hooks, std::shared_ptr<Mirrors> mirrors)
    : mFiles(std::move(plan.files)),
      mPatches(std::move(plan.patches)),
      mOptions(std::move(options)),
      mHooks(std::move(hooks)),
      mMirrors(std::move(mirrors)),
      mTotal(Total(Plan{mFiles, mPatches})) {}

DownloadBatch::~DownloadBatch() {
    if (mRecording) mRecording->StopAndWait();
}

int DownloadBatch::Running() {
    return running;
}

uint64_t DownloadBatch::Total(const Plan& plan) {
    uint64_t total = 0;
    for (size_t j = 0, p = 0; j < plan.files.size(); ++j) {
        if (p < plan.patches.size() && plan.patches[p].file == j) {
            const Patch& patch = plan.patches[p++];
            total += patch.stored ? 0 : patch.download.size;
        } else {
            total += plan.files.itemSize(j);
        }
    }
    return total;
}

uint64_t DownloadBatch::DiskNeed(const Plan& plan) {
    uint64_t need = 0;
    for (size_t j = 0; j < plan.files.size(); ++j) need += plan.files.itemSize(j);
    for (const Patch& patch : plan.patches) need += patch.stored ? 0 : patch.download.size;
    return need;
}

const DownloadBatch::Patch* DownloadBatch::CurrentPatch() const {
    return mPatchAt < mPatches.size() && mPatches[mPatchAt].file == mPlaced ? &mPatches[mPatchAt] : nullptr;
}

Engine::Routine DownloadBatch::Run() {
    const auto self = shared_from_this();
    const RunningBatch counted;
    // The wire never waits for frames: the downloader fetches back to back while this routine reports
    // progress every frame and, in list order, checks and moves into place what has arrived. It fetches
    // each file whole, or its patch in its place, or nothing for a patch already in the store.
    Downloader::Items fetch = mFiles;
    if (!mPatches.empty()) {
        fetch = Downloader::Items::Like(mFiles);
        for (size_t j = 0, p = 0; j < mFiles.size(); ++j) {
            if (p < mPatches.size() && mPatches[p].file == j) {
                if (!mPatches[p].stored) fetch.Add(mPatches[p].download);
                ++p;
            } else {
                fetch.AddFrom(mFiles, j);
            }
        }
    }
    Downloader downloads(std::move(fetch), mOptions.stopAtFailure, mOptions.connections, mMirrors);
    const size_t count = mFiles.size();
    while (mPlaced < count) {
        LogBegun(downloads, mLogged);
        if (mWhole) LogBegun(*mWhole, mWholeLogged);
        if (!PlaceCompleted(downloads)) {
            downloads.Stop();
            mWhole.reset();
            mApplier.reset();
            mOk = false;
            co_return;
        }
        if (mHooks.progress) mHooks.progress(Received(downloads), mTotal);
        if (mPlaced < count) co_await NextFrame{};
    }
}

uint64_t DownloadBatch::Received(const Downloader& downloads) const {
    return downloads.ReceivedBytes() + mFallbackBytes + (mWhole ? mWhole->ReceivedBytes() : 0);
}

void DownloadBatch::LogBegun(Downloader& downloads, size_t& logged) {
    for (const size_t begun = downloads.StartedCount(); logged < begun; ++logged)
        Util::Log(mOptions.logPrefix + downloads.Url(logged));
    for (const std::string& note : downloads.TakeNotes()) Util::Log(note);
}

bool DownloadBatch::PlaceCompleted(Downloader& downloads) {
    while (mPlaced < mFiles.size()) {
        const Patch* patch = CurrentPatch();
        if (!Advance(downloads)) break;
        // On to the next file: it has an item in the downloader unless its patch was in the store.
        if (!patch || !patch->stored) ++mItem;
        if (patch) ++mPatchAt;
        ++mPlaced;
        mStage = Stage::Fetching;
        if (mStop) return false;
    }
    return true;
}

bool DownloadBatch::Advance(Downloader& downloads) {
    const Patch* patch = CurrentPatch();
    switch (mStage) {
        case Stage::Fetching: {
            if (!patch || !patch->stored) {
                if (mItem >= mLogged) return false;
                const Downloader::Outcome out = downloads.Take(mItem);
                if (!out.ready) return false;
                std::string why = out.error;
                const bool got = !out.failed && downloads.Commit(mItem, why);
                if (!patch) return Settle(got, out.url, why);
                if (!got) {
                    PatchFailed(why);
                    return false;
                }
            }
            if (!mApplier) mApplier = std::make_unique<PatchApplier>();
            const Downloader::Item whole = mFiles[mPlaced];
            mApplier->Queue({mPlaced, patch->base, patch->download.target, patch->download.md5,
                             patch->download.size, whole.target, whole.md5, whole.size, whole.root});
            mStage = Stage::Applying;
            return false;
        }
        case Stage::Applying: {
            std::vector<PatchApplier::Result> results = mApplier->Take();
            if (results.empty()) return false;
            const PatchApplier::Result& r = results.front();
            // Used up either way: a patch that did not apply must not be taken again from the store.
            ::unlink(patch->download.target.c_str());
            std::string why = r.why;
            if (!r.ok || !PatchApplier::Place(r, mFiles[mPlaced].target, why)) {
                PatchFailed(why);
                return false;
            }
            return Settle(true, {}, {});
        }
        case Stage::WholeFile: {
            if (mWholeLogged == 0) return false;
            Downloader::Outcome out = mWhole->Take(0);
            if (!out.ready) return false;
            std::string why = out.error;
            const bool got = !out.failed && mWhole->Commit(0, why);
            mFallbackBytes += mWhole->ReceivedBytes();
            mWhole.reset();
            return Settle(got, out.url, why);
        }
        case Stage::Done:
            return true;
    }
    return true;
}

void DownloadBatch::PatchFailed(const std::string& why) {
    const Downloader::Item whole = mFiles[mPlaced];
    Util::Log("The patch of '" + mFiles.name(mPlaced) + "' did not give it (" + why +
              "); fetching the whole file");
    mStage = Stage::WholeFile;
    mTotal += whole.size;
    mWholeLogged = 0;
    mWhole = std::make_unique<Downloader>(Downloader::Items{whole}, true, 1, mMirrors);
}

bool DownloadBatch::Settle(bool placed, const std::string& url, const std::string& why) {
    mStage = Stage::Done;
    if (!placed) {
        if (mHooks.failed) mHooks.failed(mPlaced, url, why);
        mStop = mOptions.stopAtFailure;
        return true;
    }
    mDurable.Add(mFiles[mPlaced].target);
    if (mHooks.placed) mHooks.placed(mPlaced);
    return true;
}

Engine::Routine DownloadBatch::Record(std::string listPath, std::string listText) {
    const auto self = shared_from_this();
    // Every placed file reaches the disk before the version file vouches for it; a crash before leaves
    // files the old version file does not vouch for, so they are hashed and fetched again.
    mRecording = Engine::BackgroundJob::Start(
        "list record", "making the downloaded files durable", kRecordWaitSeconds,
        [this, path = std::move(listPath), text = std::move(listText)](std::stop_token) {
            mDurable.Finish();
            Engine::Files::WriteAtomic(path, text);
        });
    co_await mRecording;
    mRecordError = mRecording->error();
    mRecording.reset();
}

size_t DownloadBatch::Connections() {
    const std::string text = GameConfig::Get("DOWNLOAD_CONNECTIONS");
    if (text.empty()) return 1;
    const int32_t n = GameConfig::GetInt("DOWNLOAD_CONNECTIONS");
    const int32_t most = static_cast<int32_t>(Downloader::kMaxConnections);
    const int32_t used = n < 1 ? 1 : n > most ? most : n;
    if (used != n)
        Util::Log("DOWNLOAD_CONNECTIONS=" + text + " is not a number from 1 to " + std::to_string(most) +
                  ": using " + std::to_string(used));
    return static_cast<size_t>(used);
}

}  // namespace Quarzel
