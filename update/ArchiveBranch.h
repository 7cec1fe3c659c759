#pragma once
// The archive branch of the preparation (every platform but Android): on the first launch of an app
// version the cache folder is made anew from the shipped archive ("ab.zip", AppConst::ABZipPath). The old
// cache folder goes, the archive is found (or, at a remote address, downloaded into a file beside the cache
// folder), the extraction worker unpacks it, and its progress is reported every frame until the worker says
// it is done; then the prepared version is stored.
//
// A routine of this object holds it while it runs: create it with std::make_shared.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Routine.h"

namespace Quarzel {

class AppFacade;

class ArchiveBranch : public std::enable_shared_from_this<ArchiveBranch> {
public:
    // The report to the preload view: a label and a progress value.
    using Report = std::function<void(const std::string& label, float progress)>;
    enum class Outcome {
        NoArchive,  // nothing to unpack (none shipped, or the download failed): the check goes on without
        Unpacked,   // the cache folder holds the archive's files; the prepared version is stored
        Failed,     // the worker could not unpack it: the flow stops, the next launch tries again
    };

    // The worker is the facade's ThreadManager.
    ArchiveBranch(AppFacade& facade, Report report);

    Engine::Routine Run();
    Outcome outcome() const { return mOutcome; }

private:
    // The extraction's news as the worker's events bring it (on the main thread).
    struct Progress {
        float progress = 0;
        bool finished = false;
        bool failed = false;
    };

    // The old cache folder removed, on a thread of its own (a large folder takes long); ends with the
    // Engine::Error of a folder that cannot be removed.
    Engine::Routine RemoveCacheFolder();
    // Sets mArchivePath to the archive to unpack, or leaves it empty when there is none.
    Engine::Routine FindArchive();
    void QueueExtraction();
    Engine::Routine FollowExtraction();

    AppFacade& mFacade;
    Report mReport;
    Outcome mOutcome = Outcome::NoArchive;
    std::string mArchivePath;
    std::string mDownloaded;  // the downloaded copy of a remote archive, removed once the job ends
    std::shared_ptr<Progress> mProgress = std::make_shared<Progress>();
    std::shared_ptr<Engine::BackgroundJob> mRemoval;
};

}  // namespace Quarzel
