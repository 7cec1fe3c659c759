#include "engine/core/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/core/Object.h"

namespace Engine::Files {

void RequireNoNul(std::string_view text, std::string_view what) {
    if (HasNul(text)) throw Error(std::string(what) + " contains a NUL byte");
}

void WriteAtomic(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    RequireNoNul(path, "the path '" + path.substr(0, path.find('\0')) + "...'");
    fs::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
    }
    // Any thread may write: the number is taken from one counter, started at random per process.
    static std::atomic<uint64_t> next{std::random_device{}() % 1000000000};
    const std::string tmp = SiblingPath(
        path, ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(next.fetch_add(1) % 1000000000));
    // A new file of its own: never a link or a file someone left under that name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("cannot write '" + path + "': " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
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
        if (target.filename() == name && ++writes == nth) ::_exit(137);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw Error("cannot replace '" + path + "': " + std::strerror(err));
    }
}

std::string SiblingPath(const std::string& path, std::string_view suffix) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(start);
    if (name.size() + suffix.size() <= kNameMax) return path + std::string(suffix);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a: stable across runs and builds
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char digits[18];
    std::snprintf(digits, sizeof digits, "~%016llx", static_cast<unsigned long long>(hash));
    const size_t room = kNameMax > suffix.size() + 17 ? kNameMax - suffix.size() - 17 : 0;
    size_t keep = std::min(room, name.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return path.substr(0, start) + std::string(name.substr(0, keep)) + digits + std::string(suffix);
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
