// The download loop's network side against the static server on loopback, with its faults.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"
#include "engine/net/WebRequestService.h"
#include "tools/serve/FaultRules.h"
#include "tools/serve/StaticServer.h"
#include "update/Downloader.h"
#include "util/Util.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

// Gives each test a server folder, a cache folder and a running static server. Tests build items
// with Files, wait for an item with WaitReady and place it with Commit; CacheEntries then shows
// exactly what reached the disk.
class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's folders.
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
            // Each file repeats one character of its own, so no two share an md5 and a mixed-up
            // body cannot pass the check. Past nine the characters run on in ASCII: file 19 is
            // filled with 'C'.
            std::string body(size, static_cast<char>('0' + i));
            std::ofstream(dir / "server" / name, std::ios::binary) << body;
            items.push_back(
                {server.address() + name, (dir / "cache" / name).string(), Util::md5(body), size,
                 (dir / "cache").string(), "version.txt"});
        }
        return items;
    }

    // Ready means settled, not succeeded: a failed item becomes ready too, so callers look at
    // failed or Commit for the outcome. The deadline turns a hang into a test failure.
    static bool WaitReady(Downloader& d, size_t i) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!d.Take(i).ready && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return d.Take(i).ready;
    }

    std::vector<std::string> CacheEntries() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir / "cache")) names.push_back(e.path().filename().string());
        // directory_iterator gives no particular order, and callers compare the result with fixed
        // lists.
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
        EXPECT_NE(d.Url(i).find("f" + std::to_string(i) + ".ab?r="), std::string::npos);
        std::string why;
        ASSERT_TRUE(d.Commit(i, why)) << why;
    }
    EXPECT_EQ(d.ReceivedBytes(), 20u * 3000);
    auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 20u);
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_NE(log[i].find("/f" + std::to_string(i) + ".ab"), std::string::npos);
    EXPECT_EQ(CacheEntries().size(), 20u) << "no temporary file is left beside them";
}

// Every way a body can go wrong ends that file as failed, leaves nothing under its name or beside it,
// and (by default) requests nothing after it.
TEST_F(DownloaderTest, FaultyBodiesFailAndNothingAfterThemIsRequested) {
    struct Case {
        std::string fault;
        const char* why;
    };
    // The listed size is 1000 bytes. The 1000-byte body has the right length and can be caught
    // only by its md5, while the 5000-byte one exceeds the listed size and is reported as too
    // long.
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
        // A fresh cache for each case keeps the previous case's f0.ab from hiding a fault in this
        // one.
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
        // Gives the loop time to send a wrong request for f2.ab; checked at once, the count could
        // be zero merely because it was too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        d.Stop();
        EXPECT_EQ(server.RequestCount("/f2.ab"), 0u);
        EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"f0.ab"}));
    }
}

