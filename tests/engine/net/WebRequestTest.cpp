// Web requests against a cpp-httplib server on 127.0.0.1, run on its own thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"
#include "engine/net/WebRequest.h"
#include "engine/net/WebRequestService.h"
#include "tests/engine/net/TaskCount.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using NetTest::TaskCount;
using NetTest::TaskCountSettledTo;

constexpr double LIMIT = 30;  // generous wall-clock cap; only a hang reaches it

// Sent by /slow and compared byte for byte by the tests. 251 does not divide the 4096-byte pieces
// (4096 % 251 is 80), so a lost, repeated or swapped piece shifts the pattern and shows. The
// static is built once even when the server's thread and the test's thread ask together.
const std::string& SlowBody() {
    static const std::string body = [] {
        std::string text(64 * 1024, '\0');
        for (size_t i = 0; i < text.size(); ++i) text[i] = char(i % 251);
        return text;
    }();
    return body;
}

// A file that cannot be opened reads as an empty string, so a missing download target differs from
// "old" and fails the comparison.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream is a temporary, so it is flushed and closed before the
// function returns and a request can read the file at once.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because directory_iterator gives no order, which lets a test compare the result with a
// plain list.
std::vector<std::string> FileNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A port nobody listens on: bound once, then closed.
int RefusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind lets the kernel pick a free one, and getsockname then writes that
    // choice back into the address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Pumps until the predicate holds for the request, as a frame loop would.
template <typename Pred>
bool PumpUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMIT);
    // The predicate is tested before each pump: a condition that already holds returns true
    // without pumping, and a predicate that also makes checks sees the request once between any
    // two pumps.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        WebRequestService::Pump();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The routes every test may use. Handlers that hang do so until Release, so the server always stops.
class TestServer {
public:
    TestServer() {
        // In seconds. A worker waiting on an idle kept-alive connection soon gives up, which keeps
        // stopping the server short.
        mServer.set_keep_alive_timeout(1);
        mServer.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello world", "text/plain");
        });
        // /status/404 answers 404 with the body "status 404", so a test can check the code and the
        // body of an error answer from one number.
        mServer.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status " + std::string(req.matches[1]), "text/plain");
        });
        // The body in small pieces with pauses, so a client sees it arrive.
        mServer.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(SlowBody().size(), "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // 64 KiB in pieces of 4096 takes 16 calls, so the pauses
                                         // alone last about 240 ms and a client pumping every
                                         // millisecond meets a partly arrived body. The length is
                                         // announced, which gives progress a total to measure
                                         // against.
                                         std::this_thread::sleep_for(15ms);
                                         return sink.write(SlowBody().data() + offset,
                                                           std::min<size_t>(length, 4096));
                                     });
        });
        // Announces 1000 bytes, sends 100, then goes silent.
        mServer.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/plain", [this](size_t, size_t, httplib::DataSink& sink) {
                sink.write(std::string(100, 's').data(), 100);
                // Keeps the connection open and silent, so the client has to end the request
                // itself by a time-out or a cancellation. The false that follows breaks the
                // transfer off, short of the announced length.
                WaitForRelease();
                return false;
            });
        });
        // Announces 1000 bytes and hangs up after 500.
        mServer.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call, at offset 0, sends 500 bytes. The second comes with offset 500
                // and returns false, which makes the library drop the connection with half the
                // body missing.
                if (offset >= 500) return false;
                return sink.write(std::string(500, 'c').data(), 500);
            });
        });
        // 8 MiB of text: the library compresses it for a client that asks (as ours does), so a few KB
        // on the wire unpack to all of it.
        mServer.Get("/packed", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(8u << 20, 'p'), "text/plain");
        });
        // A body that never ends.
        mServer.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // A chunked answer announces no length, so a client cannot refuse it up front and has
            // to count bytes as they arrive. The provider ends when a write fails because the
            // client has gone.
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'e');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Answers only when two requests are in at the same time.
        mServer.Get("/pair", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mMutex);
            ++mPairArrived;
            mSignal.notify_all();
            // Waiting gives up the mutex, so the second handler can enter, count itself and wake
            // the first. If the requests came one after the other, the first would answer 503
            // "alone" after 10 seconds. The count is not reset, so one server serves one such
            // pair.
            const bool together = mSignal.wait_for(lock, 10s, [this] { return mPairArrived >= 2; });
            res.status = together ? 200 : 503;
            res.set_content(together ? "together" : "alone", "text/plain");
        });
        // Bound before the thread starts, so the port is known and Url works as soon as the
        // constructor returns. A port chosen by the system avoids clashes with other processes.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running()) std::this_thread::sleep_for(1ms);
    }

    ~TestServer() {
        // Release has to come first: the listening thread waits for its workers before it ends,
        // and a worker parked in WaitForRelease would hold up the join for as long as a minute.
        Release();
        mServer.stop();
        mThread.join();
    }

    httplib::Server& Server() { return mServer; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(mPort) + path;
    }

    // The flag is set under the mutex, so a handler about to sleep cannot miss the signal. It
    // stays set, so a handler that starts waiting later returns at once.
    void Release() {
        std::lock_guard lock(mMutex);
        mReleased = true;
        mSignal.notify_all();
    }

