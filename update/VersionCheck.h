#pragma once
// The version comparison of one list ("version.txt" for the update, "pversion.txt" for the patch
// channel): the local copy read from the cache folder, the remote one fetched (UpdateSource) and decoded,
// and the download list, built by comparing the cache folder with the remote list. The comparison hashes
// every cached file the local list does not vouch for; it runs on a thread of its own that this object
// owns (destroying it stops and joins the thread), with the cache folder's housekeeping of that list
// (leftover temporary files, partial downloads that cannot be resumed). For the main list the shipped copy
// is read for the path configuration.
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/BackgroundJob.h"
#include "update/Downloader.h"
#include "update/UpdateSource.h"
#include "update/VersionFile.h"

namespace Quarzel {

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
    // The patch list as fetched: decoded, the local list's changed entries withdrawn, the cache compared
    // with it on the comparison thread. Ends with the Engine::Error the decoding or comparison raised.
    Engine::Routine ComparePatchList();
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
    // files() as the downloader's items: the resource server's address and the cached path of each.
    std::vector<Downloader::Item> DownloadItems() const;
    // The items the comparison built (DownloadItems, once), handed over.
    std::vector<Downloader::Item> TakeItems() { return std::move(mItems); }
    // Bytes of the items' partial downloads that a resume keeps: the free-space check leaves them out.
    uint64_t resumableBytes() const { return mResumable; }

    // Decodes the version file at path into the maps, as ReadLocal does.
    static void ReadVersionFile(const std::string& path, VersionFile::HashMap& hashes,
                                VersionFile::SizeMap& sizes);
    // The Lua host's script bundle prefix ("lua32" or "lua64").
    static std::string ScriptPrefix();

private:
    // The comparison and the housekeeping on their thread; the result is read from the next frame on.
    Engine::Routine CompareOnThread();
    void Unreadable(const std::exception& e);
    // The downloader's items for files of this list, with the addresses and folders given.
    static std::vector<Downloader::Item> ItemsFor(const std::vector<std::string>& files,
                                                  const VersionFile::HashMap& hashes,
                                                  const VersionFile::SizeMap& sizes, const std::string& assetPath,
                                                  const std::string& cachePath, const std::string& list);

    struct Comparison {
        std::vector<std::string> files;
        std::vector<Downloader::Item> items;
        std::vector<std::string> removedTemporary, removedPartials;
        uint64_t resumable = 0;
    };

    std::string mList;
    std::string mLocalPath;
    std::shared_ptr<UpdateSource::Fetched> mFetched = std::make_shared<UpdateSource::Fetched>();
    VersionFile::HashMap mLocalHashes, mRemoteHashes, mShippedHashes;
    VersionFile::SizeMap mLocalSizes, mRemoteSizes, mShippedSizes;
    std::vector<std::string> mFiles;
    std::vector<Downloader::Item> mItems;
    uint64_t mTotal = 0;
    uint64_t mResumable = 0;
    bool mShippedOk = false;
    std::string mShippedError;
    // Last, so it is joined before anything it uses goes away.
    std::shared_ptr<Engine::BackgroundJob> mComparison;
};

}  // namespace Quarzel