TEST_F(DownloaderTest, WithoutStopAtFailureTheRestIsStillFetched) {
    server.SetFaults(Tools::FaultRules::Parse(R"([{"path": "/f0.ab", "status": 404}])", "test"));
    // With false the loop carries on after a failure. Items are fetched in order, so once the last
    // one is ready the first two are settled as well.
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
    const size_t threads = Engine::Threads::Count();
    Downloader d(Files(3, 1000));
    ASSERT_TRUE(WaitReady(d, 1));
    auto running = Engine::Threads::Running();
    EXPECT_NE(std::find(running.begin(), running.end(), "download 1"), running.end());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (d.StartedCount() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(d.StartedCount(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.Stop();
    // Cut short, not waited out: a request that outlived the stall would have ended with the whole body.
    const Downloader::Outcome stalled = d.Take(2);
    EXPECT_TRUE(stalled.failed);
    EXPECT_NE(stalled.error.find("abandoned"), std::string::npos) << stalled.error;
    EXPECT_EQ(Engine::Threads::Count(), threads) << "Stop joins the downloader's threads";
    EXPECT_TRUE(CacheEntries().empty());
}

TEST_F(DownloaderTest, ASilentServerEndsTheRequestAtTheStallTimeOut) {
    // The settings are shared by the whole process, so a copy is kept to put back.
    auto saved = Engine::WebRequestService::Settings();
    Engine::WebRequestService::Settings().stallTimeoutSeconds = 0.5;
    server.SetFaults(
        Tools::FaultRules::Parse(R"([{"path": "/f0.ab", "stall_after": 10, "stall_ms": 8000}])", "test"));
    Downloader d(Files(1, 1000));
    // Restored before the first ASSERT, which could leave the test early and hand the short
    // time-out to later tests.
    Engine::WebRequestService::Settings() = saved;
    ASSERT_TRUE(WaitReady(d, 0));
    EXPECT_TRUE(d.Take(0).failed);
    EXPECT_NE(d.Take(0).error.find("stalled"), std::string::npos) << d.Take(0).error;
    EXPECT_TRUE(CacheEntries().empty());
}

// Under the fixed-step clock the files land one a frame, at the same frames and with the same progress
// whether the server is quick or slow.
TEST_F(DownloaderTest, OnTheFixedStepClockEachFileLandsAtAFrameOfItsOwn) {
    // Plays one whole download under the given faults with its own runtime and an empty cache, and
    // returns one line per frame, so that two runs can be compared as lists.
    auto takes = [&](const std::string& faults) {
        server.SetFaults(Tools::FaultRules::Parse(faults, "test"));
        fs::remove_all(dir / "cache");
        fs::create_directories(dir / "cache");
        Engine::Runtime rt;
        rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Downloader d(Files(3, 1000));
        std::vector<std::string> seen;
        // The limit of 10 frames ends a run in which some file never becomes ready.
        for (size_t placed = 0; placed < d.size() && rt.time().frameCount < 10;) {
            rt.Tick();
            seen.push_back("frame " + std::to_string(rt.time().frameCount) + ": " +
                           std::to_string(d.StartedCount()) + " begun, " + std::to_string(d.ReceivedBytes()) +
                           " bytes");
            // Places whatever is ready in list order and stops at the first item that is not, so a
            // later file never overtakes an earlier one.
            for (; placed < d.StartedCount(); ++placed) {
                if (!d.Take(placed).ready) break;
                std::string why;
                EXPECT_TRUE(d.Commit(placed, why)) << why;
            }
        }
        return seen;
    };
    const auto quick = takes("[]");
    // Each line is recorded before that frame's commits, so the bytes lag one file behind: at
    // frame 3 the third file has begun but only 2000 bytes are counted, and it is placed before
    // the frame's pass ends.
    EXPECT_EQ(quick, (std::vector<std::string>{"frame 1: 1 begun, 0 bytes", "frame 2: 2 begun, 1000 bytes",
                                               "frame 3: 3 begun, 2000 bytes"}));
    EXPECT_EQ(takes(R"([{"path": "/f1.ab", "delay_ms": 300}, {"path": "/f2.ab", "stall_after": 10, "stall_ms": 200}])"),
              quick);
    // The cache is emptied at the start of each run, so these are the files of the slow run alone.
    EXPECT_EQ(CacheEntries().size(), 3u);
}

// Several connections: later files complete while the first is still on its way, yet nothing is
// placed until committed in order; a failure in the middle leaves nothing after it placed.
TEST_F(DownloaderTest, ParallelFetchesKeepPlacingInListOrder) {
    server.SetFaults(Tools::FaultRules::Parse(R"([{"path": "/f0.ab", "delay_ms": 2500}])", "test"));
    // The arguments keep the stop at a failure and allow four connections, so one slow file leaves
    // three for the others.
    Downloader d(Files(6, 3000), true, 4);
    for (size_t i = 1; i < 6; ++i) ASSERT_TRUE(WaitReady(d, i)) << i;
    EXPECT_FALSE(d.Take(0).ready) << "the slow first file is still on its way";
    // Nothing has been committed yet, so whatever lies in the cache must still carry a temporary
    // name.
    for (auto& name : CacheEntries()) EXPECT_NE(name.find(".tmp-"), std::string::npos) << name;
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(d.Url(i).find("/f" + std::to_string(i) + ".ab?r="), std::string::npos);
    for (size_t i = 0; i < d.size(); ++i) {
        ASSERT_TRUE(WaitReady(d, i));
        std::string why;
        ASSERT_TRUE(d.Commit(i, why)) << why;
    }
    EXPECT_EQ(CacheEntries().size(), 6u);

    // The driver's way with a failing middle file: place in order, stop at the failure.
    fs::remove_all(dir / "cache");
    fs::create_directories(dir / "cache");
    // f3.ab fails after a short delay, when files behind it may already be fetched or on their
    // way, and f5.ab is still held back when the flow stops.
    server.SetFaults(Tools::FaultRules::Parse(
        R"([{"path": "/f3.ab", "delay_ms": 200, "status": 500}, {"path": "/f5.ab", "delay_ms": 3000}])", "test"));
    Downloader failing(Files(8, 3000), true, 4);
    size_t placed = 0;
    for (; placed < failing.size(); ++placed) {
        ASSERT_TRUE(WaitReady(failing, placed));
        std::string why;
        if (!failing.Commit(placed, why)) break;
    }
    // The loop breaks at the failing item without counting it, so the number placed equals its
    // index, 3.
    EXPECT_EQ(placed, 3u);
    // Files after the failure may be complete or half received; Stop has to drop them all before
    // the cache is listed.
    failing.Stop();
    EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"f0.ab", "f1.ab", "f2.ab"}));
}

