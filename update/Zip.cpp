#include "update/Zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "assets/BundleNaming.h"
#include "engine/core/Files.h"
#include "engine/core/Threads.h"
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
    // n bytes at offset, anywhere in the archive (for reading its directory): in memory, or read into
    // scratch; null when they cannot be read.
    virtual const uint8_t* At(uint64_t offset, size_t n, uint8_t* scratch) = 0;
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
    const uint8_t* At(uint64_t offset, size_t n, uint8_t*) override {
        return offset <= bytes.size() && n <= bytes.size() - offset ? bytes.data() + offset : nullptr;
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
    const uint8_t* At(uint64_t offset, size_t n, uint8_t* scratch) override {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd, scratch + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return nullptr;
            done += static_cast<size_t>(got);
        }
        return scratch;
    }
};

// Some byte ranges of an archive, back to back: what one decoder reads (see RunParallel).
struct RangedSource : Source {
    Source& whole;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [begin, end)
    size_t range = 0;
    uint64_t inRange = 0;
    std::unique_ptr<uint8_t[]> block{new uint8_t[READ_BLOCK]};
    std::string error;
    RangedSource(Source& w, std::vector<std::pair<uint64_t, uint64_t>> r) : whole(w), ranges(std::move(r)) {
        size = w.size;
    }
    la_ssize_t Next(const void** buffer) override {
        while (range < ranges.size() && ranges[range].first + inRange >= ranges[range].second) {
            ++range;
            inRange = 0;
        }
        if (range == ranges.size()) return 0;
        const uint64_t at = ranges[range].first + inRange;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(READ_BLOCK, ranges[range].second - at));
        const uint8_t* p = whole.At(at, n, block.get());
        if (!p) {
            error = "cannot read the archive: " + std::string(std::strerror(errno ? errno : EIO));
            return -1;
        }
        *buffer = p;
        inRange += n;
        position = static_cast<size_t>(at + n);
        return static_cast<la_ssize_t>(n);
    }
    const uint8_t* At(uint64_t offset, size_t n, uint8_t* scratch) override { return whole.At(offset, n, scratch); }
};

la_ssize_t ReadBlock(struct archive* a, void* client, const void** buffer) {
    auto* source = static_cast<Source*>(client);
    const la_ssize_t n = source->Next(buffer);
    if (n < 0) {
        const std::string* why = nullptr;
        if (auto* f = dynamic_cast<FileSource*>(source)) why = &f->error;
        if (auto* r = dynamic_cast<RangedSource*>(source)) why = &r->error;
        archive_set_error(a, EIO, "%s", why ? why->c_str() : "cannot read the archive");
    }
    return n;
}

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

std::string ArchiveError(struct archive* a) {
    const char* text = archive_error_string(a);
    // libarchive gives null when no error text is set, and a std::string must not be built from
    // null.
    return text ? text : "unknown error";
}

// A file written beside its target and renamed over it by Commit; dropped unless committed.
class TempFile {
public:
    explicit TempFile(const std::string& target)
        : mTarget(target), mPath(Engine::Files::SiblingPath(target, ".tmp-XXXXXX")) {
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
            // May write less than asked: if 60 of 100 bytes are taken, the next turn writes the
            // other 40 at an offset 60 higher.
            ssize_t done = ::pwrite(mFd, p, n, offset);
            if (done < 0 && errno == EINTR) continue;
            // A result of 0 counts as failure as well, since retrying it could loop forever.
            if (done <= 0) throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
            p += done;
            n -= static_cast<size_t>(done);
            offset += done;
        }
    }

    // Sets the final length, closes and renames, in that order, so the target's name never refers
    // to an incomplete file.
    void Commit(int64_t size) {
        if (::ftruncate(mFd, size) != 0)
            throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
        // Cleared before closing, so the destructor does not close the number again after a failed
        // close.
        const int fd = std::exchange(mFd, -1);
        // Closing can still report a failed write, so it is checked before the old target is
        // replaced.
        if (::close(fd) != 0) throw Engine::Error("cannot write '" + mTarget + "': " + std::strerror(errno));
        if (::rename(mPath.c_str(), mTarget.c_str()) != 0)
            throw Engine::Error("cannot replace '" + mTarget + "': " + std::strerror(errno));
        // Set last: if any step above throws, the destructor still removes the temporary file.
        mCommitted = true;
    }

