#include "tools/PlayCommand.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaReload.h"
#include "engine/mvc/Mediator.h"
#include "engine/render/ErrorScreen.h"
#include "scripting/LuaManager.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"
#include "update/GameManager.h"
#include "util/Util.h"

namespace Quarzel::Tools {

namespace fs = std::filesystem;

namespace {

// Leaves out hidden entries and editor backups, such as ".git" and "main.lua~". The test for an
// empty name comes first because front() and back() need at least one character.
bool Skipped(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.empty() || name.front() == '.' || name.back() == '~';
}

// Adds the regular files below dir to out, each key being prefix plus the path relative to dir. A
// folder that does not exist adds nothing.
void SnapshotFolder(const fs::path& dir, const std::string& prefix, const std::vector<fs::path>& ignore,
                    ProjectSnapshot& out) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code probe;
        // The ignore list holds weakly canonical paths, so the entry's path is brought to the same
        // form before it is compared. Only folders are compared.
        const bool ignored = !ignore.empty() && it->is_directory(probe) &&
                             std::find(ignore.begin(), ignore.end(), fs::weakly_canonical(it->path(), probe)) !=
                                 ignore.end();
        if (ignored || Skipped(it->path())) {
            // Skipping the entry alone would still let the iterator descend, and the files inside
            // would be recorded, since only an entry's own name is tested.
            if (it->is_directory(probe)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(probe)) continue;
        const auto size = it->file_size(probe);
        const auto time = it->last_write_time(probe).time_since_epoch().count();
        // A file an editor is replacing right now: seen at the next look.
        if (probe) continue;
        out[prefix + it->path().lexically_relative(dir).generic_string()] = {size, time};
    }
}

// The version lists of the server folder: bundle name → "md5|size".
std::map<std::string, std::string> ServerBundles(const fs::path& out) {
    std::map<std::string, std::string> bundles;
    // The patch list is read second, so its line wins when both lists name the same bundle.
    for (const std::string& list : {AppConst::VerionName, AppConst::PatchName}) {
        auto text = Engine::Files::Read((out / "server" / AppConst::OS / list).string());
        if (!text) continue;
        size_t start = 0;
        while (start < text->size()) {
            size_t end = text->find('\n', start);
            // The last line may lack its newline; it then runs to the end of the text.
            if (end == std::string::npos) end = text->size();
            const std::string line = text->substr(start, end - start);
            // Split at the first bar: "a.ab|0f3c|120" gives the key "a.ab" and the value
            // "0f3c|120". Lines without a bar are passed over.
            if (size_t bar = line.find('|'); bar != std::string::npos)
                bundles[line.substr(0, bar)] = line.substr(bar + 1);
            start = end + 1;
        }
    }
    return bundles;
}

// Ten items with the default limit give the first eight, then " and 2 more".
std::string Joined(const std::vector<std::string>& items, size_t most = 8) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < most; ++i) text += (i ? ", " : "") + items[i];
    if (items.size() > most) text += " and " + std::to_string(items.size() - most) + " more";
    return text;
}

// Tells the watcher when the game has come through its update ("Startup"), the only point where a
// restart does not cut across a running update.
class StartupSeen : public Engine::Mvc::Mediator {
public:
    // The name it is registered under; RunPlay uses it again to remove the mediator.
    static constexpr const char* NAME = "PlayWatchStartup";
    StartupSeen(bool* seen) : Mediator(NAME), mSeen(seen) {}
    std::vector<std::string> ListNotificationInterests() const override { return {NotiConst::STARTUP}; }
    void HandleNotification(const Engine::Mvc::INotification&) override { *mSeen = true; }

private:
    // Borrowed: points at Watcher::mStarted, so the mediator must be removed before the watcher is
    // destroyed.
    bool* mSeen;
};

