// Delta patches: made and applied in memory and streamed to a file, read by and readable by the zstd tool,
// and refused whole when they are damaged; the applier's worker hands results over a frame later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "update/CacheClaims.h"
#include "update/CacheFolder.h"
#include "update/DeltaPatch.h"
#include "update/PatchApplier.h"
#include "util/Util.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

std::string Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// base with `places` runs of fresh bytes, `share` of the size in all.
std::string Changed(std::string base, int places, double share, unsigned seed) {
    const size_t run = static_cast<size_t>(base.size() * share / places);
    for (int k = 0; k < places; ++k) {
        const std::string fresh = Random(run, seed + k);
        base.replace(base.size() * k / places + 97, run, fresh);
    }
    return base;
}

class DeltaPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz-delta-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Applies patch to base through a file, as the host does; throws what Apply throws.
    DeltaPatch::Applied ApplyToFile(const std::string& base, const std::string& patch, uint64_t limit,
                                    std::string* result = nullptr) {
        const fs::path b = Write("base", base), p = Write("patch", patch), out = dir / "out";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        DeltaPatch::Applied applied = DeltaPatch::Apply(b.string(), p.string(), fd, limit);
        if (result) *result = Read(out);
        return applied;
    }

    fs::path dir;
};

TEST_F(DeltaPatchTest, PatchesGiveTheNewVersionBackByteForByte) {
    const std::string base = Random(3u << 20, 1);
    struct Case {
        const char* what;
        std::string base, target;
        double atMost;  // the patch's share of the target
    } cases[] = {
        {"1% changed in 10 places", base, Changed(base, 10, 0.01, 7), 0.02},
        {"grown at the end", base, base + Random(4096, 3), 0.01},
        {"shrunk at the front", base, base.substr(100000), 0.01},
        {"no base at all", "", std::string(200000, 'z'), 0.01},
        {"an empty new version", base, "", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string patch = DeltaPatch::Create(c.base, c.target, 9);
        EXPECT_LE(patch.size(), std::max<size_t>(64, static_cast<size_t>(c.target.size() * c.atMost)));
        EXPECT_EQ(DeltaPatch::ApplyInMemory(c.base, patch, c.target.size()), c.target);
        std::string written;
        const DeltaPatch::Applied applied = ApplyToFile(c.base, patch, c.target.size(), &written);
        EXPECT_EQ(written, c.target);
        EXPECT_EQ(applied.bytes, c.target.size());
        EXPECT_EQ(applied.md5, Util::md5(c.target));
        EXPECT_EQ(applied.patchMd5, Util::md5(patch));
        EXPECT_EQ(applied.patchBytes, patch.size());
        // The same inputs make the same bytes.
        EXPECT_EQ(DeltaPatch::Create(c.base, c.target, 9), patch);
    }
}

// Our patches are the frames `zstd --patch-from` reads and writes.
TEST_F(DeltaPatchTest, TheZstdToolReadsOursAndWeReadItsPatches) {
    if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "the zstd tool is not installed";
    const std::string base = Random(1u << 20, 11), target = Changed(base, 4, 0.02, 13);
    const fs::path b = Write("b", base), t = Write("t", target);
    Write("ours.zst", DeltaPatch::Create(base, target, 9));
    const std::string q = " 2>/dev/null";
    ASSERT_EQ(std::system(("zstd -q -d -f --patch-from=" + b.string() + " " + (dir / "ours.zst").string() +
                           " -o " + (dir / "theirs-out").string() + q)
                              .c_str()),
              0);
    EXPECT_EQ(Read(dir / "theirs-out"), target);
    ASSERT_EQ(std::system(("zstd -q -f -19 --patch-from=" + b.string() + " " + t.string() + " -o " +
                           (dir / "theirs.zst").string() + q)
                              .c_str()),
              0);
    EXPECT_EQ(DeltaPatch::ApplyInMemory(base, Read(dir / "theirs.zst"), target.size()), target);
}

// A damaged patch never gives a file: every fault is an error, caught before anything is placed.
TEST_F(DeltaPatchTest, DamagedPatchesAreRefused) {
    const std::string base = Random(512u << 10, 21), target = Changed(base, 5, 0.05, 23);
    const std::string patch = DeltaPatch::Create(base, target, 9);
    std::string flipped = patch;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    struct Case {
        const char* what;
        std::string base, patch;
        uint64_t limit;
    } cases[] = {
        {"a byte changed", base, flipped, target.size()},
        {"cut short", base, patch.substr(0, patch.size() * 2 / 3), target.size()},
        {"cut just before its end", base, patch.substr(0, patch.size() - 1), target.size()},
        {"bytes after its frame", base, patch + "tail", target.size()},
        {"not a patch at all", base, Random(5000, 29), target.size()},
        {"another base", Random(base.size(), 31), patch, target.size()},
        {"a result longer than listed", base, patch, target.size() - 1},
        {"empty", base, "", target.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(DeltaPatch::ApplyInMemory(c.base, c.patch, c.limit), std::exception);
        EXPECT_THROW(ApplyToFile(c.base, c.patch, c.limit), std::exception);
    }
}

// The memory a patch may ask for is bounded: a frame that wants a window above the limit is refused.
TEST_F(DeltaPatchTest, AWindowAboveTheLimitIsRefused) {
    const std::string data(4096, 'w');
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, static_cast<int>(DeltaPatch::kMaxWindowLog) + 1);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    std::string frame(ZSTD_compressBound(data.size()) + 64, '\0');
    // Fed in two steps, so the encoder does not know the size and keeps the window it was given.
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    ZSTD_compressStream2(c, &out, &in, ZSTD_e_continue);
    ZSTD_inBuffer rest{nullptr, 0, 0};
    ASSERT_EQ(ZSTD_compressStream2(c, &out, &rest, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(c);
    frame.resize(out.pos);
    try {
        DeltaPatch::ApplyInMemory("", frame, data.size());
        FAIL() << "applied";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("does not apply"), std::string::npos) << e.what();
    }
    EXPECT_THROW(DeltaPatch::Create("", std::string(DeltaPatch::kMaxFileBytes + 1, 'x'), 1), std::exception);
}

class PatchApplierTest : public DeltaPatchTest {
protected:
    void SetUp() override {
        DeltaPatchTest::SetUp();
        rt = std::make_unique<Engine::Runtime>();
        rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    }
    void TearDown() override {
        rt.reset();
        DeltaPatchTest::TearDown();
    }
    std::unique_ptr<Engine::Runtime> rt;
};

// The worker's result is seen in the frame after the job was queued, never in the same one; it is checked
// against the list (the patch's own hash, the result's), and what is not placed leaves nothing behind.
TEST_F(PatchApplierTest, ResultsLandTheNextFrameCheckedAndNothingIsLeftBehind) {
    const std::string base = Random(2u << 20, 41), target = Changed(base, 10, 0.01, 43);
    const std::string patch = DeltaPatch::Create(base, target, 9);
    Write("base", base);
    Write("patch", patch);
    auto job = [&](size_t index, std::string md5, std::string patchMd5) {
        return PatchApplier::Job{
            index,        (dir / "base").string(),    (dir / "patch").string(), std::move(patchMd5),
            patch.size(), (dir / "game.ab").string(), std::move(md5),           target.size(),
            dir.string()};
    };
    struct Case {
        const char* what;
        PatchApplier::Job job;
        bool ok;
    } cases[] = {
        {"the listed result", job(0, Util::md5(target), Util::md5(patch)), true},
        {"a result the list does not name", job(1, Util::md5("other"), Util::md5(patch)), false},
        {"a patch file that is not the listed one", job(2, Util::md5(target), Util::md5("other")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatchApplier applier;
        applier.Queue(c.job);
        EXPECT_TRUE(applier.Take().empty()) << "seen within the frame that queued it";
        rt->Tick();
        auto results = applier.Take();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].index, c.job.index);
        EXPECT_EQ(results[0].ok, c.ok) << results[0].why;
        if (c.ok) {
            std::string why;
            ASSERT_TRUE(PatchApplier::Place(results[0], c.job.target, why)) << why;
            EXPECT_EQ(Read(c.job.target), target);
            fs::remove(c.job.target);
        } else {
            const std::string& why = results[0].why;
            EXPECT_TRUE(why.find("not the one listed") != std::string::npos ||
                        why.find("does not match") != std::string::npos)
                << why;
        }
    }
    // An applier dropped with a result nobody placed removes its temporary file.
    {
        PatchApplier applier;
        applier.Queue(job(3, Util::md5(target), Util::md5(patch)));
        rt->Tick();
    }
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// The result's temporary file is the applier's own until it is placed: a name that fits beside a long
// target, never taken by a clean-up that starts meanwhile (the other channel's), and links are not read
// through.
TEST_F(PatchApplierTest, TheTemporaryFileFitsBesideALongNameAndIsClaimedUntilPlaced) {
    const std::string base = Random(64u << 10, 51), target = Changed(base, 4, 0.02, 53);
    const std::string patch = DeltaPatch::Create(base, target, 9);
    Write("base", base);
    Write("patch", patch);
    const std::string longName = std::string(250, 'n') + ".ab";  // ".tmp-XXXXXX" would pass 255 bytes
    PatchApplier::Job job{0, (dir / "base").string(), (dir / "patch").string(), Util::md5(patch), patch.size(),
                          (dir / longName).string(), Util::md5(target), target.size(), dir.string()};
    PatchApplier applier;
    applier.Queue(job);
    rt->Tick();
    auto results = applier.Take();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].why;
    const std::string temp = results[0].temp;
    EXPECT_LE(fs::path(temp).filename().string().size(), 255u);
    EXPECT_TRUE(CacheFolder::IsTemporaryName(fs::path(temp).filename().string())) << temp;
    EXPECT_TRUE(CacheClaims::Claimed(temp));
    EXPECT_TRUE(CacheFolder::RemoveTemporaryFiles(dir.string()).empty()) << "a claimed result was removed";
    std::string why;
    ASSERT_TRUE(PatchApplier::Place(results[0], job.target, why)) << why;
    EXPECT_EQ(Read(job.target), target);
    EXPECT_FALSE(CacheClaims::Claimed(temp));

    // A base or a patch that is a link is not applied.
    fs::create_symlink(dir / "base", dir / "base-link");
    fs::create_symlink(dir / "patch", dir / "patch-link");
    for (const char* link : {"base", "patch"}) {
        SCOPED_TRACE(link);
        PatchApplier::Job linked = job;
        (std::string(link) == "base" ? linked.base : linked.patch) = (dir / (std::string(link) + "-link")).string();
        PatchApplier through;
        through.Queue(linked);
        rt->Tick();
        auto r = through.Take();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0].ok);
        EXPECT_NE(r[0].why.find("cannot open"), std::string::npos) << r[0].why;
    }
}

}  // namespace
