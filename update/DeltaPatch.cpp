/*
 * Builds a zstd frame against an old version of a file, and decodes such a frame back into the new
 * version. Both ways of applying take their context from Decoder and call ZSTD_decompressStream
 * until it returns 0, the end of the frame. Apply works on files and puts each decoded block
 * through the limit test, the MD5 and the write, in that order; ApplyInMemory collects the blocks
 * in a string and hashes nothing. The output descriptor stays the caller's and is not closed or
 * flushed here.
 */
#include "update/DeltaPatch.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/Object.h"

namespace Quarzel::DeltaPatch {

namespace {

using Engine::Error;

std::string Hex(const unsigned char* digest, unsigned length) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// Index of the highest set bit: 1 gives 0 and 1024 gives 10. Zero gives 0 as well.
unsigned HighBit(uint64_t v) {
    unsigned bit = 0;
    while (v >>= 1) ++bit;
    return bit;
}

struct Md5 {
    Md5() { EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr); }
    void Add(const void* data, size_t n) { EVP_DigestUpdate(ctx.get(), data, n); }
    // Ends the digest, so it is called once, after the last Add.
    std::string Final() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &length);
        return Hex(digest, length);
    }
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    // Initialised before the constructor's body runs, which needs the context to exist.
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// zstd returns lengths and errors in the same size_t, so a result goes through here before it is
// used as a length.
void Check(size_t code, const char* what) {
    if (ZSTD_isError(code)) throw Error(std::string(what) + ": " + ZSTD_getErrorName(code));
}

// A read-only view of a whole file; an empty file maps to nothing.
class Mapped {
public:
    explicit Mapped(const std::string& path) {
        mFd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (mFd < 0) throw Error("cannot open the base '" + path + "': " + std::strerror(errno));
        struct stat st {};
        // The destructor does not run when a constructor throws, so each failing branch from here
        // on closes mFd itself.
        if (::fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(mFd);
            throw Error("the base '" + path + "' is not a regular file");
        }
        mSize = static_cast<size_t>(st.st_size);
        if (mSize > kMaxFileBytes) {
            ::close(mFd);
            throw Error("the base '" + path + "' is too large to patch");
        }
        // mmap refuses a length of 0, so an empty base keeps a null mData and a size of 0, which
        // Decoder accepts.
        if (mSize > 0) {
            void* at = ::mmap(nullptr, mSize, PROT_READ, MAP_PRIVATE, mFd, 0);
            if (at == MAP_FAILED) {
                ::close(mFd);
                throw Error("cannot map the base '" + path + "': " + std::strerror(errno));
            }
            mData = at;
            // Read front to back once: the kernel may read ahead.
            ::madvise(mData, mSize, MADV_SEQUENTIAL);
        }
    }
    ~Mapped() {
        if (mData) ::munmap(mData, mSize);
        if (mFd >= 0) ::close(mFd);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    const void* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    int mFd = -1;
    void* mData = nullptr;
    size_t mSize = 0;
};

// The caller keeps base alive and unchanged for as long as the returned context decodes.
std::unique_ptr<ZSTD_DCtx, DCtxFree> Decoder(const void* base, size_t baseSize) {
    std::unique_ptr<ZSTD_DCtx, DCtxFree> d(ZSTD_createDCtx());
    if (!d) throw Error("zstd could not make a decoder");
    // A frame asking for a window above 2^27 bytes (128 MiB) then fails while decoding instead of
    // making zstd allocate it.
    Check(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, static_cast<int>(kMaxWindowLog)),
          "the patch's window limit");
    // The prefix is referenced, not copied; it applies to the one frame that follows.
    Check(ZSTD_DCtx_refPrefix(d.get(), baseSize ? base : nullptr, baseSize), "the patch's base");
    return d;
}

// A test's way to stop the process in the middle of applying (as a kill would): after the first block.
bool KillWhileApplying() {
    // The environment is read at the first call only; an unset or empty variable means no.
    static const bool kill = [] {
        const char* v = std::getenv("QZ_KILL_WHILE_PATCHING");
        return v && *v;
    }();
    return kill;
}

// write may take only part of the data, so the loop moves on by what was taken; an interrupted
// call is simply repeated.
void WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw Error(std::string("cannot write the patched file: ") + std::strerror(errno));
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

// One above the highest bit makes the window larger than the larger file: 50 MiB has its highest
// bit at 25, giving log 26, or 64 MiB. A file of 100 bytes would give 7 and is raised to 10.
unsigned WindowLog(uint64_t baseSize, uint64_t targetSize) {
    const uint64_t largest = std::max(baseSize, targetSize);
    // zstd's smallest window is 1 KiB (log 10).
    return std::clamp<unsigned>(HighBit(largest) + 1, 10, kMaxWindowLog);
}

