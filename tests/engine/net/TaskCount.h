#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace NetTest {

// The system's count of this process's threads.
inline int TaskCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// The count once it has come down to `limit`, or after a bound. A joined thread can stay listed for a
// moment after the join returns (the kernel reaps it a little later), so a count taken right after a
// join may see a thread too many; a thread that still runs never leaves the list.
inline int TaskCountSettledTo(int limit) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int n = TaskCount();
    while (n > limit && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = TaskCount();
    }
    return n;
}

}  // namespace NetTest
