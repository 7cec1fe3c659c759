#pragma once
// The version comparison of one list ("version.txt" for the update, "pversion.txt" for the patch
// channel): the local copy read from the cache folder, the remote one fetched (UpdateSource, from the
// mirrors: MirrorFetch) and decoded, and the download list, built by comparing the cache folder with the
// remote list. The comparison hashes every cached file the local list does not vouch for; it runs on a
// thread of its own that this object owns (destroying it stops and joins the thread), with the cache
// folder's housekeeping of that list (leftover temporary files, partial downloads that cannot be resumed).
// For the main list the shipped copy is read for the path configuration.
//
// A published list names a delivery manifest (Delivery): then stale cached copies are kept as patch
// bases, and the plan of the downloads takes patches and content-addressed names from it. Reading the
// manifest, choosing the patches and the store's trim after a complete update run on threads of their own
// as well (Engine::BackgroundJob).
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Routine.h"
#include "update/Delivery.h"
#include "update/DeliveryStore.h"
#include "update/DownloadBatch.h"
#include "update/Downloader.h"
#include "update/ReleaseControl.h"
#include "update/UpdateSource.h"
#include "update/VersionFile.h"

namespace Quarzel {

class Mirrors;

class VersionCheck : public std::enable_shared_from_this<VersionCheck> {
public:
    // list: the name of the version file in the cache folder and on the resource server.
    explicit VersionCheck(std::string list);
    // Stops the job under way (the comparison, the manifest's reading, the plan, the trim) and waits for
    // it: it reads this object's lists.
    ~VersionCheck();
    VersionCheck(const VersionCheck&) = delete;
    VersionCheck& operator=(const VersionCheck&) = delete;

    // Decodes the local list; without one the cache folder is created, and one that cannot be decoded is
    // logged and vouches for nothing (every cached file is hashed).
    void ReadLocal();
    // Fetches the remote list with a new "?r=" address, logged as logLine + address.
    Engine::Routine FetchRemote(std::string logLine);
    // The main list as fetched: decoded and checked (UpdateSource::CheckRemoteList), the local list's
    // changed entries withdrawn, the cache compared with it on the comparison thread, the total summed.
    // A list that cannot be read is handled as one that could not be fetched: ok() false, and error()
    // says "unreadable version file: " and why.
    Engine::Routine CheckMainList();
    // The patch list as fetched: decoded, the local list's changed entries withdrawn, the cache compared
    // with it on the comparison thread. Ends with the Engine::Error the decoding or comparison raised.
    Engine::Routine ComparePatchList();
    // Fetches and decodes the shipped copy of the list; shippedOk() false (with shippedError()) when it
    // cannot be read. Decoding errors throw.
    Engine::Routine FetchShipped();

    bool ok() const { return mFetched->ok; }
    // A server answered (what it sent was refused), as against none could be reached.
    bool reached() const { return mFetched->reached; }
    const std::string& error() const { return mFetched->error; }
    const std::string& address() const { return mFetched->address; }
    // The remote list's text as fetched: what the local list becomes once its files are placed.
    const std::string& remoteText() const { return mRemoteText ? *mRemoteText : mFetched->text; }
    const std::string& localPath() const { return mLocalPath; }
    const VersionFile::HashMap& remote() const { return mRemoteHashes; }
    const VersionFile::HashMap& shipped() const { return mShippedHashes; }
    bool shippedOk() const { return mShippedOk; }
    const VersionFile::SizeMap& shippedSizes() const { return mShippedSizes; }
    const std::string& shippedText() const { return mShippedText; }
    const std::string& shippedError() const { return mShippedError; }
    // How many files to download, and the name of the i-th, in remote order.
    size_t fileCount() const { return mItems.size(); }
    std::string file(size_t i) const { return mItems.name(i); }
    // The sum of the listed sizes of the files to download, as CheckMainList found it.
    uint64_t total() const { return mTotal; }
    // The same, summed now; throws when the sum does not fit in 64 bits.
    uint64_t TotalSize() const;
    // The files to download as the downloader's items, built by the comparison: the resource server's
    // address on every mirror (the content-addressed name once FetchDelivery found one) and the cached
    // path of each (a copy shares them).
    const Downloader::Items& DownloadItems() const { return mItems; }
    // Bytes of the partial downloads that a resume keeps (of the files, or of their patches once
    // FetchDelivery chose them): the free-space check leaves them out.
    uint64_t resumableBytes() const { return mResumable; }

