#include "update/VersionCheck.h"

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "scripting/LuaLoader.h"
#include "update/BodyLimits.h"
#include "update/CacheFolder.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;

namespace {

// How long the fixed-step clock waits for the comparison: hashing a whole cache of any size fits in it.
constexpr double kCompareWaitSeconds = 600;

}  // namespace

VersionCheck::VersionCheck(std::string list)
    : mList(std::move(list)), mLocalPath(AppConst::CachePath() + mList) {}

VersionCheck::~VersionCheck() {
    if (mComparison) mComparison->StopAndWait();
}

std::string VersionCheck::ScriptPrefix() {
    if (LuaLoader::mode.empty()) LuaLoader loader;
    return LuaLoader::mode;
}

void VersionCheck::ReadVersionFile(const std::string& path, VersionFile::HashMap& hashes,
                                   VersionFile::SizeMap& sizes) {
    if (!Engine::Files::Exists(path)) {
        Util::CreateFolder(AppConst::CachePath());
        return;
    }
    try {
        VersionFile::Decode(std::make_shared<const std::string>(Util::GetFileText(path)), hashes, sizes,
                            "local " + path, BodyLimits::listEntries);
    } catch (const std::exception& e) {
        // Vouches for nothing, then: every cached file is hashed before it is trusted.
        Util::LogError("Ignoring the local version file " + path + ": " + e.what());
        hashes = {};
        sizes = {};
    }
}

void VersionCheck::ReadLocal() {
    ReadVersionFile(mLocalPath, mLocalHashes, mLocalSizes);
}

Engine::Routine VersionCheck::FetchRemote(std::string logLine) {
    const auto self = shared_from_this();
    mFetched->address = UpdateSource::WithTime(AppConst::AssetPath() + mList);
    Util::Log(logLine + mFetched->address);
    co_await UpdateSource::FetchList(mList, mFetched);
}

std::shared_ptr<const std::string> VersionCheck::RemoteText() {
    // Moved, not copied: the maps view into it, and it is what the local list becomes.
    if (!mRemoteText) mRemoteText = std::make_shared<const std::string>(std::move(mFetched->text));
    return mRemoteText;
}

void VersionCheck::Unreadable(const std::exception& e) {
    mFetched->ok = false;
    mFetched->error = std::string("unreadable version file: ") + e.what();
}

Engine::Routine VersionCheck::CheckMainList() {
    const auto self = shared_from_this();
    if (!ok()) co_return;
    try {
        VersionFile::Decode(RemoteText(), mRemoteHashes, mRemoteSizes, "remote " + mList,
                            BodyLimits::listEntries);
        UpdateSource::CheckRemoteList(mRemoteHashes, mRemoteSizes);
        VersionFile::WithdrawChanged(mLocalPath, mLocalHashes, mLocalSizes, mRemoteHashes);
    } catch (const std::exception& e) {
        Unreadable(e);
        co_return;
    }
    co_await CompareOnThread();
    if (!ok()) co_return;
    try {
        mTotal = TotalSize();
    } catch (const std::exception& e) {
        Unreadable(e);
    }
}