// Resumable downloads of a large file: the first attempt is cut off at about half, the second one asks
// for the rest (when the server can) and the file is placed whole.
class ResumeTest : public DownloaderTest {
protected:
    // 4 MiB, or 4194304 bytes, so half is 2097152: large enough that a resumed transfer is clearly
    // smaller than a full one.
    static constexpr size_t kSize = 4u << 20;

    // The same seed gives the same bytes, so a test can rebuild a body or choose a different one.
    // Random content also means that a part joined at the wrong offset changes the md5, which a
    // repeated character would not.
    std::string Body(unsigned seed) {
        std::mt19937 random(seed);
        std::string body(kSize, '\0');
        for (char& c : body) c = static_cast<char>(random());
        return body;
    }
    // Writes the server's file anew (a new inode and time, so a new validator) and gives its item.
    Downloader::Item Big(const std::string& body, const std::string& address) {
        const fs::path temp = dir / "server" / "big.bin.new";
        std::ofstream(temp, std::ios::binary) << body;
        fs::rename(temp, dir / "server" / "big.bin");
        return {address + "big.bin", (dir / "cache" / "big.bin").string(), Util::md5(body), body.size(),
                (dir / "cache").string(), "version.txt"};
    }
    // Returns 0 when there is no partial file; the error_code overload keeps that case from
    // throwing.
    uint64_t PartialSize() {
        std::error_code ec;
        auto n = fs::file_size(dir / "cache" / "big.bin.partial", ec);
        return ec ? 0 : n;
    }
    // The first attempt: the connection is reset at half, or (stop) the update is abandoned there.
    void CutOffAtHalf(const Downloader::Item& item, bool stop) {
        const std::string half = std::to_string(kSize / 2);
        server.SetFaults(Tools::FaultRules::Parse(
            stop ? R"([{"path": "/big.bin", "stall_after": )" + half + R"(, "stall_ms": 8000, "times": 1}])"
                 : R"([{"path": "/big.bin", "drop_after": )" + half + R"(, "times": 1}])",
            "test"));
        Downloader d({item});
        if (stop) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (d.ReceivedBytes() < kSize / 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            d.Stop();
        } else {
            ASSERT_TRUE(WaitReady(d, 0));
            EXPECT_TRUE(d.Take(0).failed);
        }
        // Only a quarter is asked for, as bytes already sent can be lost when a connection is
        // reset.
        EXPECT_GT(PartialSize(), kSize / 4);
        EXPECT_TRUE(fs::exists(dir / "cache" / "big.bin.partial-info"));
        EXPECT_FALSE(fs::exists(dir / "cache" / "big.bin"));
    }
    // Uses a new Downloader, so whatever it resumes must come from the files on disk and not from
    // memory. The final md5 covers the whole file, old part and new part together.
    void Finish(const Downloader::Item& item) {
        Downloader d({item});
        ASSERT_TRUE(WaitReady(d, 0));
        std::string why;
        ASSERT_TRUE(d.Commit(0, why)) << why;
        EXPECT_EQ(Util::md5file((dir / "cache" / "big.bin").string()), item.md5);
        EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"big.bin"})) << "the partial file and its info are gone";
    }
};