private:
    std::string mTarget;
    std::string mPath;
    int mFd = -1;
    bool mCommitted = false;
};

// Stops by exception, so unwinding cleans up the file being written.
void CheckStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw ZipCancelled();
}

// Unpacking in parallel. An archive whose central directory lists entries that tile its start exactly
// (each entry's local header, name, extra field, data and data descriptor end where the next one begins,
// the last where the directory begins, nothing left out or in between) is split between several decoders
// (one fewer than the processors this process may use, at most MAX_DECODERS): decoder j reads only the
// byte ranges of the entries it owns (entry i is decoder (i - 1) % count's), back to back, with a reader of
// its own, and writes them as temporary files; so inflating, the one long pole of an archive, is shared.
// Each decoder checks that every entry it read ended exactly where the directory says the next begins;
// where it did not (the entries are not what the directory says), the unpacking goes on from there with one
// reader over the whole archive, as it does for every archive that is not so simple. Either way the
// records of the entries (a written file, a refusal's log line, a failure) come to the calling thread,
// which works through them in archive order: renames each file over its target, writes the log lines,
// reports the progress, and stops at the first failure, or at a stop asked for (from the progress action,
// by the worker's owner) before the next file. What the files, the log and the progress show is what one
// reader of the whole archive would make of it. A decoder keeps at most WINDOW entries ahead.
constexpr int MAX_DECODERS = 4;
constexpr size_t WINDOW = 64;

int DecoderCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(usable - 1, 1, MAX_DECODERS);
}

uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// Where each listed entry begins, and where the central directory does, when the entries tile the start of
// the archive exactly (see above); empty otherwise (no directory, ZIP64, a gap, an entry left out...).
struct Layout {
    std::vector<uint64_t> starts;  // starts[i - 1]: entry i's local header
    uint64_t directory = 0;        // where the central directory begins
    uint64_t End(size_t index) const { return index < starts.size() ? starts[index] : directory; }
};

Layout TiledLayout(Source& source) {
    Layout none;
    const uint64_t size = source.size;
    std::vector<uint8_t> scratch(65536 + 22);
    // The end record: the last signature whose comment fits and whose directory ends right before it
    // (what follows it, padding of the archive's last block, no reader looks at).
    const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, scratch.size()));
    const uint8_t* t = source.At(size - tail, tail, scratch.data());
    if (!t || tail < 22) return none;
    size_t eocd = std::string::npos;
    for (size_t i = tail - 22 + 1; i-- > 0;) {
        if (Le32(t + i) != 0x06054b50 || i + 22 + Le16(t + i + 20) > tail) continue;
        if (uint64_t(Le32(t + i + 16)) + Le32(t + i + 12) == size - tail + i) {
            eocd = i;
            break;
        }
    }
    if (eocd == std::string::npos) return none;
    const uint8_t* e = t + eocd;
    const uint32_t entries = Le16(e + 10), directorySize = Le32(e + 12), directory = Le32(e + 16);
    if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != entries || entries == 0xFFFF ||
        directory == 0xFFFFFFFF || directorySize == 0xFFFFFFFF || entries == 0)
        return none;
    if (uint64_t(directory) + directorySize != size - tail + eocd) return none;
    std::vector<uint8_t> dirBytes(directorySize);
    const uint8_t* d = source.At(directory, directorySize, dirBytes.data());
    if (!d) return none;
    struct Listed {
        uint64_t start, compressed;
        uint32_t flags;
    };
    std::vector<Listed> listed;
    listed.reserve(entries);
    for (size_t at = 0, i = 0; i < entries; ++i) {
        if (at + 46 > directorySize || Le32(d + at) != 0x02014b50) return none;
        const uint32_t compressed = Le32(d + at + 20), uncompressed = Le32(d + at + 24), offset = Le32(d + at + 42);
        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || offset == 0xFFFFFFFF) return none;
        listed.push_back({offset, compressed, Le16(d + at + 8)});
        at += 46 + Le16(d + at + 28) + Le16(d + at + 30) + Le16(d + at + 32);
        if (at > directorySize) return none;
    }
    uint8_t header[30], descriptor[4];
    Layout layout;
    layout.directory = directory;
    for (size_t i = 0; i < listed.size(); ++i) {
        const uint64_t next = i + 1 < listed.size() ? listed[i + 1].start : directory;
        const uint8_t* h = source.At(listed[i].start, sizeof header, header);
        if (!h || Le32(h) != 0x04034b50 || (i == 0 && listed[i].start != 0)) return none;
        uint64_t end = listed[i].start + 30 + Le16(h + 26) + Le16(h + 28) + listed[i].compressed;
        if (listed[i].flags & 8) {
            // A data descriptor: 12 bytes, or 16 with its optional signature.
            const uint8_t* s = end + 4 <= next ? source.At(end, 4, descriptor) : nullptr;
            end += s && Le32(s) == 0x08074b50 ? 16 : 12;
        }
        if (end != next || next <= listed[i].start) return none;
        layout.starts.push_back(listed[i].start);
    }
    return layout;
}

