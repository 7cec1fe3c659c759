#pragma once
// Runs the host: the engine runtime with its services, the first scene, and the frame loop.
#include <string>

namespace Quarzel {

struct HostOptions {
    std::string shipped;    // shipped data folder
    std::string data;       // writable data folder
    long frames = -1;       // < 0: until quit
    bool fixedStep = false;
    int width = 720, height = 1280;
};

// Returns the process exit code.
int RunHost(const HostOptions& options);

}  // namespace Quarzel
