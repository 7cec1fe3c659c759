#include "update/VersionCheck.h"

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "scripting/LuaLoader.h"
#include "update/BodyLimits.h"
#include "update/CacheFolder.h"
#include "update/ListedName.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;

namespace {

// How long the fixed-step clock waits for the comparison: hashing a whole cache of any size fits in it.
constexpr double kCompareWaitSeconds = 600;

}  // namespace

VersionCheck::VersionCheck(std::string list)
    : mList(std::move(list)), mLocalPath(AppConst::CachePath() + mList) {}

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
        VersionFile::Decode(Util::GetFileText(path), hashes, sizes);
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

void VersionCheck::Unreadable(const std::exception& e) {
    mFetched->ok = false;
    mFetched->error = std::string("unreadable version file: ") + e.what();
}

Engine::Routine VersionCheck::CheckMainList() {
    const auto self = shared_from_this();
    if (!ok()) co_return;
    try {
        VersionFile::Decode(mFetched->text, mRemoteHashes, mRemoteSizes);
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
            VersionFile::CompareVersionFile(mLocalHashes, mRemoteHashes, result->files, cache, prefix, stop);
            result->items = ItemsFor(result->files, mRemoteHashes, mRemoteSizes, assets, cache, mList);
            // Partial downloads of files this list no longer wants (changed, up to date, gone) are of no use.
            result->removedPartials = Downloader::PrunePartials(cache, mList, result->items, stop);
            for (const Downloader::Item& item : result->items) result->resumable += Downloader::ResumableBytes(item);
        });
    // Read from the next frame on, however quick the comparison: a fast machine must not see it a frame
    // sooner than a slow one (the fixed-step clock waits for it before that frame).
    co_await mComparison;
    for (const std::string& path : result->removedTemporary) Util::Log("Removed a leftover temporary file: " + path);
    for (const std::string& path : result->removedPartials)
        Util::Log("Removed a partial download that cannot be resumed: " + path);
    const std::string error = mComparison->error();
    mComparison.reset();
    mFiles = std::move(result->files);
    mItems = std::move(result->items);
    mResumable = result->resumable;
    if (!error.empty()) Unreadable(Engine::Error(error));
}

Engine::Routine VersionCheck::ComparePatchList() {
    const auto self = shared_from_this();
    VersionFile::Decode(mFetched->text, mRemoteHashes, mRemoteSizes);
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
    VersionFile::Decode(stream->text(), mShippedHashes, mShippedSizes);
    stream->Dispose();
    mShippedOk = true;
}

uint64_t VersionCheck::TotalSize() const {
    return VersionFile::TotalSize(mFiles, mRemoteSizes);
}

std::vector<Downloader::Item> VersionCheck::DownloadItems() const {
    return ItemsFor(mFiles, mRemoteHashes, mRemoteSizes, AppConst::AssetPath(), AppConst::CachePath(), mList);
}

std::vector<Downloader::Item> VersionCheck::ItemsFor(const std::vector<std::string>& files,
                                                     const VersionFile::HashMap& hashes,
                                                     const VersionFile::SizeMap& sizes,
                                                     const std::string& assetPath, const std::string& cachePath,
                                                     const std::string& list) {
    std::vector<Downloader::Item> items;
    items.reserve(files.size());
    for (const std::string& name : files) {
        const uint64_t* size = sizes.Find(name);
        if (!size) throw Engine::Error("the remote version file gives no size for '" + name + "'");
        if (!VersionFile::IsSafeName(name))
            throw Engine::Error("refusing the file name '" + name + "' from a version file");
        // A listed name is a path below the server's folder: what is not a path character is encoded.
        items.push_back({assetPath + ListedName::Encoded(name), cachePath + name, *hashes.Find(name), *size,
                         cachePath, list});
    }
    return items;
}

}  // namespace Quarzel
