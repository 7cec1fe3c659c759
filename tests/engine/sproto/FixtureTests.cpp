#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/engine/sproto/SprotoLua.h"
#include "tests/engine/sproto/fuzz/FuzzHarness.h"

// Inputs the fuzzer kept (fixtures/*.bin, see fuzz/run-fuzz.sh), replayed through the same harness, so
// what once broke or reached a new corner stays covered by the normal run.
TEST(SprotoFixtures, FuzzFindingsStayFixed) {
    const std::filesystem::path dir = SourcePath("tests/engine/sproto/fixtures");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".bin") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no fixtures in " << dir;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string failure;
        EXPECT_TRUE(SprotoFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &failure))
            << file.filename() << ": " << failure;
    }
}
