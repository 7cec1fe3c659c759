// Files past 2 GiB (and past 4 GiB where a size must not wrap) through the download, the archive and the
// bundle reader. On a 32-bit processor off_t, size_t and ssize_t are where such files fail: an open that
// refuses them, an offset that wraps, a progress measured against a truncated size. The files are sparse,
// so they cost neither disk nor time to make; a file system that cannot hold a sparse file skips.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/BundleFormat.h"
#include "tests/update/ZipFixture.h"
#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "update/Downloader.h"
#include "update/Zip.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

constexpr uint64_t GiB = uint64_t(1) << 30;

class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Built with 64-bit file offsets on every processor, or none of the rest can work.
        ASSERT_EQ(sizeof(off_t), 8u);
        dir = fs::temp_directory_path() / ("qz-large-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Makes path a sparse file of size bytes holding the given pieces at their offsets; false (the test
    // skips) when the file system refuses such a size or allocates the hole.
    bool Sparse(const fs::path& path, uint64_t size,
                const std::vector<std::pair<uint64_t, std::string>>& pieces) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        for (const auto& [offset, bytes] : pieces)
            ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                           static_cast<ssize_t>(bytes.size());
        struct stat st {};
        ok = ok && ::fstat(fd, &st) == 0 && uint64_t(st.st_blocks) * 512 < 64 * (uint64_t(1) << 20);
        ::close(fd);
        if (!ok) fs::remove(path);
        return ok;
    }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir;
};

// A large file cut off after its first MiB resumes with a range past 2 GiB: the kept bytes are the
// sparse zeros the server's file holds too, so the rest is its last 64 KiB.
TEST_F(LargeFileTest, ADownloadResumesPastTwoGiBAndPlacesTheWholeFile) {
    constexpr uint64_t kZeros = 2 * GiB + 65536, kTail = 65536;
    std::string tail(kTail, '\0');
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>((i * 7 + 3) & 255);
    fs::create_directories(dir / "server");
    fs::create_directories(dir / "cache");
    if (!Sparse(dir / "server" / "huge.ab", kZeros + kTail, {{kZeros, tail}}))
        GTEST_SKIP() << "the file system cannot hold a sparse file of " << kZeros + kTail << " bytes";
    Tools::StaticServer server;
    server.Start((dir / "server").string());
    // MD5 of kZeros zero bytes followed by the tail above.
    const Downloader::Item item{server.address() + "huge.ab",       (dir / "cache" / "huge.ab").string(),
                                "3aeb3c04ca65ba10e1df37da5206f2ef", kZeros + kTail,
                                (dir / "cache").string(),           "version.txt"};
    const fs::path partial = Downloader::PartialPath(item.target);
    {
        server.SetFaults(
            Tools::FaultRules::Parse(R"([{"path": "/huge.ab", "drop_after": 1048576, "times": 1}])", "test"));
        Downloader first({item});
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!first.Take(0).ready && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(first.Take(0).failed);
    }
    ASSERT_TRUE(fs::exists(Downloader::PartialInfoPath(item.target)));
    // What a long first attempt would have left: everything before the tail.
    ASSERT_TRUE(Sparse(partial, kZeros, {}));
    server.SetFaults({});
    server.ResetStats();

    Downloader second({item});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!second.Take(0).ready && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Downloader::Outcome out = second.Take(0);
    ASSERT_TRUE(out.ready);
    EXPECT_EQ(out.resumedAt, kZeros);
    EXPECT_EQ(out.bytes, kZeros + kTail);
    std::string why;
    ASSERT_TRUE(second.Commit(0, why)) << why;
    EXPECT_EQ(server.BytesSent(), kTail) << "only the missing part is fetched";
    EXPECT_EQ(fs::file_size(item.target), kZeros + kTail);
    std::ifstream placed(item.target, std::ios::binary);
    placed.seekg(static_cast<std::streamoff>(kZeros));
    std::string back(kTail, '\0');
    placed.read(back.data(), static_cast<std::streamsize>(back.size()));
    EXPECT_TRUE(back == tail) << "the tail landed at its offset";
    server.Stop();
}

// An archive file of over 4 GiB (its entries first, a long hole after the central directory) unpacks,
// and its progress is measured against its real size.
TEST_F(LargeFileTest, AnArchiveFileOfOverFourGiBUnpacksWithItsProgressInRange) {
    const std::vector<uint8_t> zip =
        UpdateTest::StoredZip({{"big/readme.txt", "read me"}, {"lua64.ab", "AB"}});
    const fs::path archive = dir / "ab.zip";
    if (!Sparse(archive, 4 * GiB + 65536, {{0, std::string(zip.begin(), zip.end())}}))
        GTEST_SKIP() << "the file system cannot hold a sparse file of over 4 GiB";
    std::vector<float> progress;
    Zip::UnZipFile(
        archive.string(), (dir / "out").string() + "/", [&](float p) { progress.push_back(p); }, 4096);
    EXPECT_EQ(Read(dir / "out" / "big" / "readme.txt"), "read me");
    EXPECT_EQ(Read(dir / "out" / "lua64.ab"), "AB");
    ASSERT_EQ(progress.size(), 2u);
    for (float p : progress) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 0.001f) << "a few blocks of a file of over 4 GiB";
    }
}

// A bundle whose entry lies past 4 GiB: the index says where, the reader goes there.
TEST_F(LargeFileTest, ABundleEntryPastFourGiBIsRead) {
    Engine::AssetBundleWriter writer;
    writer.Add("far", Engine::AssetType::TextAsset, "the bytes at the far end");
    std::string bytes = writer.Serialize();
    using namespace Engine::BundleFormat;
    const Record r = RecordAt(bytes.data() + HEADER_SIZE, 0);
    const uint64_t offset = 4 * GiB + 4096;
    std::string head = bytes.substr(0, static_cast<size_t>(r.offset));
    std::string moved;
    AppendU64(moved, offset);
    head.replace(HEADER_SIZE + 8, 8, moved);  // the record's offset
    std::string size;
    AppendU64(size, offset + r.size);
    head.replace(24, 8, size);  // the header's file size
    const fs::path path = dir / "far.ab";
    if (!Sparse(path, offset + r.size, {{0, head}, {offset, bytes.substr(static_cast<size_t>(r.offset))}}))
        GTEST_SKIP() << "the file system cannot hold a sparse file of over 4 GiB";
    auto bundle = Engine::AssetBundle::Open(path.string());
    EXPECT_EQ(bundle->ReadEntry("far", Engine::AssetType::TextAsset), "the bytes at the far end");
}

}  // namespace
