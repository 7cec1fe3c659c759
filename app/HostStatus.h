#pragma once
// How this run of the host ends: the exit code of `quarzel run` and of the commands that share its host,
// and the run's stop at the first start-up failure when asked to.
#include <string>

namespace Quarzel {

// The documented exit codes (docs/startup.md, `quarzel --help`).
enum class ExitCode : int {
    Ok = 0,
    HostError = 1,          // the host could not run at all: no display, a shipped folder missing, ...
    BadCommandLine = 2,     // an unknown option or a value refused
    SettingUnreadable = 3,  // Setting.xml missing, unreadable or malformed
    StartupStopped = 4,     // start-up stopped: base script, bundle list, entry file, syntax error, no main ...
    ScriptError = 5,        // with exitOnError: a script error during the game (main(), a handler, ...)
};

class HostStatus {
public:
    // A new run: nothing failed yet; with exitOnError the first failure ends the run.
    static void Reset(bool exitOnError);
    static bool exitOnError();
    // Records a failure of start-up; the first one decides the exit code. Main thread.
    static void Fail(ExitCode code, const std::string& why);
    static ExitCode code();
    static const std::string& reason();
};

}  // namespace Quarzel
