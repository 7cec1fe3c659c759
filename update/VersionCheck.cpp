#include "update/VersionCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "scripting/LuaLoader.h"
#include "update/BodyLimits.h"
#include "update/CacheFolder.h"
#include "update/GameConfig.h"
#include "update/ListedName.h"
#include "update/MirrorFetch.h"
#include "update/Mirrors.h"
#include "update/ReleaseControl.h"
#include "update/ReleaseTrial.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;

namespace {

// How long the fixed-step clock waits for the comparison: hashing a whole cache of any size fits in it.
constexpr double kCompareWaitSeconds = 600;
// And for the store's work: reading a manifest, looking at the bases and patches, trimming the cache.
constexpr double kStoreWaitSeconds = 600;

// The file at path, read whole when it is a regular file of exactly size bytes (never through a link);
// false with why otherwise.
bool ReadExactly(const std::string& path, uint64_t size, std::string& text, std::string& why) {
    Engine::NoteBlockingWork("reading a file of the delivery store");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) {
        why = "'" + path + "' is not a file of " + std::to_string(size) + " bytes";
        return false;
    }
    text.resize(size);
    size_t have = 0;
    for (ssize_t n; have < size && (n = ::read(fd, text.data() + have, size - have)) > 0;)
        have += static_cast<size_t>(n);
    if (have != size) {
        why = "cannot read '" + path + "': " + std::strerror(errno);
        text.clear();
        return false;
    }
    return true;
}

}  // namespace

VersionCheck::VersionCheck(std::string list)
    : mList(std::move(list)),
      mLocalPath(AppConst::CachePath() + mList),
      mMirrors(Mirrors::Current()),
      mStore(AppConst::CachePath()) {}

