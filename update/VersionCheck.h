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

#include "engine/core/BackgroundJob.h"
#include "engine/core/Routine.h"
#include "update/Downloader.h"
#include "update/UpdateSource.h"
#include "update/VersionFile.h"

namespace Quarzel {

class VersionCheck : public std::enable_shared_from_this<VersionCheck> {
public:
    // list: the name of the version file in the cache folder and on the resource server.
    explicit VersionCheck(std::string list);
    // Stops the comparison and waits for it: it reads this object's lists.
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
    const std::string& error() const { return mFetched->error; }
    const std::string& address() const { return mFetched->address; }
    // The remote list's text as fetched: what the local list becomes once its files are placed.
    const std::string& remoteText() const { return mRemoteText ? *mRemoteText : mFetched->text; }
    const std::string& localPath() const { return mLocalPath; }
    const VersionFile::HashMap& remote() const { return mRemoteHashes; }
    const VersionFile::HashMap& shipped() const { return mShippedHashes; }
    bool shippedOk() const { return mShippedOk; }
    const std::string& shippedError() const { return mShippedError; }
    // How many files to download, and the name of the i-th, in remote order.
    size_t fileCount() const { return mItems.size(); }
    std::string file(size_t i) const { return mItems.name(i); }
    // The sum of the listed sizes of the files to download, as CheckMainList found it.
    uint64_t total() const { return mTotal; }
    // The same, summed now; throws when the sum does not fit in 64 bits.
    uint64_t TotalSize() const;
    // The files to download as the downloader's items, built by the comparison: the resource server's
    // address and the cached path of each (a copy shares them).
    const Downloader::Items& DownloadItems() const { return mItems; }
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
    uint64_t mTotal = 0;
    uint64_t mResumable = 0;
    bool mShippedOk = false;
    std::string mShippedError;
    // Last, so it is joined before anything it uses goes away.
    std::shared_ptr<Engine::BackgroundJob> mComparison;
};

}  // namespace Quarzel
