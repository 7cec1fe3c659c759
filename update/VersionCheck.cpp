#include "update/VersionCheck.h"

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "scripting/LuaLoader.h"
#include "update/CacheFolder.h"
#include "update/GameConfig.h"
#include "update/MirrorFetch.h"
#include "update/Mirrors.h"
#include "util/Util.h"

#include <algorithm>

namespace Quarzel {

using Engine::NextFrame;

namespace {

// How long the fixed-step clock waits for the comparison: hashing a whole cache of any size fits in it.
constexpr double kCompareWaitSeconds = 600;

// A name from a server's file list becomes a path only when it stays inside its folder.
std::string CachedFile(const std::string& name) {
    if (!VersionFile::IsSafeName(name))
        throw Engine::Error("refusing the file name '" + name + "' from a version file");
    return AppConst::CachePath() + name;
}

}  // namespace

VersionCheck::VersionCheck(std::string list)
    : mList(std::move(list)),
      mLocalPath(AppConst::CachePath() + mList),
      mMirrors(Mirrors::Current()),
      mStore(AppConst::CachePath()) {}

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
    mFetched->address =
        UpdateSource::WithTime(mMirrors->PlatformPath(mMirrors->current() % mMirrors->size()) + mList);
    Util::Log(logLine + mFetched->address);
    const bool main = mList != AppConst::PatchName;
    co_await MirrorFetch::List(
        mList, mMirrors, [main](const std::string& text) { return MirrorFetch::ListProblem(text, main); },
        mFetched);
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
    mLink = Delivery::FindLink(mFetched->text, "the remote " + mList);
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
    // list was never written, e.g. after a kill just before): on a thread of its own, so the frames go on
    // meanwhile. Under the fixed-step clock the next frame waits for it, as for any outside work.
    auto result = std::make_shared<Comparison>();
    mComparison = Engine::Threads::Start(
        "cache compare",
        [result, local = mLocalHashes, remote = mRemoteHashes, cache = AppConst::CachePath(),
         prefix = ScriptPrefix(), keep = StaleKeeper(),
         work = Engine::Runtime::TrackWork("the comparison of the cache folder with the version file",
                                           kCompareWaitSeconds)](std::stop_token stop) mutable {
            try {
                VersionFile::CompareVersionFile(local, remote, result->files, cache, prefix, stop, keep);
            } catch (const std::exception& e) {
                result->error = e.what();
            }
            result->done = true;
            work.End();
        });
    // Read from the next frame on, however quick the comparison: a fast machine must not see it a frame
    // sooner than a slow one (the fixed-step clock waits for it before that frame).
    do {
        co_await NextFrame{};
    } while (!result->done);
    mComparison.Join();
    mFiles = std::move(result->files);
    if (!result->error.empty()) Unreadable(Engine::Error(result->error));
}

void VersionCheck::ComparePatchList() {
    VersionFile::Decode(mFetched->text, mRemoteHashes, mRemoteSizes);
    CacheFolder::RemoveTemporaryFiles(AppConst::CachePath());
    VersionFile::WithdrawChanged(mLocalPath, mLocalHashes, mLocalSizes, mRemoteHashes);
    mLink = Delivery::FindLink(mFetched->text, "the remote " + mList);
    VersionFile::CompareVersionFile(mLocalHashes, mRemoteHashes, mFiles, AppConst::CachePath(),
                                    ScriptPrefix(), {}, StaleKeeper());
}

VersionFile::StaleKeeper VersionCheck::StaleKeeper() const {
    // A published release may offer patches from the version the cache holds: it is moved aside as a base
    // instead of deleted (and goes with the store's trim once the update is complete).
    if (!mLink) return {};
    return [store = mStore](const std::string& path, const std::string& md5) {
        return store.KeepAsBase(path, md5);
    };
}

