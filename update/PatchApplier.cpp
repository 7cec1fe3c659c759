/*
 * Applies delta patches on one worker thread and hands the outcomes back to the owner. Queue adds
 * a job and wakes the worker, Run builds the patched file under a temporary name beside its
 * target, and Take collects the results. The target is not replaced until the owner calls Place
 * with a successful result. Until then the temporary file and its claim belong to that result, and
 * are given up together by Discard or when Place succeeds.
 */
#include "update/PatchApplier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/Files.h"
#include "update/CacheClaims.h"
#include "update/CacheFolder.h"
#include "update/DeltaPatch.h"

namespace Quarzel {

namespace {

// A result that will not be placed: its temporary file goes, and so does its claim.
void Discard(const std::string& temp) {
    // Failed results carry no temporary name, so they can be passed here as they are.
    if (temp.empty()) return;
    ::unlink(temp.c_str());
    // Released after the unlink, so the file stays claimed for as long as it exists.
    CacheClaims::Release(temp);
}

}  // namespace

PatchApplier::PatchApplier() = default;

PatchApplier::~PatchApplier() {
    // The worker is joined first: after that no further result can be posted, and the Take below
    // sees the last of them.
    mThread.StopAndJoin();
    // Outcomes nobody took: their results are never placed.
    for (const Result& r : mResults->Take()) Discard(r.temp);
    mResults->Close();
}

void PatchApplier::Queue(Job job) {
    Engine::PendingWork work =
        Engine::Runtime::TrackWork("applying the patch of " + job.target, kMaxJobSeconds);
    {
        std::lock_guard lock(mMutex);
        mJobs.push_back({std::move(job), std::move(work)});
    }
    mWake.notify_all();
    // Started with the first job. The wake-up above may come before the thread exists, which loses
    // nothing, since the worker looks at the queue before it sleeps.
    if (!mThread.joinable())
        mThread = Engine::Threads::Start("patch apply", [this](std::stop_token stop) { Run(stop); });
}

std::vector<PatchApplier::Result> PatchApplier::Take() {
    return mResults->Take();
}

void PatchApplier::Run(std::stop_token stop) {
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, stop, [this] { return !mJobs.empty(); });
            // Tested before the queue, so a stop leaves the remaining jobs unapplied.
            if (stop.stop_requested()) return;  // queued jobs end their pending work as they go
            next = std::move(mJobs.front());
            mJobs.pop_front();
        }
        // Runs without the lock, so Queue can add jobs meanwhile.
        Result result = Apply(next.job, stop);
        // A result finished while the stop came in is thrown away here, and posted as failed.
        if (stop.stop_requested() && !result.temp.empty()) {
            Discard(result.temp);
            result.temp.clear();
            result.ok = false;
        }
        mResults->PostAndEnd(std::move(result), next.work);
    }
}

PatchApplier::Result PatchApplier::Apply(const Job& job, std::stop_token stop) {
    Result result;
    result.index = job.index;
    if (!job.root.empty()) {
        try {
            CacheFolder::ClearObstacles(job.root, job.target);
        } catch (const std::exception& e) {
            result.why = e.what();
            return result;
        }
    }
    // The error is not looked at: if the folder could not be made, mkstemp fails below and gives
    // the reason.
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(job.target).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // A new file of its own (mkstemp never opens a link) with a name that fits beside a long one, claimed so
    // that no clean-up (the other channel's, starting meanwhile) takes it while it is written.
    std::string temp = Engine::Files::SiblingPath(job.target, ".tmp-XXXXXX");
    // Replaces the X's in temp itself, so from here on temp is the real file's name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        result.why = "cannot create '" + temp + "': " + std::strerror(errno);
        return result;
    }
    CacheClaims::TryClaim(temp);
    ::fchmod(fd, 0644);
    int open = fd;
    try {
        const DeltaPatch::Applied applied = DeltaPatch::Apply(job.base, job.patch, fd, job.size, stop);
        // Cleared before the close, so the catch block does not close the descriptor a second time
        // when close reports an error.
        open = -1;
        if (::close(fd) != 0) throw Engine::Error("cannot write '" + temp + "': " + std::strerror(errno));
        // The patch is hashed as it is applied, so it is judged afterwards. It comes before the
        // test of the output, so that a wrong patch file is named as the cause rather than the
        // mismatch it leads to.
        if (applied.patchBytes != job.patchSize || applied.patchMd5 != job.patchMd5)
            throw Engine::Error("the patch file is not the one listed (MD5 " + applied.patchMd5 + ", " +
                                std::to_string(applied.patchBytes) + " bytes)");
        if (applied.bytes != job.size || applied.md5 != job.md5)
            throw Engine::Error("the patched file does not match the version file (MD5 " + applied.md5 +
                                ", " + std::to_string(applied.bytes) + " bytes; listed " + job.md5 + ", " +
                                std::to_string(job.size) + ")");
        result.ok = true;
        result.temp = temp;
    } catch (const std::exception& e) {
        if (open >= 0) ::close(open);
        Discard(temp);
        result.why = e.what();
    }
    return result;
}

// The temporary file lies beside the target, so the rename swaps it in as one step and a reader
// finds the old file or the new one. On failure the temporary file is deleted, so the same result
// cannot be placed again.
bool PatchApplier::Place(const Result& result, const std::string& target, std::string& why) {
    if (::rename(result.temp.c_str(), target.c_str()) == 0) {
        CacheClaims::Release(result.temp);
        return true;
    }
    why = "cannot replace '" + target + "': " + std::strerror(errno);
    Discard(result.temp);
    return false;
}

}  // namespace Quarzel
