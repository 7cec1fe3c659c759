#include "update/DownloadBatch.h"

#include <unistd.h>

#include "engine/core/Files.h"
#include "update/GameConfig.h"
#include "update/PatchApplier.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;

namespace {

int running = 0;

// A batch's run, counted while it lasts (also when its routine is destroyed mid-way).
struct RunningBatch {
    RunningBatch() { ++running; }
    ~RunningBatch() { --running; }
    RunningBatch(const RunningBatch&) = delete;
    RunningBatch& operator=(const RunningBatch&) = delete;
};

std::vector<DownloadBatch::File> WholeFiles(std::vector<Downloader::Item> items) {
    std::vector<DownloadBatch::File> files;
    files.reserve(items.size());
    for (Downloader::Item& item : items) files.push_back({std::move(item), std::nullopt});
    return files;
}

}  // namespace

DownloadBatch::DownloadBatch(std::vector<Downloader::Item> items, Options options, Hooks hooks)
    : DownloadBatch(WholeFiles(std::move(items)), std::move(options), std::move(hooks), nullptr) {}

DownloadBatch::DownloadBatch(std::vector<File> files, Options options, Hooks hooks,
                             std::shared_ptr<Mirrors> mirrors)
    : mFiles(std::move(files)),
      mStage(mFiles.size(), Stage::Fetching),
      mOptions(std::move(options)),
      mHooks(std::move(hooks)),
      mMirrors(std::move(mirrors)),
      mTotal(Total(mFiles)) {}

DownloadBatch::~DownloadBatch() = default;

int DownloadBatch::Running() {
    return running;
}

uint64_t DownloadBatch::Total(const std::vector<File>& files) {
    uint64_t total = 0;
    for (const File& f : files)
        total += f.patch ? (f.patch->stored ? 0 : f.patch->download.size) : f.whole.size;
    return total;
}

uint64_t DownloadBatch::DiskNeed(const std::vector<File>& files) {
    uint64_t need = 0;
    for (const File& f : files)
        need += f.whole.size + (f.patch && !f.patch->stored ? f.patch->download.size : 0);
    return need;
}

std::vector<Downloader::Item> DownloadBatch::Wanted(const std::vector<File>& files) {
    std::vector<Downloader::Item> wanted;
    for (const File& f : files) {
        wanted.push_back(f.whole);
        if (f.patch && !f.patch->stored) wanted.push_back(f.patch->download);
    }
    return wanted;
}

Engine::Routine DownloadBatch::Run() {
    const auto self = shared_from_this();
    const RunningBatch counted;
    // The wire never waits for frames: the downloader fetches back to back while this routine reports
    // progress every frame and, in list order, checks and moves into place what has arrived.
    std::vector<Downloader::Item> items;
    for (const File& f : mFiles) {
        const Downloader::Item* item = f.patch ? (f.patch->stored ? nullptr : &f.patch->download) : &f.whole;
        mItemOf.push_back(item ? static_cast<long>(items.size()) : -1);
        if (item) items.push_back(*item);
    }
    Downloader downloads(std::move(items), mOptions.stopAtFailure, mOptions.connections, mMirrors);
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
    for (; mPlaced < mFiles.size(); ++mPlaced) {
        if (!Advance(downloads, mPlaced)) break;
        if (mStop) return false;
    }
    return true;
}

bool DownloadBatch::Advance(Downloader& downloads, size_t j) {
    File& file = mFiles[j];
    switch (mStage[j]) {
        case Stage::Fetching: {
            const long item = mItemOf[j];
            Downloader::Outcome out;
            std::string why;
            if (item >= 0) {
                if (static_cast<size_t>(item) >= mLogged) return false;
                out = downloads.Take(static_cast<size_t>(item));
                if (!out.ready) return false;
                why = out.error;
                const bool got = !out.failed && downloads.Commit(static_cast<size_t>(item), why);
                if (!file.patch) return Settle(j, got, out.url, why);
                if (!got) {
                    PatchFailed(j, why);
                    return false;
                }
            }
            const File::Patch& patch = *file.patch;
            if (!mApplier) mApplier = std::make_unique<PatchApplier>();
            mApplier->Queue({j, patch.base, patch.download.target, patch.download.md5, patch.download.size,
                             file.whole.target, file.whole.md5, file.whole.size, file.whole.root});
            mStage[j] = Stage::Applying;
            return false;
        }
        case Stage::Applying: {
            std::vector<PatchApplier::Result> results = mApplier->Take();
            if (results.empty()) return false;
            const PatchApplier::Result& r = results.front();
            // Used up either way: a patch that did not apply must not be taken again from the store.
            ::unlink(file.patch->download.target.c_str());
            std::string why = r.why;
            if (!r.ok || !PatchApplier::Place(r, file.whole.target, why)) {
                PatchFailed(j, why);
                return false;
            }
            return Settle(j, true, {}, {});
        }
        case Stage::WholeFile: {
            if (mWholeLogged == 0) return false;
            Downloader::Outcome out = mWhole->Take(0);
            if (!out.ready) return false;
            std::string why = out.error;
            const bool got = !out.failed && mWhole->Commit(0, why);
            mFallbackBytes += mWhole->ReceivedBytes();
            mWhole.reset();
            return Settle(j, got, out.url, why);
        }
        case Stage::Done:
            return true;
    }
    return true;
}

void DownloadBatch::PatchFailed(size_t j, const std::string& why) {
    File& file = mFiles[j];
    const std::string& target = file.whole.target;
    const std::string name =
        target.starts_with(file.whole.root) ? target.substr(file.whole.root.size()) : target;
    Util::Log("The patch of '" + name + "' did not give it (" + why + "); fetching the whole file");
    mStage[j] = Stage::WholeFile;
    mTotal += file.whole.size;
    mWholeLogged = 0;
    mWhole = std::make_unique<Downloader>(std::vector<Downloader::Item>{file.whole}, true, 1, mMirrors);
}

bool DownloadBatch::Settle(size_t j, bool placed, const std::string& url, const std::string& why) {
    mStage[j] = Stage::Done;
    if (!placed) {
        if (mHooks.failed) mHooks.failed(j, url, why);
        mStop = mOptions.stopAtFailure;
        return true;
    }
    mDurable.Add(mFiles[j].whole.target);
    if (mHooks.placed) mHooks.placed(j);
    return true;
}

void DownloadBatch::Record(const std::string& listPath, std::string_view listText) {
    // Every placed file reaches the disk before the version file vouches for it; a crash before leaves
    // files the old version file does not vouch for, so they are hashed and fetched again.
    mDurable.Finish();
    Engine::Files::WriteAtomic(listPath, listText);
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
