#pragma once
// The offline start: when the configuration server cannot be reached (and the setting allows it), the game
// may start from the cached version, provided the cache was prepared for this app version, a local version
// file vouches for it, and every file it lists is there (read from the shipped folder when the shipped list
// has the same hash, else from the cache folder with its listed size, and its MD5 too when the lists are
// signed).
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <memory>
#include <string>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Routine.h"
#include "update/VersionFile.h"

namespace Quarzel {

class OfflineStart : public std::enable_shared_from_this<OfflineStart> {
public:
    // refusal: what the log line of a refusal begins with.
    explicit OfflineStart(std::string refusal = "Cannot start offline: ") : mRefusal(std::move(refusal)) {}
    // Waits for a look under way: it reads this object's lists.
    ~OfflineStart() {
        if (mLook) mLook->StopAndWait();
    }
    OfflineStart(const OfflineStart&) = delete;
    OfflineStart& operator=(const OfflineStart&) = delete;
    // Looks at the cache; ready() when the game may start from it, otherwise the reason is logged
    // ("Cannot start offline: ...").
    Engine::Routine Check();
    bool ready() const { return mReady; }
    // The local list and the shipped one, for the path configuration of the start.
    const VersionFile::HashMap& cached() const { return mCached; }
    const VersionFile::HashMap& shipped() const { return mShipped; }

private:
    void Refuse(const std::string& why) const;
    std::string mRefusal;

    bool mReady = false;
    VersionFile::HashMap mCached, mShipped;
    VersionFile::SizeMap mCachedSizes, mShippedSizes;
    // Last: the look at the cached files (hashing them, with signed lists) runs on a thread of its own.
    std::shared_ptr<Engine::BackgroundJob> mLook;
};

}  // namespace Quarzel
