/*
 * Runs the static server, the echo server or both from command-line options until a signal ends
 * them. ServeMain parses into ServeOptions and turns exceptions into exit code 1. RunServe blocks
 * the stop signals first, then starts the servers, prints their addresses and sleeps in sigwait.
 */
#include "tools/serve/ServeCommand.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <stdexcept>

#include "tools/serve/EchoServer.h"
#include "tools/serve/StaticServer.h"

namespace Quarzel::Tools {

void AddServeOptions(CLI::App& command, ServeOptions& options) {
    // DIR is not marked as required, since --echo can stand in for it; RunServe checks the pair.
    command.add_option("DIR", options.root, "the folder to serve (optional with --echo)");
    command.add_option("--port", options.port, "port on 127.0.0.1 (0: a free one)")
        ->check(CLI::Range(0, 65535));
    command.add_option("--faults", options.faults, "JSON file of faults to inject (see docs/serve.md)");
    command.add_flag("--quiet", options.quiet, "no line per request on standard error");
    // The range check refuses negative ports, so -1 can only mean that no echo server was asked
    // for.
    command.add_option("--echo", options.echoPort,
                       "also run a TCP echo server on 127.0.0.1:PORT (0: a free one), e.g. for the socket service")
        ->check(CLI::Range(0, 65535));
}

int RunServe(const ServeOptions& options) {
    // The server's threads inherit this mask, so the signals reach sigwait below and nothing else.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    // Declared before the servers, so it is destroyed after them: the old mask returns once they
    // are gone, also when a start throws.
    struct RestoreMask {
        sigset_t mask;
        ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};

    if (options.root.empty() && options.echoPort < 0)
        throw std::runtime_error("a folder to serve is needed (or --echo PORT)");
    EchoServer echo;
    if (options.echoPort >= 0) {
        if (!options.quiet)
            echo.SetLogger([](const std::string& line) { std::fprintf(stderr, "echo: %s\n", line.c_str()); });
        echo.Start(options.echoPort);
    }
    // The HTTP address stays the first line when there is a folder: scripts read it.
    auto printEcho = [&] {
        if (options.echoPort < 0) return;
        std::printf("echo 127.0.0.1:%d\n", echo.port());
        // Output to a pipe is buffered in blocks; without the flush a waiting script would not see
        // the line while the server runs.
        std::fflush(stdout);
    };
    if (options.root.empty()) {
        printEcho();
        int received = 0;
        sigwait(&signals, &received);
        echo.Stop();
        return 0;
    }

    StaticServer server;
    // Loaded before Start, so a bad file fails before the HTTP port opens and the first request
    // already meets the rules.
    if (!options.faults.empty()) server.SetFaults(FaultRules::Load(options.faults));
    if (!options.quiet)
        server.SetLogger([](const std::string& line) { std::fprintf(stderr, "serve: %s\n", line.c_str()); });
    server.Start(options.root, options.port);
    std::printf("%s\n", server.address().c_str());
    std::fflush(stdout);
    printEcho();
    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    echo.Stop();
    return 0;
}

int ServeMain(int argc, char** argv) {
    CLI::App app{"serve: a static HTTP server for a folder on 127.0.0.1, with fault injection and an order endpoint"};
    ServeOptions options;
    AddServeOptions(app, options);
    // The macro returns from ServeMain by itself on a parse error or --help, with the library's
    // exit code.
    CLI11_PARSE(app, argc, argv);
    try {
        return RunServe(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "serve: %s\n", e.what());
        return 1;
    }
}

}  // namespace Quarzel::Tools