// What a decoder knows of one entry, for the calling thread.
struct EntryRecord {
    // Written, Skipped (a folder, a refused entry): the entry as one reader would take it. Failed: the
    // unpacking ends with the error. End: the archive ends here. Astray: the archive is not what its
    // directory says from here on; the unpacking goes on with one reader of the whole archive.
    enum class Kind { Written, Skipped, Failed, End, Astray } kind = Kind::Skipped;
    std::unique_ptr<TempFile> file;  // Written: complete, not yet renamed
    int64_t size = 0;
    std::string target;
    std::string log;  // a refusal or a warning for the log
    bool logError = false;
    float progress = 0;
    std::exception_ptr error;  // Failed

    static EntryRecord Of(Kind kind, std::exception_ptr error = nullptr) {
        EntryRecord r;
        r.kind = kind;
        r.error = std::move(error);
        return r;
    }
};

// The records by entry number, from every decoder to the calling thread.
class InOrder {
public:
    // first: the number of the first entry to come; count: how many there are (0: until an End comes).
    InOrder(size_t first, size_t count) : mNext(first), mCount(count) {}

    // An entry's record; an Astray one (the entry is not what the directory says) stands over any other.
    void Post(size_t index, EntryRecord record) {
        {
            std::lock_guard lock(mMutex);
            auto it = mRecords.find(index);
            if (index < mNext || (it != mRecords.end() && it->second.kind == EntryRecord::Kind::Astray)) return;
            if (it != mRecords.end()) mRecords.erase(it);
            mRecords.emplace(index, std::move(record));
        }
        mChanged.notify_all();
    }
    // Waits until index may be worked on (within the window); false once the records are no longer taken.
    bool MayDecode(size_t index) {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return mOver || index < mNext + WINDOW; });
        return !mOver;
    }
    // The record of the next entry, waiting for it; index gets its number.
    EntryRecord Next(size_t& index) {
        std::unique_lock lock(mMutex);
        index = mNext;
        if (mCount && mNext > mCount) return EntryRecord::Of(EntryRecord::Kind::End);
        mChanged.wait(lock, [&] { return mRecords.count(mNext) > 0; });
        EntryRecord r = std::move(mRecords.at(mNext));
        mRecords.erase(mNext);
        if (r.kind != EntryRecord::Kind::Astray) ++mNext;
        mChanged.notify_all();
        return r;
    }
    // No more records are taken: decoders waiting for the window give up, records not taken go (with
    // their files).
    void Close() {
        std::map<size_t, EntryRecord> dropped;
        {
            std::lock_guard lock(mMutex);
            mOver = true;
            dropped.swap(mRecords);
        }
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    size_t mNext;
    const size_t mCount;
    bool mOver = false;
    std::map<size_t, EntryRecord> mRecords;
};

void Unpack(const std::function<std::unique_ptr<Source>()>& makeSource, const std::string& unZipDirecotyPath,
            const Zip::ProgressAction& action, const std::stop_token& stop);

}  // namespace