class Watcher {
public:
    Watcher(const PlayOptions& o, std::string server) : mOptions(o), mServer(std::move(server)) {
        // The pack and the game's data change under the game's feet: never a change of the project.
        std::error_code ec;
        for (const fs::path& p : {o.out, fs::path(o.host.data)})
            if (!p.empty()) mIgnore.push_back(fs::weakly_canonical(p, ec));
        // Taken after mIgnore is filled. Otherwise the files of an ignored folder inside the
        // project would be in this snapshot and look removed at the first comparison.
        mSnapshot = SnapshotProject(o.project, o.luaLibs, mIgnore);
    }

    void Attach(Engine::Runtime& runtime) {
        AppFacade::Instance().RegisterMediator(std::make_shared<StartupSeen>(&mStarted));
        // The hook keeps this and runtime by reference, so the watcher has to outlive the run.
        runtime.AddHook(Engine::FramePhase::Input, [this, &runtime] { OnFrame(runtime); });
        Util::Log("play: watching " + mOptions.project.string() + " for changes");
    }

private:
    // The project is looked at and packed again on threads of their own (a large project takes seconds),
    // one step a job: each job's result is read from the frame after it began on, so under the fixed-step
    // clock the same changes give the same frames and lines on any machine.
    void OnFrame(Engine::Runtime& runtime) {
        const long frame = runtime.time().frameCount;
        bool look = frame % kPollFrames == 0;
        for (auto& [at, dir] : mOptions.changes)
            if (at == frame) {
                ApplyChange(dir);
                look = true;
            }
        if (mJob) {
            if (!mJob->isDone()) return;
            auto job = std::move(mJob);
            if (mLooking)
                Looked(*job);
            else
                Packed(*job);
        } else if (look) {
            Look();
        }
        if (mRestartPending && mStarted) Restart();
    }