private:
    // The time limit is a last resort, for a test that hangs before the destructor gets to
    // Release.
    void WaitForRelease() {
        std::unique_lock lock(mMutex);
        mSignal.wait_for(lock, 60s, [this] { return mReleased; });
    }

    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
    // Guards mReleased and mPairArrived. Both kinds of wait share mSignal, so each needs its own
    // predicate to ignore wake-ups meant for the other.
    std::mutex mMutex;
    std::condition_variable mSignal;
    bool mReleased = false;
    int mPairArrived = 0;
};

// Each test gets its own server and temporary folder. The request service and its settings are
// shared by the whole process, so TearDown shuts the service down and puts the defaults back;
// otherwise a short stall time-out or a small body cap would reach the next test.
class WebRequestTest : public testing::Test {
protected:
    void SetUp() override {
        // Counted before the server starts, so the server's threads must be gone again at the end
        // along with the client's.
        mThreadsBefore = TaskCount();
        mServer.emplace();
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
        char dir[] = "/tmp/qz-net-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        mDir = dir;
    }

    void TearDown() override {
        // The client goes first: closing its connections lets the server's workers finish.
        WebRequestService::Shutdown();
        WebRequestService::Settings() = WebSettings{};
        mServer.reset();
        fs::remove_all(mDir);
        EXPECT_EQ(TaskCountSettledTo(mThreadsBefore), mThreadsBefore) << "a network or server thread outlived the test";
    }

    std::string Url(const std::string& path) const { return mServer->Url(path); }

    // Returns the request whatever its outcome, so tests of failures use it too. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::shared_ptr<WebRequest> Fetch(const std::string& url) {
        auto request = WebRequest::Get(url);
        request->Send();
        EXPECT_TRUE(PumpUntilDone(request, LIMIT)) << url;
        return request;
    }

    // Optional so that the server can start after the first thread count and be destroyed before
    // the last one.
    std::optional<TestServer> mServer;
    fs::path mDir;
    int mThreadsBefore = 0;
};

TEST_F(WebRequestTest, BodyArrivesWithProgressThatChangesOnlyAtPump) {
    auto hello = WebRequest::Get(Url("/hello"));
    hello->Send();
    // Time enough for the answer to cross the loopback, so the request is still open because
    // nobody pumped and not because the server was slow.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(hello->isDone()) << "results must wait for a pump";
    ASSERT_TRUE(PumpUntilDone(hello, LIMIT));
    EXPECT_EQ(hello->text(), "hello world");
    EXPECT_EQ(hello->responseCode(), 200);
    EXPECT_EQ(hello->error(), "");
    EXPECT_FALSE(hello->isNetworkError() || hello->isHttpError());

    auto slow = WebRequest::Get(Url("/slow"));
    slow->Send();
    float last = 0;
    bool sawMiddle = false;
    bool checkedStable = false;
    // The predicate does the checking as a side effect: it looks at the request once per pump and
    // keeps returning false until the request is done.
    ASSERT_TRUE(PumpUntil([&] {
        if (slow->isDone()) return true;
        const float progress = slow->downloadProgress();
        EXPECT_GE(progress, last);
        EXPECT_LT(progress, 1.0f) << "1 only once done";
        last = progress;
        if (progress > 0) {
            sawMiddle = true;
            if (!checkedStable) {
                // Between pumps nothing moves, though bytes keep arriving.
                const uint64_t bytes = slow->downloadedBytes();
                // At one piece every 15 ms, about three more leave the server during this pause,
                // so an unchanged count shows a snapshot and not a quiet line. Done once, to keep
                // the test short.
                std::this_thread::sleep_for(50ms);
                EXPECT_EQ(slow->downloadedBytes(), bytes);
                EXPECT_FALSE(slow->isDone());
                checkedStable = true;
            }
        }
        return false;
    }));
    // Without this the test could pass on a body that arrived all at once, with none of the checks
    // on partial progress having run.
    EXPECT_TRUE(sawMiddle);
    EXPECT_EQ(slow->downloadProgress(), 1.0f);
    EXPECT_EQ(slow->downloadedBytes(), SlowBody().size());
    EXPECT_EQ(slow->text(), SlowBody());
}