void Zip::UnZipDirectory(std::span<const uint8_t> fileStream, const std::string& unZipDirecotyPath,
                         const ProgressAction& action, int32_t buffSize, std::stop_token stop) {
    if (!action) throw Engine::Error("Zip.UnZipDirectory: no progress callback given");
    if (buffSize <= 0) throw Engine::Error("Zip.UnZipDirectory: the buffer size must be positive");
    Unpack([&] { return std::make_unique<MemorySource>(fileStream); }, unZipDirecotyPath, action, stop);
}

void Zip::UnZipFile(const std::string& archivePath, const std::string& unZipDirecotyPath,
                    const ProgressAction& action, int32_t buffSize, std::stop_token stop) {
    if (!action) throw Engine::Error("Zip.UnZipDirectory: no progress callback given");
    if (buffSize <= 0) throw Engine::Error("Zip.UnZipDirectory: the buffer size must be positive");
    Unpack([&] { return std::make_unique<FileSource>(archivePath); }, unZipDirecotyPath, action, stop);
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
// refusal gets the log line of a refused entry.
bool IsWrittenEntry(const std::string& name, struct archive_entry* entry, std::string& refusal) {
    const auto type = archive_entry_filetype(entry);
    if (name.empty() || name.back() == '/' || type == AE_IFDIR) return false;
    if (!BundleNaming::IsSafeRelativeName(name)) {
        refusal = "Refused archive entry '" + name + "': the name leaves the target folder";
        return false;
    }
    if (type != AE_IFREG) {
        refusal = "Refused archive entry '" + name + "': not a plain file";
        return false;
    }
    return true;
}

// Writes the entry's data whole into a temporary file beside target (its parent folders made first):
// libarchive's decompressed blocks as they come, no copy through a buffer of ours.
std::unique_ptr<TempFile> WriteEntry(struct archive* reader, struct archive_entry* entry, const std::string& name,
                                     const std::string& target, int64_t& size, const std::stop_token& stop) {
    const fs::path parent = fs::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) throw Engine::Error("cannot create the folder '" + parent.string() + "': " + ec.message());
    }
    auto file = std::make_unique<TempFile>(target);
    int64_t end = 0;
    for (;;) {
        CheckStop(stop);
        const void* block = nullptr;
        size_t n = 0;
        la_int64_t offset = 0;
        const int got = archive_read_data_block(reader, &block, &n, &offset);
        if (got == ARCHIVE_EOF) break;
        // A warning here is a body that does not match its checksum: a damaged entry, not one to keep.
        if (got != ARCHIVE_OK)
            throw Engine::Error("corrupt archive at entry '" + name + "': " + ArchiveError(reader));
        file->Write(block, n, offset);
        end = std::max<int64_t>(end, offset + static_cast<int64_t>(n));
    }
    size = std::max<int64_t>(end, archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0);
    return file;
}

// The record of the entry whose header the reader just read: a folder or a refused entry passed over, or
// the entry written into a temporary file.
EntryRecord TakeEntry(struct archive* reader, struct archive_entry* entry, int status, size_t index,
                      const std::string& unZipDirecotyPath, const std::stop_token& stop) {
    EntryRecord record;
    if (status == ARCHIVE_WARN) record.log = "archive entry " + std::to_string(index) + ": " + ArchiveError(reader);
    const std::string name = EntryName(entry);
    std::string refusal;
    if (IsWrittenEntry(name, entry, refusal)) {
        record.target = unZipDirecotyPath + name;
        record.file = WriteEntry(reader, entry, name, record.target, record.size, stop);
        record.kind = EntryRecord::Kind::Written;
    } else if (!refusal.empty()) {
        record.log = std::move(refusal);
        record.logError = true;
    }
    return record;
}

float Share(uint64_t done, uint64_t size) {
    return size == 0 ? 1.0f : static_cast<float>(done) / static_cast<float>(size);
}