    // The test hook: the files under dir copied over the project, as an editor would save them.
    void ApplyChange(const fs::path& dir) {
        std::error_code ec;
        fs::copy(dir, mOptions.project, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) Util::LogError("play: cannot copy " + dir.string() + " over the project: " + ec.message());
        // A copy may keep the size and land within the file system's time stamp resolution: say so.
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file()) mForced.insert(fs::relative(it->path(), dir).generic_string());
    }

    // Walks the project's folders on a thread: what changed since the last look.
    void Look() {
        auto seen = std::make_shared<ProjectSnapshot>();
        mLooking = true;
        mJob = Engine::BackgroundJob::Start(
            "play watch", "the look at the project's files", 120,
            [seen, project = mOptions.project, libs = mOptions.luaLibs, ignore = mIgnore](std::stop_token) {
                *seen = SnapshotProject(project, libs, ignore);
            });
        mSeen = seen;
    }

    void Looked(const Engine::BackgroundJob& job) {
        if (!job.error().empty()) {
            Util::LogError("play: cannot look at the project: " + job.error());
            return;
        }
        ProjectSnapshot now = std::move(*mSeen);
        std::vector<std::string> changed = ChangedPaths(mSnapshot, now);
        for (auto& f : mForced)
            if (std::find(changed.begin(), changed.end(), f) == changed.end()) changed.push_back(f);
        mForced.clear();
        mSnapshot = std::move(now);
        if (changed.empty()) return;
        std::sort(changed.begin(), changed.end());
        Util::Log("play: changed: " + Joined(changed) + "; packing again");
        // The start-up look is read from the shipped folder, not downloaded: the restart shows it anew.
        mStartupLook = std::any_of(changed.begin(), changed.end(),
                                   [](const std::string& p) { return p.starts_with("Startup/"); });
        mChanged = std::move(changed);
        Repack();
    }

    // The changed scripts as the running state knows them: Lua/game/rules.lua is the module game.rules,
    // read as game/rules; Lua/main.lua the run file main.lua. Removed files have nothing to swap in.
    std::vector<Engine::ReloadModule> ChangedModules(const std::vector<std::string>& changed) const {
        std::vector<Engine::ReloadModule> modules;
        for (const std::string& path : changed) {
            std::string rel;
            if (path.starts_with("Lua/")) {
                rel = path.substr(4);
                if (!fs::exists(mOptions.project / path)) continue;
            }
            for (const fs::path& lib : mOptions.luaLibs)
                if (const std::string prefix = lib.generic_string() + "/"; path.starts_with(prefix)) {
                    rel = path.substr(prefix.size());
                    if (!fs::exists(path)) rel.clear();
                }
            if (rel.size() <= 4 || !rel.ends_with(".lua")) continue;
            std::string file = rel.substr(0, rel.size() - 4);
            if (file == "main") {
                modules.push_back({"", "main.lua"});
                continue;
            }
            std::string module = file;
            std::replace(module.begin(), module.end(), '/', '.');
            // A library's name/init.lua is required as "name".
            if (module.ends_with(".init")) modules.push_back({module.substr(0, module.size() - 5), file});
            modules.push_back({module, file});
        }
        // The run file last: it requires the others.
        std::stable_partition(modules.begin(), modules.end(),
                              [](const auto& m) { return !m.module.empty(); });
        return modules;
    }

    // Only scripts changed and the game runs them: their new code goes into the running state, keeping the
    // game's state. False when the game is not running its scripts (a restart reloads it then).
    bool ReloadInPlace(const std::vector<std::string>& bundles, const std::vector<std::string>& changed) {
        auto lua = AppFacade::Instance().GetManager<LuaManager>();
        if (!mStarted || !lua || !lua->running()) return false;
        ClearErrorScreen();
        const Engine::ReloadOutcome r = lua->ReloadScripts((mOptions.out / "server" / AppConst::OS).string(),
                                                           bundles, ChangedModules(changed));
        if (!r.ok) {
            // The screen shows what the log says, under its own title (a script error's sink sees it too).
            const std::string text =
                "play: the reload failed; the game goes on with its old code: " + r.error;
            Util::LogError(text);
            Engine::ErrorScreen::Show("Reload failed", Engine::Log::Stabilized(text));
            return true;
        }
        if (r.reloaded.empty())
            Util::Log(
                "play: reloaded in place; no changed module was loaded yet (the next require reads it)");
        else
            Util::Log("play: reloaded in place: " + Joined(r.reloaded) + " (" + std::to_string(r.functions) +
                      (r.functions == 1 ? " function" : " functions") +
                      " replaced); the game keeps its state");
        return true;
    }

    // Packs on a thread; the pack's notes are kept for the main thread to log when it is over.
    void Repack() {
        auto result = std::make_shared<Repacked>();
        PackOptions pack;
        pack.project = mOptions.project;
        pack.out = mOptions.out;
        pack.server = mServer;
        pack.luaLibs = mOptions.luaLibs;
        pack.strict = mOptions.strict;
        pack.configLines = mOptions.configLines;
        pack.note = [result](Engine::LogLevel level, const std::string& text) {
            result->notes.emplace_back(level, text);
        };
        mLooking = false;
        mRepacked = result;
        mJob = Engine::BackgroundJob::Start("play pack", "packing the project again", 600,
                                            [result, pack = std::move(pack)](std::stop_token) {
                                                result->before = ServerBundles(pack.out);
                                                Pack(pack);
                                                result->after = ServerBundles(pack.out);
                                            });
    }

    void Packed(const Engine::BackgroundJob& job) {
        const Repacked& r = *mRepacked;
        for (const auto& [level, text] : r.notes) Engine::Log::Write(level, text);
        if (!job.error().empty()) {
            Util::LogError("play: the project does not pack; the game goes on with what it had: " +
                           job.error());
            return;
        }
        std::vector<std::string> bundles;
        for (auto& [name, sum] : r.after)
            if (auto it = r.before.find(name); it == r.before.end() || it->second != sum)
                bundles.push_back(name);
        for (auto& [name, sum] : r.before)
            if (!r.after.count(name)) bundles.push_back(name + " (removed)");
        if (bundles.empty() && !mStartupLook) {
            Util::Log("play: packed again; no bundle changed, nothing to reload");
            return;
        }
        const bool scriptsOnly =
            !bundles.empty() && std::all_of(bundles.begin(), bundles.end(), [](const std::string& b) {
                return b.starts_with("lua") && !b.ends_with(" (removed)");
            });
        if (scriptsOnly && !mStartupLook) {
            Util::Log("play: the changed bundles " + Joined(bundles, 12) + " hold only scripts");
            if (ReloadInPlace(bundles, mChanged)) return;
        }
        Util::Log(bundles.empty() ? std::string("play: reloading the game for its changed start-up look")
                                  : "play: reloading the game for the changed bundles " + Joined(bundles, 12));
        mRestartPending = true;
    }

    void Restart() {
        auto game = AppFacade::Instance().GetManager<GameManager>();
        // The flag stays set here, so the restart is tried again in the next frame.
        if (!game) return;
        mRestartPending = false;
        // Cleared before the game exits, so that a later change waits for the startup notice of
        // the new run.
        mStarted = false;
        // The error overlay and anything else showing the last run's state clears itself here.
        RunReloadHooks();
        game->ExitGame();
    }

    const PlayOptions& mOptions;
    const std::string mServer;
    std::vector<fs::path> mIgnore;
    ProjectSnapshot mSnapshot;
    std::set<std::string> mForced;
    bool mStarted = false;
    bool mRestartPending = false;
    bool mStartupLook = false;
    std::vector<std::string> mChanged;  // the paths of the last look that changed

    // What a pack on its thread leaves for the main thread.
    struct Repacked {
        std::map<std::string, std::string> before, after;
        std::vector<std::pair<Engine::LogLevel, std::string>> notes;
    };
    std::shared_ptr<ProjectSnapshot> mSeen;
    std::shared_ptr<Repacked> mRepacked;
    bool mLooking = false;
    // Last: joined before what it fills goes.
    std::shared_ptr<Engine::BackgroundJob> mJob;
};

}  // namespace

