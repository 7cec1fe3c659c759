// quarzel: the host's one executable. Sub-commands: run (the player), play (pack, serve and run a project),
// demo (play of the demo: the main job), pack, publish (the next release), serve, docs (the script
// reference).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include "app/HostApp.h"
#include "app/HostStatus.h"
#include "app/HostTypes.h"
#include "engine/core/Files.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/ScriptDefinitions.h"
#include "engine/lua/ScriptReference.h"
#include "engine/render/Display.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/InputScript.h"
#include "tools/DevTools.h"
#include "tools/Keys.h"
#include "tools/Packer.h"
#include "tools/PlayCommand.h"
#include "tools/Publisher.h"
#include "tools/ScriptDescriptions.h"
#include "tools/TestCommand.h"
#include "tools/serve/EchoServer.h"
#include "tools/serve/ServeCommand.h"
#include "update/Snapshot.h"
#include "update/UpdateSignature.h"

namespace {

// Raw values as the parser leaves them: run, play and demo each fill a copy of their own, and
// HostOptionsOf turns it into the host's options. An initial value here is what stands when the
// option is absent, so the numeric ones are chosen outside the range the option accepts.
struct PlayerOptions {
    std::string shipped;
    std::string data;
    bool headless = false;
    // -1 can't be typed, since --frames takes 1 or more, so it can stand for no limit.
    long frames = -1;
    bool fixedStep = false;
    std::string size = "720x1280";
    std::string window;
    std::string screenshot;
    // 0 means not given for both screenshot numbers: their checks refuse anything below 1.
    long screenshotFrame = 0;
    long screenshotEvery = 0;
    bool exitOnError = false;
    std::string input;
    std::string record;
    bool showErrors = false;
    // Negative means not given, while 0 is a real choice (off). PlayOptionsOf relies on the
    // difference to put in its own default.
    double scriptTimeout = -1;
    long long seed = -1;  // < 0: none given
    // -1 rather than 0 for not given, because 0 is a valid count here.
    long quitAfterInput = -1;
    bool logStable = false;
};

// "2027-01-31" (midnight) or "2027-01-31T12:00:00Z", in UTC, as seconds since 1970.
int64_t ParseUtcTime(const std::string& text) {
    // Zeroed first, so that the members not set below, such as the daylight-saving flag, hold no
    // garbage.
    std::tm tm{};
    // The time fields stay 0 when only a date is read, which is what makes a bare date mean
    // midnight.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    char tail = 0;
    // The count of conversions tells the two forms apart: "2027-01-31" stops at the missing T with
    // 3, "2027-01-31T12:00:00Z" reaches the last character with 7. Without the Z the count is 6,
    // which neither form accepts.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail);
    // The widths in the format are only upper limits, so the length is checked too: "2027-1-31"
    // also gives 3 but has 9 characters, and "2027-01-31x" gives 3 with 11. Both are refused.
    const bool dateOnly = n == 3 && text.size() == 10;
    // The final %c reads a single character, so only the length shows that something follows the
    // Z.
    const bool full = n == 7 && tail == 'Z' && text.size() == 20;
    // A second of 60 is let through for leap seconds; timegm carries it into the next minute.
    if ((!dateOnly && !full) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60)
        throw std::runtime_error("--expires: '" + text + "' is not YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ");
    // std::tm counts years from 1900 and months from 0, so 2027-01-31 becomes 127, 0 and 31.
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone. 2027-01-31
    // gives 1801353600: 20849 days of 86400 seconds.
    return static_cast<int64_t>(timegm(&tm));
}

// Shown below the help of run, play and demo as well as that of the program itself. The numbers
// are plain text, not taken from Quarzel::ExitCode, so a changed code has to be changed here by
// hand.
const char* const kExitCodes =
    "Exit codes of run and demo, once the run has ended:\n"
    "  0  the run ended (by --frames, a quit or a closed window) with start-up complete or still going\n"
    "  1  the host could not run (no display, no shipped folder, a packing or serving failure)\n"
    "  2  a bad command line\n"
    "  3  the setting (Setting.xml) is missing, unreadable or malformed\n"
    "  4  start-up stopped (base script, bundle list, entry file, syntax error, no main, ...)\n"
    "  5  with --exit-on-error: a script error during the game (in main(), a handler, a callback, ...)\n"
    "  130, 143  ended by SIGINT (Ctrl-C) or SIGTERM: the run stopped between frames\n"
    "With --exit-on-error a run ends at the first failure (3, 4 or 5) instead of going on.";

// Takes the first that is set: XDG_DATA_HOME, then HOME, then a folder under the working
// directory. Nothing is created here; the callers add their own subfolders to the path.
std::string DefaultDataFolder() {
    // A variable that is set but empty counts as unset; otherwise the data would land in
    // "/quarzel" at the root of the file system.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quarzel";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/quarzel";
    // A relative path, so without either variable the data depends on where the command is
    // started.
    return "./quarzel-data";
}

// A whole number of at least 1; the message names the option's value.
CLI::Validator AtLeastOne(const std::string& what) {
    // A CLI11 validator answers with an empty string to accept and with the message to refuse. The
    // lambda holds a copy of the name because it runs during parsing, long after this function has
    // returned.
    return CLI::Validator(
        [what](std::string& value) {
            // std::stol throws both for text without a number and for one too large for a long;
            // either way control falls through to the one message below.
            try {
                size_t used = 0;
                const long n = std::stol(value, &used);
                // stol stops at the first character it can't use, so "12abc" would pass as 12.
                // Comparing the 2 characters used with the 5 given refuses it.
                if (used == value.size() && n >= 1) return std::string();
            } catch (const std::exception&) {
            }
            return "'" + value + "' is not " + what + " (a whole number of 1 or more)";
        },
        "N>=1");
}

// Binds each option to a member of o by reference, so o has to stay where it is until parsing is
// over. play and demo leave --shipped out because PlayOptionsOf sets that folder itself.
void AddPlayerOptions(CLI::App* cmd, PlayerOptions& o, bool withShipped = true) {
    // The demo packs its own shipped folder.
    if (withShipped)
        cmd->add_option("--shipped", o.shipped, "shipped data folder (default: the packed demo)");
    cmd->add_option("--data", o.data, "writable data folder (default: a per-user folder)");
    cmd->add_flag("--headless", o.headless, "run without a window");
    cmd->add_option("--frames", o.frames, "stop after this many frames (default: until quit)")
        ->check(AtLeastOne("a number of frames"));
    // The "!" makes --real-time the negation of the same flag: it writes false to fixedStep.
    cmd->add_flag("--fixed-step,!--real-time", o.fixedStep, "advance 1/60 s per frame without sleeping");
    // Only checks the text; the two numbers are dropped and the option keeps the string.
    // HostOptionsOf parses it again later and relies on this check having passed.
    auto sizeCheck = [](const std::string& s) {
        int w = 0, h = 0;
        return Engine::Display::ParseSize(s, w, h) && w > 0 && h > 0
                   ? std::string()
                   : "'" + s + "' is not a size (WxH of at least 1x1, e.g. 720x1280)";
    };
    cmd->add_option("--size", o.size, "screen size the scenes see, WxH (default 720x1280)")->check(sizeCheck);
    cmd->add_option("--window", o.window,
                    "window size, WxH (default: the screen size, fitted to the desktop)")
        ->check(sizeCheck);
    cmd->add_option("--screenshot", o.screenshot, "write the last frame (or the chosen ones) as PNG to FILE");
    cmd->add_option("--screenshot-frame", o.screenshotFrame,
                    "the frame written to --screenshot (first frame: 1)")
        ->check(AtLeastOne("a frame number"));
    cmd->add_option("--screenshot-every", o.screenshotEvery,
                    "write every N-th frame, numbered (FILE-000120.png)")
        ->check(AtLeastOne("a number of frames"));
    cmd->add_flag("--exit-on-error", o.exitOnError,
                  "end the run at the first failure: of start-up (exit code 3 or 4) or a script error during "
                  "the game (5)");
    cmd->footer(kExitCodes);
    cmd->add_option("--input", o.input,
                    "feed timed taps, drags, keys and text from FILE (one event a line: FRAME tap X Y, "
                    "FRAME drag X1 Y1 X2 Y2 N, FRAME key Escape, FRAME text \"hi\"; docs/input.md)");
    cmd->add_option("--record", o.record, "write the window's input to FILE in the --input format");
    cmd->add_option("--quit-after-input", o.quitAfterInput,
                    "end the run N frames after the --input file's last event")
        ->check(CLI::NonNegativeNumber);
    cmd->add_flag("--show-errors", o.showErrors,
                  "show script errors during the game on the screen, as a stopped start-up is shown");
    cmd->add_option("--script-timeout", o.scriptTimeout,
                    "stop a script call running longer than S seconds with a script error (0: off; default: "
                    "the game's Setting.xml, off when unset; play and demo: 5)")
        ->check(CLI::NonNegativeNumber);
    // The limits are those of an unsigned 32-bit number, so the cast in HostOptionsOf loses
    // nothing. 0 is a seed like any other, which is why a negative value stands for none.
    cmd->add_option("--seed", o.seed,
                    "seed the engine's random numbers and math.random with N at every start of the game's "
                    "scripts (default under --fixed-step: 1; otherwise the hardware's)")
        ->check(CLI::Range(0LL, 4294967295LL));
    cmd->add_flag("--log-stable", o.logStable,
                  "leave out of the log what differs from run to run on the same inputs: loopback ports, ?r= "
                  "values, measured durations, wall-clock stamps; the data, shipped and project folders as "
                  "<data>, <shipped>, <project> (with --fixed-step: byte-identical logs)");
}

// Translates parsed options into the host's. run calls it directly; play and demo go through
// PlayOptionsOf, which has filled in the shipped and data folders by then. Throws when there is no
// shipped folder to run, which RunCommand reports.
Quarzel::HostOptions HostOptionsOf(const PlayerOptions& o) {
    Quarzel::HostOptions h;
    // The result needs no check: the default is well formed, and anything typed has passed
    // sizeCheck.
    Engine::Display::ParseSize(o.size, h.width, h.height);
    // Without --window the host's own initial values stay, so that it can derive the window from
    // the screen size.
    if (!o.window.empty()) Engine::Display::ParseSize(o.window, h.windowWidth, h.windowHeight);
    // Settled before the shipped folder, because the fallback below is looked up inside it.
    h.data = o.data.empty() ? DefaultDataFolder() : o.data;
    h.shipped = o.shipped;
    if (h.shipped.empty()) {
        // The demo's shipped folder, once `quarzel demo` has packed it.
        auto demo = std::filesystem::path(h.data) / "demo-packed" / "shipped";
        // Only run gets here, as play and demo always name a shipped folder. The path has to match
        // the one RunDemo packs into, and the two commands meet only when they use the same data
        // folder.
        if (!std::filesystem::is_directory(demo))
            throw std::runtime_error("run: no --shipped DIR given and no packed demo at " + demo.string() +
                                     " (quarzel pack writes one; quarzel demo packs the demo)");
        h.shipped = demo.string();
    }
    h.headless = o.headless;
    h.screenshot = o.screenshot;
    h.screenshotFrame = o.screenshotFrame;
    h.screenshotEvery = o.screenshotEvery;
    h.frames = o.frames;
    h.fixedStep = o.fixedStep;
    h.exitOnError = o.exitOnError;
    h.input = o.input;
    h.record = o.record;
    h.quitAfterInput = o.quitAfterInput;
    h.showScriptErrors = o.showErrors;
    h.scriptTimeout = o.scriptTimeout;
    h.stableLog = o.logStable;
    // Left untouched when no seed was given, so the host can tell that from a seed of 0.
    if (o.seed >= 0) h.seed = static_cast<uint32_t>(o.seed);
    return h;
}

// What `play` and `demo` add to the player's options.
struct PlayExtras {
    bool watch = false;
    bool strict = false;
    std::vector<std::string> luaLibs;
    std::vector<std::string> changes;  // "FRAME:DIR", the watcher's test hook
    bool luaTests = false;
};

// withTestHooks: `demo` has none, since its project is the source tree's own demo folder.
void AddPlayExtras(CLI::App* cmd, PlayExtras& x, bool withTestHooks = true) {
    // Like AddPlayerOptions, this binds by reference, so x must outlive the parse.
    cmd->add_flag("--watch", x.watch,
                  "pack again when a script, asset or the packing table changes, and reload the running game");
    cmd->add_flag("--strict", x.strict, "refuse a project whose layout gives warnings");
    cmd->add_option("--lua-lib", x.luaLibs, "a folder of the game's own Lua libraries to pack (repeatable)");
    // demo stops here, so its list of changes stays empty and luaTests stays false.
    if (!withTestHooks) return;
    cmd->add_option("--change-at", x.changes,
                    "for tests of --watch: FRAME:DIR copies DIR's files over the project at that frame "
                    "(repeatable)")
        ->group("Testing");
    cmd->add_flag("--lua-tests", x.luaTests,
                  "run the project's Lua unit tests (tests/**/*.lua) once main() has run, then end the run "
                  "(what quarzel test does; docs/testing.md)")
        ->group("Testing");
}

// Builds everything RunPlay needs from the two option sets. The caller picks the folders: out
// receives the pack, and data the game's writable files. Bad input throws from here, before any
// packing has begun.
Quarzel::Tools::PlayOptions PlayOptionsOf(const PlayerOptions& o, const PlayExtras& x,
                                          const std::filesystem::path& project,
                                          const std::filesystem::path& data, const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    // A bad input file stops the command before it packs or serves anything.
    if (!o.input.empty()) Engine::InputScript::Load(o.input);
    Quarzel::Tools::PlayOptions p;
    p.project = project;
    p.out = out;
    p.watch = x.watch;
    p.strict = x.strict;
    p.luaTests = x.luaTests;
    for (auto& lib : x.luaLibs) p.luaLibs.emplace_back(lib);
    for (auto& c : x.changes) {
        // Split at the first colon only, so the folder may hold more of them: "120:/tmp/a:b" is
        // frame 120 and folder "/tmp/a:b".
        const size_t colon = c.find(':');
        long frame = 0;
        try {
            // A missing colon, an unreadable number and a number too large all leave the frame at
            // 0, so the single test below covers them.
            frame = colon == std::string::npos ? 0 : std::stol(c.substr(0, colon));
        } catch (const std::exception&) {
        }
        // The frame is tested first: with no colon at all, the whole text would otherwise be tried
        // as a folder.
        if (frame < 1 || !fs::is_directory(c.substr(colon + 1)))
            throw std::runtime_error("--change-at " + c + ": expected FRAME:DIR, a frame of 1 or more and a folder");
        p.changes.emplace_back(frame, c.substr(colon + 1));
    }
    // A copy, because the caller's options are const and both folders must be replaced. With
    // shipped left empty, HostOptionsOf would go looking for the packed demo instead of this
    // project.
    PlayerOptions player = o;
    player.shipped = (out / "shipped").string();
    player.data = data.string();
    p.host = HostOptionsOf(player);
    // Under play a script error shows on the screen until the next reload.
    p.host.showScriptErrors = true;
    // And a developer's loop that never ends stops its call, not the host.
    if (p.host.scriptTimeout < 0) p.host.scriptTimeout = Quarzel::kPlayScriptTimeout;
    return p;
}

// play with the debugger, the profiler and the heap snapshot asked for: the project's scripts are its Lua/
// folder and its libraries.
int RunPlayWithTools(Quarzel::Tools::PlayOptions p, Quarzel::Tools::DevToolOptions tools) {
    // Both arguments are taken by value, so adding the roots doesn't change the caller's options.
    tools.sourceRoots.push_back(p.project / "Lua");
    for (const auto& lib : p.luaLibs) tools.sourceRoots.push_back(lib);
    // WithDevTools hands the callback the host options to use. They must replace p.host before
    // RunPlay, or the play would run with the ones from before.
    return Quarzel::Tools::WithDevTools(tools, p.host, [&p](const Quarzel::HostOptions& host) {
        p.host = host;
        return Quarzel::Tools::RunPlay(p);
    });
}

// `play`: any project, packed into <data>/packed and run with the game's data in <data>, where <data> is
// --data or a per-project folder of the per-user data folder.
int RunPlayCommand(const PlayerOptions& o, const PlayExtras& x, const std::string& project,
                   const Quarzel::Tools::DevToolOptions& tools) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(project)) throw std::runtime_error("play: " + project + ": no such project folder");
    // The last folder's name becomes the name of the data folder. Making the path absolute and
    // normal first lets "." work: in /work/foo it becomes "/work/foo/".
    std::string name = fs::absolute(project).lexically_normal().filename().string();
    // A path ending in a slash has an empty file name, so the name is taken one level up:
    // "/work/foo/" gives "/work/foo" and then "foo".
    if (name.empty()) name = fs::absolute(project).lexically_normal().parent_path().filename().string();
    const fs::path data = o.data.empty() ? fs::path(DefaultDataFolder()) / "play" / name : fs::path(o.data);
    // The pack goes inside the data folder, so each --data has a pack of its own.
    return RunPlayWithTools(PlayOptionsOf(o, x, project, data, data / "packed"), tools);
}