VersionCheck::~VersionCheck() {
    if (mJob) mJob->StopAndWait();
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
    // Under release control the list is the chosen release's own, taken only as the snapshot states it.
    mServed = ReleaseControl::ServedList(mList);
    const auto& served = mServed;
    mServedName = served ? served->path : mList;
    const std::string& name = mServedName;
    mFetched->address =
        UpdateSource::WithTime(mMirrors->PlatformPath(mMirrors->current() % mMirrors->size()) + name);
    Util::Log(logLine + mFetched->address);
    const bool main = mList != AppConst::PatchName;
    // A named function, not a temporary of the co_await: its captures are destroyed once.
    MirrorFetch::Check check = [main, served = mServed](const std::string& text) {
        if (served && (text.size() != served->size || Util::md5(text) != served->md5))
            return "it is not the list the snapshot names (" + std::to_string(text.size()) + " bytes, " +
                   std::to_string(served->size) + " stated)";
        return MirrorFetch::ListProblem(text, main);
    };
    co_await MirrorFetch::List(name, mMirrors, check, mFetched);
    // One mirror is asked without the checks that choose between mirrors: the snapshot's still holds.
    if (served && mFetched->ok && (mFetched->text.size() != served->size || Util::md5(mFetched->text) != served->md5)) {
        mFetched->ok = false;
        mFetched->error = "refused: it is not the list the snapshot names (" + std::to_string(mFetched->text.size()) +
                          " bytes, " + std::to_string(served->size) + " stated)";
    }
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
    mLink = Delivery::FindLink(*mRemoteText, "the remote " + mList);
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
    const std::string cache = AppConst::CachePath(), prefix = ScriptPrefix();
    // A published release's store holds partial downloads of patches: judged once the patches are chosen.
    const std::string spare = mLink ? mStore.folder() : std::string();
    mJob = Engine::BackgroundJob::Start(
        "cache compare", "the comparison of the cache folder with " + mList, kCompareWaitSeconds,
        [this, result, cache, prefix, spare, keep = StaleKeeper()](std::stop_token stop) {
            result->removedTemporary = CacheFolder::RemoveTemporaryFiles(cache, stop);
            VersionFile::CompareVersionFile(
                mLocalHashes, mRemoteHashes,
                [&](std::string_view name) { result->wanted.push_back(mRemoteHashes.FindItem(name)); }, cache,
                prefix, stop, keep);
            // Only files downloaded resumably have partial downloads; their items are spelt out here.
            std::vector<Downloader::Item> large;
            for (const auto* entry : result->wanted) {
                const uint64_t* size = mRemoteSizes.Find(entry->first);
                if (size && *size >= Downloader::kResumeBytes)
                    large.push_back({"", cache + std::string(entry->first), std::string(entry->second), *size,
                                     cache, mList});
            }
            // Partial downloads of files this list no longer wants (changed, up to date, gone) are of no use.
            result->removedPartials = Downloader::PrunePartials(cache, mList, large, stop, spare);
            for (const Downloader::Item& item : large) result->resumable += Downloader::ResumableBytes(item);
        });
    // Read from the next frame on, however quick the comparison: a fast machine must not see it a frame
    // sooner than a slow one (the fixed-step clock waits for it before that frame).
    co_await mJob;
    for (const std::string& path : result->removedTemporary)
        Util::Log("Removed a leftover temporary file: " + path);
    for (const std::string& path : result->removedPartials)
        Util::Log("Removed a partial download that cannot be resumed: " + path);
    const std::string error = mJob->error();
    mJob.reset();
    // Built here rather than on the thread: a list of 100,000 files is laid out once, in the main thread's
    // memory, as views into the remote list's text. Each is at the same place on every mirror.
    std::vector<std::string> folders;
    for (size_t m = 0; m < mMirrors->size(); ++m) folders.push_back(mMirrors->PlatformPath(m));
    mItems = Downloader::Items(std::move(folders), cache, mList);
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
    mLink = Delivery::FindLink(*mRemoteText, "the remote " + mList);
    co_await CompareOnThread();
    if (!ok()) throw Engine::Error(error());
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
    auto stream = UpdateSource::Send(AppConst::StreamPath() + mList, BodyLimits::listBytes);
    co_await stream;
    if (UpdateSource::Failed(*stream)) {
        mShippedError = stream->error();
        stream->Dispose();
        co_return;
    }
    mShippedText = stream->text();
    VersionFile::Decode(mShippedText, mShippedHashes, mShippedSizes, "shipped " + mList, BodyLimits::listEntries);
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

Downloader::Item VersionCheck::Spelt(const std::string& path, std::string target, std::string md5,
                                     uint64_t size, bool cacheBust) const {
    // A path from the manifest goes into its address as a listed name does: percent-encoded.
    const std::string encoded = ListedName::Encoded(path);
    Downloader::Item item;
    item.address = mMirrors->PlatformPath(0) + encoded;
    for (size_t m = 1; m < mMirrors->size(); ++m) item.mirrors.push_back(mMirrors->PlatformPath(m) + encoded);
    item.target = std::move(target);
    item.md5 = std::move(md5);
    item.size = size;
    item.root = AppConst::CachePath();
    item.list = mList;
    item.cacheBust = cacheBust;
    return item;
}

Engine::Routine VersionCheck::ReadManifest(std::string path, Delivery::Link link,
                                           std::shared_ptr<std::string> text,
                                           std::shared_ptr<std::string> why) {
    const auto self = shared_from_this();
    auto read = [path, link, text, why](std::stop_token) {
        std::string bytes;
        if (!ReadExactly(path, link.size, bytes, *why)) return;
        if (const std::string md5 = Util::md5(bytes); md5 != link.md5) {
            *why = "'" + path + "' has the MD5 " + md5 + ", not " + link.md5;
            return;
        }
        *text = std::move(bytes);
    };
    mJob = Engine::BackgroundJob::Start("delivery store", "reading the delivery manifest of " + mList,
                                        kStoreWaitSeconds, std::move(read));
    co_await mJob;
    if (!mJob->error().empty()) {
        *why = mJob->error();
        text->clear();
    }
    mJob.reset();
}

Engine::Routine VersionCheck::FetchDelivery() {
    const auto self = shared_from_this();
    if (!mLink || mItems.empty()) co_return;
    const Delivery::Link link = *mLink;
    const std::string path = mStore.ManifestPath(link.md5);
    auto text = std::make_shared<std::string>();
    auto why = std::make_shared<std::string>();
    // One kept from an update cut short is used again while it is the one the list names.
    if (DeliveryStore::Holds(path, link.size)) co_await ReadManifest(path, link, text, why);
    if (text->empty()) {
        // Named by its hash: no query, and whatever a mirror sends is checked against the list's line
        // (streamed to the store, cut off past its listed size).
        Downloader download(Downloader::Items{Spelt(link.path(), path, link.md5, link.size, false)}, true, 1,
                            mMirrors);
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
        std::string failed = out.error;
        if (!out.failed && download.Commit(0, failed))
            co_await ReadManifest(path, link, text, why);
        else
            *why = failed;
    }
    if (!text->empty()) {
        try {
            mDelivery = std::make_shared<const Delivery>(
                Delivery::Parse(*text, mRemoteHashes, mRemoteSizes, "the delivery manifest of " + mList));
        } catch (const std::exception& e) {
            *why = e.what();
        }
    }
    if (!mDelivery) {
        Util::LogError("The delivery manifest of " + mList + " cannot be used (" + *why +
                       "): the files are fetched whole");
        co_return;
    }
    co_await PlanOnThread();
}

Engine::Routine VersionCheck::PlanOnThread() {
    const auto self = shared_from_this();
    struct Choice {
        size_t file = 0;
        const Delivery::Patch* patch = nullptr;
        std::string base;
        bool stored = false;
    };
    struct Planned {
        std::vector<std::pair<size_t, std::string_view>> paths;  // content-addressed names, by file
        std::vector<Choice> patches;                             // in file order
        std::vector<std::string> removedPartials;
        uint64_t resumable = 0;
    };
    auto result = std::make_shared<Planned>();
    // Each patch's choice looks at the store (and the shipped folder) for its base: on a thread, since a
    // published list of 100,000 files looks at as many files. The thread reads this object's lists and the
    // manifest in place, as the comparison does.
    mJob = Engine::BackgroundJob::Start(
        "delivery store", "the choice of the patches of " + mList, kStoreWaitSeconds,
        [this, result, stream = AppConst::StreamPath(), cache = AppConst::CachePath()](std::stop_token stop) {
            std::vector<Downloader::Item> patches;  // what the store's partial downloads may be of
            for (size_t i = 0; i < mItems.size() && !stop.stop_requested(); ++i) {
                const std::string name = mItems.name(i);
                const Delivery::Entry* entry = mDelivery->Find(name);
                if (entry && !entry->path.empty()) result->paths.emplace_back(i, entry->path);
                const Delivery::Patch* best = nullptr;
                std::string base;
                static const std::vector<Delivery::Patch> none;
                for (const Delivery::Patch& p : entry ? entry->patches : none) {
                    if (best && best->size <= p.size) continue;
                    std::string at;
                    if (mStore.HasBase(p.base)) {
                        at = mStore.BasePath(p.base);
                    } else if (const std::string_view* shipped = mShippedHashes.Find(name);
                               shipped && *shipped == p.base) {
                        // The copy the app ships, where the shipped folder is a plain folder (the desktop).
                        const uint64_t* shippedSize = mShippedSizes.Find(name);
                        if (shippedSize && DeliveryStore::Holds(stream + name, *shippedSize))
                            at = stream + name;
                    }
                    if (at.empty()) continue;
                    best = &p;
                    base = std::move(at);
                }
                if (!best) {
                    if (mItems.itemSize(i) >= Downloader::kResumeBytes)
                        result->resumable += Downloader::ResumableBytes(mItems[i]);
                    continue;
                }
                Choice choice{i, best, std::move(base),
                              DeliveryStore::Holds(mStore.PatchPath(best->md5), best->size)};
                if (!choice.stored) {
                    const Downloader::Item item{
                        "", mStore.PatchPath(best->md5), best->md5, best->size, cache, mList};
                    result->resumable += Downloader::ResumableBytes(item);
                    patches.push_back(item);
                }
                result->patches.push_back(std::move(choice));
            }
            // The store's partial downloads that no chosen patch can resume (a release since replaced).
            result->removedPartials = Downloader::PrunePartials(mStore.folder(), mList, patches, stop);
        });
    co_await mJob;
    for (const std::string& path : result->removedPartials)
        Util::Log("Removed a partial download that cannot be resumed: " + path);
    const std::string error = mJob->error();
    mJob.reset();
    if (!error.empty()) {
        Util::LogError("The delivery of " + mList + " cannot be planned (" + error +
                       "): the files are fetched whole");
        mDelivery.reset();
        co_return;
    }
    // The names view into the manifest, which the items hold from here on.
    mItems.Hold(mDelivery);
    for (const auto& [i, path] : result->paths) mItems.SetPath(i, path);
    for (const Choice& c : result->patches) {
        DownloadBatch::Patch patch;
        patch.file = c.file;
        patch.download =
            Spelt(c.patch->path, mStore.PatchPath(c.patch->md5), c.patch->md5, c.patch->size, false);
        patch.download.mayFail = true;
        patch.stored = c.stored;
        patch.base = c.base;
        mPatches.push_back(std::move(patch));
    }
    mResumable = result->resumable;
}

Engine::Routine VersionCheck::TrimCache() {
    const auto self = shared_from_this();
    if (!mLink) co_return;
    // A patch run's files are placed before its list records them: the trim waits for a quiet moment.
    if (DownloadBatch::Running() > 0) {
        Util::Log("The cache is trimmed after the next update: a download is under way");
        co_return;
    }
    auto patchHashes = std::make_shared<VersionFile::HashMap>();
    VersionFile::SizeMap patchSizes;
    ReadVersionFile(AppConst::CachePath() + AppConst::PatchName, *patchHashes, patchSizes);
    const int32_t megabytes = std::max(0, GameConfig::GetInt("KEEP_OLD_FILES_MB"));
    // A release on trial keeps the good set it replaced until it is confirmed.
    auto kept = ReleaseTrial::KeptFiles();
    auto trimmed = std::make_shared<DeliveryStore::Trimmed>();
    mJob = Engine::BackgroundJob::Start(
        "cache trim", "the trim of the cache folder", kStoreWaitSeconds,
        [this, trimmed, patchHashes, kept = std::move(kept),
         keep = static_cast<uint64_t>(megabytes) << 20](std::stop_token stop) {
            *trimmed = mStore.Trim(mRemoteHashes, *patchHashes, keep, kept ? &*kept : nullptr, stop);
        });
    co_await mJob;
    for (const std::string& line : trimmed->removed) Util::Log(line);
    if (!mJob->error().empty()) Util::LogError("The cache could not be trimmed: " + mJob->error());
    mJob.reset();
}

}  // namespace Quarzel
