#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"

using namespace Engine;
namespace fs = std::filesystem;

namespace {

class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz-prefs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Application::SetPersistentDataPath(dir.string());
        PlayerPrefs::Reload();
    }
    void TearDown() override {
        PlayerPrefs::Reload();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Prefs, TypedValuesSurviveSaveAndReload) {
    PlayerPrefs::SetString("Version", "1.0.2");
    PlayerPrefs::SetInt("Quarzel_BackSound", 1);
    PlayerPrefs::SetFloat("volume", 0.25f);
    EXPECT_EQ(PlayerPrefs::GetInt("volume", -1), -1) << "a float key is not an int";
    PlayerPrefs::Save();
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("Version"), "1.0.2");
    EXPECT_EQ(PlayerPrefs::GetInt("Quarzel_BackSound"), 1);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.25f);
    EXPECT_TRUE(PlayerPrefs::HasKey("Version"));
    PlayerPrefs::DeleteKey("Version");
    EXPECT_FALSE(PlayerPrefs::HasKey("Version"));
    EXPECT_EQ(PlayerPrefs::GetString("Version", "none"), "none");
    // Nothing but the file itself in the folder: no temporary left behind.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(Prefs, CorruptFileIsMovedAsideAndStoreStartsEmpty) {
    for (const char* bad : {"{not json", "[1,2]", R"({"k": 5})", R"({"k": {"t": "i", "v": "x"}})"}) {
        PlayerPrefs::Reload();
        for (auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        std::ofstream(dir / "prefs.json") << bad;
        LogCapture log;
        EXPECT_FALSE(PlayerPrefs::HasKey("k")) << bad;
        EXPECT_TRUE(log.Contains(LogLevel::Error, "corrupt")) << bad;
        EXPECT_FALSE(fs::exists(dir / "prefs.json"));
        bool aside = false;
        for (auto& e : fs::directory_iterator(dir))
            aside |= e.path().filename().string().starts_with("prefs.json.corrupt-");
        EXPECT_TRUE(aside) << bad;
        PlayerPrefs::SetInt("k", 2);
        PlayerPrefs::Save();
        PlayerPrefs::Reload();
        EXPECT_EQ(PlayerPrefs::GetInt("k"), 2);
    }
}

TEST(Files, AtomicWriteReplacesWholeFile) {
    auto path = (fs::temp_directory_path() / ("qz-files-" + std::to_string(::getpid()) + "/a/b.txt")).string();
    Files::WriteAtomic(path, "first");
    Files::WriteAtomic(path, "second");
    EXPECT_EQ(Files::Read(path).value(), "second");
    EXPECT_THROW(Files::WriteAtomic("/proc/no-such-dir/x", "x"), Error);
    fs::remove_all(fs::path(path).parent_path().parent_path());
}

TEST(RandomNumbers, SeededRangesHaveTheirBounds) {
    Random::InitState(42);
    int a = Random::Range(0, 1000);
    Random::InitState(42);
    EXPECT_EQ(Random::Range(0, 1000), a) << "same seed, same sequence";
    bool sawMin = false, sawMaxMinusOne = false;
    for (int i = 0; i < 2000; ++i) {
        int v = Random::Range(3, 6);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 6) << "max is exclusive";
        sawMin |= v == 3;
        sawMaxMinusOne |= v == 5;
        float f = Random::Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawMin && sawMaxMinusOne);
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
}

TEST(Platform, ScreenApplicationClipboardReachability) {
    Screen::SetSize(1080, 1920);
    EXPECT_EQ(Screen::width(), 1080);
    Screen::SetSleepTimeout(Screen::NeverSleep);
    EXPECT_EQ(Screen::sleepTimeout(), -1);
    Clipboard::Set("订单 42");
    EXPECT_EQ(Clipboard::Get(), "订单 42");
    std::string opened;
    Application::SetUrlOpener([&](const std::string& u) { opened = u; });
    Application::OpenURL("https://example.invalid/a b;rm -rf");
    EXPECT_EQ(opened, "https://example.invalid/a b;rm -rf");
    Application::SetUrlOpener(nullptr);
    Application::OverrideReachability(0);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::NotReachable);
    Application::OverrideReachability(-1);
    Application::SetStreamingAssetsPath("/data/shipped/");
    EXPECT_EQ(Application::streamingAssetsPath(), "/data/shipped");
}

}  // namespace
