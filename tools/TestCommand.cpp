/*
 * Runs a project's checks, each in a child process of the quarzel executable, and stops at the
 * first that fails. RunTests collects the Lua tests and the input files, turns them into a list of
 * runs, then for each one builds a `play` command line, has Spawn wait for it, and judges it by
 * exit code and log text. The log is thus both the record for the reader and part of the verdict.
 * Each run has its own data folder, so runs share no saved state through it.
 */
#include "tools/TestCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/core/Files.h"
#include "tools/PlayCommand.h"

extern char** environ;

namespace Quarzel::Tools {

namespace fs = std::filesystem;

namespace {

// The input files of a project: its tests/**/*.input, relative to tests/, sorted.
std::vector<std::string> InputFiles(const fs::path& project) {
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path tests = project / "tests";
    if (!fs::is_directory(tests, ec)) return files;
    // With the error_code overloads a folder that can't be read doesn't throw: the walk ends and
    // the files found so far are kept.
    for (auto it = fs::recursive_directory_iterator(tests, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden and backup names are skipped. For a folder the recursion is turned off too,
        // otherwise the walk would still go into it.
        if (name.empty() || name.front() == '.' || name.back() == '~') {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".input")
            files.push_back(it->path().lexically_relative(tests).generic_string());
    }
    // Directory order is unspecified, so sorting is what makes the runs, and the first failure
    // reported, come in the same order every time.
    std::sort(files.begin(), files.end());
    return files;
}

std::string Executable(const TestOptions& o) {
    if (!o.executable.empty()) return o.executable;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("quarzel") : self.string();
}

// Runs the executable with args, its output (both streams) into log; the exit code, or -1 when it could
// not start or did not exit.
int Spawn(const std::string& exe, const std::vector<std::string>& args, const fs::path& log) {
    // The pointers lead into exe and args, so both must outlive the posix_spawn call. The list has
    // to end in a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // O_TRUNC drops the log of an earlier run. O_CLOEXEC closes this descriptor in the child,
    // while the copies made by dup2 stay open.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    // posix_spawn returns its error number and doesn't set errno.
    if (spawned != 0) return -1;
    int status = 0;
    // A signal handled here can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: a child killed by signal 11 gives 139, so a crash is a positive
    // code, apart from the -1 of a failed start.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The first error entry of a log with its continuation lines, and the host's closing line: what a CI
// reader needs to see without opening the log.
std::string Excerpt(const std::string& log) {
    std::string out;
    // The newline in the pattern ties the match to the start of a line; an entry at the very start
    // of the log has none before it and is tested separately.
    size_t at = log.find("\n[error");
    if (log.starts_with("[error"))
        at = 0;
    else if (at != std::string::npos)
        ++at;
    if (at != std::string::npos) {
        size_t end = log.find('\n', at);
        // Its continuation lines carry the same header and "| ".
        const std::string head = log.substr(at, log.find(']', at) - at + 1) + " | ";
        // An entry opening with "[error 12]" gives the head "[error 12] | ", and end moves on
        // while the next line starts with it. end + 1 is at most the log's size, a position
        // compare accepts.
        while (end != std::string::npos && log.compare(end + 1, head.size(), head) == 0)
            end = log.find('\n', end + 1);
        out = log.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
    }
    // Only matches at the start of a line count, and lines with "servers at" are left out.
    for (const char* closing : {"quarzel: ", "quarzel play: "}) {
        for (size_t line = log.find(closing); line != std::string::npos; line = log.find(closing, line + 1))
            if (line == 0 || log[line - 1] == '\n') {
                const size_t end = log.find('\n', line);
                const std::string text = log.substr(line, end - line);
                if (text.find("servers at") == std::string::npos) out += text + "\n";
            }
    }
    return out;
}

struct Run {
    std::string name;  // for messages: "tests/half.input", "Lua tests"
    std::string slug;  // file names: "half", "lua-tests"
    // Added after the arguments common to all runs.
    std::vector<std::string> extra;
    // Chooses which log text decides the result when the exit code is 0.
    bool luaTests = false;
};

}  // namespace

int RunTests(const TestOptions& o) {
    const std::vector<std::string> luaFiles = LuaTestFiles(o.project);
    const std::vector<std::string> inputs = InputFiles(o.project);
    // Nothing to run is a failure, so an empty or mistyped project can't pass.
    if (luaFiles.empty() && inputs.empty()) {
        std::fprintf(stderr,
                     "quarzel test: %s has no Lua tests (tests/*.lua) and no input files (tests/*.input); "
                     "docs/testing.md\n",
                     (o.project / "tests").string().c_str());
        return 1;
    }
    // Must come before the first Spawn, since opening a log doesn't create its folder.
    fs::create_directories(o.data);
    std::vector<Run> runs;
    if (!luaFiles.empty()) runs.push_back({"the Lua tests", "lua-tests", {"--lua-tests"}, true});
    for (const std::string& file : inputs) {
        // Cuts the 6 characters of ".input", an ending InputFiles guarantees: "ai/half.input"
        // becomes "ai/half", then "ai-half", so logs and screenshots need no subfolders.
        std::string slug = file.substr(0, file.size() - 6);
        std::replace(slug.begin(), slug.end(), '/', '-');
        runs.push_back(
            {"tests/" + file,
             slug,
             {"--input", (o.project / "tests" / file).string(), "--quit-after-input",
              std::to_string(o.framesAfterInput), "--screenshot", (o.data / (slug + ".png")).string()},
             false});
    }
    const std::string exe = Executable(o);
    for (const Run& run : runs) {
        const fs::path data = o.data / "runs" / run.slug, log = o.data / (run.slug + ".log");
        // A fresh data folder each time: a check gives the same result however often it runs.
        std::error_code ec;
        fs::remove_all(data, ec);
        std::vector<std::string> args = {
            "play",         o.project.string(), "--headless",  "--fixed-step", "--exit-on-error",
            "--log-stable", "--data",           data.string(), "--frames",     std::to_string(o.frames)};
        for (const fs::path& lib : o.luaLibs) args.insert(args.end(), {"--lua-lib", lib.string()});
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        const int code = Spawn(exe, args, log);
        const std::string text = Engine::Files::Read(log.string()).value_or("");
        std::string failure;
        if (code < 0)
            failure = "could not run " + exe;
        else if (code != 0)
            failure = "exit code " + std::to_string(code);
        else if (!run.luaTests && text.find("scripted events were not delivered") != std::string::npos)
            failure = "not every event of the input file was delivered";
        else if (run.luaTests && text.find("test: all ") == std::string::npos)
            failure = "the Lua tests did not finish within " + std::to_string(o.frames) + " frames";
        if (!failure.empty()) {
            std::fprintf(stderr, "quarzel test: %s FAILED (%s); log: %s\n%s", run.name.c_str(),
                         failure.c_str(), log.string().c_str(), Excerpt(text).c_str());
            // A positive exit code is passed on; a run that couldn't start, or that failed on its
            // log text despite code 0, gives 1.
            return code > 0 ? code : 1;
        }
        if (run.luaTests) {
            const size_t at = text.find("test: all ");
            // The mark is 10 characters long and was found by the check above: "test: all 12
            // passed" yields "12 passed".
            const std::string line = text.substr(at + 10, text.find('\n', at) - at - 10);
            std::fprintf(stderr, "quarzel test: %s passed: %s (log: %s)\n", run.name.c_str(), line.c_str(),
                         log.string().c_str());
        } else {
            std::fprintf(stderr, "quarzel test: %s passed (log: %s, last frame: %s)\n", run.name.c_str(),
                         log.string().c_str(), (o.data / (run.slug + ".png")).string().c_str());
        }
    }
    std::fprintf(stderr, "quarzel test: all %zu checks of %s passed\n", runs.size(),
                 o.project.string().c_str());
    return 0;
}

}  // namespace Quarzel::Tools