// The main job: play of the demo project. Its pack lives in <data>/demo-packed, where `run` finds it.
int RunDemo(const PlayerOptions& o, const PlayExtras& x, const Quarzel::Tools::DevToolOptions& tools) {
    namespace fs = std::filesystem;
    // The same default that run uses, without a subfolder, so that a later run finds the pack.
    const fs::path data = o.data.empty() ? DefaultDataFolder() : o.data;
    // Makes the data folder too if it is missing, and does nothing when both exist. A failure
    // throws and ends the command before anything is packed.
    fs::create_directories(data / "demo-shots");
    auto p = PlayOptionsOf(o, x, QZ_DEMO_PROJECT, data, data / "demo-packed");
    p.command = "demo";
    // The main job must show something on any machine: without a display it runs headless, bounded, and
    // leaves pictures behind.
    p.host.headlessFallback = true;
    // With a picture every 60 frames, 600 frames leave ten of them.
    p.host.headlessFrames = 600;
    p.host.headlessScreenshot = (data / "demo-shots" / "demo.png").string();
    p.host.headlessScreenshotEvery = 60;
    // The chat of the demo's services screen talks to an echo server; its address reaches the scripts as
    // the configuration key CHAT_SERVER.
    Quarzel::Tools::EchoServer echo;
    // Has to come first: the port is read for the configuration line below, and that line must be
    // in p before the play starts.
    echo.Start();
    p.configLines.push_back("CHAT_SERVER=127.0.0.1:" + std::to_string(echo.port()));
    // The exit code is held back so that the echo server stays up for the whole run and is stopped
    // only afterwards.
    const int code = RunPlayWithTools(p, tools);
    echo.Stop();
    return code;
}