TEST_F(ResumeTest, ACutOffDownloadFetchesOnlyTheMissingPart) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "abandoned" : "connection reset");
        fs::remove_all(dir / "cache");
        fs::create_directories(dir / "cache");
        const auto item = Big(Body(stop ? 1 : 2), server.address());
        CutOffAtHalf(item, stop);
        // Must be read before Finish, which removes the partial file.
        const uint64_t have = PartialSize();
        server.SetFaults({});
        server.ResetStats();
        Finish(item);
        // With exactly half on disk, 2097152 bytes are missing and the upper limit is 2097152 +
        // 20971 = 2118123. A download that started over would send twice the missing part.
        const uint64_t missing = kSize - have;
        EXPECT_GE(server.BytesSent(), missing);
        EXPECT_LE(server.BytesSent(), missing + missing / 100) << "at most 1% more than the missing part";
    }
}

// A server whose file was replaced since (a new ETag) answers the whole file: it starts over.
TEST_F(ResumeTest, AChangedFileOnTheServerStartsOverAndNeverMixes) {
    const std::string body = Body(3);
    CutOffAtHalf(Big(body, server.address()), false);
    server.SetFaults({});
    server.ResetStats();
    // Although the bytes on disk would still fit, the downloader cannot know that from a changed
    // validator, so the full size is sent again.
    Finish(Big(body, server.address()));  // the same bytes under a new validator
    EXPECT_EQ(server.BytesSent(), kSize);

    // Other bytes under the same list entry: the whole new file arrives and fails the list's check,
    // and nothing of it stays to be resumed.
    fs::remove(dir / "cache" / "big.bin");
    const auto item = Big(body, server.address());
    CutOffAtHalf(item, false);
    // The item still carries the md5 of the old body while the server now holds another of the
    // same length, so only the md5 can tell them apart.
    Big(Body(4), server.address());
    server.SetFaults({});
    Downloader d({item});
    ASSERT_TRUE(WaitReady(d, 0));
    std::string why;
    EXPECT_FALSE(d.Commit(0, why));
    EXPECT_NE(why.find("does not match"), std::string::npos) << why;
    EXPECT_TRUE(CacheEntries().empty());
}

// A partial file left complete is used without a request; a complete one with other bytes (or a longer
// one) starts over at once instead of failing the update.
TEST_F(ResumeTest, ACompletePartialFileIsUsedWhenItMatchesAndStartedOverWhenNot) {
    const std::string body = Body(6);
    const auto item = Big(body, server.address());
    // The info matches the item in list, md5 and size, so the partial file counts as belonging to
    // it. The validator is not the server's, which does not matter when the file is already
    // complete and matches.
    const std::string info = "list=version.txt\nmd5=" + item.md5 + "\nsize=" + std::to_string(kSize) +
                             "\nvalidator=\"old\"\n";
    // Three partial files: the right bytes, the same length with three bytes changed at offset 10,
    // and the right bytes with four more at the end.
    for (const std::string& partial : {body, std::string(body).replace(10, 3, "xyz"), body + "tail"}) {
        SCOPED_TRACE(partial == body ? "matching" : "other bytes");
        fs::remove_all(dir / "cache");
        fs::create_directories(dir / "cache");
        std::ofstream(dir / "cache" / "big.bin.partial", std::ios::binary) << partial;
        std::ofstream(dir / "cache" / "big.bin.partial-info", std::ios::binary) << info;
        server.ResetStats();
        Finish(item);
        // A matching file needs no request at all; the other two cost a single request for the
        // whole file, without a failed attempt before it.
        EXPECT_EQ(server.RequestCount("/big.bin"), partial == body ? 0u : 1u);
        EXPECT_EQ(server.BytesSent(), partial == body ? 0u : kSize);
    }
}

