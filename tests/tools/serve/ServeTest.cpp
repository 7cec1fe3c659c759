// The static server as a client sees it: files with exact lengths, 404, traversal refused, every fault
// kind, request counts, and the command's first output line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/serve/ServeCommand.h"
#include "tools/serve/StaticServer.h"

namespace ServeTest {
namespace {

namespace fs = std::filesystem;
using Quarzel::Tools::FaultError;
using Quarzel::Tools::FaultRules;
using Quarzel::Tools::StaticServer;

// A plain socket client, so a test sees exactly what the server put on the wire and how the connection
// ended: a clean close, a reset, or silence.
class RawClient {
public:
    // Open means only that reading stopped before an end was seen, either because nothing more
    // came in time or because enough bytes had arrived.
    enum class End { Open, Closed, Reset };

    // A failed connect is recorded with ADD_FAILURE because the fatal ASSERT macros return from
    // the function and cannot be used in a constructor.
    explicit RawClient(int port) {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "connect";
    }
    ~RawClient() { ::close(mFd); }

    // The target goes out exactly as given, with no tidying of dots or escapes, which the path
    // tests depend on. "Connection: close" asks the server to end the connection after its answer,
    // so that ReadToEnd sees an end instead of waiting out its bound.
    void Get(const std::string& target) {
        std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process.
        ASSERT_EQ(::send(mFd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    }

    // Reads until the connection ends, until total bytes have arrived, or until nothing came for quietMs.
    End Read(int quietMs, size_t total = SIZE_MAX) {
        char buf[65536];
        // The total counts everything gathered so far, head included and over earlier calls, so a
        // total already reached returns Open at once. One recv can overshoot it by up to a buffer.
        while (mData.size() < total) {
            pollfd p{mFd, POLLIN, 0};
            // The wait starts anew for each chunk, so quietMs bounds a silence and not the whole
            // read.
            if (::poll(&p, 1, quietMs) <= 0) return End::Open;
            ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
            if (n == 0) return End::Closed;
            // Zero from recv is an orderly close. Of the errors, only ECONNRESET counts as a
            // reset; the others are reported as Closed.
            if (n < 0) return errno == ECONNRESET ? End::Reset : End::Closed;
            mData.append(buf, static_cast<size_t>(n));
        }
        return End::Open;
    }
    // Until the connection ends; a generous bound keeps a broken server from hanging the test.
    End ReadToEnd() { return Read(30000); }
    // Until at least n body bytes have arrived or the connection ends.
    End ReadBody(size_t n) {
        // The length of the head isn't known beforehand, so each round asks for just one byte more
        // than is held and then measures the body again. The body may end up longer than n, since
        // a recv takes whatever is there.
        End end = End::Open;
        while (Body().size() < n && end == End::Open) {
            size_t before = mData.size();
            end = Read(30000, before + 1);
            // Open without any growth means that the 30 seconds passed in silence; going round
            // again would only repeat the wait.
            if (end == End::Open && mData.size() == before) break;
        }
        return end;
    }

    // Before the blank line has arrived, find gives npos and this returns everything received so
    // far.
    std::string Head() const { return mData.substr(0, mData.find("\r\n\r\n")); }
    // An empty result can mean an empty body or a head that is still incomplete.
    std::string Body() const {
        size_t at = mData.find("\r\n\r\n");
        return at == std::string::npos ? "" : mData.substr(at + 4);
    }
    // In "HTTP/1.1 200 OK" the three digits start at index 9. Until more than 12 bytes are there
    // the result is 0, which matches no real status.
    int Status() const { return mData.size() > 12 ? std::stoi(mData.substr(9, 3)) : 0; }
    const std::string& data() const { return mData; }

private:
    int mFd = -1;
    std::string mData;
};

// Repeatable content in which a slice from the wrong offset is likely to show. The letters step by
// 5 (31 mod 26): a, f, k and so on. The i / 7 term adds one more step every seven letters, so
// index 7 gives (217 + 1) % 26 = 10, a 'k', and the text repeats after 91 letters instead of 26.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 31 + i / 7) % 26);
    return s;
}

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        base = fs::temp_directory_path() / ("qz-serve-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(base);
        root = base / "site";
        fs::create_directories(root / "sub");
        Write(root / "a.txt", "hello");
        Write(root / "sub" / "b.bin", Pattern(200000));
        Write(root / "big.bin", Pattern(1 << 20));
        Write(root / "empty.txt", "");
        // This file lies beside the served folder, not in it. The link made next sits inside the
        // folder but leads out to it, so both serve as targets for the path tests.
        Write(base / "secret.txt", "outside the served folder");
        fs::create_symlink(base / "secret.txt", root / "link.txt");
        // Started last, when the files are in place. Tests read the port from the server
        // afterwards, as none is asked for here.
        server.Start(root.string());
    }
    void TearDown() override {
        // The server stops before its files are removed. A test may already have stopped it, so
        // Stop has to bear a second call.
        server.Stop();
        fs::remove_all(base);
    }
    static void Write(const fs::path& p, const std::string& content) {
        std::ofstream(p, std::ios::binary) << content;
    }
    // Replaces the rules of the running server, so a test calls it before its requests. The second
    // argument is the source name that Parse puts in its error messages.
    void Faults(const std::string& json) { server.SetFaults(FaultRules::Parse(json, "test faults")); }

