#pragma once
// Health-gated installs: a release that release control installs runs on trial until the game confirms
// it (Release.Confirm with that release's id, from the code of that release) or runs its trial's seconds
// of game time with no script error. The trial fails when start-up stops, main() raises an error, a
// script error comes before the confirmation, or two launches in a row end (a crash, a kill) before it;
// then the next launch boots the last good set again, logged, and the failed release is skipped until a
// higher one arrives. The files the trial replaced stay in the cache's store until it is confirmed (the
// trim keeps them, counted against the cache's cap). A network that fails never fails a trial.
//
// The composition root reports the game's start (Started, StartFailed) and its script errors; the update
// driver calls AtLaunch at the start of every flow, Installing at the commit, CleanExit when it goes.
// Main thread only.
#include <optional>
#include <string>

#include "update/VersionFile.h"

namespace Engine {
class LuaBindings;
}

namespace Quarzel {

class ReleaseTrial {
public:
    // The start of an update flow: counts a launch that ended unconfirmed without a clean exit, and boots
    // the last good set when the trial under way has failed.
    static void AtLaunch();
    // Release control chose release id with its configuration: before anything of it is fetched, the set
    // installed now is kept aside as the good one when it is.
    static void Choosing(const std::string& id, const std::string& config);
    // The commit of the chosen release's main list: a new release starts its trial (before the list is
    // written, so a kill after it cannot leave a new set without one).
    static void Installing(bool filesChanged);
    // The set started from other than a chosen release: the kept set, or the shipped files.
    static void StartingKept();
    static void RevertedToShipped();

    // Reported by the composition root: the scripts of the installed set are about to run, they started
    // (main() without an error), they did not.
    static void Starting();
    static void Started();
    static void StartFailed(const std::string& why);
    static void ScriptError(const std::string& why);
    static void CleanExit();

    // The game confirms the release it runs; false (logged) for any other id.
    static bool Confirm(const std::string& id);

    // While a trial is under way: the good set's lists, which the trim must keep.
    static std::optional<VersionFile::HashMap> KeptFiles();

    // The scripts' view.
    static std::string RunningId();
    static std::string TrialText();
    static std::string LastRollback();
    static std::string Channel();
    static bool SetChannel(const std::string& channel);
    static void Bind(Engine::LuaBindings& b);

private:
    static void Fail(const std::string& why);
    static void Rollback();
};

}  // namespace Quarzel