TEST_F(WebRequestTest, ErrorStatusesAreHttpErrorsThatKeepTheBody) {
    struct Case {
        int status;
        // The full status line, reason phrase included, is what error() must give for an HTTP
        // error.
        const char* line;
    };
    for (const Case& c :
         {Case{404, "HTTP/1.1 404 Not Found"}, Case{500, "HTTP/1.1 500 Internal Server Error"}}) {
        auto request = Fetch(Url("/status/" + std::to_string(c.status)));
        EXPECT_TRUE(request->isHttpError()) << c.status;
        EXPECT_FALSE(request->isNetworkError()) << c.status;
        EXPECT_EQ(request->responseCode(), c.status);
        EXPECT_EQ(request->error(), c.line);
        EXPECT_EQ(request->text(), "status " + std::to_string(c.status));
    }
}

TEST_F(WebRequestTest, RefusedAndStalledConnectionsAreNetworkErrors) {
    WebRequestService::Settings().stallTimeoutSeconds = 1;
    // The first address refuses the connection. The second has already sent its headers and 100 of
    // 1000 bytes when it goes silent, so it shows that a status that has arrived does not turn a
    // broken transfer into an HTTP error.
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", Url("/stall")}) {
        auto request = Fetch(url);
        EXPECT_TRUE(request->isNetworkError()) << url;
        EXPECT_FALSE(request->isHttpError()) << url;
        EXPECT_NE(request->error(), "") << url;
        EXPECT_TRUE(request->bytes().empty()) << url << ": no half body";
    }
}

TEST_F(WebRequestTest, RedirectsAreFollowedButNeverToLocalFiles) {
    // The file exists and can be read, so a client that did follow the redirect would return its
    // text and fail the test.
    WriteFile(mDir / "secret.txt", "local secret");
    mServer->Server().Get(
        "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    mServer->Server().Get("/to-file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file://" + (mDir / "secret.txt").string());
    });
    auto moved = Fetch(Url("/moved"));
    EXPECT_EQ(moved->responseCode(), 200);
    EXPECT_EQ(moved->text(), "hello world");
    auto toFile = Fetch(Url("/to-file"));
    EXPECT_TRUE(toFile->isNetworkError()) << toFile->error();
    EXPECT_EQ(toFile->text().find("secret"), std::string::npos);
}

TEST_F(WebRequestTest, FormFieldsArriveDecodedAndInOrder) {
    // The values hold what form encoding must escape: separators, a space, UTF-8 and a name with
    // an ampersand. "+%20" sent as it stands would decode to two spaces. The repeated "tag" checks
    // the order.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"name", "plain"}, {"tricky", "a b&c=d"}, {"utf8", "中文"},  {"tag", "first"},
        {"tag", "second"}, {"empty", ""},         {"k e&y", "+%20"},
    };
    mServer->Server().Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        // Mismatches are gathered into the answer's body because the handler runs on a server
        // thread; the test then compares that body with "ok", and a failure prints every field
        // that went wrong.
        std::ostringstream problems;
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
            problems << "content type " << req.get_header_value("Content-Type") << "; ";
        }
        // Counts how often each name was asked for, starting at 0: the first "tag" reads index 0
        // and expects "first", the second reads index 1 and expects "second".
        std::map<std::string, size_t> seen;
        for (const auto& [name, value] : fields) {
            const std::string got = req.get_param_value(name.c_str(), seen[name]++);
            if (got != value) problems << name << "='" << got << "' wanted '" << value << "'; ";
        }
        res.set_content(problems.str().empty() ? "ok" : problems.str(), "text/plain");
    });
    WebForm form;
    for (const auto& [name, value] : fields) form.AddField(name, value);
    auto request = WebRequest::Post(Url("/form"), form);
    request->Send();
    ASSERT_TRUE(PumpUntilDone(request, LIMIT));
    EXPECT_EQ(request->responseCode(), 200) << request->error();
    EXPECT_EQ(request->text(), "ok");
}

