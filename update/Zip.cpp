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

static_assert(sizeof(off_t) == 8,
              "built without _FILE_OFFSET_BITS=64: archives of 2 GiB and more would fail");

namespace {

namespace fs = std::filesystem;

// What the read callback hands libarchive per call. The reader's position after each entry is the
// progress, so the blocks must be small next to the archive; 64 KiB keeps the callbacks rare as well.
constexpr size_t READ_BLOCK = 64 * 1024;

// Where libarchive's bytes come from; position is what it has been handed so far (the progress). 64-bit
// on every processor: an archive file may be larger than a 32-bit size_t.
struct Source {
    uint64_t position = 0;
    uint64_t size = 0;
    virtual ~Source() = default;
    virtual la_ssize_t Next(const void** buffer) = 0;
};

struct MemorySource : Source {
    std::span<const uint8_t> bytes;
    explicit MemorySource(std::span<const uint8_t> b) : bytes(b) { size = b.size(); }
    la_ssize_t Next(const void** buffer) override {
        const size_t n = std::min(READ_BLOCK, bytes.size() - static_cast<size_t>(position));
        *buffer = bytes.data() + static_cast<size_t>(position);
        position += n;
        return static_cast<la_ssize_t>(n);
    }
};

// Reads the archive file a block at a time; the kernel's read-ahead keeps the worker fed.
struct FileSource : Source {
    int fd = -1;
    std::string path;
    std::unique_ptr<uint8_t[]> block{new uint8_t[READ_BLOCK]};
    std::string error;
    explicit FileSource(const std::string& p) : path(p) {
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw Engine::Error("cannot open the archive '" + p + "': " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw Engine::Error("cannot read the archive '" + p + "': not a file");
        }
        size = static_cast<uint64_t>(st.st_size);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ~FileSource() override {
        if (fd >= 0) ::close(fd);
    }
    la_ssize_t Next(const void** buffer) override {
        for (;;) {
            const ssize_t n = ::read(fd, block.get(), READ_BLOCK);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read the archive '" + path + "': " + std::strerror(errno);
                return -1;
            }
            *buffer = block.get();
            position += static_cast<uint64_t>(n);
            return n;
        }
    }
};

la_ssize_t ReadBlock(struct archive* a, void* client, const void** buffer) {
    auto* source = static_cast<Source*>(client);
    const la_ssize_t n = source->Next(buffer);
    if (n < 0) archive_set_error(a, EIO, "%s", static_cast<FileSource*>(source)->error.c_str());
    return n;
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

void Unpack(Source& source, const std::string& unZipDirecotyPath, const Zip::ProgressAction& action,
            const std::stop_token& stop);

}  // namespace

void Zip::UnZipDirectory(std::span<const uint8_t> fileStream, const std::string& unZipDirecotyPath,
                         const ProgressAction& action, int32_t buffSize, std::stop_token stop) {
    if (!action) throw Engine::Error("Zip.UnZipDirectory: no progress callback given");
    if (buffSize <= 0) throw Engine::Error("Zip.UnZipDirectory: the buffer size must be positive");
    MemorySource source(fileStream);
    Unpack(source, unZipDirecotyPath, action, stop);
}

void Zip::UnZipFile(const std::string& archivePath, const std::string& unZipDirecotyPath,
                    const ProgressAction& action, int32_t buffSize, std::stop_token stop) {
    if (!action) throw Engine::Error("Zip.UnZipDirectory: no progress callback given");
    if (buffSize <= 0) throw Engine::Error("Zip.UnZipDirectory: the buffer size must be positive");
    FileSource source(archivePath);
    Unpack(source, unZipDirecotyPath, action, stop);
}

namespace {

using Reader = std::unique_ptr<struct archive, ArchiveFree>;

Reader OpenReader(Source& source) {
    Reader reader(archive_read_new());
    if (!reader) throw Engine::Error("Zip.UnZipDirectory: out of memory");
    archive_read_support_format_zip_streamable(reader.get());
    if (archive_read_open(reader.get(), static_cast<Source*>(&source), nullptr, ReadBlock, nullptr) != ARCHIVE_OK)
        throw Engine::Error("cannot read the archive: " + ArchiveError(reader.get()));
    return reader;
}

// The next entry's header; false at the end of the archive. A damaged header throws.
bool NextEntry(struct archive* reader, size_t index, struct archive_entry*& entry) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return false;
    if (status < ARCHIVE_WARN)
        throw Engine::Error("corrupt archive at entry " + std::to_string(index) + ": " +
                            ArchiveError(reader));
    if (status == ARCHIVE_WARN)
        Util::LogWarning("archive entry " + std::to_string(index) + ": " + ArchiveError(reader));
    return true;
}

// The entry's name with "/" for every backslash.
std::string EntryName(struct archive_entry* entry) {
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Whether the entry becomes a file: not for a folder, nor (refused with a log line) for a name that would
// leave the target folder or an entry that is not a plain file.
bool IsWrittenEntry(const std::string& name, struct archive_entry* entry) {
    const auto type = archive_entry_filetype(entry);
    if (name.empty() || name.back() == '/' || type == AE_IFDIR) return false;
    if (!BundleNaming::IsSafeRelativeName(name)) {
        Util::LogError("Refused archive entry '" + name + "': the name leaves the target folder");
        return false;
    }
    if (type != AE_IFREG) {
        Util::LogError("Refused archive entry '" + name + "': not a plain file");
        return false;
    }
    return true;
}

// Writes the entry's data whole under target (its parent folders made first).
void WriteEntry(struct archive* reader, struct archive_entry* entry, const std::string& name,
                const std::string& target, const std::stop_token& stop) {
    const fs::path parent = fs::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) throw Engine::Error("cannot create the folder '" + parent.string() + "': " + ec.message());
    }
    TempFile file(target);
    // libarchive's own decompressed blocks go straight to the file: no copy through a buffer of ours.
    int64_t end = 0;
    for (;;) {
        CheckStop(stop);
        const void* block = nullptr;
        size_t n = 0;
        la_int64_t offset = 0;
        const int got = archive_read_data_block(reader, &block, &n, &offset);
        if (got == ARCHIVE_EOF) break;
        if (got < ARCHIVE_WARN)
            throw Engine::Error("corrupt archive at entry '" + name + "': " + ArchiveError(reader));
        file.Write(block, n, offset);
        end = std::max<int64_t>(end, offset + static_cast<int64_t>(n));
    }
    file.Commit(std::max<int64_t>(end, archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0));
}

void Unpack(Source& source, const std::string& unZipDirecotyPath, const Zip::ProgressAction& action,
            const std::stop_token& stop) {
    Reader reader = OpenReader(source);
    auto report = [&] {
        action(source.size == 0 ? 1.0f : static_cast<float>(source.position) / static_cast<float>(source.size));
    };
    // Written back on a thread of its own while the next entries are unpacked.
    DiskSync::Batch durable;
    for (size_t index = 1;; ++index) {
        CheckStop(stop);
        struct archive_entry* entry = nullptr;
        if (!NextEntry(reader.get(), index, entry)) break;
        const std::string name = EntryName(entry);
        if (IsWrittenEntry(name, entry)) {
            const std::string target = unZipDirecotyPath + name;
            WriteEntry(reader.get(), entry, name, target, stop);
            durable.Add(target);
        }
        // Every entry counts, written or not.
        report();
    }
    // Durable before the caller records the folder as prepared (see docs/update.md).
    durable.Finish();
}

}  // namespace

}  // namespace Quarzel