// python's http.server knows no ranges: the resumed request gets the whole file and still ends right.
TEST_F(ResumeTest, AServerWithoutRangesStillEndsWithTheRightFile) {
    const std::string body = Body(5);
    CutOffAtHalf(Big(body, server.address()), false);
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind lets the system pick a free one. getsockname writes the choice
    // back into addr, which the connect loop below uses again.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(probe);
    // Built before the fork, so the child has no strings to allocate between fork and exec.
    const std::string folder = (dir / "server").string(), portText = std::to_string(port);
    const pid_t pid = ::fork();
    // If python3 cannot be started, _exit ends the child at once without running the test
    // process's exit handlers or the fixture's clean-up a second time.
    if (pid == 0) {
        ::execlp("python3", "python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
                 "--directory", folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Tries to connect until the server listens, since it needs time to start. Each try takes a
    // new socket, because the state of one after a failed connect is not specified.
    for (bool up = false; !up && std::chrono::steady_clock::now() < until;) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The same body is offered at the other server's address. An ASSERT failing inside Finish
    // returns only from Finish, so the server process is still ended and collected below.
    Finish(Big(body, "http://127.0.0.1:" + portText + "/"));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Two downloads of the same large file at once (the patch channel beside the update): one writes the partial
// download, the other a temporary file of its own, so neither writes into the other's bytes; both place the
// right file. While they run, neither channel's clean-up takes the partial they are writing.
TEST_F(ResumeTest, TwoDownloadsOfOneFileKeepApart) {
    const std::string body = Body(7);
    const auto item = Big(body, server.address());
    auto patchItem = item;
    patchItem.list = "pversion.txt";
    server.SetFaults(Tools::FaultRules::Parse(
        R"([{"path": "/big.bin", "stall_after": 1000000, "stall_ms": 300, "times": 2}])", "test"));
    Downloader first({item});
    Downloader second({patchItem});
    // Both under way, past the first bytes: the partial download exists and belongs to one of them.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((first.ReceivedBytes() == 0 || second.ReceivedBytes() == 0) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(PartialSize(), 0u);
    for (const char* list : {"version.txt", "pversion.txt"}) {
        EXPECT_TRUE(Downloader::PrunePartials((dir / "cache").string(), list, {}).empty()) << list;
        EXPECT_GT(PartialSize(), 0u) << "pruned by " << list << " while it was being written";
    }
    ASSERT_TRUE(WaitReady(first, 0));
    ASSERT_TRUE(WaitReady(second, 0));
    EXPECT_NE(first.Take(0).partial, second.Take(0).partial) << "one partial download, one temporary file";
    for (Downloader* d : {&first, &second}) {
        std::string why;
        EXPECT_TRUE(d->Commit(0, why)) << why;
        EXPECT_EQ(Util::md5file((dir / "cache" / "big.bin").string()), Util::md5(body));
    }
    EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"big.bin"}));
}

// The system refusing threads half-way through the downloader's start: the files go over the connections
// that started; with none at all, every file fails with the reason (nothing waits for ever, nothing ends the
// process).
TEST_F(DownloaderTest, ThreadsTheSystemRefusesEndInOutcomesNotATermination) {
    Engine::Threads::FailStartsAfter(1);
    Downloader some(Files(4, 1000), true, 4);
    Engine::Threads::FailStartsAfter(-1);
    for (size_t i = 0; i < some.size(); ++i) {
        ASSERT_TRUE(WaitReady(some, i));
        std::string why;
        EXPECT_TRUE(some.Commit(i, why)) << why;
    }

    Engine::Threads::FailStartsAfter(0);
    Downloader none(Files(3, 1000), false, 2);
    Engine::Threads::FailStartsAfter(-1);
    for (size_t i = 0; i < none.size(); ++i) {
        ASSERT_TRUE(WaitReady(none, i));
        const Downloader::Outcome out = none.Take(i);
        EXPECT_TRUE(out.failed);
        EXPECT_NE(out.error.find("cannot start a download"), std::string::npos) << out.error;
    }
}

TEST_F(DownloaderTest, PrunePartialsKeepsOnlyWhatTheListCanResume) {
    auto cache = dir / "cache";
    auto put = [&](const std::string& name, const std::string& list, const std::string& md5) {
        std::ofstream(cache / (name + ".partial")) << "bytes";
        std::ofstream(cache / (name + ".partial-info"))
            << "list=" << list << "\nmd5=" << md5 << "\nsize=" << Downloader::kResumeBytes
            << "\nvalidator=\"x\"\n";
    };
    put("kept", "version.txt", "m1");
    put("changed", "version.txt", "m1");
    put("unlisted", "version.txt", "m1");
    put("patch", "pversion.txt", "m1");
    std::ofstream(cache / "orphan.partial") << "bytes";
    std::ofstream(cache / "game.ab") << "a game file";
    auto item = [&](const std::string& name, const std::string& md5) {
        return Downloader::Item{
            "", (cache / name).string(), md5, Downloader::kResumeBytes, cache.string(), "version.txt"};
    };
    Downloader::PrunePartials(cache.string(), "version.txt", {item("kept", "m1"), item("changed", "m2")});
    EXPECT_EQ(CacheEntries(), (std::vector<std::string>{"game.ab", "kept.partial", "kept.partial-info",
                                                        "patch.partial", "patch.partial-info"}));
}

}  // namespace
