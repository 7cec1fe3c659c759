#include "update/DiskSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Object.h"

namespace Quarzel {

namespace {

// The data of one file written back, and waited for unless only started; empty when it worked,
// otherwise why not.
std::string WriteBack(const std::string& file, bool wait = true) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot flush '" + file + "' to disk: " + std::strerror(errno);
    const unsigned flags =
        wait ? SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
             : SYNC_FILE_RANGE_WRITE;
    // Offset 0 with length 0 covers the file through to its end.
    const int done = ::sync_file_range(fd, 0, 0, flags);
    // Saved at once, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return done == 0 ? "" : "cannot flush '" + file + "' to disk: " + std::strerror(err);
}

// A folder's flush commits the file system's journal, with every inode and rename of the batch in it.
void FlushFolders(const std::set<std::string>& folders) {
    for (const std::string& folder : folders) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            throw Engine::Error("cannot flush '" + folder + "' to disk: " + std::strerror(err));
        }
        ::close(fd);
    }
}

}  // namespace

DiskSync::Batch::Batch()
    : mThread(Engine::Threads::Start("disk sync", [this](std::stop_token stop) { Run(stop); })) {}

DiskSync::Batch::~Batch() {
    mThread.StopAndJoin();
}

void DiskSync::Batch::Add(std::string file) {
    {
        std::lock_guard lock(mMutex);
        // The folder is taken before the name is moved into the queue. The set keeps each folder
        // once, so it is flushed once.
        mFolders.insert(std::filesystem::path(file).parent_path().string());
        mQueue.push_back(std::move(file));
    }
    mSignal.notify_all();
}

void DiskSync::Batch::Run(std::stop_token stop) {
    std::unique_lock lock(mMutex);
    for (;;) {
        // A stop (the batch dropped, the process shutting down) ends the loop at once; Finish lets it drain.
        if (!mSignal.wait(lock, stop, [&] { return mClosing || !mQueue.empty(); })) return;
        if (mQueue.empty()) return;
        std::string file = std::move(mQueue.front());
        mQueue.pop_front();
        lock.unlock();
        // Started only: the disk works on many files at once; Finish waits for them all.
        std::string why = WriteBack(file, false);
        lock.lock();
        mStarted.push_back(std::move(file));
        if (!why.empty() && mError.empty()) mError = why;
    }
}

void DiskSync::Batch::Finish() {
    Engine::NoteBlockingWork("making the downloaded or unpacked files durable");
    {
        std::lock_guard lock(mMutex);
        mClosing = true;
    }
    mSignal.notify_all();
    mThread.Join();
    if (!mError.empty()) throw Engine::Error(mError);
    // A thread stopped early (the process shutting down) left files unstarted: they are waited for too.
    for (std::string& file : mQueue) mStarted.push_back(std::move(file));
    mQueue.clear();
    for (const std::string& file : mStarted)
        if (std::string why = WriteBack(file); !why.empty()) throw Engine::Error(why);
    FlushFolders(mFolders);
}

void DiskSync::Start(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void DiskSync::MakeDurable(const std::vector<std::string>& files) {
    Engine::NoteBlockingWork("making files durable");
    std::set<std::string> folders;
    for (const std::string& file : files) {
        if (std::string why = WriteBack(file); !why.empty()) throw Engine::Error(why);
        folders.insert(std::filesystem::path(file).parent_path().string());
    }
    FlushFolders(folders);
}

}  // namespace Quarzel
