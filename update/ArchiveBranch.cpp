#include "update/ArchiveBranch.h"

#include <cstdio>
#include <filesystem>

#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Files.h"
#include "engine/net/WebRequest.h"
#include "update/PreparedVersion.h"
#include "update/ThreadManager.h"
#include "update/UpdateSource.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::NextFrame;
using Engine::WaitForEndOfFrame;

ArchiveBranch::ArchiveBranch(AppFacade& facade, Report report)
    : mFacade(facade), mReport(std::move(report)) {}

Engine::Routine ArchiveBranch::Run() {
    const auto self = shared_from_this();
    co_await RemoveCacheFolder();
    Util::Log("Extract zip file: " + AppConst::ABZipPath());
    mReport("正在解压文件", 0);
    co_await FindArchive();
    if (mArchivePath.empty()) co_return;
    QueueExtraction();
    co_await FollowExtraction();
}

Engine::Routine ArchiveBranch::RemoveCacheFolder() {
    const auto self = shared_from_this();
    const std::string cache = AppConst::CachePath();
    std::error_code ec;
    if (!std::filesystem::exists(cache, ec)) co_return;
    mRemoval = Engine::BackgroundJob::Start("cache removal", "the removal of the old cache folder", 600,
                                            [cache](std::stop_token) {
                                                std::error_code failed;
                                                std::filesystem::remove_all(cache, failed);
                                                if (failed) throw Engine::Error(failed.message());
                                            });
    co_await mRemoval;
    const std::string error = mRemoval->error();
    mRemoval.reset();
    if (!error.empty()) throw Engine::Error("cannot delete the cache folder '" + cache + "': " + error);
}

Engine::Routine ArchiveBranch::FindArchive() {
    const auto self = shared_from_this();
    const std::string zipPath = AppConst::ABZipPath();
    if (zipPath.find("://") == std::string::npos) {
        if (Engine::Files::Exists(zipPath)) mArchivePath = zipPath;
        co_return;
    }
    // The worker reads the archive from its file: nothing of it passes through memory. A remote archive is
    // first downloaded into a file beside the cache folder.
    const std::string downloaded = AppConst::DataPath() + "ab.zip.download";
    auto request = Engine::WebRequest::Get(zipPath);
    request->SetDownloadFile(downloaded);
    request->Send();
    co_await request;
    const bool failed = UpdateSource::Failed(*request);
    if (failed) Util::Log("Failed to load ab.zip file: " + zipPath + "\n" + request->error());
    request->Dispose();
    if (failed) co_return;
    mArchivePath = mDownloaded = downloaded;
}

void ArchiveBranch::QueueExtraction() {
    auto threads = mFacade.GetManager<ThreadManager>();
    if (!threads) throw Engine::Error("ExtractFile: no ThreadManager is registered");
    ThreadEvent job{NotiConst::EXTRACT_FILE,
                    {ThreadManager::ArchiveFile{mArchivePath}, AppConst::CachePath()}};
    // The record, not this object: an event may still come after the branch is gone.
    threads->AddEvent(std::move(job), [record = mProgress](const NotiData& data) {
        if (data.evName == NotiConst::EXTRACT_UPDATE) {
            if (auto* p = std::any_cast<float>(&data.evParam)) record->progress = *p;
        } else if (data.evName == NotiConst::EXTRACT_FINISH) {
            record->finished = true;
        } else if (data.evName == ThreadManager::EXTRACT_FAIL) {
            record->failed = true;
        }
    });
}

Engine::Routine ArchiveBranch::FollowExtraction() {
    const auto self = shared_from_this();
    // Read from the next frame on: the fixed-step clock waits for the job there, so a quick machine does not
    // see it finish a frame sooner than a slow one.
    co_await NextFrame{};
    while (!mProgress->finished && !mProgress->failed) {
        mReport("正在解压文件", mProgress->progress);
        co_await WaitForEndOfFrame{};
    }
    if (!mDownloaded.empty()) std::remove(mDownloaded.c_str());
    if (!mProgress->finished) {
        // The worker logged why; the next launch tries the extraction again.
        mOutcome = Outcome::Failed;
        Util::Log("Extract zip file failed, the update stops.");
        mReport("解压文件失败", 0);
        co_return;
    }
    PreparedVersion::MarkCurrent();
    mOutcome = Outcome::Unpacked;
    Util::Log("Extract zip file finish.");
    mReport("解压文件完成", 1);
}

}  // namespace Quarzel