// The reference from the registrations the binder uses: every host and engine type registered first; with
// luals, the same as lua-language-server type definitions.
int WriteDocs(const std::string& folder, const std::string& luals) {
    // Must come before the reference is written: the registry and the bindings are global, and
    // host types registered later would be absent from the text.
    Quarzel::RegisterHostTypes();
    const auto& registry = Engine::TypeRegistry::Global();
    const auto& bindings = Engine::LuaBindings::Global();
    const auto& descriptions = Quarzel::Tools::ScriptDescriptions();
    const std::string text = Engine::WriteScriptReference(registry, bindings, descriptions);
    std::filesystem::create_directories(folder);
    const std::string path = (std::filesystem::path(folder) / "script-reference.md").string();
    Engine::Files::WriteAtomic(path, text);
    std::fprintf(stderr, "quarzel: wrote %s\n", path.c_str());
    // Without --luals the Markdown file is all that is written.
    if (luals.empty()) return 0;
    // Made from the same three sources as the reference, so the two describe the same set of
    // types.
    const auto files =
        Engine::WriteLuaDefinitions(Engine::CollectScriptSurface(registry, bindings, descriptions));
    std::filesystem::create_directories(luals);
    for (const auto& [name, contents] : files)
        Engine::Files::WriteAtomic((std::filesystem::path(luals) / name).string(), contents);
    std::fprintf(stderr, "quarzel: wrote %zu type definition files to %s\n", files.size(), luals.c_str());
    return 0;
}

