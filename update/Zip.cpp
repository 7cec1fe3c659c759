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
#include <utility>
#include <vector>

#include "assets/BundleNaming.h"
#include "update/DiskSync.h"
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
        mFd = ::mkstemp(mPath.data());
        if (mFd < 0) throw Engine::Error("cannot write '" + target + "': " + std::strerror(errno));
        ::fchmod(mFd, 0644);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (mFd >= 0) ::close(mFd);
        if (!mCommitted) ::unlink(mPath.c_str());
    }

    // Writes at the entry's offset, so a block after a hole lands where it belongs.
    void Write(const void* data, size_t n, int64_t offset) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            ssize_t done = ::pwrite(mFd, p, n, offset);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
            p += done;
            n -= static_cast<size_t>(done);
            offset += done;
        }
    }

    void Commit(int64_t size) {
        if (::ftruncate(mFd, size) != 0)
            throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
        const int fd = std::exchange(mFd, -1);
        if (::close(fd) != 0) throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
        if (::rename(mPath.c_str(), mTarget.c_str()) != 0)
            throw Engine::Error("cannot replace '" + mTarget + "': " + std::strerror(errno));
        mCommitted = true;
    }

private:
    std::string mTarget;
    std::string mPath;
    int mFd = -1;
    bool mCommitted = false;
};

void CheckStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw ZipCancelled();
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

    auto report = [&] {
        action(static_cast<float>(source.position) / static_cast<float>(fileStream.size()));
    };
    // Written back on a thread of its own while the next entries are unpacked.
    DiskSync::Batch durable;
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
        // libarchive's own decompressed blocks go straight to the file: no copy through a buffer of ours.
        int64_t end = 0;
        for (;;) {
            CheckStop(stop);
            const void* block = nullptr;
            size_t n = 0;
            la_int64_t offset = 0;
            const int got = archive_read_data_block(reader.get(), &block, &n, &offset);
            if (got == ARCHIVE_EOF) break;
            if (got < ARCHIVE_WARN)
                throw Engine::Error("corrupt archive at entry '" + name + "': " + ArchiveError(reader.get()));
            file.Write(block, n, offset);
            end = std::max<int64_t>(end, offset + static_cast<int64_t>(n));
        }
        file.Commit(std::max<int64_t>(end, archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0));
        durable.Add(target);
        report();
    }
    // Durable before the caller records the folder as prepared (see docs/update.md).
    durable.Finish();
}

}  // namespace Quarzel