    fs::path base, root;
    StaticServer server;
};

TEST_F(ServeTest, ServesFilesWithExactLengths) {
    httplib::Client client("127.0.0.1", server.port());
    // The query must not affect which file is found, and an empty file is still a 200 with a
    // length of 0.
    struct Case {
        const char* target;
        std::string body;
    } cases[] = {{"/a.txt", "hello"},
                 {"/a.txt?r=1712345678901", "hello"},
                 {"/sub/b.bin", Pattern(200000)},
                 {"/big.bin", Pattern(1 << 20)},
                 {"/empty.txt", ""},
                 {"/sub/./b.bin", Pattern(200000)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = client.Get(c.target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body.size()));
        // Compared inside EXPECT_TRUE so that a failure doesn't print up to a megabyte of body.
        EXPECT_TRUE(res->body == c.body);
    }
    EXPECT_EQ(client.Get("/a.txt")->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    // Both ends of a byte range are inclusive, so 100-199 is 100 bytes.
    auto range = client.Get("/big.bin", {{"Range", "bytes=100-199"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, Pattern(1 << 20).substr(100, 100));
}

// What a resuming client relies on: a strong validator, If-Range honoured, and a range past the end
// refused with the file's length rather than answered with an impossible one.
TEST_F(ServeTest, RangesAnswerToIfRangeAndValidators) {
    httplib::Client client("127.0.0.1", server.port());
    auto whole = client.Get("/big.bin");
    ASSERT_TRUE(whole);
    // Both validators come from the full answer and are sent back below as If-Range values.
    const std::string etag = whole->get_header_value("ETag"), modified = whole->get_header_value("Last-Modified");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(etag.front(), '"') << etag;
    EXPECT_NE(modified.find(" GMT"), std::string::npos) << modified;
    const std::string body = Pattern(1 << 20);
    // A matching ETag or date gives the part with 206, while a different one gives the whole file
    // with 200, since the client's earlier bytes would belong to another version. The file has 1
    // << 20 = 1048576 bytes, the last at offset 1048575, so a range starting at 1048576 is already
    // past the end and gets 416, even with a matching validator in the later case. A negative
    // range counts from the end, and a request for two ranges is answered with the whole file.
    struct Case {
        std::string range, ifRange;
        int status;
        std::string expected;  // the body, or the Content-Range of a 416
    } cases[] = {
        {"bytes=1000-", etag, 206, body.substr(1000)},
        {"bytes=1000-", modified, 206, body.substr(1000)},
        {"bytes=1000-", "\"another\"", 200, body},
        {"bytes=1000-", "Mon, 01 Jan 2001 00:00:00 GMT", 200, body},
        {"bytes=-10", "", 206, body.substr(body.size() - 10)},
        {"bytes=1048576-", "", 416, "bytes */1048576"},
        {"bytes=5000000-", etag, 416, "bytes */1048576"},
        {"bytes=0-9,20-29", "", 200, body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range + " " + c.ifRange);
        httplib::Headers headers{{"Range", c.range}};
        // An empty entry means that the header is left out, not sent empty.
        if (!c.ifRange.empty()) headers.emplace("If-Range", c.ifRange);
        auto res = client.Get("/big.bin", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 416)
            EXPECT_EQ(res->get_header_value("Content-Range"), c.expected);
        else
            EXPECT_TRUE(res->body == c.expected) << res->body.size();
    }
    // A file written anew is another version.
    std::ofstream(root / "big.bin", std::ios::binary | std::ios::app) << "x";
    // The appended byte changes the file, so the old ETag must no longer be given out; otherwise a
    // resuming client would join parts of two versions.
    EXPECT_NE(client.Get("/big.bin")->get_header_value("ETag"), etag);
}

TEST_F(ServeTest, MissingFilesAndFoldersAreNotFound) {
    httplib::Client client("127.0.0.1", server.port());
    // A folder gets the same 404 as a missing file, with or without the final slash, and the root
    // offers no listing or index page. The last target also lacks its parent folder.
    for (const char* target : {"/nope.txt", "/sub", "/sub/", "/", "/sub/nope/deeper.bin"}) {
        auto res = client.Get(target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 404) << target;
    }
}

TEST_F(ServeTest, PathsLeavingTheFolderAreRefused) {
    // The ways out covered are plain dots, percent-encoded dots in either case, backslashes plain
    // and encoded, and a symbolic link. A raw client is used so that no HTTP library can normalise
    // the target first.
    for (const char* target :
         {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/sub/%2E%2E/%2E%2E/secret.txt",
          "/link.txt", "/sub\\..\\..\\secret.txt", "/..%5Csecret.txt"}) {
        SCOPED_TRACE(target);
        RawClient client(server.port());
        client.Get(target);
        client.ReadToEnd();
        // Either refusal will do, but a 404 would not.
        EXPECT_TRUE(client.Status() == 403 || client.Status() == 400) << client.Head();
        // The whole reply is searched, so the outside file's text may not turn up under an error
        // status either.
        EXPECT_EQ(client.data().find("outside the served folder"), std::string::npos);
    }
}

TEST_F(ServeTest, DelayHoldsTheAnswerBack) {
    Faults(R"({"faults": [{"path": "/a.txt", "delay_ms": 2000}]})");
    RawClient client(server.port());
    client.Get("/a.txt");
    // With a delay of 2000 ms, 300 ms of silence falls well inside it. The empty data below shows
    // that the head is held back too, not just the body.
    EXPECT_EQ(client.Read(300), RawClient::End::Open);
    EXPECT_TRUE(client.data().empty());
    EXPECT_EQ(client.ReadToEnd(), RawClient::End::Closed);
    EXPECT_EQ(client.Status(), 200);
    EXPECT_EQ(client.Body(), "hello");
}

TEST_F(ServeTest, StatusAndBodyReplaceTheAnswer) {
    Faults(R"([{"path": "/a.txt", "status": 503, "times": 2},
               {"path": "/sub/*", "body": "<html>oops</html>"},
               {"path": "/big.bin", "status": 404, "body": ""}])");
    httplib::Client client("127.0.0.1", server.port());
    EXPECT_EQ(client.Get("/a.txt")->status, 503);
    // The query plays no part in matching, so this request uses up the second of the two.
    EXPECT_EQ(client.Get("/a.txt?r=2")->status, 503);
    auto third = client.Get("/a.txt");  // the rule is spent
    EXPECT_EQ(third->status, 200);
    EXPECT_EQ(third->body, "hello");
    auto page = client.Get("/sub/b.bin");
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<html>oops</html>");
    auto empty = client.Get("/big.bin");
    EXPECT_EQ(empty->status, 404);
    EXPECT_EQ(empty->body, "");
}

TEST_F(ServeTest, BodyCutShortAnnouncesTheFullLengthThenCloses) {
    Faults(R"({"faults": [{"path": "/big.bin", "truncate_after": 1000}]})");
    RawClient client(server.port());
    client.Get("/big.bin");
    // The connection ends cleanly, so only the announced length tells a client that 1000 of
    // 1048576 bytes is not the whole file.
    EXPECT_EQ(client.ReadToEnd(), RawClient::End::Closed);
    EXPECT_NE(client.Head().find("Content-Length: 1048576"), std::string::npos) << client.Head();
    EXPECT_EQ(client.Body(), Pattern(1 << 20).substr(0, 1000));
}

TEST_F(ServeTest, DroppedConnectionIsResetMidBody) {
    Faults(R"({"faults": [{"path": "/big.bin", "drop_after": 1000}]})");
    RawClient client(server.port());
    client.Get("/big.bin");
    // The same 1000 bytes arrive as with a truncated body, but the end is a reset, which a client
    // sees as a failed read.
    EXPECT_EQ(client.ReadToEnd(), RawClient::End::Reset);
    EXPECT_EQ(client.Body(), Pattern(1 << 20).substr(0, 1000));
}

TEST_F(ServeTest, StallGoesSilentThenSendsTheRest) {
    Faults(R"({"faults": [{"path": "/sub/b.bin", "stall_after": 100, "stall_ms": 1500}]})");
    RawClient client(server.port());
    client.Get("/sub/b.bin");
    // Returns as soon as the hundredth byte is in, so the 300 ms check that follows falls inside
    // the 1500 ms stall.
    client.ReadBody(100);
    EXPECT_EQ(client.Body(), Pattern(200000).substr(0, 100));
    EXPECT_EQ(client.Read(300), RawClient::End::Open);  // silence
    // Read also returns Open when bytes came before the silence, so the size is checked to prove
    // that none did.
    EXPECT_EQ(client.Body().size(), 100u);
    EXPECT_EQ(client.ReadToEnd(), RawClient::End::Closed);
    EXPECT_TRUE(client.Body() == Pattern(200000));
}

TEST_F(ServeTest, StopCutsAStallShort) {
    // Ten minutes is far longer than the 30 second bound in ReadToEnd, so the stall running out by
    // itself cannot make this test pass.
    Faults(R"({"faults": [{"path": "/sub/b.bin", "stall_after": 10, "stall_ms": 600000}]})");
    RawClient client(server.port());
    client.Get("/sub/b.bin");
    client.ReadBody(10);
    EXPECT_EQ(client.Read(200), RawClient::End::Open);
    server.Stop();  // returns although the stall has ten minutes to go
    // A close and a reset are both accepted; Open would mean that the connection was left hanging
    // after Stop.
    EXPECT_NE(client.ReadToEnd(), RawClient::End::Open);
    EXPECT_EQ(client.Body(), Pattern(200000).substr(0, 10));
}

TEST_F(ServeTest, CountsRequestsPerPath) {
    httplib::Client client("127.0.0.1", server.port());
    client.Get("/a.txt?r=1");
    client.Get("/a.txt?r=2");
    client.Get("/sub/b.bin");
    client.Get("/nope.txt");
    // Counts are kept per path without the query, so r=1 and r=2 add up, and a request answered
    // with 404 counts as well. The log keeps the full targets in order of arrival.
    EXPECT_EQ(server.RequestCount("/a.txt"), 2u);
    EXPECT_EQ(server.RequestCount("/nope.txt"), 1u);
    EXPECT_EQ(server.RequestLog(),
              (std::vector<std::string>{"/a.txt?r=1", "/a.txt?r=2", "/sub/b.bin", "/nope.txt"}));

    auto stats = nlohmann::json::parse(client.Get("/__stats")->body);
    EXPECT_EQ(stats["requests"]["/a.txt"], 2);
    EXPECT_EQ(stats["requests"]["/sub/b.bin"], 1);
    // Four file requests were made; the request for the statistics is not among them.
    EXPECT_EQ(stats["total"], 4);
    EXPECT_EQ(stats["order"][2], "/sub/b.bin");
    EXPECT_EQ(server.RequestCount("/__stats"), 0u);

    // Resetting empties the counts altogether, rather than leaving paths with a count of zero.
    EXPECT_EQ(client.Post("/__reset", "", "text/plain")->status, 200);
    EXPECT_TRUE(server.RequestCounts().empty());
}

TEST_F(ServeTest, FaultsCanBeReplacedOverHttp) {
    httplib::Client client("127.0.0.1", server.port());
    auto ok =
        client.Post("/__faults", R"({"faults": [{"path": "/a.txt", "status": 500}]})", "application/json");
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(client.Get("/a.txt")->status, 500);
    // The misspelt key must make the whole rule set fail, with the key named in the reply, instead
    // of being ignored.
    auto bad =
        client.Post("/__faults", R"({"faults": [{"path": "/a.txt", "stauts": 500}]})", "application/json");
    EXPECT_EQ(bad->status, 400);
    EXPECT_NE(bad->body.find("unknown key \"stauts\""), std::string::npos) << bad->body;
    EXPECT_EQ(client.Get("/a.txt")->status, 500);  // a bad replacement leaves the faults as they were
    // A bare list is accepted as well as an object with "faults", and an empty one removes the
    // rules.
    client.Post("/__faults", "[]", "application/json");
    EXPECT_EQ(client.Get("/a.txt")->status, 200);
}

TEST(FaultRulesTest, BadRulesAreRefusedNamingTheRule) {
    // Each message is looked for as a part of the error text, so a case pins only the words that
    // matter. Rules are numbered from 1: in the case with two rules, the bad second one is
    // reported as "rule 2".
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {"{", "f.json: not valid JSON"},
        {R"({"rules": []})", "unknown key \"rules\""},
        {R"({"faults": {}})", "must be a list"},
        {R"([{"delay_ms": 5}])", "rule 1: \"path\" must be a non-empty text"},
        {R"([{"path": "/a"}, {"path": "/b", "delay": 5}])", "rule 2: unknown key \"delay\""},
        {R"([{"path": "/a", "delay_ms": -1}])", "\"delay_ms\" must be a whole number"},
        {R"([{"path": "/a", "status": 99}])", "between 100 and 599"},
        {R"([{"path": "/a", "body": 5}])", "\"body\" must be a text"},
        {R"([{"path": "/a", "truncate_after": 5, "drop_after": 5}])", "use one of"},
        {R"([{"path": "/a", "status": 200, "truncate_after": 5}])", "cannot be cut"},
        {R"([{"path": "/a", "stall_after": 5}])", "stall_after needs stall_ms"},
        {R"([{"path": "/a", "stall_ms": 5}])", "stall_ms needs stall_after"},
        {R"([{"path": "/a", "times": 1.5}])", "\"times\" must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            FaultRules::Parse(c.json, "f.json");
            // Reached only if Parse returned without throwing; without it an accepted bad rule
            // would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const FaultError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // An unreadable file raises the same error type as bad content, so a caller can handle both in
    // one place.
    EXPECT_THROW(FaultRules::Load("/nonexistent/faults.json"), FaultError);
}

TEST(FaultRulesTest, PathPatterns) {
    // A pattern has to cover the whole path: "/a.ab" does not match "/a.abc". A star takes any run
    // of characters, slashes included, and may take none, so "/a*" matches "/a". A question mark
    // takes exactly one. "/a*b*c" fails on "/axxbyy" because no c is left for its end.
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {{"/a.ab", "/a.ab", true},
                 {"/a.ab", "/a.abc", false},
                 {"/android/*", "/android/x/y.ab", true},
                 {"/android/*", "/ios/x.ab", false},
                 {"*.ab", "/deep/er/x.ab", true},
                 {"*.ab", "/x.txt", false},
                 {"/?.ab", "/a.ab", true},
                 {"/?.ab", "/ab.ab", false},
                 {"*", "/", true},
                 {"/a*b*c", "/axxbyyc", true},
                 {"/a*b*c", "/axxbyy", false},
                 {"/a*", "/a", true}};
    for (const auto& c : cases)
        EXPECT_EQ(FaultRules::Matches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(StaticServerTest, RefusesABadFolderOrATakenPort) {
    StaticServer server;
    // A refused folder must leave the object usable, as the next line starts the same server.
    EXPECT_THROW(server.Start("/nonexistent/folder"), std::runtime_error);
    server.Start(fs::temp_directory_path().string());
    StaticServer second;
    // The second server asks for the port the first one holds, and must throw rather than move to
    // another.
    EXPECT_THROW(second.Start(fs::temp_directory_path().string(), server.port()), std::runtime_error);
    // Starting a server that is already running is refused too.
    EXPECT_THROW(server.Start(fs::temp_directory_path().string()), std::runtime_error);
}

TEST(ServeCommandTest, PrintsItsAddressFirstAndStopsOnSigterm) {
    fs::path dir = fs::temp_directory_path() / ("qz-serve-cmd-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "v.txt") << "version";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child must not inherit and later flush this process's buffered output.
    std::fflush(stdout);
    // Standard error is flushed for the same reason as standard output above.
    std::fflush(stderr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        // A named string keeps the text behind d.c_str() alive while ServeMain runs.
        std::string d = dir.string();
        // Port 0 lets the system choose a free one, so the test can learn it only from the line
        // the command prints.
        const char* args[] = {"serve", d.c_str(), "--port", "0", "--quiet"};
        ::_exit(Quarzel::Tools::ServeMain(5, const_cast<char**>(args)));
    }
    ::close(out[1]);
    // Whatever fails below, the server process does not outlive the test.
    struct Reap {
        pid_t pid;
        int status = -1;
        void Now() {
            // After the first call pid is 0, so the destructor does nothing more. This matters
            // because kill with pid 0 would signal the test's whole process group.
            if (pid <= 0) return;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            pid = 0;
        }
        ~Reap() { Now(); }
    } reap{child};
    // Reading up to the newline also makes the test wait: the read blocks until the command has
    // printed its address or closed its output.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ASSERT_EQ(line.rfind("http://127.0.0.1:", 0), 0u) << line;
    int port = std::stoi(line.substr(17));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/v.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "version");
    // Called here rather than left to the destructor, because the status is filled in only once
    // the child has been waited for. It must show a normal exit with 0, not death by the signal.
    reap.Now();
    EXPECT_TRUE(WIFEXITED(reap.status) && WEXITSTATUS(reap.status) == 0) << reap.status;
    ::close(out[0]);
    fs::remove_all(dir);
}

// Wrong usage need only give a non-zero result, while a folder or a fault file that cannot be
// opened must give exactly 1. Port 70000 is above 65535, the highest there is.
TEST(ServeCommandTest, BadArgumentsExitNonZero) {
    const char* noDir[] = {"serve"};
    EXPECT_NE(Quarzel::Tools::ServeMain(1, const_cast<char**>(noDir)), 0);
    const char* missing[] = {"serve", "/nonexistent/folder"};
    EXPECT_EQ(Quarzel::Tools::ServeMain(2, const_cast<char**>(missing)), 1);
    const char* badPort[] = {"serve", "/tmp", "--port", "70000"};
    EXPECT_NE(Quarzel::Tools::ServeMain(4, const_cast<char**>(badPort)), 0);
    const char* badFaults[] = {"serve", "/tmp", "--faults", "/nonexistent/faults.json"};
    EXPECT_EQ(Quarzel::Tools::ServeMain(4, const_cast<char**>(badFaults)), 1);
}

}  // namespace
}  // namespace ServeTest