// Every sub-command's options, filled by the parser; made once and never moved (the parser holds references).
struct Commands {
    PlayerOptions run;
    // The parser owns the command objects; these pointers only refer to them. Once parsing is
    // over, testing one with * tells whether that command was given, which is how RunCommand
    // chooses.
    CLI::App* runCmd = nullptr;
    // --debug, --profile, --heap-snapshot of run, play and demo.
    Quarzel::Tools::DevToolOptions runTools, playTools, demoTools;
    std::string heapBefore, heapAfter;
    CLI::App* heapdiffCmd = nullptr;

    PlayerOptions play;
    PlayExtras playExtras;
    std::string playProject;
    CLI::App* playCmd = nullptr;

    PlayerOptions demo;
    PlayExtras demoExtras;
    CLI::App* demoCmd = nullptr;

    Quarzel::Tools::PackOptions pack;
    // Held as text because the parser fills strings; RunCommand converts them and moves them into
    // the pack options before the pack starts. The publish and keys lists below work the same way.
    std::vector<std::string> packLuaLibs;
    std::string packExpires;
    CLI::App* packCmd = nullptr;

    Quarzel::Tools::PublishOptions publish;
    // Empty means not given, which keeps a rollout of 0 distinct from no rollout at all.
    std::string publishExpires, publishRollout;
    std::vector<std::string> publishKeys;
    CLI::App* publishCmd = nullptr;

