// Housekeeping of the cache folder: leftovers of cut-off writes and obstacles, never outside the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "update/CacheClaims.h"
#include "update/CacheFolder.h"

using Quarzel::CacheClaims;
using Quarzel::CacheFolder;
namespace fs = std::filesystem;

// After ".tmp-" the name must have either exactly six letters or digits, or two groups of digits
// joined by a dash, and something must stand before the suffix. So "Kuf7R" is too short, "-12"
// lacks its first group and ".tmp-abcdef" has no base name.
TEST(CacheFolderTest, TemporaryNames) {
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {"big.bin.tmp-Kuf7R6", true},   {"a.ab.tmp-123-456789", true}, {"a.ab.tmp-Kuf7R", false},
        {"a.ab.tmp-Kuf7R6x", false},    {"a.ab", false},              {".tmp-abcdef", false},
        {"a.ab.tmp--12", false},        {"a.ab.tmp-12-", false},      {"notes.tmp-old", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CacheFolder::IsTemporaryName(c.name), c.temporary) << c.name;
}

TEST(CacheFolderTest, LeftoversGoButNothingOutsideTheFolder) {
    const fs::path root = fs::temp_directory_path() / ("qz-cachefolder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "cache/sub");
    fs::create_directories(root / "outside");
    std::ofstream(root / "cache/big.bin.tmp-Kuf7R6") << "half";
    std::ofstream(root / "cache/sub/a.ab.tmp-42-17") << "half";
    std::ofstream(root / "cache/sub/a.ab") << "kept";
    std::ofstream(root / "outside/x.tmp-abcdef") << "not ours";
    fs::create_directory_symlink(root / "outside", root / "cache/link");
    // One a download of this process is writing right now (the other channel's): left alone.
    const std::string busy = (root / "cache/sub/b.ab.tmp-Xy12Z9").string();
    std::ofstream(busy) << "being written";
    ASSERT_TRUE(CacheClaims::TryClaim(busy));

    EXPECT_EQ(CacheFolder::RemoveTemporaryFiles((root / "cache").string()).size(), 2u);
    EXPECT_TRUE(fs::exists(busy));
    CacheClaims::Release(busy);
    EXPECT_FALSE(fs::exists(root / "cache/big.bin.tmp-Kuf7R6"));
    EXPECT_FALSE(fs::exists(root / "cache/sub/a.ab.tmp-42-17"));
    EXPECT_TRUE(fs::exists(root / "cache/sub/a.ab"));
    EXPECT_TRUE(fs::exists(root / "outside/x.tmp-abcdef"));

    // An obstacle is cleared only on the target's own road inside the folder.
    CacheFolder::ClearObstacles((root / "cache").string(), (root / "outside/x.tmp-abcdef/y").string());
    EXPECT_TRUE(fs::exists(root / "outside/x.tmp-abcdef"));
    fs::remove_all(root);
}
