/*
 * Runs the built quarzel executable as a child process and judges it by its exit status and
 * printed log. RunCommand starts each command and gathers both output streams, and the tests
 * search that text for start-up steps, error messages and help lines. The exit code test also
 * packs a fixture game for each case, damages it before or after packing, and serves it from a
 * server that stays up for the whole test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace {

namespace fs = std::filesystem;

// Returns standard output and standard error as one text. The status is the raw value from pclose,
// so an exact code has to be taken out with WEXITSTATUS. If the command cannot be started, the
// status is left untouched, which is why callers preset it to a value that fails their first
// check.
std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

// The main job as a user runs it: the executable packs the demo, serves it on loopback and runs it; its log
// is on standard error.
TEST(EndToEnd, DemoCommandRunsTheStartUpSequenceInOrder) {
    const char* bin = QZ_BINARY_DIR;
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    auto data = fs::temp_directory_path() / ("qz-e2e-" + std::to_string(::getpid()));
    fs::remove_all(data);
    int status = -1;
    std::string log = RunCommand(std::string(bin) + "/quarzel demo --frames 400 --data " + data.string(), status);
    EXPECT_EQ(status, 0) << log;
    size_t at = 0;
    for (const char* step : {"demo servers at http://127.0.0.1:", "Load Setting File...", "Read Setting File...",
                             "Start Game...", "App Splash...", "App Preload...", "Load config file: http://127.0.0.1:",
                             "Load config finish", "check game version: ", "Check version finish...",
                             "App Startup...", "Host stopped after 400 frames"}) {
        // The search starts where the previous step was found, so a step that was printed only
        // before its predecessor counts as missing.
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    fs::remove_all(data);
}

TEST(EndToEnd, BadArgumentsGiveAOneLineMessageAndNonZeroExit) {
    const char* bin = QZ_BINARY_DIR;
    // Preset to success, so a command that never started fails the non-zero check below.
    int status = 0;
    std::string out = RunCommand(std::string(bin) + "/quarzel demo --size banana", status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("--size"), std::string::npos) << out;
    out = RunCommand(std::string(bin) + "/quarzel --help", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("demo"), std::string::npos);
}

// The documented exit codes of a run whose start-up stops, through the executable: the run goes on to
// --frames and then exits with the code; with --exit-on-error it ends at the failure itself.
TEST(EndToEnd, StartUpFailuresExitWithTheirDocumentedCodes) {
    namespace Tools = Quarzel::Tools;
    const fs::path root = fs::temp_directory_path() / ("qz-exit-" + std::to_string(::getpid()));
    fs::remove_all(root);
    Tools::StaticServer server;
    fs::create_directories(root / "server");
    // Started once, before anything is packed, because the packer needs the server's address. The
    // loop later empties and refills this same folder, so the address holds for all cases.
    server.Start((root / "server").string());

    struct Case {
        const char* what;
        std::function<void(const fs::path& project)> spoilProject;  // before packing
        std::function<void(const fs::path& shipped)> spoilShipped;  // after packing
        bool withBaseScripts;
        int code;
        const char* named;  // in the closing message
    };
    // Builds a spoiler that replaces the fixture's main.lua with the given text. Opening the
    // stream truncates the old script, and the captured pointer stays valid because the callers
    // pass string literals.
    auto script = [](const char* text) {
        return [text](const fs::path& project) { std::ofstream(project / "Lua" / "main.lua") << text; };
    };
    // Script faults are made in the project and expect code 4; setting file faults are made in the
    // packed result and expect code 3. The first case is the control: it shows that the undamaged
    // fixture exits with 0, so the other codes come from the damage.
    const Case cases[] = {
        {"a game that starts", nullptr, nullptr, true, 0, ""},
        {"no main.lua in the pack",
         [](const fs::path& project) { fs::remove(project / "Lua" / "main.lua"); }, nullptr, true, 4, "main.lua"},
        {"main.lua raises", script("error('broken on purpose')\n"), nullptr, true, 4, "broken on purpose"},
        {"no function main", script("function start() end\n"), nullptr, true, 4, "no global function main"},
        {"a syntax error", script("function main(\n"), nullptr, true, 4, "main.lua"},
        {"no Setting.xml", nullptr, [](const fs::path& shipped) { fs::remove(shipped / "Setting.xml"); }, true, 3,
         "Setting.xml"},
        {"malformed Setting.xml",
         nullptr, [](const fs::path& shipped) { std::ofstream(shipped / "Setting.xml") << "<setting version='1' <<<"; },
         true, 3, "malformed setting file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path project = root / "project", out = root / "out";
        // Project, pack output and served files are rebuilt for each case, so damage done for one
        // case cannot reach the next.
        fs::remove_all(project);
        fs::remove_all(out);
        fs::remove_all(root / "server");
        fs::copy(fs::path(QZ_SOURCE_DIR) / "tests/fixtures/game", project, fs::copy_options::recursive);
        if (c.spoilProject) c.spoilProject(project);
        Tools::PackOptions pack;
        pack.project = project;
        pack.out = out;
        pack.server = server.address();
        if (c.withBaseScripts)
            pack.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua", fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
        try {
            Tools::Pack(pack);
        } catch (const std::exception& e) {
            // A packer that compiles the scripts stops here: the broken script never reaches a run either.
            EXPECT_STREQ(c.what, "a syntax error") << e.what();
            EXPECT_NE(std::string(e.what()).find("main.lua"), std::string::npos) << e.what();
            continue;
        }
        // The packer writes its server files under the output folder, while the running server
        // reads root / "server", so they are copied across before the run.
        fs::copy(out / "server", root / "server", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (c.spoilShipped) c.spoilShipped(out / "shipped");

        for (bool exitOnError : {false, true}) {
            SCOPED_TRACE(exitOnError ? "--exit-on-error" : "to the last frame");
            // Both runs start with an empty data folder, so the second cannot use files the first
            // one left.
            fs::remove_all(root / "data");
            int status = -1;
            const std::string log =
                RunCommand(std::string(QZ_BINARY_DIR) + "/quarzel run --headless --fixed-step --frames 600" +
                               (exitOnError ? " --exit-on-error" : "") + " --shipped " + (out / "shipped").string() +
                               " --data " + (root / "data").string(),
                           status);
            // WEXITSTATUS has a meaning only for a process that ended by itself, so death by a
            // signal has to be ruled out first.
            ASSERT_TRUE(WIFEXITED(status)) << log;
            EXPECT_EQ(WEXITSTATUS(status), c.code) << log;
            std::smatch stopped;
            // The captured number tells the two modes apart: a failing run must report 600 without
            // --exit-on-error and fewer with it.
            ASSERT_TRUE(std::regex_search(log, stopped, std::regex("Host stopped after (\\d+) frames"))) << log;
            const long frames = std::stol(stopped[1]);
            // A game that starts runs all 600 frames in both modes, so --exit-on-error must not
            // shorten a good run. It has no closing failure message to check.
            if (c.code == 0) {
                EXPECT_NE(log.find("App Startup..."), std::string::npos) << log;
                EXPECT_EQ(frames, 600);
                continue;
            }
            EXPECT_NE(log.find("(exit code " + std::to_string(c.code) + "): "), std::string::npos) << log;
            EXPECT_NE(log.find(c.named), std::string::npos) << log;
            if (exitOnError)
                EXPECT_LT(frames, 600) << "the run ends at the failure";
            else
                EXPECT_EQ(frames, 600) << "the run goes on to its last frame";
        }
    }
    server.Stop();
    fs::remove_all(root);
}

TEST(EndToEnd, HelpNamesTheExitCodes) {
    int status = -1;
    const std::string out = RunCommand(std::string(QZ_BINARY_DIR) + "/quarzel run --help", status);
    EXPECT_EQ(status, 0);
    // The spaces before the digits are part of the match, so this also pins the layout of the
    // help's exit code list.
    for (const char* code : {"--exit-on-error", "  3  the setting", "  4  start-up stopped"})
        EXPECT_NE(out.find(code), std::string::npos) << code << "\n" << out;
    RunCommand(std::string(QZ_BINARY_DIR) + "/quarzel run --frames banana", status);
    // The exact code matters here: 2 keeps a bad command line apart from the start-up failures 3
    // and 4.
    EXPECT_EQ(WEXITSTATUS(status), 2) << "a bad command line";
}

}  // namespace