    Quarzel::Tools::KeysInit keysInit;
    Quarzel::Tools::KeysRotate keysRotate;
    std::vector<std::string> rotateKeys, rotateSignKeys;
    CLI::App *keysCmd = nullptr, *keysInitCmd = nullptr, *keysRotateCmd = nullptr;

    Quarzel::Tools::ServeOptions serve;
    CLI::App* serveCmd = nullptr;

    std::string docsOut = ".";
    std::string docsLuals;
    CLI::App* docsCmd = nullptr;

    std::string testProject, testData;
    std::vector<std::string> testLuaLibs;
    // At the fixed step of 1/60 s, 36000 frames are 600 seconds, or ten minutes of game time.
    long testFrames = 36000;
    CLI::App* testCmd = nullptr;
};

// Checks the project and picks the folders, then leaves the runs to RunTests, whose result becomes
// the exit code.
int RunTestCommand(const Commands& c) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(c.testProject))
        throw std::runtime_error("test: " + c.testProject + ": no such project folder");
    Quarzel::Tools::TestOptions t;
    t.project = c.testProject;
    // The name is found as in RunPlayCommand, including the step up for a path that ends in a
    // slash.
    std::string name = fs::absolute(c.testProject).lexically_normal().filename().string();
    if (name.empty()) name = fs::absolute(c.testProject).lexically_normal().parent_path().filename().string();
    // A "test" folder beside "play" keeps test runs away from the data of a game being played.
    t.data = c.testData.empty() ? fs::path(DefaultDataFolder()) / "test" / name : fs::path(c.testData);
    for (auto& lib : c.testLuaLibs) t.luaLibs.emplace_back(lib);
    t.frames = c.testFrames;
    return Quarzel::Tools::RunTests(t);
}

