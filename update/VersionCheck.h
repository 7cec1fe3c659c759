#pragma once
// The version comparison of one list ("version.txt" for the update, "pversion.txt" for the patch
// channel): the local copy read from the cache folder, the remote one fetched (UpdateSource) and decoded,
// and the download list, built by comparing the cache folder with the remote list. For the main list the
// comparison hashes every cached file the local list does not vouch for, on a thread of its own that this
// object owns (destroying it stops and joins the thread); the shipped copy is read for the path
// configuration. A published list names a delivery manifest (Delivery): then stale cached copies are kept
// as patch bases, and the plan of the downloads takes patches and content-addressed names from it.
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Threads.h"
#include "update/Delivery.h"
#include "update/DeliveryStore.h"
#include "update/DownloadBatch.h"
#include "update/Downloader.h"
#include "update/UpdateSource.h"
#include "update/VersionFile.h"

namespace Quarzel {

class Mirrors;

class VersionCheck : public std::enable_shared_from_this<VersionCheck> {
public:
    // list: the name of the version file in the cache folder and on the resource server.
    explicit VersionCheck(std::string list);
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
    // The patch list as fetched: decoded, temporary files removed, the local list's changed entries
    // withdrawn, the cache compared with it on this thread. Throws what the decoding or comparison throws.
    void ComparePatchList();
    // Fetches and decodes the shipped copy of the list; shippedOk() false (with shippedError()) when it
    // cannot be read. Decoding errors throw.
    Engine::Routine FetchShipped();

    bool ok() const { return mFetched->ok; }
    const std::string& error() const { return mFetched->error; }
    const std::string& address() const { return mFetched->address; }
    // The remote list's text as fetched: what the local list becomes once its files are placed.
    const std::string& remoteText() const { return mFetched->text; }
    const std::string& localPath() const { return mLocalPath; }
    const VersionFile::HashMap& remote() const { return mRemoteHashes; }
    const VersionFile::HashMap& shipped() const { return mShippedHashes; }
    bool shippedOk() const { return mShippedOk; }
    const std::string& shippedError() const { return mShippedError; }
    // The names to download, in remote order.
    const std::vector<std::string>& files() const { return mFiles; }
    // The sum of the listed sizes of files(), as CheckMainList found it.
    uint64_t total() const { return mTotal; }
    // The same, summed now; throws for a name without a size (VersionFile::TotalSize).
    uint64_t TotalSize() const;
    // The release's delivery manifest, when the list names one and there is something to download:
    // fetched from the mirrors (by its hash's name, checked against the list's line), kept in the store.
    // One that cannot be had or read is logged once; every file is then fetched whole.
    Engine::Routine FetchDelivery();
    // How each of files() is got: by a patch from a version this host has (in the store, or the shipped
    // copy), else whole, by its content-addressed name when the manifest gives one, from every mirror.
    std::vector<DownloadBatch::File> Plan() const;
    // The list names a delivery manifest: a release that `quarzel publish` made.
    bool published() const { return mLink.has_value(); }
    // After a complete update of a published release: what no list names goes, and the old versions kept
    // are brought within KEEP_OLD_FILES_MB of the configuration (DeliveryStore::Trim).
    void TrimCache() const;
    const std::shared_ptr<Mirrors>& mirrors() const { return mMirrors; }

    // Decodes the version file at path into the maps, as ReadLocal does.
    static void ReadVersionFile(const std::string& path, VersionFile::HashMap& hashes,
                                VersionFile::SizeMap& sizes);
    // The Lua host's script bundle prefix ("lua32" or "lua64").
    static std::string ScriptPrefix();

private:
    // The comparison on its thread; the result is read from the next frame on.
    Engine::Routine CompareOnThread();
    // What the comparison does with a cached copy that no longer matches (kept as a base when published).
    VersionFile::StaleKeeper StaleKeeper() const;
    // A download of path (under each mirror's platform folder) into target.
    Downloader::Item Item(const std::string& path, std::string target, std::string md5, uint64_t size,
                          bool cacheBust) const;
    void Unreadable(const std::exception& e);

    struct Comparison {
        std::atomic<bool> done{false};
        std::vector<std::string> files;
        std::string error;
    };

    std::string mList;
    std::string mLocalPath;
    std::shared_ptr<UpdateSource::Fetched> mFetched = std::make_shared<UpdateSource::Fetched>();
    VersionFile::HashMap mLocalHashes, mRemoteHashes, mShippedHashes;
    VersionFile::SizeMap mLocalSizes, mRemoteSizes, mShippedSizes;
    std::vector<std::string> mFiles;
    uint64_t mTotal = 0;
    std::shared_ptr<Mirrors> mMirrors;
    DeliveryStore mStore;
    std::optional<Delivery::Link> mLink;
    std::optional<Delivery> mDelivery;
    bool mShippedOk = false;
    std::string mShippedError;
    // Last, so it is joined before anything it uses goes away.
    Engine::OwnedThread mComparison;
};

}  // namespace Quarzel