TEST_F(WebRequestTest, LocalFilesReadByPathAndFileUrl) {
    // The length is given because of the zero byte: 5 + 1 + 5 + 1 = 12. Built from the pointer
    // alone, the string would stop after "local".
    const std::string binary("local\0bytes\n", 12);
    WriteFile(mDir / "plain.bin", binary);
    // As a plain path the name is taken literally. In a file URL the # would start a fragment, so
    // the matching case writes it as %23, the space as %20 and the character as its three UTF-8
    // bytes.
    WriteFile(mDir / "with space #1 中.txt", "odd name");
    const std::string dir = mDir.string();
    struct Case {
        std::string url;
        std::string text;  // empty: must fail, naming the path
    };
    const std::vector<Case> cases = {
        {dir + "/plain.bin", binary},
        {"file://" + dir + "/plain.bin", binary},
        {dir + "/with space #1 中.txt", "odd name"},
        {"file://" + dir + "/with%20space%20%231%20%E4%B8%AD.txt", "odd name"},
        {"file://localhost" + dir + "/plain.bin", binary},
        {dir + "/missing.txt", ""},
        {"file://" + dir + "/missing.txt", ""},
        {dir, ""},
    };
    for (const Case& c : cases) {
        auto request = Fetch(c.url);
        if (c.text.empty()) {
            EXPECT_TRUE(request->isNetworkError()) << c.url;
            EXPECT_NE(request->error().find(dir), std::string::npos) << c.url << ": " << request->error();
        } else {
            EXPECT_EQ(request->error(), "") << c.url;
            EXPECT_EQ(request->text(), c.text) << c.url;
            EXPECT_EQ(request->downloadedBytes(), c.text.size()) << c.url;
        }
        // No HTTP exchange takes place, so the code is 0 for a file that was read as well as for
        // one that failed.
        EXPECT_EQ(request->responseCode(), 0) << c.url;
    }
    // Relative paths are taken from the working folder at Send.
    const fs::path before = fs::current_path();
    fs::current_path(mDir);
    auto relative = WebRequest::Get("plain.bin");
    relative->Send();
    // Moved back before the first pump, so the read can succeed only if the path was resolved
    // inside Send.
    fs::current_path(before);
    ASSERT_TRUE(PumpUntilDone(relative, LIMIT));
    EXPECT_EQ(relative->text(), binary) << relative->error();

    // A form is not something a file can take.
    auto post = WebRequest::Post(dir + "/plain.bin", WebForm{});
    post->Send();
    ASSERT_TRUE(PumpUntilDone(post, LIMIT));
    EXPECT_TRUE(post->isNetworkError());
}

TEST_F(WebRequestTest, DownloadReplacesTheFileOnlyOnSuccess) {
    const fs::path target = mDir / "asset.bin";
    struct Case {
        std::string path;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"/status/404", false},
        {"/cut", false},
        {"/slow", true},
    };
    for (const Case& c : cases) {
        // Written afresh each round, so every case starts from "old" and cannot pass on what an
        // earlier one left.
        WriteFile(target, "old");
        auto request = WebRequest::Get(Url(c.path));
        request->SetDownloadFile(target.string());
        request->Send();
        ASSERT_TRUE(PumpUntilDone(request, LIMIT)) << c.path;
        EXPECT_EQ(request->error().empty(), c.succeeds) << c.path << ": " << request->error();
        EXPECT_EQ(ReadFile(target), c.succeeds ? SlowBody() : "old") << c.path;
        EXPECT_EQ(FileNames(mDir), std::vector<std::string>{"asset.bin"}) << c.path << ": temp file left";
        // Holds for the successful download too: its body goes to the file and is not kept in
        // memory as well.
        EXPECT_TRUE(request->bytes().empty()) << c.path;
    }

    auto nowhere = WebRequest::Get(Url("/hello"));
    // The parent folder is missing, so the file cannot be created; the request must fail with the
    // path in its error although the server answers normally.
    nowhere->SetDownloadFile((mDir / "no-such-folder" / "x.bin").string());
    nowhere->Send();
    ASSERT_TRUE(PumpUntilDone(nowhere, LIMIT));
    EXPECT_TRUE(nowhere->isNetworkError());
    EXPECT_NE(nowhere->error().find("no-such-folder"), std::string::npos) << nowhere->error();
}