// Each command is tied to its own members of c, so the options of one never show up in another.
void AddPlayerCommands(CLI::App& app, Commands& c) {
    c.runCmd = app.add_subcommand("run", "run the player on a shipped data folder");
    AddPlayerOptions(c.runCmd, c.run);
    Quarzel::Tools::AddDevToolOptions(*c.runCmd, c.runTools);

    c.playCmd = app.add_subcommand(
        "play",
        "pack a game project, serve it on a free loopback port and run it (--watch: reload on change)");
    c.playCmd->add_option("PROJECT", c.playProject, "the game project folder")->required();
    AddPlayerOptions(c.playCmd, c.play, false);
    AddPlayExtras(c.playCmd, c.playExtras);
    Quarzel::Tools::AddDevToolOptions(*c.playCmd, c.playTools);

    c.demoCmd = app.add_subcommand("demo",
                                   "run the built-in demo (the main job): a window until closed, or "
                                   "headless for 600 frames writing a screenshot every 60");
    AddPlayerOptions(c.demoCmd, c.demo, false);
    AddPlayExtras(c.demoCmd, c.demoExtras, false);
    Quarzel::Tools::AddDevToolOptions(*c.demoCmd, c.demoTools);
}

// Most options write straight into PackOptions. The libraries and the expiry go to members of c
// first, since they need converting, and take effect only through RunCommand.
void AddPackCommand(CLI::App& app, Commands& c) {
    auto* cmd = c.packCmd =
        app.add_subcommand("pack", "pack a game project into a shipped folder and a server folder");
    Quarzel::Tools::PackOptions& pack = c.pack;
    cmd->add_option("PROJECT", pack.project, "the game project folder")->required();
    cmd->add_option("--out", pack.out, "where shipped/ and server/ are written")->required();
    cmd->add_flag("--zip", pack.zip, "also write shipped/ab.zip");
    cmd->add_option("--server", pack.server, "the address server/ will be served at");
    cmd->add_option("--lua-lib", c.packLuaLibs,
                    "a folder of the game's own Lua libraries to pack (repeatable; the host's base "
                    "scripts are always packed)");
    cmd->add_flag("--strict", pack.strict, "refuse a project whose layout gives warnings");
    cmd->add_option("--sign-key", pack.signKey,
                    "an Ed25519 private key (PEM) to sign the configuration and version files with");
    cmd->add_option("--root", pack.root,
                    "a root of trust (quarzel keys init) to ship: turns release control on");
    // Range takes one type for both ends, hence the uint64_t around the 1. The upper limit is also
    // written out in the help text, and the two must be kept equal.
    cmd->add_option(
           "--sequence", pack.sequence,
           "the signed lists' sequence number, 1 to 9223372036854775807 (default: one above the server "
           "folder's)")
        ->check(CLI::Range(uint64_t(1), Quarzel::UpdateSignature::kMostSequence));
    cmd->add_option("--expires", c.packExpires,
                    "when the signed lists stop being accepted: YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ (UTC)");
}

void AddPublishCommand(CLI::App& app, Commands& c) {
    auto* cmd = c.publishCmd = app.add_subcommand(
        "publish",
        "write the next release of a pack into a release folder: files, patches, lists, signatures");
    Quarzel::Tools::PublishOptions& publish = c.publish;
    cmd->add_option("PACK", publish.pack, "the --out folder of quarzel pack")->required();
    cmd->add_option("--release", publish.release,
                    "the release folder (empty or absent for the first release)")
        ->required();
    cmd->add_option("--sign-key", c.publishKeys,
                    "an Ed25519 private key (PEM): the pack's, and the root of trust's for the snapshot "
                    "(repeat it for its threshold)");
    cmd->add_option("--expires", c.publishExpires,
                    "when the signed lists and the snapshot stop being accepted: YYYY-MM-DD or "
                    "YYYY-MM-DDTHH:MM:SSZ (UTC; the snapshot's default: in 90 days)");
    cmd->add_option("--patches-from", publish.patchesFrom,
                    "make patches from the versions of the last N releases (default 5)")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--channel", publish.channel, "the channel the release is for (default stable)");
    // Taken as text and checked only in RunCommand, where ParseShare turns the percentage into the
    // number the publisher uses.
    cmd->add_option("--rollout", c.publishRollout,
                    "the share of the channel's devices that get it, in percent (0 to 100, two decimals; "
                    "the same pack again widens or halts it)");
    cmd->add_flag("--revert-to-shipped", publish.revertToShipped,
                  "tell the channel's devices to go back to the files the game shipped with");
    cmd->add_option("--min-host", publish.minHost, "the lowest host version (quarzel --version) that takes it");
    cmd->add_option("--min-app", publish.minApp, "the lowest app version that takes it");
    // The upper limit is one day in seconds.
    cmd->add_option("--trial-seconds", publish.trialSeconds,
                    "seconds of game time without a script error that confirm it on a device (default 30)")
        ->check(CLI::Range(0, 86400));
    cmd->add_option("--rotate-root", publish.rotateRoot,
                    "a successor root of trust (quarzel keys rotate), published with this snapshot");
}

