/*
 * Puts a newly installed release on trial, and brings the previous files back when the trial
 * fails. What must outlive a kill sits in ReleaseState, loaded afresh and saved around a change,
 * while P() holds what concerns this process alone. Choosing copies the installed set aside, and
 * must run before Installing, which overwrites the configuration and the installed id that it
 * copies. Starting and Started then mark the trial as running and set a timer; Confirm ends the
 * trial well, Fail records a reason. The next AtLaunch turns a recorded reason, or a second launch
 * that died, into a Rollback.
 */
#include "update/ReleaseTrial.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "base/AppConst.h"
#include "engine/core/Files.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaBindings.h"
#include "update/DeliveryStore.h"
#include "update/ReleaseControl.h"
#include "update/ReleaseState.h"
#include "update/VersionCheck.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

namespace fs = std::filesystem;

// This process's view: the release whose scripts run, and whether this process started its trial.
struct Process {
    // Cleared by the first AtLaunch with release control active, so that a later flow in this
    // process does not take its own running trial for a launch that died.
    bool firstLaunch = true;
    // ScriptError and CleanExit do nothing unless this is set, so errors of a set that is not on
    // trial are never charged to one.
    bool startedHere = false;
    // The installed id as it was when the scripts started. It can differ from the saved one once
    // another release is committed under running scripts.
    std::string running;
    // Handed from Choosing to Installing, which writes it out as config.txt.
    std::string chosenConfig;
    // Starting and Confirm raise this; a waiting ConfirmAfter that holds an older number ends
    // without effect.
    uint64_t generation = 0;
};

Process& P() {
    static Process p;
    return p;
}

std::string GoodFolder() {
    return ReleaseState::Folder() + "good/";
}

std::string ReadOr(const std::string& path, std::string fallback = {}) {
    return Engine::Files::Read(path).value_or(std::move(fallback));
}

// No text removes the file, so a set without a patch list does not inherit the copy left by an
// earlier one.
void WriteOrRemove(const std::string& path, const std::optional<std::string>& text) {
    std::error_code ec;
    if (text)
        Engine::Files::WriteAtomic(path, *text);
    else
        fs::remove(path, ec);
}

VersionFile::HashMap Decoded(const std::string& text, const std::string& what) {
    VersionFile::HashMap hashes;
    VersionFile::SizeMap sizes;
    try {
        VersionFile::Decode(text, hashes, sizes);
    } catch (const std::exception& e) {
        Util::LogError("Release trial: " + what + " does not read: " + e.what());
        // Decode may have filled part of the map before it threw, so an empty one is returned
        // rather than half a list.
        return {};
    }
    return hashes;
}

// The good set's list as kept, else (nothing kept: the set came with the game) the shipped one.
std::string GoodList(const std::string& name) {
    if (auto text = Engine::Files::Read(GoodFolder() + name)) return *text;
    // The patch list has no shipped counterpart: when none was kept the text is empty, and Restore
    // then removes the local one.
    if (name == AppConst::VerionName) return ReadOr(AppConst::StreamPath() + name);
    return {};
}