// One reader over the whole archive, taking the entries from number first on (those before are passed
// over): the unpacking of an archive that is not simply laid out, or the rest of one that turned out not
// to be.
void DecodeWhole(Source& source, struct archive* reader, size_t first, const std::string& unZipDirecotyPath,
                 InOrder& inOrder, const std::stop_token& stop) {
    size_t index = 1;
    try {
        for (;; ++index) {
            CheckStop(stop);
            if (index >= first && !inOrder.MayDecode(index)) return;
            struct archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) {
                inOrder.Post(index, EntryRecord::Of(EntryRecord::Kind::End));
                return;
            }
            if (status < ARCHIVE_WARN)
                throw Engine::Error("corrupt archive at entry " + std::to_string(index) + ": " + ArchiveError(reader));
            if (index < first) {
                if (archive_read_data_skip(reader) < ARCHIVE_WARN)
                    throw Engine::Error("corrupt archive at entry " + std::to_string(index) + ": " +
                                        ArchiveError(reader));
                continue;
            }
            EntryRecord record = TakeEntry(reader, entry, status, index, unZipDirecotyPath, stop);
            record.progress = Share(source.position, source.size);
            inOrder.Post(index, std::move(record));
        }
    } catch (...) {
        inOrder.Post(std::max(index, first), EntryRecord::Of(EntryRecord::Kind::Failed, std::current_exception()));
    }
}

// Decoder j of count over its own entries' ranges (see above). After each entry it checks that the next
// header it reads starts where its next range does (or that its ranges end there); if not, the entry after
// the one it took is astray.
void DecodeRanges(int j, int count, const Layout& layout, RangedSource& source, struct archive* reader,
                  const std::string& unZipDirecotyPath, InOrder& inOrder, const std::stop_token& stop) {
    const size_t entries = layout.starts.size();
    size_t index = size_t(j) + 1;
    try {
        if (index > entries || !inOrder.MayDecode(index)) return;
        struct archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            inOrder.Post(index, EntryRecord::Of(EntryRecord::Kind::Astray));
            return;
        }
        uint64_t expected = 0;  // where the next header of this decoder's stream must lie
        for (;;) {
            CheckStop(stop);
            if (status < ARCHIVE_WARN)
                throw Engine::Error("corrupt archive at entry " + std::to_string(index) + ": " + ArchiveError(reader));
            EntryRecord record = TakeEntry(reader, entry, status, index, unZipDirecotyPath, stop);
            record.progress = Share(layout.End(index), source.size);
            expected += layout.End(index) - layout.starts[index - 1];
            const size_t next = index + size_t(count);
            // The entry ended where the directory says: the next header lies where the next range begins,
            // or, after the last range, there is none before the directory (the end for a reader).
            status = archive_read_next_header(reader, &entry);
            const bool exact = next > entries ? status == ARCHIVE_EOF
                                              : status != ARCHIVE_EOF &&
                                                    archive_read_header_position(reader) == int64_t(expected);
            // The verdict on the entry after this one comes before this one's record, so it is there before
            // the entry after it can be taken.
            if (!exact) inOrder.Post(index + 1, EntryRecord::Of(EntryRecord::Kind::Astray));
            inOrder.Post(index, std::move(record));
            if (!exact || next > entries) return;
            index = next;
            if (!inOrder.MayDecode(index)) return;
        }
    } catch (...) {
        inOrder.Post(index, EntryRecord::Of(EntryRecord::Kind::Failed, std::current_exception()));
    }
}

// The records in archive order, on the calling thread: files renamed over their targets, log lines,
// progress. Returns 0 at the archive's end, or the number of the entry from which on the archive is astray.
size_t Commit(InOrder& inOrder, DiskSync::Batch& durable, const Zip::ProgressAction& action, float& shown,
              const std::stop_token& stop) {
    for (;;) {
        size_t index = 0;
        EntryRecord r = inOrder.Next(index);
        if (r.kind == EntryRecord::Kind::End) return 0;
        if (r.kind == EntryRecord::Kind::Astray) return index;
        if (r.kind == EntryRecord::Kind::Failed) std::rethrow_exception(r.error);
        // A stop is obeyed before the next file, as one reader would between entries.
        CheckStop(stop);
        if (!r.log.empty()) (r.logError ? Util::LogError(r.log) : Util::LogWarning(r.log));
        if (r.kind == EntryRecord::Kind::Written) {
            r.file->Commit(r.size);
            durable.Add(std::move(r.target));
        }
        // Every entry counts, written or not; it never goes back.
        shown = std::max(shown, r.progress);
        action(shown);
    }
}