Engine::Routine VersionCheck::CompareOnThread() {
    const auto self = shared_from_this();
    // The comparison hashes every cached file the local list does not vouch for (all of them when the
    // list was never written, e.g. after a kill just before), and the housekeeping walks the cache folder:
    // on a thread of their own, so the frames go on meanwhile. Under the fixed-step clock the next frame
    // waits for them, as for any outside work. The thread reads this object's lists in place: the routine
    // that could change them is the one waiting here, and the object joins the thread before it goes.
    auto result = std::make_shared<Comparison>();
    const std::string cache = AppConst::CachePath(), assets = AppConst::AssetPath(), prefix = ScriptPrefix();
    mComparison = Engine::BackgroundJob::Start(
        "cache compare", "the comparison of the cache folder with " + mList, kCompareWaitSeconds,
        [this, result, cache, assets, prefix](std::stop_token stop) {
            result->removedTemporary = CacheFolder::RemoveTemporaryFiles(cache, stop);
            VersionFile::CompareVersionFile(
                mLocalHashes, mRemoteHashes,
                [&](std::string_view name) { result->wanted.push_back(mRemoteHashes.FindItem(name)); }, cache,
                prefix, stop);
            // Only files downloaded resumably have partial downloads; their items are spelt out here.
            std::vector<Downloader::Item> large;
            for (const auto* entry : result->wanted) {
                const uint64_t* size = mRemoteSizes.Find(entry->first);
                if (size && *size >= Downloader::kResumeBytes)
                    large.push_back({"", cache + std::string(entry->first), std::string(entry->second), *size,
                                     cache, mList});
            }
            // Partial downloads of files this list no longer wants (changed, up to date, gone) are of no use.
            result->removedPartials = Downloader::PrunePartials(cache, mList, large, stop);
            for (const Downloader::Item& item : large) result->resumable += Downloader::ResumableBytes(item);
        });
    // Read from the next frame on, however quick the comparison: a fast machine must not see it a frame
    // sooner than a slow one (the fixed-step clock waits for it before that frame).
    co_await mComparison;
    for (const std::string& path : result->removedTemporary)
        Util::Log("Removed a leftover temporary file: " + path);
    for (const std::string& path : result->removedPartials)
        Util::Log("Removed a partial download that cannot be resumed: " + path);
    const std::string error = mComparison->error();
    mComparison.reset();
    // Built here rather than on the thread: a list of 100,000 files is laid out once, in the main thread's
    // memory, as views into the remote list's text.
    mItems = Downloader::Items(assets, cache, mList);
    for (const auto& held : mRemoteHashes.holdings()) mItems.Hold(held);
    std::string refused;
    try {
        for (const auto* entry : result->wanted) AddItem(mItems, entry->first);
    } catch (const std::exception& e) {
        refused = e.what();
    }
    mResumable = result->resumable;
    // The local list has done its work: with 100,000 names it is worth giving back now.
    mLocalHashes = {};
    mLocalSizes = {};
    if (!error.empty() || !refused.empty()) Unreadable(Engine::Error(error.empty() ? refused : error));
}

Engine::Routine VersionCheck::ComparePatchList() {
    const auto self = shared_from_this();
    VersionFile::Decode(RemoteText(), mRemoteHashes, mRemoteSizes, "remote " + mList,
                        BodyLimits::listEntries);
    VersionFile::WithdrawChanged(mLocalPath, mLocalHashes, mLocalSizes, mRemoteHashes);
    co_await CompareOnThread();
    if (!ok()) throw Engine::Error(error());
}

Engine::Routine VersionCheck::FetchShipped() {
    const auto self = shared_from_this();
    auto stream = UpdateSource::Send(AppConst::StreamPath() + mList, BodyLimits::listBytes);
    co_await stream;
    if (UpdateSource::Failed(*stream)) {
        mShippedError = stream->error();
        stream->Dispose();
        co_return;
    }
    VersionFile::Decode(stream->text(), mShippedHashes, mShippedSizes, "shipped " + mList,
                        BodyLimits::listEntries);
    stream->Dispose();
    mShippedOk = true;
}

uint64_t VersionCheck::TotalSize() const {
    uint64_t total = 0;
    for (size_t i = 0; i < mItems.size(); ++i) {
        const uint64_t bytes = mItems.itemSize(i);
        if (bytes > UINT64_MAX - total)
            throw Engine::Error("the sizes in the remote version file add up to more than 64 bits can hold");
        total += bytes;
    }
    return total;
}

void VersionCheck::AddItem(Downloader::Items& items, std::string_view name) const {
    const uint64_t* size = mRemoteSizes.Find(name);
    const auto* entry = mRemoteHashes.FindItem(name);
    if (!size || !entry)
        throw Engine::Error("the remote version file gives no size for '" + std::string(name) + "'");
    if (!VersionFile::IsSafeName(name))
        throw Engine::Error("refusing the file name '" + std::string(name) + "' from a version file");
    // Views into the remote list's text, which the items hold; they encode the name into its address.
    items.AddHeld(entry->first, entry->second, *size);
}

}  // namespace Quarzel