// A copy beside the target, flushed, then renamed over it: the good list written next vouches for it.
bool CopyDurably(const std::string& from, const std::string& to) {
    // The temporary file lies in the target's own folder, so the rename stays on one file system
    // and replaces the target in one step.
    const std::string temp = to + ".tmp-rstore";
    std::error_code ec;
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec)) return false;
    // The rename waits for a successful fsync; otherwise a power cut could leave the final name on
    // bytes that never reached the disk.
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed || ::rename(temp.c_str(), to.c_str()) != 0) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Puts the good set's files of one list back under their names: the old versions come back from the
// store, where the trial's comparison moved them; files the shipped folder holds need nothing. The list
// written vouches only for what is there.
void Restore(const std::string& name, const std::string& goodText) {
    const std::string cache = AppConst::CachePath();
    const VersionFile::HashMap good = Decoded(goodText, "the good " + name);
    const VersionFile::HashMap shipped =
        name == AppConst::VerionName ? Decoded(ReadOr(AppConst::StreamPath() + name), "the shipped " + name)
                                     : VersionFile::HashMap{};
    const VersionFile::HashMap current = Decoded(ReadOr(cache + name), "the local " + name);
    const DeliveryStore store(cache);
    const std::string scriptPrefix = VersionCheck::ScriptPrefix();
    std::vector<std::string> missing;
    // Names with the same bytes (the 32- and 64-bit script bundles often are) share one base in the store:
    // the first takes it, the others are copied from the first.
    std::map<std::string, std::string> restored;
    // An entry takes the first source that serves: the shipped folder, the file already in the
    // cache, the store's base, a twin restored earlier, or whatever lies on disk if its hash fits.
    // Failing all of these it counts as missing.
    for (const auto& [entry, md5] : good) {
        const std::string file(entry), hash(md5);
        // The name comes out of a list and is about to be joined to the cache path, so one that
        // leaves the folder or belongs to the store is passed over.
        if (!VersionFile::IsSafeName(file) || DeliveryStore::IsReserved(file)) continue;
        // The other word size's script bundles are never in the cache (the comparison skips them).
        if (file.starts_with("lua") && file != "luaconfig.ab" && !file.starts_with(scriptPrefix)) continue;
        const std::string path = cache + file;
        if (const auto* s = shipped.Find(file); s && *s == hash) {
            // The good set reads this one from the shipped folder: the trial's copy must not stay in the
            // cache under a list that names the shipped bytes.
            // (A kill at the commit leaves placed files that no list names yet.)
            if (const auto* c = current.Find(file); !c || *c != hash) {
                std::error_code ec;
                fs::remove(path, ec);
            }
            continue;
        }
        // The local list's word and the file's presence are enough here; hashing is left to the
        // last resort below.
        if (const auto* c = current.Find(file); c && *c == hash && Engine::Files::Exists(path)) continue;
        if (store.HasBase(hash)) {
            Engine::Files::MakeDirectories(fs::path(path).parent_path().string());
            // The rename takes the base out of the store, so a second name with the same hash
            // finds none there. That is why the path is noted in restored.
            if (::rename(store.BasePath(hash).c_str(), path.c_str()) == 0) {
                Util::Log("Release trial: restored " + path);
                restored[hash] = path;
                continue;
            }
        }
        if (auto same = restored.find(hash); same != restored.end() && CopyDurably(same->second, path)) {
            Util::Log("Release trial: restored " + path);
            continue;
        }
        // Serves a rollback that was killed and runs again: the base has already been moved to
        // this path, yet the local list still names the trial's hash. A file that cannot be hashed
        // falls through to missing.
        try {
            if (Engine::Files::Exists(path) && Util::md5file(path) == hash) continue;
        } catch (const std::exception&) {
        }
        missing.push_back(file);
    }
    // The good text is copied line by line, leaving out the lines whose name, up to the first '|',
    // is missing. The remaining lines keep their order and content.
    std::string text;
    for (size_t start = 0; start < goodText.size();) {
        size_t nl = goodText.find('\n', start);
        if (nl == std::string::npos) nl = goodText.size();
        const std::string line = goodText.substr(start, nl - start);
        start = nl + 1;
        const std::string entry = line.substr(0, line.find('|'));
        if (std::find(missing.begin(), missing.end(), entry) == missing.end()) text += line + "\n";
    }
    if (!missing.empty())
        Util::LogError("Release trial: " + std::to_string(missing.size()) + " files of the good " + name +
                       " could not be restored, the first '" + missing.front() + "'");
    // The list goes in after the files, so a kill before this leaves the old list and the work can
    // be repeated. The test is on goodText, not text: a good list whose files are all missing is
    // written empty, while no good list at all removes the local one.
    Engine::Files::MakeDirectories(cache);
    WriteOrRemove(cache + name, goodText.empty() ? std::nullopt : std::optional(text));
}

// The fault suite's kill at a step of an install and trial (QZ_KILL_AT_RELEASE_STEP=step).
void KillAt(const char* step) {
    // SIGKILL cannot be caught, so no destructor or exit handler runs and the saved state stays
    // exactly as the step left it.
    if (const char* at = std::getenv("QZ_KILL_AT_RELEASE_STEP"); at && std::string_view(at) == step)
        ::raise(SIGKILL);
}