// Decoder threads and the committing in the calling thread, until the records end; stops and joins the
// decoders however that ends.
template <class Body>
size_t RunDecoders(InOrder& inOrder, int count, Body body, DiskSync::Batch& durable,
                   const Zip::ProgressAction& action, float& shown, const std::stop_token& stop) {
    std::stop_source decodersStop;
    std::vector<Engine::OwnedThread> decoders;
    struct Ending {
        InOrder& inOrder;
        std::stop_source& decodersStop;
        std::vector<Engine::OwnedThread>& decoders;
        ~Ending() {
            decodersStop.request_stop();
            inOrder.Close();
            for (auto& d : decoders) d.Join();
        }
    } ending{inOrder, decodersStop, decoders};
    for (int j = 0; j < count; ++j) {
        decoders.push_back(Engine::Threads::Start("unzip " + std::to_string(j + 1), [&, j](std::stop_token own) {
            std::stop_callback ownStop(own, [&] { decodersStop.request_stop(); });
            body(j, decodersStop.get_token());
        }));
    }
    // The caller's stop reaches the decoders too.
    std::stop_callback callerStop(stop, [&] { decodersStop.request_stop(); });
    return Commit(inOrder, durable, action, shown, stop);
}

// Opens one more source like the first (the same file, or the same bytes).
using SourceMaker = std::function<std::unique_ptr<Source>()>;

void Unpack(const SourceMaker& makeSource, const std::string& unZipDirecotyPath, const Zip::ProgressAction& action,
            const std::stop_token& stop) {
    std::unique_ptr<Source> first = makeSource();
    // Written back on a thread of its own while the next entries are unpacked.
    DiskSync::Batch durable;
    float shown = 0;
    size_t from = 1;  // the entry the one reader of the whole archive starts taking at
    const int count = DecoderCount();
    const Layout layout = count > 1 ? TiledLayout(*first) : Layout{};
    if (layout.starts.size() >= 2) {
        std::vector<std::unique_ptr<Source>> wholes;
        std::vector<std::unique_ptr<RangedSource>> sources;
        std::vector<Reader> readers;
        const uint64_t size = first->size;
        const int decoders = static_cast<int>(std::min<size_t>(size_t(count), layout.starts.size()));
        for (int j = 0; j < decoders; ++j) {
            std::vector<std::pair<uint64_t, uint64_t>> ranges;
            for (size_t i = size_t(j) + 1; i <= layout.starts.size(); i += size_t(decoders))
                ranges.emplace_back(layout.starts[i - 1], layout.End(i));
            ranges.emplace_back(layout.directory, size);  // the reader's end, as for one reader
            wholes.push_back(j == 0 ? std::move(first) : makeSource());
            sources.push_back(std::make_unique<RangedSource>(*wholes.back(), std::move(ranges)));
            readers.push_back(OpenReader(*sources.back()));
        }
        InOrder inOrder(1, layout.starts.size());
        from = RunDecoders(
            inOrder, decoders,
            [&](int j, std::stop_token decoderStop) {
                DecodeRanges(j, decoders, layout, *sources[size_t(j)], readers[size_t(j)].get(), unZipDirecotyPath,
                             inOrder, decoderStop);
            },
            durable, action, shown, stop);
        if (from) first = makeSource();
    }
    if (from) {
        // The whole archive with one reader: from its start, or the rest of an archive that went astray.
        Reader reader = OpenReader(*first);
        InOrder inOrder(from, 0);
        RunDecoders(
            inOrder, 1,
            [&](int, std::stop_token decoderStop) {
                DecodeWhole(*first, reader.get(), from, unZipDirecotyPath, inOrder, decoderStop);
            },
            durable, action, shown, stop);
    }
    // Durable before the caller records the folder as prepared (see docs/update.md).
    durable.Finish();
}

}  // namespace

}  // namespace Quarzel
