/*
 * Decides whether the cache can be started from, going from the cheap tests to the dear one: the
 * prepared version, the local list, the shipped list, then the files themselves on a background
 * thread. The first test that fails logs its reason and ends the routine with ready() still false.
 */
#include "update/OfflineStart.h"

#include "base/AppConst.h"
#include "engine/net/WebRequest.h"
#include "update/BodyLimits.h"
#include "update/PreparedVersion.h"
#include "update/UpdateSource.h"
#include "update/VersionCheck.h"
#include "util/Util.h"

namespace Quarzel {

void OfflineStart::Refuse(const std::string& why) const {
    Util::Log(mRefusal + why);
}

Engine::Routine OfflineStart::Check() {
    // Keeps the object alive across the waits, even if the caller lets go of it.
    const auto self = shared_from_this();
    if (!PreparedVersion::IsCurrent()) {
        Refuse("the cache holds no prepared copy of version " + AppConst::AppVersion);
        co_return;
    }
    VersionCheck::ReadVersionFile(AppConst::CachePath() + AppConst::VerionName, mCached, mCachedSizes);
    if (mCached.empty()) {
        Refuse("no local version file vouches for the cache");
        co_return;
    }
    auto stream = UpdateSource::Send(AppConst::StreamPath() + AppConst::VerionName, BodyLimits::listBytes);
    co_await stream;
    if (UpdateSource::Failed(*stream)) {
        Refuse("the shipped version file cannot be read: " + stream->error());
        stream->Dispose();
        co_return;
    }
    // Decoded before the Dispose below, while the stream still has its text.
    VersionFile::Decode(stream->text(), mShipped, mShippedSizes, "shipped " + AppConst::VerionName,
                        BodyLimits::listEntries);
    stream->Dispose();
    // Sizes always; the hashes too when the lists are signed, since then the list itself was authentic. The
    // thread reads this object's lists in place: nothing else touches them while the routine waits here.
    auto missing = std::make_shared<std::vector<std::string>>();
    // Held in a member so that the destructor can stop the job and wait for it; the result is
    // shared with the thread, whose capture keeps it alive.
    mLook = Engine::BackgroundJob::Start(
        "cache compare", "the look at the cached version", 600,
        [this, missing, cache = AppConst::CachePath(), prefix = VersionCheck::ScriptPrefix(),
         hashes = !AppConst::UpdateKey.empty()](std::stop_token) {
            *missing = VersionFile::MissingFromCache(mCached, mCachedSizes, mShipped, cache, prefix, hashes);
        });
    co_await mLook;
    // Read before the job is let go. A look that failed leaves the missing list empty, so without
    // this test it would pass for a complete cache.
    const std::string error = mLook->error();
    mLook.reset();
    if (!error.empty()) {
        Refuse("the cached files cannot be read: " + error);
        co_return;
    }
    if (!missing->empty()) {
        Refuse("the cached version is incomplete (" + std::to_string(missing->size()) +
               " files missing or changed, the first '" + missing->front() + "')");
        co_return;
    }
    mReady = true;
}

}  // namespace Quarzel