// The id is taken by value because the coroutine outlives the call that started it.
Engine::Routine ConfirmAfter(uint32_t seconds, std::string id, uint64_t generation) {
    co_await Engine::WaitForSeconds{static_cast<float>(seconds)};
    if (P().generation != generation) co_return;
    // The state is read again after the wait: meanwhile the trial may have failed or given way to
    // another release.
    ReleaseState st = ReleaseState::Load();
    if (!st.trial || st.trial->release != id || !st.trial->failed.empty()) co_return;
    Util::Log("Release " + id + " ran " + std::to_string(seconds) + " s of game time without a script error");
    ReleaseTrial::Confirm(id);
}

}  // namespace

void ReleaseTrial::AtLaunch() {
    if (!ReleaseControl::Active()) return;
    ReleaseState st = ReleaseState::Load();
    if (P().firstLaunch) {
        P().firstLaunch = false;
        if (st.trial && st.trial->running) {
            // The last launch of the release on trial ended without confirming it and without a clean exit.
            st.trial->running = false;
            // Killed once, the count is 1 and the trial gets another launch; killed again it is 2,
            // and the rollback follows in this same call. CleanExit sets the count back to 0.
            ++st.trial->unfinished;
            Util::Log("Release " + st.trial->release + ": the last launch ended before confirming it (" +
                      std::to_string(st.trial->unfinished) + " in a row)");
            if (st.trial->unfinished >= 2 && st.trial->failed.empty())
                st.trial->failed = "two launches in a row ended before it was confirmed (a crash or a kill)";
            // Must be saved before Rollback, which loads the state for itself and needs the
            // reason.
            st.Save();
        }
    }
    // Outside the first-launch block, so a trial that failed in this process is also rolled back
    // when another flow starts without a restart.
    if (st.trial && !st.trial->failed.empty()) Rollback();
}

// Needs a trial in the saved state, which AtLaunch has checked. Files, lists and configuration
// come back before the state is saved: a kill in between leaves the failed trial on record, and
// the next AtLaunch does the whole rollback again.
void ReleaseTrial::Rollback() {
    ReleaseState st = ReleaseState::Load();
    const ReleaseState::Trial trial = *st.trial;
    const std::string goodId = ReadOr(GoodFolder() + "id");
    for (const std::string& name : {AppConst::VerionName, AppConst::PatchName}) Restore(name, GoodList(name));
    if (auto config = Engine::Files::Read(GoodFolder() + "config.txt"))
        Engine::Files::WriteAtomic(ReleaseState::Folder() + "config.txt", *config);
    // Stays 0 when the release id is not a number, and 0 is not put on the bad list.
    uint64_t bad = 0;
    try {
        bad = std::stoull(trial.release);
    } catch (const std::exception&) {
    }
    // With 16 releases kept, a seventeenth pushes out the oldest, at the front.
    if (bad && !st.IsBad(bad)) st.bad.push_back(bad);
    while (st.bad.size() > ReleaseState::kKeptBadReleases) st.bad.erase(st.bad.begin());
    st.rollback = "release " + trial.release + " failed its trial: " + trial.failed;
    st.installed = goodId;
    st.trial.reset();
    st.Save();
    Util::LogError("Rolled back: " + st.rollback + "; booting the last good set (" +
                   (goodId.empty() ? std::string("the files the game shipped with") : "release " + goodId) + ")");
}

void ReleaseTrial::Choosing(const std::string& id, const std::string& config) {
    P().chosenConfig = config;
    ReleaseState st = ReleaseState::Load();
    // During a trial the installed set is not known to be good, so the copy already kept must
    // stand.
    if (st.trial || id == st.installed) return;
    // The set installed now is good: kept aside (once: a second attempt finds the local list already
    // changed by the first) until the next release is confirmed.
    if (Engine::Files::Read(GoodFolder() + "id") == std::optional(st.installed)) return;
    Engine::Files::MakeDirectories(GoodFolder());
    for (const std::string& name : {AppConst::VerionName, AppConst::PatchName})
        WriteOrRemove(GoodFolder() + name, Engine::Files::Read(AppConst::CachePath() + name));
    WriteOrRemove(GoodFolder() + "config.txt", Engine::Files::Read(ReleaseState::Folder() + "config.txt"));
    // Written last, as the mark of a complete copy: after a kill before this, the id does not
    // match the installed one and the next attempt copies everything again. A device with nothing
    // from release control yet gets an empty id, which still differs from having no id file.
    Engine::Files::WriteAtomic(GoodFolder() + "id", st.installed);
    KillAt("chosen");
}

