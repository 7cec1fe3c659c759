#include "update/Zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "assets/BundleNaming.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

namespace fs = std::filesystem;

// What the read callback hands libarchive per call. The reader's position after each entry is the
// progress, so the blocks must be small next to the archive; 64 KiB keeps the callbacks rare as well.
constexpr size_t READ_BLOCK = 64 * 1024;

struct MemorySource {
    std::span<const uint8_t> bytes;
    size_t position = 0;
};

la_ssize_t ReadBlock(struct archive*, void* client, const void** buffer) {
    auto* source = static_cast<MemorySource*>(client);
    size_t n = std::min(READ_BLOCK, source->bytes.size() - source->position);
    *buffer = source->bytes.data() + source->position;
    source->position += n;
    return static_cast<la_ssize_t>(n);
}

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string ArchiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// A file written beside its target and renamed over it by Commit; dropped unless committed.
class TempFile {
public:
    explicit TempFile(const std::string& target) : mTarget(target), mPath(target + ".tmp-XXXXXX") {
        int fd = ::mkstemp(mPath.data());
        if (fd < 0) throw Engine::Error("cannot write '" + target + "': " + std::strerror(errno));
        ::fchmod(fd, 0644);
        mFile = ::fdopen(fd, "wb");
        if (!mFile) {
            int err = errno;
            ::close(fd);
            ::unlink(mPath.c_str());
            throw Engine::Error("cannot write '" + target + "': " + std::strerror(err));
        }
        std::setvbuf(mFile, nullptr, _IOFBF, 64 * 1024);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (mFile) std::fclose(mFile);
        if (!mCommitted) ::unlink(mPath.c_str());
    }

    void Write(const void* data, size_t n) {
        if (std::fwrite(data, 1, n, mFile) != n)
            throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
    }

    void Commit() {
        FILE* f = std::exchange(mFile, nullptr);
        if (std::fflush(f) != 0) {
            int err = errno;
            std::fclose(f);
            throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(err));
        }
        // Start the write-back now, so the flush at the end of the job finds most of it done.
        ::sync_file_range(::fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
        if (std::fclose(f) != 0)
            throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
        if (::rename(mPath.c_str(), mTarget.c_str()) != 0)
            throw Engine::Error("cannot replace '" + mTarget + "': " + std::strerror(errno));
        mCommitted = true;
    }

private:
    std::string mTarget;
    std::string mPath;
    FILE* mFile = nullptr;
    bool mCommitted = false;
};

void CheckStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw ZipCancelled();
}

// The files and their folders reach the disk once, after the last entry, rather than one journal commit per
// file: a crash before that leaves a folder the caller has not yet recorded as prepared, so it unpacks again.
void SyncToDisk(const std::vector<std::string>& files) {
    std::set<std::string> folders;
    auto sync = [](const std::string& path, int flags) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0 || ::fsync(fd) != 0) {
            int err = errno;
            if (fd >= 0) ::close(fd);
            throw Engine::Error("cannot flush '" + path + "' to disk: " + std::strerror(err));
        }
        ::close(fd);
    };
    for (const auto& file : files) {
        sync(file, 0);
        folders.insert(fs::path(file).parent_path().string());
    }
    for (const auto& folder : folders) sync(folder, O_DIRECTORY);
}

}  // namespace

void Zip::UnZipDirectory(std::span<const uint8_t> fileStream, const std::string& unZipDirecotyPath,
                         const ProgressAction& action, int32_t buffSize, std::stop_token stop) {
    if (!action) throw Engine::Error("Zip.UnZipDirectory: no progress callback given");
    if (buffSize <= 0) throw Engine::Error("Zip.UnZipDirectory: the buffer size must be positive");

    MemorySource source{fileStream};
    std::unique_ptr<struct archive, ArchiveFree> reader(archive_read_new());
    if (!reader) throw Engine::Error("Zip.UnZipDirectory: out of memory");
    archive_read_support_format_zip_streamable(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, ReadBlock, nullptr) != ARCHIVE_OK)
        throw Engine::Error("cannot read the archive: " + ArchiveError(reader.get()));

    std::vector<char> buffer(static_cast<size_t>(buffSize));
    auto report = [&] {
        action(static_cast<float>(source.position) / static_cast<float>(fileStream.size()));
    };
    std::vector<std::string> written;
    for (size_t index = 1;; ++index) {
        CheckStop(stop);
        struct archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN)
            throw Engine::Error("corrupt archive at entry " + std::to_string(index) + ": " +
                                ArchiveError(reader.get()));
        if (status == ARCHIVE_WARN)
            Util::LogWarning("archive entry " + std::to_string(index) + ": " + ArchiveError(reader.get()));
        const char* raw = archive_entry_pathname_utf8(entry);
        if (!raw) raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        std::replace(name.begin(), name.end(), '\\', '/');

        auto type = archive_entry_filetype(entry);
        if (name.empty() || name.back() == '/' || type == AE_IFDIR) {
            report();
            continue;
        }
        if (!BundleNaming::IsSafeRelativeName(name)) {
            Util::LogError("Refused archive entry '" + name + "': the name leaves the target folder");
            report();
            continue;
        }
        if (type != AE_IFREG) {
            Util::LogError("Refused archive entry '" + name + "': not a plain file");
            report();
            continue;
        }

        std::string target = unZipDirecotyPath + name;
        fs::path parent = fs::path(target).parent_path();
        if (!parent.empty()) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec)
                throw Engine::Error("cannot create the folder '" + parent.string() + "': " + ec.message());
        }
        TempFile file(target);
        for (;;) {
            CheckStop(stop);
            la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
            if (n < 0)
                throw Engine::Error("corrupt archive at entry '" + name + "': " + ArchiveError(reader.get()));
            if (n == 0) break;
            file.Write(buffer.data(), static_cast<size_t>(n));
        }
        file.Commit();
        written.push_back(target);
        report();
    }
    SyncToDisk(written);
}

}  // namespace Quarzel
