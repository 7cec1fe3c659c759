#pragma once
// The `serve` command: a static HTTP server for a folder on 127.0.0.1 until interrupted. The first line on
// standard output is the address it listens on; one line per request goes to standard error.
#include <string>

namespace CLI {
class App;
}

namespace Quarzel::Tools {

struct ServeOptions {
    std::string root;
    int port = 0;        // 0: a free port
    std::string faults;  // a faults file (docs/serve.md), or empty
    bool quiet = false;  // no request lines
    int echoPort = -1;   // >= 0: also (or only, without a folder) a TCP echo server on this port (0: free)
};

// Adds DIR, --port, --faults, --quiet and --echo to a command; DIR is needed unless --echo is given.
void AddServeOptions(CLI::App& command, ServeOptions& options);

// Serves until SIGINT or SIGTERM; returns the exit code. Throws std::runtime_error (with a one-line
// message) for a missing folder, a bad faults file or a port that cannot be bound.
int RunServe(const ServeOptions& options);

// The command on its own: argv[0] is the program name. Parses, runs, and reports errors on one line.
int ServeMain(int argc, char** argv);

}  // namespace Quarzel::Tools
