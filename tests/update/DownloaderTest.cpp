// The download loop's network side against the static server on loopback, with its faults.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/net/WebRequestService.h"
#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "update/Downloader.h"
#include "util/Util.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qz-dl-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "server");
        fs::create_directories(dir / "cache");
        server.Start((dir / "server").string());
    }
    void TearDown() override {
        server.Stop();
        fs::remove_all(dir);
    }

    // Server files f0.ab, f1.ab, ... of the given size and their download items.
    std::vector<Downloader::Item> Files(int n, size_t size) {
        std::vector<Downloader::Item> items;
        for (int i = 0; i < n; ++i) {
            std::string name = "f" + std::to_string(i) + ".ab";
            std::string body(size, static_cast<char>('0' + i));
            std::ofstream(dir / "server" / name, std::ios::binary) << body;
            items.push_back(
                {server.address() + name, (dir / "cache" / name).string(), Util::md5(body), size,
                 (dir / "cache").string()});
        }
        return items;
    }

    static bool WaitReady(Downloader& d, size_t i) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!d.Take(i).ready && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return d.Take(i).ready;
    }

    std::vector<std::string> CacheEntries() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir / "cache")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    Tools::StaticServer server;
};

TEST_F(DownloaderTest, FetchesInListOrderOneAtATimeAndPlacesOnlyWhatIsCommitted) {
    Downloader d(Files(20, 3000));
    for (size_t i = 0; i < d.size(); ++i) {
        ASSERT_TRUE(WaitReady(d, i));
        std::string why;
        ASSERT_TRUE(d.Commit(i, why)) << why;
    }
    EXPECT_EQ(d.ReceivedBytes(), 20u * 3000);
    auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 20u);
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_NE(log[i].find("/f" + std::to_string(i) + ".ab"), std::string::npos);
    EXPECT_EQ(CacheEntries().size(), 20u) << "no temporary file is left beside them";
    EXPECT_NE(d.Url(0).find("f0.ab?r="), std::string::npos);
}

// Every way a body can go wrong ends that file as failed, leaves nothing under its name or beside it,
// and (by default) requests nothing after it.
TEST_F(DownloaderTest, FaultyBodiesFailAndNothingAfterThemIsRequested) {
    struct Case {
        std::string fault;
        const char* why;
    };
    const Case cases[] = {
        {R"({"path": "/f1.ab", "status": 500})", "HTTP 500"},
        {R"({"path": "/f1.ab", "truncate_after": 100})", ""},
        {R"({"path": "/f1.ab", "drop_after": 100})", ""},
        {R"({"path": "/f1.ab", "body": "not the file"})", "does not match the version file"},
        {R"({"path": "/f1.ab", "body": ")" + std::string(1000, 'x') + R"("})",
         "does not match the version file"},
        {R"({"path": "/f1.ab", "body": ")" + std::string(5000, 'x') + R"("})", "longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        fs::remove_all(dir / "cache");
        fs::create_directories(dir / "cache");
        server.SetFaults(Tools::FaultRules::Parse("[" + c.fault + "]", "test"));
        server.ResetStats();
        Downloader d(Files(3, 1000));
        ASSERT_TRUE(WaitReady(d, 0));
        std::string why;
        ASSERT_TRUE(d.Commit(0, why)) << why;
        ASSERT_TRUE(WaitReady(d, 1));
        EXPECT_TRUE(d.Take(1).failed);
        EXPECT_FALSE(d.Commit(1, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d.Stop();
        EXPECT_EQ(server.RequestCount("/f2.ab"), 0u);
        EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"f0.ab"}));
    }
}

TEST_F(DownloaderTest, WithoutStopAtFailureTheRestIsStillFetched) {
    server.SetFaults(Tools::FaultRules::Parse(R"([{"path": "/f0.ab", "status": 404}])", "test"));
    Downloader d(Files(3, 100), false);
    ASSERT_TRUE(WaitReady(d, 2));
    EXPECT_TRUE(d.Take(0).failed);
    EXPECT_FALSE(d.Take(1).failed);
    EXPECT_FALSE(d.Take(2).failed);
}

// A request in flight when the flow stops is abandoned: never written, not even as a temporary file.
TEST_F(DownloaderTest, StoppingAbandonsTheRequestInFlightAndWhatWasNotCommitted) {
    server.SetFaults(
        Tools::FaultRules::Parse(R"([{"path": "/f2.ab", "stall_after": 10, "stall_ms": 5000}])", "test"));
    Downloader d(Files(3, 1000));
    ASSERT_TRUE(WaitReady(d, 1));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (d.StartedCount() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    d.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4)) << "the stall is cut short";
    EXPECT_TRUE(CacheEntries().empty());
}

TEST_F(DownloaderTest, ASilentServerEndsTheRequestAtTheStallTimeOut) {
    auto saved = Engine::WebRequestService::Settings();
    Engine::WebRequestService::Settings().stallTimeoutSeconds = 0.5;
    server.SetFaults(
        Tools::FaultRules::Parse(R"([{"path": "/f0.ab", "stall_after": 10, "stall_ms": 8000}])", "test"));
    Downloader d(Files(1, 1000));
    Engine::WebRequestService::Settings() = saved;
    ASSERT_TRUE(WaitReady(d, 0));
    EXPECT_TRUE(d.Take(0).failed);
    EXPECT_NE(d.Take(0).error.find("stalled"), std::string::npos) << d.Take(0).error;
    EXPECT_TRUE(CacheEntries().empty());
}

// Under the fixed-step clock the files land one a frame, at the same frames and with the same progress
// whether the server is quick or slow.
TEST_F(DownloaderTest, OnTheFixedStepClockEachFileLandsAtAFrameOfItsOwn) {
    auto takes = [&](const std::string& faults) {
        server.SetFaults(Tools::FaultRules::Parse(faults, "test"));
        fs::remove_all(dir / "cache");
        fs::create_directories(dir / "cache");
        Engine::Runtime rt;
        rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Downloader d(Files(3, 1000));
        std::vector<std::string> seen;
        for (size_t placed = 0; placed < d.size() && rt.time().frameCount < 10;) {
            rt.Tick();
            seen.push_back("frame " + std::to_string(rt.time().frameCount) + ": " +
                           std::to_string(d.StartedCount()) + " begun, " + std::to_string(d.ReceivedBytes()) +
                           " bytes");
            for (; placed < d.StartedCount(); ++placed) {
                if (!d.Take(placed).ready) break;
                std::string why;
                EXPECT_TRUE(d.Commit(placed, why)) << why;
            }
        }
        return seen;
    };
    const auto quick = takes("[]");
    EXPECT_EQ(quick, (std::vector<std::string>{"frame 1: 1 begun, 0 bytes", "frame 2: 2 begun, 1000 bytes",
                                               "frame 3: 3 begun, 2000 bytes"}));
    EXPECT_EQ(takes(R"([{"path": "/f1.ab", "delay_ms": 300}, {"path": "/f2.ab", "stall_after": 10, "stall_ms": 200}])"),
              quick);
    EXPECT_EQ(CacheEntries().size(), 3u);
}

}  // namespace
