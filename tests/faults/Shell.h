#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace FaultTest {

struct Outcome {
    int status = -1;  // the exit code, or 128 + the signal that ended the process
    std::string log;
};

// Runs a shell command, its standard error with its output.
inline Outcome Shell(const std::string& command) {
    Outcome r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.log.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace FaultTest