std::string Create(std::string_view base, std::string_view target, int level) {
    if (base.size() > kMaxFileBytes || target.size() > kMaxFileBytes)
        throw Error("a file of 128 MiB or more is not patched");
    std::unique_ptr<ZSTD_CCtx, CCtxFree> c(ZSTD_createCCtx());
    if (!c) throw Error("zstd could not make an encoder");
    auto set = [&](ZSTD_cParameter p, int v) {
        Check(ZSTD_CCtx_setParameter(c.get(), p, v), "a zstd parameter");
    };
    set(ZSTD_c_compressionLevel, level);
    set(ZSTD_c_windowLog, static_cast<int>(WindowLog(base.size(), target.size())));
    set(ZSTD_c_enableLongDistanceMatching, 1);
    set(ZSTD_c_checksumFlag, 1);
    set(ZSTD_c_contentSizeFlag, 1);
    set(ZSTD_c_nbWorkers, 0);
    Check(ZSTD_CCtx_refPrefix(c.get(), base.empty() ? nullptr : base.data(), base.size()),
          "the patch's base");
    // Sized for the worst case, so a single ZSTD_compress2 call can finish the frame; the string
    // is cut to the real length afterwards.
    std::string out(ZSTD_compressBound(target.size()), '\0');
    const size_t n = ZSTD_compress2(c.get(), out.data(), out.size(), target.data(), target.size());
    Check(n, "making the patch");
    out.resize(n);
    return out;
}

// Blocks are written before the end of the frame has been seen, so after a throw outFd may hold
// part of a result. The MD5s are only returned, not compared with anything here.
Applied Apply(const std::string& basePath, const std::string& patchPath, int outFd, uint64_t limit,
              std::stop_token stop) {
    // Declared before the decoder, so the mapping outlives the context that refers to it.
    const Mapped base(basePath);
    const int patchFd = ::open(patchPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (patchFd < 0) throw Error("cannot open the patch '" + patchPath + "': " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{patchFd};
    ::posix_fadvise(patchFd, 0, 0, POSIX_FADV_SEQUENTIAL);

    auto decoder = Decoder(base.data(), base.size());
    // Large blocks: a 50 MiB result is a few hundred writes.
    std::vector<char> inBuffer(1u << 18), outBuffer(1u << 20);
    Md5 outMd5, patchMd5;
    Applied applied;
    ZSTD_inBuffer in{inBuffer.data(), 0, 0};
    // Starting at 1 keeps an empty patch file from passing as a finished frame.
    size_t left = 1;  // 0 once the frame is complete and flushed
    auto decode = [&] {
        ZSTD_outBuffer out{outBuffer.data(), outBuffer.size(), 0};
        left = ZSTD_decompressStream(decoder.get(), &out, &in);
        Check(left, "the patch does not apply");
        if (out.pos > 0) {
            // Tested before hashing and writing, so outFd never gets more than limit bytes: with a
            // limit of 1000000, a full first block of 1048576 is refused whole.
            if (applied.bytes + out.pos > limit)
                throw Error("the patched file is longer than the " + std::to_string(limit) + " bytes listed");
            outMd5.Add(outBuffer.data(), out.pos);
            WriteAll(outFd, outBuffer.data(), out.pos);
            applied.bytes += out.pos;
            if (KillWhileApplying()) ::raise(SIGKILL);
        }
        return out.pos == out.size;  // the decoder may hold more
    };
    for (;;) {
        if (stop.stop_requested()) throw Error("applying the patch was stopped");
        // A full output block can leave input unread, so the file is read again only once the
        // decoder has used up the last chunk.
        if (in.pos == in.size) {
            const ssize_t got = ::read(patchFd, inBuffer.data(), inBuffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throw Error("cannot read the patch '" + patchPath + "': " + std::strerror(errno));
            }
            if (got == 0) {
                // The whole patch is read: what the decoder still holds comes out, or the patch is short.
                if (left == 0) break;
                // With no input left, a block that is not filled means nothing more can come out,
                // so an unfinished frame is short. A filled block sends the loop round again to
                // drain the rest.
                if (!decode() && left != 0) throw Error("the patch is cut short");
                continue;
            }
            // Catches extra bytes that start in a new chunk; the test after decode catches those
            // in the same chunk as the frame's end.
            if (left == 0) throw Error("the patch has bytes after its frame");
            patchMd5.Add(inBuffer.data(), static_cast<size_t>(got));
            applied.patchBytes += static_cast<uint64_t>(got);
            in = {inBuffer.data(), static_cast<size_t>(got), 0};
        }
        decode();
        if (left == 0 && in.pos < in.size) throw Error("the patch has bytes after its frame");
    }
    applied.md5 = outMd5.Final();
    applied.patchMd5 = patchMd5.Final();
    return applied;
}

std::string ApplyInMemory(std::string_view base, std::string_view patch, uint64_t limit) {
    auto decoder = Decoder(base.data(), base.size());
    std::string result;
    std::vector<char> block(1u << 17);
    ZSTD_inBuffer in{patch.data(), patch.size(), 0};
    for (;;) {
        ZSTD_outBuffer out{block.data(), block.size(), 0};
        const size_t left = ZSTD_decompressStream(decoder.get(), &out, &in);
        Check(left, "the patch does not apply");
        if (result.size() + out.pos > limit)
            throw Error("the patched file is longer than the " + std::to_string(limit) + " bytes listed");
        result.append(block.data(), out.pos);
        if (left == 0) {
            if (in.pos < in.size) throw Error("the patch has bytes after its frame");
            break;
        }
        // A block filled exactly (131072 bytes) may have more behind it, so only a partly filled
        // one proves the patch short.
        if (in.pos == in.size && out.pos < out.size) throw Error("the patch is cut short");
    }
    return result;
}

}  // namespace Quarzel::DeltaPatch
