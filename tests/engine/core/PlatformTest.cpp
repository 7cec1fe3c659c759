/*
 * Checks the services that belong to the whole process: saved preferences, file access, seeded
 * random numbers, screen, clipboard and the opening of links. The preference tests each work in a
 * folder of their own and damage the file there in many ways. They rely on Reload dropping what is
 * in memory, with the file read again only at the next access. As these settings outlive a test,
 * several tests put them back before they end.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/core/Threads.h"

using namespace Engine;
namespace fs = std::filesystem;

namespace {

class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes running side by side out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("qz-prefs-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Application::SetPersistentDataPath(dir.string());
        // Must follow the change of folder: values still in memory from an earlier test would
        // otherwise be used in place of this folder's file.
        PlayerPrefs::Reload();
    }
    void TearDown() override {
        // Forgets this test's values, so that they do not reach whatever runs next in the process.
        PlayerPrefs::Reload();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(Prefs, TypedValuesSurviveSaveAndReload) {
    PlayerPrefs::SetString("Version", "1.0.2");
    PlayerPrefs::SetInt("Quarzel_BackSound", 1);
    PlayerPrefs::SetFloat("volume", 0.25f);
    // A getter whose type differs from the stored one returns the given default; nothing is
    // converted.
    EXPECT_EQ(PlayerPrefs::GetInt("volume", -1), -1) << "a float key is not an int";
    PlayerPrefs::Save();
    // Drops the values in memory, so that the checks below read what Save wrote.
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("Version"), "1.0.2");
    EXPECT_EQ(PlayerPrefs::GetInt("Quarzel_BackSound"), 1);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.25f);
    EXPECT_TRUE(PlayerPrefs::HasKey("Version"));
    PlayerPrefs::DeleteKey("Version");
    EXPECT_FALSE(PlayerPrefs::HasKey("Version"));
    EXPECT_EQ(PlayerPrefs::GetString("Version", "none"), "none");
    // Nothing but the file itself and its last good copy in the folder: no temporary left behind.
    std::set<std::string> files;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"prefs.json", "prefs.json.last"}));
}

TEST_F(Prefs, AFileThatCannotBeReadGivesWayToTheLastGoodCopy) {
    PlayerPrefs::SetInt("coins", 1200);
    PlayerPrefs::SetString("progress", "3-2");
    PlayerPrefs::Save();
    // Replaced by a folder, emptied, cut short: the next start reads the copy the last save left.
    const std::function<void()> spoil[] = {
        [&] {
            fs::remove(dir / "prefs.json");
            // A folder with something in it is the hard case: a file cannot be renamed over it,
            // and a plain remove fails on it. The save further down still has to put a regular
            // file here.
            fs::create_directories(dir / "prefs.json" / "inside");
        },
        [&] { std::ofstream(dir / "prefs.json", std::ios::trunc) << ""; },
        [&] { std::ofstream(dir / "prefs.json", std::ios::trunc) << "{\"coins\": {\"t\""; },
    };
    for (size_t i = 0; i < std::size(spoil); ++i) {
        SCOPED_TRACE(i);
        spoil[i]();
        PlayerPrefs::Reload();
        // Capturing may begin after Reload because the file is read, and the error logged, only at
        // the first Get.
        LogCapture log;
        EXPECT_EQ(PlayerPrefs::GetInt("coins"), 1200);
        EXPECT_EQ(PlayerPrefs::GetString("progress"), "3-2");
        EXPECT_TRUE(log.Contains(LogLevel::Error, "the last good copy is used"));
        // The store saves again over what was there, and the next start reads the file itself.
        PlayerPrefs::SetInt("coins", 1201 + static_cast<int>(i));
        PlayerPrefs::Save();
        ASSERT_TRUE(fs::is_regular_file(dir / "prefs.json"));
        PlayerPrefs::Reload();
        EXPECT_EQ(PlayerPrefs::GetInt("coins"), 1201 + static_cast<int>(i));
        // The next round expects 1200 again. It gets it from the copy, which therefore holds the
        // latest save and not the one before it.
        PlayerPrefs::SetInt("coins", 1200);
        PlayerPrefs::Save();
    }
    // A file removed on purpose is a store started anew, whatever copy is beside it.
    fs::remove(dir / "prefs.json");
    PlayerPrefs::Reload();
    EXPECT_FALSE(PlayerPrefs::HasKey("coins"));
}

TEST_F(Prefs, CorruptFileIsMovedAsideAndStoreStartsEmpty) {
    // Broken syntax, valid JSON that is not an object, an empty file, and a string holding a byte
    // that is not UTF-8.
    for (const char* bad : {"{not json", "[1,2]", "", "{\"k\": \"\xff\"}"}) {
        PlayerPrefs::Reload();
        // The last good copy goes too; with it present the store would fall back on it instead of
        // starting empty.
        for (auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        std::ofstream(dir / "prefs.json") << bad;
        LogCapture log;
        // This first access reads the file, logs the error and moves the file aside, which the
        // checks below look for.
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

TEST_F(Prefs, ABadEntryIsDroppedAndTheOthersKept) {
    // In turn: no type and value pair, text for an integer, null for a float, bytes that do not
    // decode, and a type that is not a string. Each parses as JSON, so only the entry is at fault
    // and not the file.
    const char* bad[] = {R"("k": 5)", R"("k": {"t": "i", "v": "x"})", R"("k": {"t": "f", "v": null})",
                         R"("k": {"t": "b", "v": "not base64!"})", R"("k": {"t": 7, "v": 1})"};
    for (const char* entry : bad) {
        SCOPED_TRACE(entry);
        PlayerPrefs::Reload();
        for (auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        std::ofstream(dir / "prefs.json")
            << R"({"coins": {"t": "i", "v": 1200}, )" << entry << R"(, "level": {"t": "s", "v": "3-2"}})";
        LogCapture log;
        EXPECT_FALSE(PlayerPrefs::HasKey("k"));
        EXPECT_EQ(PlayerPrefs::GetInt("coins"), 1200);
        EXPECT_EQ(PlayerPrefs::GetString("level"), "3-2");
        EXPECT_TRUE(log.Contains(LogLevel::Error, "entry 'k' dropped"));
        // The file as it was stays aside until the next save has replaced it.
        int aside = 0;
        for (auto& e : fs::directory_iterator(dir))
            aside += e.path().filename().string().starts_with("prefs.json.dropped-");
        EXPECT_EQ(aside, 1);
    }
}

TEST_F(Prefs, EveryValueSetAcceptsIsSavedAndReadsBack) {
    // Old files (text, integers, floats in the first format) read as they did.
    std::ofstream(dir / "prefs.json")
        << R"({"old": {"t": "s", "v": "café"}, "n": {"t": "i", "v": 3}, "f": {"t": "f", "v": 2}})";
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("old"), "caf\xc3\xa9");
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("f"), 2.0f);

    // Mostly bytes that JSON text cannot carry as they are: invalid UTF-8, a cut sequence, an
    // encoded surrogate, a lone continuation byte. The explicit length keeps the text behind the
    // NUL, and the last literal is split because "cd" would otherwise be read as part of the hex
    // escape.
    const std::string strings[] = {"\xff\xfe", std::string("a\0b", 3), "", "plain", "\xc3\x28", "\xed\xa0\x80",
                                   std::string(1, '\x80'), "ab\xf0\x9f\x98\x80" "cd"};
    for (size_t i = 0; i < std::size(strings); ++i) PlayerPrefs::SetString("s" + std::to_string(i), strings[i]);
    // Refused at Set (a script error), so Save never meets them.
    EXPECT_THROW(PlayerPrefs::SetFloat("volume", std::nanf("")), Error);
    EXPECT_THROW(PlayerPrefs::SetFloat("volume", INFINITY), Error);
    EXPECT_THROW(PlayerPrefs::SetFloat("volume", -INFINITY), Error);
    // Keys are held to stricter rules than values: a NUL or invalid UTF-8 is refused here, while
    // the strings above hold both.
    EXPECT_THROW(PlayerPrefs::SetInt(std::string("k\0ey", 4), 1), Error);
    EXPECT_THROW(PlayerPrefs::SetString("\xff", "x"), Error);
    // A refused Set leaves no entry behind.
    EXPECT_FALSE(PlayerPrefs::HasKey("volume"));
    PlayerPrefs::SetInt("coins", 1200);
    LogCapture log;
    PlayerPrefs::Save();
    EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
    PlayerPrefs::Reload();
    for (size_t i = 0; i < std::size(strings); ++i)
        EXPECT_EQ(PlayerPrefs::GetString("s" + std::to_string(i)), strings[i]) << i;
    EXPECT_EQ(PlayerPrefs::GetInt("coins"), 1200);
    // This entry came from the old file and was never set here, so saving also writes back what
    // was loaded.
    EXPECT_EQ(PlayerPrefs::GetInt("n"), 3);
    EXPECT_FALSE(log.Contains(LogLevel::Error, ""));
}

TEST(Files, APathWithANulByteIsNeverCut) {
    // 13 characters, the NUL and ".png" make 18. A C call handed this path would stop at the NUL
    // and open /etc/hostname, a file that commonly exists.
    const std::string path = std::string("/etc/hostname\0.png", 18);
    EXPECT_FALSE(Files::Read(path).has_value());
    EXPECT_FALSE(Files::Exists(path));
    EXPECT_THROW(Files::WriteAtomic(std::string("/tmp/qz-nul\0x", 13), "x"), Error);
    // The name as it would be if cut at the NUL must not have been created.
    EXPECT_FALSE(fs::exists("/tmp/qz-nul"));
}

TEST(Files, AtomicWriteReplacesWholeFile) {
    auto path = (fs::temp_directory_path() / ("qz-files-" + std::to_string(::getpid()) + "/a/b.txt")).string();
    // Neither folder above the file exists yet; the write creates them.
    Files::WriteAtomic(path, "first");
    Files::WriteAtomic(path, "second");
    EXPECT_EQ(Files::Read(path).value(), "second");
    // No folder can be created under /proc, not even by root, so this fails for every user.
    EXPECT_THROW(Files::WriteAtomic("/proc/no-such-dir/x", "x"), Error);
    // Two steps up from b.txt, past a, is the folder made for this test.
    fs::remove_all(fs::path(path).parent_path().parent_path());
}

TEST(RandomNumbers, SeededRangesHaveTheirBounds) {
    Random::InitState(42);
    int a = Random::Range(0, 1000);
    Random::InitState(42);
    EXPECT_EQ(Random::Range(0, 1000), a) << "same seed, same sequence";
    bool sawMin = false, sawMaxMinusOne = false;
    // The draws carry on from the seed above, so each run sees the same 2000 values.
    for (int i = 0; i < 2000; ++i) {
        int v = Random::Range(3, 6);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 6) << "max is exclusive";
        sawMin |= v == 3;
        sawMaxMinusOne |= v == 5;
        float f = Random::Range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        // Unlike the integer range, the float range may return its upper bound.
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawMin && sawMaxMinusOne);
    // Equal bounds give that value back, although the maximum is otherwise exclusive.
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
}

// A seed deals the same numbers with every standard library: the standard fixes the generator's output
// (its first draws for seed 1 are 1791095845, 4282876139, ...) and ranges are made from it here.
TEST(RandomNumbers, ASeedGivesTheSameNumbersEverywhere) {
    Random::InitState(1);
    EXPECT_EQ(Random::seed(), 1u);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(Random::Range(0, 1000));
    // Each result matches the remainder of a draw by the width 1000: 1791095845 gives 845 and
    // 4282876139 gives 139.
    EXPECT_EQ(got, (std::vector<int>{845, 139, 124, 368, 263}));
    Random::InitState(7);
    // The width is 4294967295, which does not fit an int; subtracting the bounds as ints would
    // overflow.
    const int a = Random::Range(INT32_MIN, INT32_MAX);
    Random::InitState(7);
    EXPECT_EQ(Random::Range(INT32_MIN, INT32_MAX), a) << "the widest range too";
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
    // The address reaches the opener unchanged, with its space and semicolon.
    EXPECT_EQ(opened, "https://example.invalid/a b;rm -rf");
    // The opener refers to a local string, so it must not stay set after this test; the next test
    // also needs the desktop's own opener.
    Application::SetUrlOpener(nullptr);
    Application::OverrideReachability(0);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::NotReachable);
    Application::OverrideReachability(-1);
    Application::SetStreamingAssetsPath("/data/shipped/");
    // The closing slash is dropped, so a caller can append "/name" without doubling it.
    EXPECT_EQ(Application::streamingAssetsPath(), "/data/shipped");
}

// Without an opener of the test's own, the desktop's opener runs as a child that an owned thread waits
// for: the child is reaped and the thread ends, nothing detached.
TEST(Platform, TheDesktopOpenerIsReapedByAnOwnedThread) {
    const fs::path bin = fs::temp_directory_path() / ("qz-opener-" + std::to_string(::getpid()));
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied into a string, since the pointer from getenv may no longer be valid once setenv has
    // run.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    // PATH holds only the folder made above during this call, so the script there is started and
    // no real browser opens.
    Application::OpenURL("https://example.invalid/help");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Threads::Running(), std::vector<std::string>{"qz-reap-opener"});
    // Until the reaper's thread has gone from the system's list; a bound against a hang only.
    auto reaperRuns = [] {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            if (name == "qz-reap-opener") return true;
        }
        return false;
    };
    // At most 2000 waits of 10 ms, about 20 seconds.
    for (int i = 0; i < 2000 && reaperRuns(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // With no child left, waitpid fails with ECHILD. A child still running would give 0, and one
    // that ended without being waited for would give its process id.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the opener was reaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(Threads::StopAll(10), 0u);
    EXPECT_EQ(Threads::Count(), 0u);
    fs::remove_all(bin);
}

}  // namespace