Engine::Routine VersionCheck::FetchShipped() {
    const auto self = shared_from_this();
    auto stream = UpdateSource::Send(AppConst::StreamPath() + mList);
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

Downloader::Item VersionCheck::Item(const std::string& path, std::string target, std::string md5,
                                    uint64_t size, bool cacheBust) const {
    Downloader::Item item;
    item.address = mMirrors->PlatformPath(0) + path;
    for (size_t m = 1; m < mMirrors->size(); ++m) item.mirrors.push_back(mMirrors->PlatformPath(m) + path);
    item.target = std::move(target);
    item.md5 = std::move(md5);
    item.size = size;
    item.root = AppConst::CachePath();
    item.list = mList;
    item.cacheBust = cacheBust;
    return item;
}

Engine::Routine VersionCheck::FetchDelivery() {
    const auto self = shared_from_this();
    if (!mLink || mFiles.empty()) co_return;
    const Delivery::Link link = *mLink;
    const std::string path = mStore.ManifestPath(link.md5);
    std::string why;
    bool have = false;
    try {
        have = DeliveryStore::Holds(path, link.size) && Util::md5file(path) == link.md5;
    } catch (const std::exception&) {
    }
    if (!have) {
        // Named by its hash: no query, and whatever a mirror sends is checked against the list's line.
        Downloader download({Item(link.path(), path, link.md5, link.size, false)}, true, 1, mMirrors);
        bool logged = false;
        for (;;) {
            if (!logged && download.StartedCount() > 0) {
                Util::Log("Delivery manifest: " + download.Url(0));
                logged = true;
            }
            for (const std::string& note : download.TakeNotes()) Util::Log(note);
            if (logged && download.Take(0).ready) break;
            co_await NextFrame{};
        }
        const Downloader::Outcome out = download.Take(0);
        why = out.error;
        have = !out.failed && download.Commit(0, why);
    }
    if (have) {
        try {
            mDelivery = Delivery::Parse(Util::GetFileText(path), mRemoteHashes, mRemoteSizes,
                                        "the delivery manifest of " + mList);
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    if (!mDelivery)
        Util::LogError("The delivery manifest of " + mList + " cannot be used (" + why +
                       "): the files are fetched whole");
}

std::vector<DownloadBatch::File> VersionCheck::Plan() const {
    std::vector<DownloadBatch::File> files;
    for (const std::string& name : mFiles) {
        const uint64_t* size = mRemoteSizes.Find(name);
        if (!size) throw Engine::Error("the remote version file gives no size for '" + name + "'");
        const std::string& md5 = *mRemoteHashes.Find(name);
        const Delivery::Entry* entry = mDelivery ? mDelivery->Find(name) : nullptr;
        const bool addressed = entry && !entry->path.empty();
        DownloadBatch::File file{
            Item(addressed ? entry->path : name, CachedFile(name), md5, *size, !addressed), {}};
        const Delivery::Patch* best = nullptr;
        std::string base;
        static const std::vector<Delivery::Patch> none;
        for (const Delivery::Patch& p : entry ? entry->patches : none) {
            if (best && best->size <= p.size) continue;
            std::string at;
            if (mStore.HasBase(p.base)) {
                at = mStore.BasePath(p.base);
            } else if (const std::string* shipped = mShippedHashes.Find(name);
                       shipped && *shipped == p.base) {
                // The copy the app ships, where the shipped folder is a plain folder (the desktop).
                const uint64_t* shippedSize = mShippedSizes.Find(name);
                if (shippedSize && DeliveryStore::Holds(AppConst::StreamPath() + name, *shippedSize))
                    at = AppConst::StreamPath() + name;
            }
            if (at.empty()) continue;
            best = &p;
            base = at;
        }
        if (best) {
            DownloadBatch::File::Patch patch;
            patch.download = Item(best->path, mStore.PatchPath(best->md5), best->md5, best->size, false);
            patch.download.mayFail = true;
            patch.stored = DeliveryStore::Holds(patch.download.target, best->size);
            patch.base = base;
            file.patch = std::move(patch);
        }
        files.push_back(std::move(file));
    }
    return files;
}

void VersionCheck::TrimCache() const {
    if (!mLink) return;
    // A patch run's files are placed before its list records them: the trim waits for a quiet moment.
    if (DownloadBatch::Running() > 0) {
        Util::Log("The cache is trimmed after the next update: a download is under way");
        return;
    }
    VersionFile::HashMap patchHashes;
    VersionFile::SizeMap patchSizes;
    ReadVersionFile(AppConst::CachePath() + AppConst::PatchName, patchHashes, patchSizes);
    const int32_t megabytes = std::max(0, GameConfig::GetInt("KEEP_OLD_FILES_MB"));
    mStore.Trim(mRemoteHashes, patchHashes, static_cast<uint64_t>(megabytes) << 20);
}

}  // namespace Quarzel
