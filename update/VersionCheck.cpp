#include "update/VersionCheck.h"

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "scripting/LuaLoader.h"
#include "update/CacheFolder.h"
#include "util/Util.h"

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
    // list was never written, e.g. after a kill just before): on a thread of its own, so the frames go on
    // meanwhile. Under the fixed-step clock the next frame waits for it, as for any outside work.
    auto result = std::make_shared<Comparison>();
    mComparison = Engine::Threads::Start(
        "cache compare",
        [result, local = mLocalHashes, remote = mRemoteHashes, cache = AppConst::CachePath(),
         prefix = ScriptPrefix(),
         work = Engine::Runtime::TrackWork("the comparison of the cache folder with the version file",
                                           kCompareWaitSeconds)](std::stop_token stop) mutable {
            try {
                VersionFile::CompareVersionFile(local, remote, result->files, cache, prefix, stop);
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
    VersionFile::CompareVersionFile(mLocalHashes, mRemoteHashes, mFiles, AppConst::CachePath(),
                                    ScriptPrefix());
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

std::vector<Downloader::Item> VersionCheck::DownloadItems() const {
    std::vector<Downloader::Item> items;
    for (const std::string& name : mFiles) {
        const uint64_t* size = mRemoteSizes.Find(name);
        if (!size) throw Engine::Error("the remote version file gives no size for '" + name + "'");
        items.push_back({AppConst::AssetPath() + name, CachedFile(name), *mRemoteHashes.Find(name), *size,
                         AppConst::CachePath(), mList});
    }
    return items;
}

}  // namespace Quarzel