    // The release's delivery manifest, when the list names one and there is something to download:
    // fetched from the mirrors (by its hash's name, checked against the list's line, capped by the list's
    // own cap), kept in the store, read on a thread; then how each file is got is chosen on a thread (the
    // store's bases and patches looked at, its partial downloads that no patch can resume removed). One
    // that cannot be had or read is logged once; every file is then fetched whole.
    Engine::Routine FetchDelivery();
    // How each file is got: by a patch from a version this host has (in the store, or the shipped copy),
    // else whole, by its content-addressed name when the manifest gives one, from every mirror.
    DownloadBatch::Plan Plan() const { return {mItems, mPatches}; }
    // The list names a delivery manifest: a release that `quarzel publish` made.
    bool published() const { return mLink.has_value(); }
    // After a complete update of a published release: what no list names goes, and the old versions kept
    // are brought within KEEP_OLD_FILES_MB of the configuration (DeliveryStore::Trim), on a thread; the
    // removals are logged from the frame after it began.
    Engine::Routine TrimCache();
    const std::shared_ptr<Mirrors>& mirrors() const { return mMirrors; }

    // Decodes the version file at path into the maps, as ReadLocal does.
    static void ReadVersionFile(const std::string& path, VersionFile::HashMap& hashes,
                                VersionFile::SizeMap& sizes);
    // The Lua host's script bundle prefix ("lua32" or "lua64").
    static std::string ScriptPrefix();

private:
    // The comparison and the housekeeping on their thread; the result is read from the next frame on.
    Engine::Routine CompareOnThread();
    // The manifest at path read on a thread and checked against link (its size and MD5) into *text; empty
    // with *why when it is not there or not the one named.
    Engine::Routine ReadManifest(std::string path, Delivery::Link link, std::shared_ptr<std::string> text,
                                 std::shared_ptr<std::string> why);
    // The choice of each file's patch on a thread, then the items' content-addressed names and the patches.
    Engine::Routine PlanOnThread();
    // What the comparison does with a cached copy that no longer matches (kept as a base when published).
    VersionFile::StaleKeeper StaleKeeper() const;
    // A download of path (under each mirror's platform folder, percent-encoded) into target.
    Downloader::Item Spelt(const std::string& path, std::string target, std::string md5, uint64_t size,
                           bool cacheBust) const;
    void Unreadable(const std::exception& e);
    // The remote list's text, shared by the maps that view into it.
    std::shared_ptr<const std::string> RemoteText();
    // Adds the remote list's file name to items (which hold the remote list's text the name views).
    void AddItem(Downloader::Items& items, std::string_view name) const;

    struct Comparison {
        std::vector<const VersionFile::HashMap::Item*> wanted;  // in remote order
        std::vector<std::string> removedTemporary, removedPartials;
        uint64_t resumable = 0;
    };

    std::string mList;
    std::string mLocalPath;
    std::shared_ptr<UpdateSource::Fetched> mFetched = std::make_shared<UpdateSource::Fetched>();
    std::shared_ptr<const std::string> mRemoteText;
    VersionFile::HashMap mLocalHashes, mRemoteHashes, mShippedHashes;
    VersionFile::SizeMap mLocalSizes, mRemoteSizes, mShippedSizes;
    Downloader::Items mItems;
    std::vector<DownloadBatch::Patch> mPatches;
    uint64_t mTotal = 0;
    uint64_t mResumable = 0;
    std::shared_ptr<Mirrors> mMirrors;
    DeliveryStore mStore;
    std::optional<Delivery::Link> mLink;
    std::shared_ptr<const Delivery> mDelivery;
    bool mShippedOk = false;
    std::string mShippedError;
    std::string mShippedText;
    std::optional<ReleaseControl::Served> mServed;
    std::string mServedName;
    // Last, so it is joined before anything it uses goes away.
    std::shared_ptr<Engine::BackgroundJob> mJob;
};

}  // namespace Quarzel