void AddKeysCommand(CLI::App& app, Commands& c) {
    c.keysCmd = app.add_subcommand("keys", "the keys and roots of trust of release control");
    // Exactly one of init and rotate must follow. RunCommand depends on this: whatever is not init
    // it treats as rotate.
    c.keysCmd->require_subcommand(1);
    auto* init = c.keysInitCmd = c.keysCmd->add_subcommand("init", "new keys and a root of trust naming them");
    init->add_option("DIR", c.keysInit.folder, "where key-N.pem and root.txt are written")->required();
    init->add_option("--keys", c.keysInit.keys, "how many keys (default 3)")->check(CLI::Range(1, 16));
    init->add_option("--threshold", c.keysInit.threshold, "how many of them must sign (default 2)")
        ->check(CLI::Range(1, 16));
    auto* rotate = c.keysRotateCmd =
        c.keysCmd->add_subcommand("rotate", "the successor of a root of trust, signed by the old keys and the new");
    rotate->add_option("ROOT", c.keysRotate.root, "the root of trust in force")->required();
    // Required on a list means at least one; repeating the option adds to it.
    rotate->add_option("--key", c.rotateKeys, "a key of the successor (made when absent; repeat)")->required();
    rotate->add_option("--threshold", c.keysRotate.threshold, "how many of the new keys must sign (default 2)")
        ->check(CLI::Range(1, 16));
    rotate->add_option("--sign-key", c.rotateSignKeys, "a key of the root in force (repeat for its threshold)")
        ->required();
    rotate->add_option("--out", c.keysRotate.out, "where the successor is written")->required();
}

void AddToolCommands(CLI::App& app, Commands& c) {
    c.serveCmd = app.add_subcommand(
        "serve",
        "serve a folder over HTTP on 127.0.0.1 (configuration, resource and order servers); --echo: a "
        "TCP echo server");
    Quarzel::Tools::AddServeOptions(*c.serveCmd, c.serve);

    c.docsCmd = app.add_subcommand(
        "docs",
        "write the script reference (every class, member, enumeration and callback kind scripts see)");
    c.docsCmd->add_option("--out", c.docsOut, "the folder script-reference.md is written to (default: .)");
    c.docsCmd->add_option(
        "--luals", c.docsLuals,
        "also write editor type definitions (---@meta files for lua-language-server) to DIR");

    c.testCmd = app.add_subcommand(
        "test",
        "a game's CI: run its Lua unit tests and input files (PROJECT/tests/), each headless on the "
        "fixed-step clock with a fresh data folder; the first that fails ends it (docs/testing.md)");
    c.testCmd->add_option("PROJECT", c.testProject, "the game project folder")->required();
    c.testCmd->add_option("--data", c.testData,
                          "where each run's data folder, log and last frame go (default: a per-user folder)");
    c.testCmd->add_option("--lua-lib", c.testLuaLibs,
                          "a folder of the game's own Lua libraries (repeatable)");
    c.testCmd->add_option("--frames", c.testFrames, "the most frames a run may take (default 36000)")
        ->check(AtLeastOne("a number of frames"));
    c.testCmd->footer(
        "Exit codes: 0 every check passed; else that of the first failing run (3, 4 or 5 as for run; 1 when "
        "it "
        "could not run, its input was not all delivered or its Lua tests did not finish).");

    c.heapdiffCmd = app.add_subcommand("heapdiff",
                                       "show what grew between two Lua heap snapshots (--heap-snapshot, "
                                       "Engine.Debug.HeapSnapshot), with the paths that hold it");
    c.heapdiffCmd->add_option("BEFORE", c.heapBefore, "the earlier snapshot")->required();
    c.heapdiffCmd->add_option("AFTER", c.heapAfter, "the later snapshot")->required();
}

// A mistyped command gets the list of the real ones instead of a parser's complaint: the exit code then.
std::optional<int> RefuseUnknownCommand(CLI::App& app, int argc, char** argv) {
    // No argument, or one that starts with a dash, is left to the parser, so that --help and
    // --version still work.
    if (argc <= 1 || argv[1][0] == '-') return std::nullopt;
    std::string known;
    bool found = false;
    // The filter that accepts everything matters: without one, CLI11 returns only the commands
    // already parsed, and nothing has been parsed yet.
    for (auto* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        found = found || sub->get_name() == argv[1];
        // Gathers the names even after a match, in the order main added them; the list is used
        // only when nothing matched.
        known += (known.empty() ? "" : ", ") + sub->get_name();
    }
    if (found) return std::nullopt;
    std::fprintf(stderr, "quarzel: unknown command '%s' (commands: %s; quarzel --help)\n", argv[1],
                 known.c_str());
    return static_cast<int>(Quarzel::ExitCode::BadCommandLine);
}