void ReleaseTrial::Installing(bool filesChanged) {
    const Snapshot::Release* chosen = ReleaseControl::Chosen();
    if (!chosen) return;
    const std::string id = std::to_string(chosen->id);
    Engine::Files::MakeDirectories(ReleaseState::Folder());
    // Written even when the release is already installed, so a changed configuration arrives
    // without a new trial. It relies on Choosing having stored the text in this process.
    Engine::Files::WriteAtomic(ReleaseState::Folder() + "config.txt", P().chosenConfig);
    ReleaseState st = ReleaseState::Load();
    if (id == st.installed) return;
    st.installed = id;
    // With no file changed, or a trial of 0 seconds, there is nothing to prove, and the release
    // counts as good at once.
    if (filesChanged && chosen->trialSeconds > 0) {
        st.trial = ReleaseState::Trial{id, chosen->trialSeconds, false, 0, {}};
        Util::Log("Release " + id + " installed, on trial: confirmed by Release.Confirm(\"" + id + "\") or after " +
                  std::to_string(chosen->trialSeconds) + " s of game time without a script error");
    } else {
        st.trial.reset();
        st.good = id;
        Util::Log("Release " + id + " installed");
    }
    st.Save();
    KillAt("committing");
}

void ReleaseTrial::StartingKept() {
    P().chosenConfig.clear();
}

// Going back to the shipped files ends a trial without a verdict: the release is not added to the
// bad list.
void ReleaseTrial::RevertedToShipped() {
    ReleaseState st = ReleaseState::Load();
    st.installed = "shipped";
    st.good = "shipped";
    st.trial.reset();
    st.Save();
}

// Runs before the scripts do, so that a Confirm called from main() already finds its release in
// running. Raising the generation retires a timer left from an earlier start.
void ReleaseTrial::Starting() {
    if (!ReleaseControl::Active()) return;
    P().running = ReleaseState::Load().installed;
    P().startedHere = false;
    ++P().generation;
}

void ReleaseTrial::Started() {
    if (!ReleaseControl::Active()) return;
    ReleaseState st = ReleaseState::Load();
    // Also the way out when main() has already confirmed the release, since the trial is then
    // gone.
    if (!st.trial || st.trial->release != st.installed || !st.trial->failed.empty()) return;
    // Saved while the game runs: if the process dies, this flag is what the next AtLaunch counts.
    st.trial->running = true;
    st.Save();
    P().startedHere = true;
    // Without a current runtime there is no timer, and the trial waits for an explicit Confirm.
    if (auto* rt = Engine::Runtime::TryCurrent())
        rt->routines().Start(ConfirmAfter(st.trial->seconds, st.trial->release, P().generation), nullptr);
    KillAt("started");
}

// The first reason stands; later calls return early. Clearing running keeps this launch from being
// counted as unfinished too. The files are left alone until AtLaunch sees the reason.
void ReleaseTrial::Fail(const std::string& why) {
    ReleaseState st = ReleaseState::Load();
    if (!st.trial || !st.trial->failed.empty()) return;
    st.trial->failed = why;
    st.trial->running = false;
    st.Save();
    P().startedHere = false;
    Util::LogError("Release " + st.trial->release + " failed its trial: " + why +
                   "; the last good set boots at the next launch");
}

void ReleaseTrial::StartFailed(const std::string& why) {
    if (!ReleaseControl::Active()) return;
    ReleaseState st = ReleaseState::Load();
    P().running = st.installed;
    if (st.trial && st.trial->release == st.installed) Fail(why);
}

