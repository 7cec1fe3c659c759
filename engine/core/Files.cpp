/*
 * Reads and writes whole files and creates folders, treating a path that holds a NUL byte as
 * unusable. WriteAtomic fills a temporary file beside the target, syncs it and renames it over the
 * target; the sync must come first, or a power loss could leave the new name on incomplete data.
 * It throws on failure, while the other file helpers report one through their return value.
 */
#include "engine/core/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <random>
#include <sstream>

#include "engine/core/Object.h"

namespace Engine::Files {

void RequireNoNul(std::string_view text, std::string_view what) {
    if (HasNul(text)) throw Error(std::string(what) + " contains a NUL byte");
}

void WriteAtomic(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    // The message quotes the path only up to its first NUL: "a\0b" is shown as 'a...'.
    RequireNoNul(path, "the path '" + path.substr(0, path.find('\0')) + "...'");
    fs::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
    }
    static std::mt19937_64 rng{std::random_device{}()};
    std::string tmp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(rng() % 1000000000);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("cannot write '" + path + "': " + std::strerror(errno));
    // write may accept only part of the bytes, so done marks where the next call resumes; a call
    // interrupted by a signal is simply repeated.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw Error("cannot write '" + path + "': " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw Error("cannot write '" + path + "': " + std::strerror(err));
    }
    // Fault injection for the update's crash tests: the process dies between the write and the rename of
    // the file QZ_CRASH_BEFORE_RENAME names ("version.txt", or "version.txt#2" for its second write), as a
    // kill or a power loss at that moment would.
    if (const char* crash = std::getenv("QZ_CRASH_BEFORE_RENAME"); crash && *crash) {
        static int writes = 0;
        std::string name = crash;
        int nth = 1;
        if (size_t hash = name.find('#'); hash != std::string::npos) {
            nth = std::atoi(name.c_str() + hash + 1);
            name.resize(hash);
        }
        // The count rises only for a matching file name, since && stops before ++writes for the
        // others.
        if (target.filename() == name && ++writes == nth) ::_exit(137);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw Error("cannot replace '" + path + "': " + std::strerror(err));
    }
}

std::optional<std::string> Read(const std::string& path) {
    if (HasNul(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    // An empty file yields an empty string, which callers can tell from the nullopt of an
    // unreadable one.
    return ss.str();
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return !HasNul(path) && std::filesystem::exists(path, ec);
}

bool MakeDirectories(const std::string& path) {
    if (HasNul(path)) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The final state decides, because create_directories also returns false for a folder that was
    // already there.
    return std::filesystem::is_directory(path, ec);
}

}  // namespace Engine::Files