// The exit code when parsing ends the run (help asked for, bad arguments); nothing when a command runs.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    // The help and version requests are exceptions derived from ParseError, so their handlers must
    // stand before it. The other way round, asking for help would be reported as a bad command
    // line.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // exit prints the text that was asked for and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line naming the option and the value.
        std::string what = e.what();
        // CLI11 may put several lines in one message; joining them keeps the report to a single
        // line.
        std::replace(what.begin(), what.end(), '\n', ' ');
        // The command's name is put into the hint only when the first argument is one; after a
        // leading option the hint is for the program's own help.
        std::fprintf(stderr, "quarzel: %s (quarzel %s --help)\n", what.c_str(),
                     argc > 1 && argv[1][0] != '-' ? argv[1] : "");
        // The host's own code instead of CLI11's, whose error numbers start at 100 and are not in
        // the list of exit codes.
        return static_cast<int>(Quarzel::ExitCode::BadCommandLine);
    }
    return std::nullopt;
}

// Runs the one command the parser accepted. main requires exactly one, so the order of the tests
// makes no difference. The remaining conversions from text happen here, and an exception from them
// or from the command becomes one line on stderr and exit code 1.
int RunCommand(Commands& c) {
    try {
        if (*c.packCmd) {
            for (auto& lib : c.packLuaLibs) c.pack.luaLibs.emplace_back(lib);
            if (!c.packExpires.empty()) c.pack.expires = ParseUtcTime(c.packExpires);
            return Quarzel::Tools::RunPack(c.pack);
        }
        if (*c.keysCmd) {
            // init needs no conversion, its options being bound directly; the key lists below
            // belong to rotate alone.
            if (*c.keysInitCmd) return Quarzel::Tools::RunKeysInit(c.keysInit);
            for (auto& k : c.rotateKeys) c.keysRotate.newKeys.emplace_back(k);
            for (auto& k : c.rotateSignKeys) c.keysRotate.signKeys.emplace_back(k);
            return Quarzel::Tools::RunKeysRotate(c.keysRotate);
        }
        if (*c.publishCmd) {
            if (!c.publishExpires.empty()) c.publish.expires = ParseUtcTime(c.publishExpires);
            for (auto& k : c.publishKeys) c.publish.signKeys.emplace_back(k);
            // Without the option, publish.rollout keeps its initial value. Testing the text rather
            // than the number lets "0" through as a real share, the one that halts a release.
            if (!c.publishRollout.empty()) {
                uint32_t share = 0;
                // Returns 2 here rather than throwing, because the handler below would turn it
                // into 1.
                if (!Quarzel::Snapshot::ParseShare(c.publishRollout, share)) {
                    std::fprintf(stderr, "quarzel publish: --rollout '%s' is not a percentage from 0 to 100 with at most two decimals\n",
                                 c.publishRollout.c_str());
                    return 2;
                }
                c.publish.rollout = share;
            }
            return Quarzel::Tools::RunPublish(c.publish);
        }
        // The host options are built inside the try, so a missing shipped folder is reported like
        // any other failure.
        if (*c.runCmd)
            return Quarzel::Tools::WithDevTools(c.runTools, HostOptionsOf(c.run), &Quarzel::RunHost);
        if (*c.playCmd) return RunPlayCommand(c.play, c.playExtras, c.playProject, c.playTools);
        if (*c.demoCmd) return RunDemo(c.demo, c.demoExtras, c.demoTools);
        if (*c.heapdiffCmd) return Quarzel::Tools::RunHeapDiff(c.heapBefore, c.heapAfter);
        if (*c.serveCmd) return Quarzel::Tools::RunServe(c.serve);
        if (*c.docsCmd) return WriteDocs(c.docsOut, c.docsLuals);
        if (*c.testCmd) return RunTestCommand(c);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel: %s\n", e.what());
        return 1;
    }
    // Reached only when no branch matched. A new command needs a branch above, or it would end
    // here with 0 and do nothing.
    return 0;
}

}  // namespace

// The order matters: the commands are declared first, since the check for an unknown name reads
// the finished list, and that check comes before Parse so that its message wins over the parser's.
int main(int argc, char** argv) {
    CLI::App app{"Quarzel Host: the native host of Lua-scripted mobile games"};
    app.set_version_flag("--version", std::string("quarzel ") + QZ_VERSION);
    // Makes a call without a command a parse error, which Parse reports, so RunCommand always has
    // one to run.
    app.require_subcommand(1);
    // Lives until main returns, as the parser writes into it through references and RunCommand
    // reads it afterwards.
    Commands commands;
    AddPlayerCommands(app, commands);
    AddPackCommand(app, commands);
    AddToolCommands(app, commands);
    AddPublishCommand(app, commands);
    AddKeysCommand(app, commands);
    if (auto code = RefuseUnknownCommand(app, argc, argv)) return *code;
    // Only the program's own help gets it here; the player commands have set theirs already.
    app.footer(kExitCodes);
    if (auto code = Parse(app, argc, argv)) return *code;
    return RunCommand(commands);
}