ProjectSnapshot SnapshotProject(const fs::path& project, const std::vector<fs::path>& luaLibs,
                                const std::vector<fs::path>& ignore) {
    ProjectSnapshot out;
    SnapshotFolder(project, "", ignore, out);
    // The library's path as prefix keeps its files apart from project files of the same relative
    // name.
    for (auto& lib : luaLibs) SnapshotFolder(lib, lib.generic_string() + "/", ignore, out);
    return out;
}

std::vector<std::string> ChangedPaths(const ProjectSnapshot& before, const ProjectSnapshot& after) {
    std::vector<std::string> changed;
    for (auto& [path, stamp] : after)
        if (auto it = before.find(path); it == before.end() || it->second != stamp) changed.push_back(path);
    for (auto& [path, stamp] : before)
        if (!after.count(path)) changed.push_back(path);
    // Removed paths were appended after the others. Going from {a, b} to {changed b, c} collects
    // b, c, a, which is sorted to a, b, c.
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<std::string> LuaTestFiles(const fs::path& project) {
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path tests = project / "tests";
    if (!fs::is_directory(tests, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(tests, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (Skipped(it->path())) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".lua")
            files.push_back(it->path().lexically_relative(tests).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// The runner of the game's Lua unit tests: each test module's functions named test..., sorted, each in a
// coroutine of its own (so a test may wait frames or game time), one after the other, from the frame
// after main(). A failure is a script error (with --exit-on-error the run ends there); when every test
// has passed the run ends.
constexpr const char* kTestRunner =
    R"lua(-- Written by quarzel test: the game's Lua unit tests, run once main() has run.
local MODULES = { %MODULES% }
coroutine.start(function()
    coroutine.step()
    local passed = 0
    for _, name in ipairs(MODULES) do
        local suite = require(name)
        local tests = {}
        if type(suite) == "table" then
            for key, value in pairs(suite) do
                if type(key) == "string" and key:sub(1, 4) == "test" and type(value) == "function" then
                    tests[#tests + 1] = key
                end
            end
        end
        table.sort(tests)
        for _, test in ipairs(tests) do
            local finished = false
            local co = coroutine.start(function()
                suite[test]()
                finished = true
            end)
            while not finished and coroutine.status(co) ~= "dead" do coroutine.step() end
            if not finished then return end
            Util.Log("test: " .. name .. "." .. test .. " passed")
            passed = passed + 1
        end
    end
    Util.Log("test: all " .. passed .. " Lua tests passed")
    Engine.Application.Quit()
end)
)lua";

// A library folder beside the game's data: tests/... copied as the modules tests.*, and the runner.
fs::path PrepareLuaTests(const PlayOptions& o) {
    const fs::path lib = fs::path(o.host.data) / "lua-tests";
    fs::remove_all(lib);
    std::string modules;
    for (const std::string& file : LuaTestFiles(o.project)) {
        fs::create_directories((lib / "tests" / file).parent_path());
        fs::copy_file(o.project / "tests" / file, lib / "tests" / file);
        std::string module = "tests/" + file.substr(0, file.size() - 4);
        std::replace(module.begin(), module.end(), '/', '.');
        modules += (modules.empty() ? "\"" : ", \"") + module + "\"";
    }
    std::string runner = kTestRunner;
    runner.replace(runner.find("%MODULES%"), 9, modules);
    Engine::Files::WriteAtomic((lib / "quarzel_test.lua").string(), runner);
    return lib;
}

}  // namespace

int RunPlay(const PlayOptions& given) {
    PlayOptions o = given;
    if (o.luaTests) {
        o.luaLibs.push_back(PrepareLuaTests(o));
        o.host.afterMain = "quarzel_test";
    }
    fs::create_directories(o.out / "server");
    StaticServer server;
    server.Start((o.out / "server").string());
    // The stable log (under --fixed-step) writes the project and its pack by name from the first line on.
    Engine::Log::SetStable(o.host.stableLog);
    if (o.host.stableLog) {
        AddStableFolder(o.project.string(), "<project>");
        AddStableFolder(o.out.string(), "<pack>");
    }
    PackOptions pack;
    pack.project = o.project;
    pack.out = o.out;
    pack.server = server.address();
    pack.luaLibs = o.luaLibs;
    pack.strict = o.strict;
    pack.configLines = o.configLines;
    try {
        Pack(pack);
    } catch (const std::exception& e) {
        // Refused before anything is announced: there is nothing to serve.
        std::fprintf(stderr, "quarzel %s: %s\n", o.command.c_str(),
                     Engine::Log::Stabilized(e.what()).c_str());
        Engine::Log::SetStable(false);
        Engine::Log::ClearStableNames();
        server.Stop();
        return 1;
    }
    std::fprintf(stderr, "quarzel: %s servers at %s (serving %s)\n", o.command.c_str(),
                 Engine::Log::Stabilized(server.address()).c_str(),
                 Engine::Log::Stabilized((o.out / "server").string()).c_str());
    HostOptions host = o.host;
    host.shipped = (o.out / "shipped").string();
    std::unique_ptr<Watcher> watcher;
    if (o.watch) {
        watcher = std::make_unique<Watcher>(o, server.address());
        auto previous = host.onStart;
        host.onStart = [&watcher, previous](Engine::Runtime& runtime) {
            if (previous) previous(runtime);
            watcher->Attach(runtime);
        };
    }
    const int code = RunHost(host);
    // The frame hook went with the runtime; the facade outlives it.
    if (watcher && AppFacade::Instance().HasMediator(StartupSeen::NAME))
        AppFacade::Instance().RemoveMediator(StartupSeen::NAME);
    server.Stop();
    return code;
}

}  // namespace Quarzel::Tools