void ReleaseTrial::ScriptError(const std::string& why) {
    if (!P().startedHere) return;
    ReleaseState st = ReleaseState::Load();
    // If another release was installed while these scripts run, the trial on record is not theirs
    // and the error is not held against it.
    if (st.trial && st.trial->release == P().running)
        Fail("a script error before it was confirmed: " + why);
}

// The trial itself stays open, and the next launch starts its seconds from the beginning.
void ReleaseTrial::CleanExit() {
    if (!P().startedHere) return;
    P().startedHere = false;
    ReleaseState st = ReleaseState::Load();
    if (!st.trial || !st.trial->running) return;
    st.trial->running = false;
    st.trial->unfinished = 0;
    st.Save();
}

bool ReleaseTrial::Confirm(const std::string& id) {
    ReleaseState st = ReleaseState::Load();
    // With release 12 running and 13 just installed on trial, Confirm("12") is refused because 13
    // is on trial, and Confirm("13") because 12 runs.
    if (!st.trial || st.trial->release != id || P().running != id || !st.trial->failed.empty()) {
        Util::Log("Release.Confirm(\"" + id + "\"): " +
                  (st.trial ? "release " + st.trial->release + " is on trial, and release " +
                                  (P().running.empty() ? std::string("(none)") : P().running) + " runs"
                            : std::string("no release is on trial")) +
                  ": nothing confirmed");
        return false;
    }
    st.trial.reset();
    st.good = id;
    st.Save();
    P().startedHere = false;
    // Retires the waiting timer, which would otherwise wake for a release already confirmed.
    ++P().generation;
    Util::Log("Release " + id + " confirmed");
    KillAt("confirmed");
    return true;
}

// No value means that no trial holds files back, which is not the same as an empty map.
std::optional<VersionFile::HashMap> ReleaseTrial::KeptFiles() {
    if (!ReleaseControl::Active()) return std::nullopt;
    const ReleaseState st = ReleaseState::Load();
    if (!st.trial) return std::nullopt;
    VersionFile::HashMap kept;
    for (const std::string& name : {AppConst::VerionName, AppConst::PatchName})
        for (const auto& [entry, md5] : Decoded(GoodList(name), "the good " + name))
            kept.Add(std::string(entry), std::string(md5));
    return kept;
}

std::string ReleaseTrial::RunningId() {
    return P().running;
}

// A failed trial reads "failed" only until the rollback clears it; after that LastRollback tells
// the reason.
std::string ReleaseTrial::TrialText() {
    if (!ReleaseControl::Active()) return "none";
    const ReleaseState st = ReleaseState::Load();
    if (!st.trial || st.trial->release != P().running) return "none";
    return st.trial->failed.empty() ? "on trial" : "failed";
}

std::string ReleaseTrial::LastRollback() {
    if (!ReleaseControl::Active()) return {};
    return ReleaseState::Load().rollback;
}

std::string ReleaseTrial::Channel() {
    return ReleaseState::Load().Channel();
}

bool ReleaseTrial::SetChannel(const std::string& channel) {
    if (!Snapshot::IsChannelName(channel)) {
        Util::LogError("Release.SetChannel: '" + channel + "' is not 1 to 32 of a-z, 0-9, '-': the channel stays " +
                       Channel());
        return false;
    }
    ReleaseState st = ReleaseState::Load();
    // The default is stored as an empty string, which ReleaseState::Channel() turns back into
    // "stable".
    st.channel = channel == "stable" ? std::string() : channel;
    st.Save();
    Util::Log("Release: this device follows the channel " + channel + " from the next update");
    return true;
}

void ReleaseTrial::Bind(Engine::LuaBindings& b) {
    b.StaticClass("Release")
        .StaticMethod("Id", [] { return ReleaseTrial::RunningId(); })
        .StaticMethod("Trial", [] { return ReleaseTrial::TrialText(); })
        .StaticMethod("LastRollback", [] { return ReleaseTrial::LastRollback(); })
        .StaticMethod("Confirm", [](const std::string& id) { return ReleaseTrial::Confirm(id); })
        .StaticMethod("Channel", [] { return ReleaseTrial::Channel(); })
        .StaticMethod("SetChannel", [](const std::string& c) { return ReleaseTrial::SetChannel(c); });
}

}  // namespace Quarzel
