#pragma once
// Applies delta patches off the main thread. One owned thread ("patch apply") takes the jobs in the order
// they were queued and, for each, streams the new version into a temporary file beside its target
// ("name.tmp-XXXXXX", a new file of its own, cut to fit beside a long name: Engine::Files::SiblingPath;
// claimed in CacheClaims until it is placed or removed, so no clean-up takes it meanwhile) while it takes
// the result's MD5 and length, checks both against the list entry (and
// the patch against its own), and hands the outcome to the main thread through a mailbox. The main thread
// places the result (Place: a rename over the target), so a file under a listed name is always whole and
// vouched for.
//
// Every job is pending work from the moment it is queued until its outcome is posted: under the
// fixed-step clock the next frame waits for it, so results land at the same frame on any machine, and
// never within the frame that queued them. Destroying the applier stops the thread between two blocks,
// removes the temporary files of jobs not placed, and joins it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Mailbox.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

namespace Quarzel {

class PatchApplier {
public:
    struct Job {
        size_t index = 0;      // the caller's, handed back with the outcome
        std::string base;      // the old version
        std::string patch;     // the patch file
        std::string patchMd5;  // what the patch file must hash to
        uint64_t patchSize = 0;
        std::string target;  // where the result goes (its temporary file is made beside it)
        std::string md5;     // what the result must hash to, from the list
        uint64_t size = 0;
        std::string root;  // the cache folder: obstacles inside it are cleared before the file is made
    };
    struct Result {
        size_t index = 0;
        bool ok = false;
        std::string temp;  // the verified result, when ok
        std::string why;   // otherwise
    };

    PatchApplier();
    ~PatchApplier();
    PatchApplier(const PatchApplier&) = delete;
    PatchApplier& operator=(const PatchApplier&) = delete;

    // Main thread: queues a job (as pending work); the thread starts with the first.
    void Queue(Job job);
    // Main thread: the outcomes posted so far, in the order the jobs ran.
    std::vector<Result> Take();
    // Main thread: renames a result over its target; false with why when that fails (the temporary file
    // is removed either way).
    static bool Place(const Result& result, const std::string& target, std::string& why);

    // How long the fixed-step clock waits for one job before it gives up (a 128 MiB file takes a second).
    static constexpr double kMaxJobSeconds = 120;

private:
    struct Queued {
        Job job;
        Engine::PendingWork work;
    };
    void Run(std::stop_token stop);
    static Result Apply(const Job& job, std::stop_token stop);

    std::shared_ptr<Engine::Mailbox<Result>> mResults = Engine::Mailbox<Result>::Make();
    std::mutex mMutex;
    std::condition_variable_any mWake;
    std::deque<Queued> mJobs;  // guarded by mMutex
    // Last, so it is joined before what it uses goes away.
    Engine::OwnedThread mThread;
};

}  // namespace Quarzel
