// The demo project as the packer builds it: ServerAssets/ gives the resource server newer copies of some
// bundles, and only those differ from the shipped folder. A bad server-only file refuses the pack.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/Files.h"
#include "tests/demo/DemoKit.h"
#include "tools/GameProject.h"
#include "tools/Packer.h"

namespace DemoTest {
namespace {

std::map<std::string, std::string> Lines(const fs::path& versionFile) {
    std::map<std::string, std::string> out;
    std::ifstream in(versionFile);
    for (std::string line; std::getline(in, line);) out[line.substr(0, line.find('|'))] = line;
    return out;
}

std::string Bytes(const fs::path& file) {
    return Engine::Files::Read(file.string()).value_or("");
}

TEST(DemoProject, ServerAssetsMakeNewerServerCopiesOfTheirBundlesOnly) {
    TempFolder temp;
    Quarzel::Tools::PackOptions pack;
    pack.project = fs::path(QZ_SOURCE_DIR) / "demo";
    pack.out = temp.path;
    Quarzel::Tools::Pack(pack);

    auto shipped = Lines(temp.path / "shipped/cache/version.txt");
    auto remote = Lines(temp.path / "server/android/version.txt");
    std::vector<std::string> differing;
    for (auto& [name, line] : remote) {
        ASSERT_TRUE(shipped.count(name)) << name << " is on the server only";
        if (shipped[name] != line) differing.push_back(name);
        // Each version line describes the very bytes of its own folder.
        const fs::path mine = temp.path / "server/android" / name,
                       theirs = temp.path / "shipped/cache" / name;
        EXPECT_EQ(Bytes(mine) == Bytes(theirs), shipped[name] == line) << name;
    }
    EXPECT_EQ(shipped.size(), remote.size());
    EXPECT_EQ(differing, (std::vector<std::string>{"text_news.ab", "ui_menu.ab"}));
}

TEST(DemoProject, AServerOnlyFileNoRuleCoversRefusesThePackAndWritesNothing) {
    TempFolder temp;
    const fs::path project = temp.path / "project";
    fs::copy(fs::path(QZ_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    fs::create_directories(project / "ServerAssets/Sounds");
    std::ofstream(project / "ServerAssets/Sounds/new.txt") << "no rule covers Sounds";
    Quarzel::Tools::PackOptions pack;
    pack.project = project;
    pack.out = temp.path / "out";
    try {
        Quarzel::Tools::Pack(pack);
        ADD_FAILURE() << "packed";
    } catch (const Quarzel::Tools::PackError& e) {
        EXPECT_NE(std::string(e.what()).find("Sounds/new.txt"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(temp.path / "out"));
}

// The test folder of a parameterised test (whose names hold "/") is one folder in the temporary folder,
// and it goes whole: nothing of the test is left in /tmp.
class TempFolders : public ::testing::TestWithParam<const char*> {};

TEST_P(TempFolders, LeaveNothingBehind) {
    fs::path made;
    {
        TempFolder temp;
        made = temp.path;
        std::ofstream(temp.path / "file") << GetParam();
    }
    EXPECT_EQ(made.parent_path(), fs::temp_directory_path()) << made;
    EXPECT_FALSE(fs::exists(made)) << made;
}

INSTANTIATE_TEST_SUITE_P(Named, TempFolders, ::testing::Values("one", "two"));

}  // namespace
}  // namespace DemoTest
