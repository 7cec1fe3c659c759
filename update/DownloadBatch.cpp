#include "update/DownloadBatch.h"

#include "engine/core/Files.h"
#include "update/GameConfig.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;

namespace {

// How long the fixed-step clock waits for the flush: a slow disk with a large batch fits in it.
constexpr double kRecordWaitSeconds = 600;

}  // namespace

DownloadBatch::DownloadBatch(Downloader::Items items, Options options, Hooks hooks)
    : mItems(std::move(items)), mOptions(std::move(options)), mHooks(std::move(hooks)) {}

DownloadBatch::~DownloadBatch() {
    if (mRecording) mRecording->StopAndWait();
}

Engine::Routine DownloadBatch::Run() {
    const auto self = shared_from_this();
    // The wire never waits for frames: the downloader fetches back to back while this routine reports
    // progress every frame and, in list order, checks and moves into place what has arrived.
    Downloader downloads(std::move(mItems), mOptions.stopAtFailure, mOptions.connections);
    const size_t count = downloads.size();
    while (mPlaced < count) {
        LogBegun(downloads);
        if (!PlaceCompleted(downloads)) {
            downloads.Stop();
            mOk = false;
            co_return;
        }
        if (mHooks.progress) mHooks.progress(downloads.ReceivedBytes());
        if (mPlaced < count) co_await NextFrame{};
    }
}

void DownloadBatch::LogBegun(Downloader& downloads) {
    for (const size_t begun = downloads.StartedCount(); mLogged < begun; ++mLogged)
        Util::Log(mOptions.logPrefix + downloads.Url(mLogged));
}

bool DownloadBatch::PlaceCompleted(Downloader& downloads) {
    for (; mPlaced < mLogged; ++mPlaced) {
        const Downloader::Outcome out = downloads.Take(mPlaced);
        if (!out.ready) break;
        std::string why = out.error;
        if (out.failed || !downloads.Commit(mPlaced, why)) {
            if (mHooks.failed) mHooks.failed(mPlaced, out.url, why);
            if (mOptions.stopAtFailure) return false;
            continue;
        }
        mDurable.Add(downloads.item(mPlaced).target);
        if (mHooks.placed) mHooks.placed(mPlaced);
    }
    return true;
}

Engine::Routine DownloadBatch::Record(std::string listPath, std::string listText) {
    const auto self = shared_from_this();
    // Every placed file reaches the disk before the version file vouches for it; a crash before leaves
    // files the old version file does not vouch for, so they are hashed and fetched again.
    mRecording = Engine::BackgroundJob::Start(
        "list record", "making the downloaded files durable", kRecordWaitSeconds,
        [this, path = std::move(listPath), text = std::move(listText)](std::stop_token) {
            mDurable.Finish();
            Engine::Files::WriteAtomic(path, text);
        });
    co_await mRecording;
    mRecordError = mRecording->error();
    mRecording.reset();
}

size_t DownloadBatch::Connections() {
    const std::string text = GameConfig::Get("DOWNLOAD_CONNECTIONS");
    if (text.empty()) return 1;
    const int32_t n = GameConfig::GetInt("DOWNLOAD_CONNECTIONS");
    const int32_t most = static_cast<int32_t>(Downloader::kMaxConnections);
    const int32_t used = n < 1 ? 1 : n > most ? most : n;
    if (used != n)
        Util::Log("DOWNLOAD_CONNECTIONS=" + text + " is not a number from 1 to " + std::to_string(most) +
                  ": using " + std::to_string(used));
    return static_cast<size_t>(used);
}

}  // namespace Quarzel
