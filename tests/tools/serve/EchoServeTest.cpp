// `serve --echo`: a TCP echo server on loopback, alone or beside the folder's HTTP server, each client
// getting back exactly its own bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/engine/net/TcpTestServer.h"
#include "tools/serve/EchoServer.h"
#include "tools/serve/ServeCommand.h"

namespace ServeTest {
namespace {

// Gives back a connected descriptor that the caller must close, or -1 once the failed socket has
// been closed here. Callers therefore check for a value of at least 0 before using it.
int Dial(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(EchoServer, EachClientGetsItsOwnBytesBack) {
    Quarzel::Tools::EchoServer echo;
    echo.Start();
    int a = Dial(echo.port()), b = Dial(echo.port());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const std::string big(300000, 'z');  // more than one read and one write on either side
    // Both connections are open and written to before either is read, and the second is read
    // first, so bytes sent to the wrong client would show up here.
    NetTest::TcpTestServer::Write(a, "first");
    NetTest::TcpTestServer::Write(b, "second");
    EXPECT_EQ(NetTest::TcpTestServer::Read(b, 6), "second");
    EXPECT_EQ(NetTest::TcpTestServer::Read(a, 5), "first");
    // The write needs its own thread: 300000 bytes can fill the socket buffers, and a blocked
    // write only goes on while this thread drains the echo.
    std::thread writer([&] { NetTest::TcpTestServer::Write(a, big); });
    EXPECT_EQ(NetTest::TcpTestServer::Read(a, big.size()), big);
    writer.join();
    ::close(a);
    ::close(b);
    echo.Stop();
    EXPECT_EQ(echo.accepted(), 2);
    // A taken port is refused with a message.
    Quarzel::Tools::EchoServer first, second;
    first.Start();
    EXPECT_THROW(second.Start(first.port()), std::runtime_error);
}

TEST(EchoServer, TheServeCommandRunsItWithoutAFolder) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Output still buffered at the fork would be copied into the child and could come out twice.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const char* args[] = {"serve", "--echo", "0", "--quiet"};
        ::_exit(Quarzel::Tools::ServeMain(4, const_cast<char**>(args)));
    }
    ::close(out[1]);
    // A failed ASSERT returns from the test early, and the destructor then still ends the child.
    struct Reap {
        pid_t pid;
        int status = -1;
        void Now() {
            if (pid <= 0) return;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            // Makes a second call do nothing, so the destructor is harmless after an explicit
            // Now().
            pid = 0;
        }
        ~Reap() { Now(); }
    } reap{child};
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ASSERT_EQ(line.rfind("echo 127.0.0.1:", 0), 0u) << line;
    int fd = Dial(std::stoi(line.substr(15)));
    ASSERT_GE(fd, 0);
    NetTest::TcpTestServer::Write(fd, "ping");
    EXPECT_EQ(NetTest::TcpTestServer::Read(fd, 4), "ping");
    ::close(fd);
    reap.Now();
    EXPECT_TRUE(WIFEXITED(reap.status) && WEXITSTATUS(reap.status) == 0) << reap.status;
    ::close(out[0]);
}

}  // namespace
}  // namespace ServeTest
