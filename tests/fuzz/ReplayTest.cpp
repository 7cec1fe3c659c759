// Every kept fuzz input (the corpora and the findings, under tests/fuzz/corpus/<target>/) runs through its
// target in the regular suite, so a reader that regresses on one of them fails here, sanitizers on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/FuzzTargets.h"

namespace fs = std::filesystem;

TEST(FuzzCorpora, EveryKeptInputIsRefusedOrAcceptedWithoutHarm) {
    size_t count = 0;
    const auto* targets = QuarzelFuzz::AllTargets(count);
    const fs::path root = fs::path(QZ_SOURCE_DIR) / "tests/fuzz/corpus";
    for (size_t i = 0; i < count; ++i) {
        const fs::path folder = root / std::string(targets[i].name);
        ASSERT_TRUE(fs::is_directory(folder)) << "no corpus for " << targets[i].name;
        int inputs = 0;
        for (auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(targets[i].run(bytes.data(), bytes.size()), 0);
            ++inputs;
        }
        EXPECT_GT(inputs, 0) << "an empty corpus for " << targets[i].name;
    }
    // The targets that write files (the archive's) leave nothing in the temporary folder.
    for (auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("qz-fuzz-") &&
                     entry.path().filename().string().ends_with("-" + std::to_string(::getpid())))
            << entry.path();
}