TEST_F(WebRequestTest, RunningRequestsCanBeDisposedDroppedOrShutDown) {
    WebRequestService::Settings().stallTimeoutSeconds = 600;  // only a cancellation ends these
    // Starts a request that hangs and returns once a pump has shown some of its 100 bytes, so the
    // caller knows it is truly under way. With toFile it also has a partial file that cancelling
    // must clean up.
    auto stalled = [&](bool toFile) {
        auto request = WebRequest::Get(Url("/stall"));
        if (toFile) request->SetDownloadFile((mDir / "part.bin").string());
        request->Send();
        EXPECT_TRUE(PumpUntil([&] { return request->downloadedBytes() > 0; }));
        return request;
    };

    auto disposed = stalled(true);
    disposed->Dispose();
    EXPECT_TRUE(disposed->isDone());
    EXPECT_TRUE(disposed->isNetworkError());
    EXPECT_TRUE(disposed->bytes().empty());
    WebRequestService::Pump();
    EXPECT_EQ(disposed->error(), "the request was disposed") << "a later pump must not overwrite it";

    // Dropped while the thread works on it, and before the thread has even picked it up.
    stalled(true).reset();
    // The returned handle is a temporary, so it is gone at the end of this statement, right after
    // Send.
    WebRequest::Get(Url("/stall"))->Send();
    EXPECT_TRUE(PumpUntil([&] { return FileNames(mDir).empty(); })) << "cancelling removes the temp files";

    auto finished = Fetch(Url("/hello"));
    EXPECT_EQ(finished->text(), "hello world") << "the thread carries on";
    finished->Dispose();
    // Disposing a finished request lets go of the body but leaves the code and the error, unlike
    // disposing a running one, which turns it into a network error.
    EXPECT_TRUE(finished->bytes().empty());
    EXPECT_EQ(finished->responseCode(), 200) << "a finished request keeps its result";
    EXPECT_EQ(finished->error(), "");

    auto pending = stalled(true);
    WebRequestService::Shutdown();
    // Checked without a pump in between: Shutdown itself has to finish the requests it ends, so
    // that nobody waits on them afterwards.
    EXPECT_TRUE(pending->isDone()) << "shut down requests end at once";
    EXPECT_TRUE(pending->isNetworkError());
    EXPECT_TRUE(FileNames(mDir).empty()) << "shutting down removes the temp file";

    EXPECT_EQ(Fetch(Url("/hello"))->text(), "hello world") << "a send after shutdown starts the thread again";

    // The end of a host run stops every thread, the network thread too; a later runtime's request starts
    // it again.
    auto held = stalled(false);
    // This stops the threads without calling the service's Shutdown, so the request is looked at
    // after the next pump.
    EXPECT_EQ(Threads::StopAll(10), 0u);
    EXPECT_EQ(Threads::Count(), 0u);
    WebRequestService::Pump();
    EXPECT_TRUE(held->isDone());
    EXPECT_EQ(held->error(), "the network service was shut down");
    EXPECT_EQ(Fetch(Url("/hello"))->text(), "hello world");
}

TEST_F(WebRequestTest, RequestsRunInParallel) {
    auto first = WebRequest::Get(Url("/pair"));
    auto second = WebRequest::Get(Url("/pair"));
    // Both are sent before any pump. A client that ran them one at a time would get "alone" for
    // the first after 10 seconds, well under LIMIT, so the texts would show the fault and not a
    // time-out.
    first->Send();
    second->Send();
    ASSERT_TRUE(PumpUntilDone(first, LIMIT));
    ASSERT_TRUE(PumpUntilDone(second, LIMIT));
    EXPECT_EQ(first->text(), "together");
    EXPECT_EQ(second->text(), "together");
}

