/*
 * Holds the outcome of the current run in one process-wide record, which Reset clears for the next
 * run.
 */
#include "app/HostStatus.h"

#include "engine/core/Runtime.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

struct State {
    bool exitOnError = false;
    ExitCode code = ExitCode::Ok;
    std::string reason;
};

State& S() {
    static State state;
    return state;
}

}  // namespace

void HostStatus::Reset(bool exitOnError) {
    S() = State{};
    S().exitOnError = exitOnError;
}

void HostStatus::Fail(ExitCode code, const std::string& why) {
    State& s = S();
    // The first failure wins: ScriptError after StartupStopped leaves the code at 4 and the reason
    // unchanged.
    if (s.code != ExitCode::Ok) return;
    s.code = code;
    s.reason = why;
    if (!s.exitOnError) return;
    Util::Log("Ending the run at the first error (--exit-on-error)");
    // With no current runtime there is no loop to stop; the code stays recorded.
    if (auto* rt = Engine::Runtime::TryCurrent()) rt->RequestQuit();
}

bool HostStatus::exitOnError() {
    return S().exitOnError;
}

ExitCode HostStatus::code() { return S().code; }

const std::string& HostStatus::reason() { return S().reason; }

}  // namespace Quarzel
