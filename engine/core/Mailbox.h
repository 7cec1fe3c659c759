#pragma once
// The one way a thread hands work to the main thread: any thread posts, the main thread takes everything
// posted so far, oldest first, between frames.
//
// Threads hold the mailbox by shared_ptr, so one that finishes after its reader is gone still has a
// mailbox to post to; the reader closes it when it goes, and a post to a closed mailbox is dropped. A
// capacity bounds what a flooding thread can pile up: a post beyond it is refused, and the poster decides
// what that means (a socket drops the connection, a worker waits).
//
// With the fixed-step clock, a poster that holds pending work posts first and ends the work after
// (PostAndEnd): the next frame then sees the message at a frame that does not depend on the machine.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"

namespace Engine {

template <class T>
class Mailbox {
public:
    explicit Mailbox(size_t capacity = std::numeric_limits<size_t>::max()) : mCapacity(capacity) {}
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    static std::shared_ptr<Mailbox> Make(size_t capacity = std::numeric_limits<size_t>::max()) {
        return std::make_shared<Mailbox>(capacity);
    }

    // Any thread. False when the message was dropped: the mailbox is closed or full.
    bool Post(T message) {
        {
            std::lock_guard lock(mMutex);
            if (mClosed || mMessages.size() >= mCapacity) return false;
            mMessages.push_back(std::move(message));
        }
        mPosted.notify_all();
        return true;
    }
    // Any thread: posts, then ends the pending work that waited for this message.
    bool PostAndEnd(T message, PendingWork& work) {
        const bool posted = Post(std::move(message));
        work.End();
        return posted;
    }

    // The reader: everything posted since the last Take, oldest first.
    std::vector<T> Take() {
        std::vector<T> taken;
        std::lock_guard lock(mMutex);
        taken.swap(mMessages);
        return taken;
    }
    // The reader, outside the frame loop (a tool pumping until a result is in): waits until a message
    // waits, the mailbox is closed or the time has come; true when a message waits.
    bool WaitUntil(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mMutex);
        mPosted.wait_until(lock, until, [this] { return mClosed || !mMessages.empty(); });
        return !mMessages.empty();
    }
    // The reader: drops what waits; later posts are dropped too, until Reopen.
    void Close() {
        std::vector<T> dropped;  // destroyed unlocked: a message may hold pending work or a mailbox
        {
            std::lock_guard lock(mMutex);
            mClosed = true;
            dropped.swap(mMessages);
        }
        mPosted.notify_all();
    }
    // The reader: drops what waits and takes posts again (a connection made anew).
    void Clear() {
        std::vector<T> dropped;
        std::lock_guard lock(mMutex);
        dropped.swap(mMessages);
    }
    void Reopen() {
        std::lock_guard lock(mMutex);
        mClosed = false;
    }

    size_t size() const {
        std::lock_guard lock(mMutex);
        return mMessages.size();
    }
    bool empty() const { return size() == 0; }
    bool closed() const {
        std::lock_guard lock(mMutex);
        return mClosed;
    }
    size_t capacity() const { return mCapacity; }

private:
    mutable std::mutex mMutex;
    std::condition_variable mPosted;
    std::vector<T> mMessages;
    const size_t mCapacity;
    bool mClosed = false;
};

}  // namespace Engine