TEST_F(WebRequestTest, MisuseIsRefusedWithTheUrl) {
    auto twice = WebRequest::Get(Url("/hello"));
    twice->Send();
    EXPECT_THROW(twice->Send(), std::logic_error);
    EXPECT_THROW(twice->SetDownloadFile("x"), std::logic_error);
    auto disposed = WebRequest::Get(Url("/hello"));
    disposed->Dispose();
    EXPECT_TRUE(disposed->isDone());
    // A try block, not EXPECT_THROW, because the message is checked for the address as well as the
    // type.
    try {
        disposed->Send();
        ADD_FAILURE() << "send after dispose";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("/hello"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace Engine

namespace Engine {
namespace {

// A routine of a behaviour awaits the request on the runtime's frames; the result arrives between frames.
class Fetcher : public Engine::MonoBehaviour {
public:
    QZ_COMPONENT(Fetcher, "Fetcher")
    std::string url, body;
    // Stays -1 until the routine has resumed, which is what the test's loop waits to see change.
    long resumedAtFrame = -1;
    void Start() override { StartCoroutine(Fetch()); }

private:
    Engine::Routine Fetch() {
        // The request is a local of the coroutine, so its frame keeps the handle alive across the
        // co_await; nothing else here holds one.
        auto request = WebRequest::Get(url);
        request->Send();
        co_await request;
        body = request->text();
        resumedAtFrame = Engine::Time::frameCount();
    }
};

TEST_F(WebRequestTest, RoutineAwaitsARequestOnTheFrameLoop) {
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    // No test code pumps here: once attached, the service delivers its results as the runtime's
    // frames run.
    WebRequestService::AttachTo(rt);
    auto fetcher = Engine::GameObject::Create("fetcher")->AddComponent<Fetcher>();
    // Can be set after AddComponent because Start, which reads it through Fetch, waits for the
    // first frame.
    fetcher->url = Url("/hello");
    // Sent in frame 1 (Start); the fixed-step clock waits for it, so frame 2 has it on any machine.
    ASSERT_TRUE(rt.RunUntil([&] { return fetcher->resumedAtFrame > 0; }, 5));
    EXPECT_EQ(fetcher->body, "hello world");
    EXPECT_EQ(fetcher->resumedAtFrame, 2) << "never within the frame that sent it, always in the next";
}

// A body kept in memory has a cap, counted on the decoded bytes: a small compressed answer or one that never
// ends fails the request cleanly (a network error naming the cap) instead of taking the process's memory.
TEST_F(WebRequestTest, BodiesKeptInMemoryStopAtTheirCap) {
    struct Case {
        const char* path;
        uint64_t cap;  // 0: the web settings' default
        bool fits;
    } cases[] = {
        {"/packed", 1u << 20, false}, {"/endless", 1u << 20, false}, {"/packed", 16u << 20, true},
        {"/hello", 11, true},         {"/hello", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.cap));
        auto request = WebRequest::Get(Url(c.path));
        // /packed unpacks to 8 MiB, so it fails at 1 MiB and fits in 16 MiB. "hello world" is 11
        // bytes: a cap of 11 lets it through and 10 does not, so a body exactly as long as the cap
        // is allowed.
        request->SetMaxBodyBytes(c.cap);
        request->Send();
        ASSERT_TRUE(PumpUntilDone(request, LIMIT));
        EXPECT_EQ(request->isNetworkError(), !c.fits) << request->error();
        if (c.fits) continue;
        EXPECT_NE(request->error().find("bytes a request may keep in memory"), std::string::npos)
            << request->error();
        EXPECT_TRUE(request->bytes().empty());
    }
    // The default applies to every request that does not set its own (scripts' requests included).
    WebRequestService::Settings().maxBodyBytes = 4096;
    // Fetch sets no cap of its own, so the 4096 in the error can only come from the settings.
    auto endless = Fetch(Url("/endless"));
    EXPECT_TRUE(endless->isNetworkError());
    EXPECT_NE(endless->error().find("4096 bytes"), std::string::npos) << endless->error();
}

}  // namespace
}  // namespace Engine
