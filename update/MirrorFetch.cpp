/*
 * Runs one coroutine per mirror asked and polls them once a frame until a list passes or the
 * mirrors run out. List starts an Attempt, which fetches into a result of its own and applies the
 * caller's check; the polling loop then takes the result, moves to the next mirror, or adds one
 * beside a silent one. The caller's result is overwritten by a winner alone, while failures leave
 * their error and reached flag in it. ListProblem is a separate pass over a list's text that
 * yields a reason or an empty string.
 */
#include "update/MirrorFetch.h"

#include <chrono>
#include <unordered_set>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "update/BodyLimits.h"
#include "update/Mirrors.h"
#include "util/Util.h"

namespace Quarzel {

namespace {

using Clock = std::chrono::steady_clock;

// The arguments are taken by value because the coroutine outlives the call that starts it. A
// failed check turns a successful fetch into a failed one, so the polling loop has one flag to
// test; an empty check accepts the list.
Engine::Routine Attempt(std::string name, std::string platformPath, MirrorFetch::Check check,
                        std::shared_ptr<UpdateSource::Fetched> got) {
    co_await UpdateSource::FetchList(name, got, platformPath);
    if (!got->ok || !check) co_return;
    if (std::string why = check(got->text); !why.empty()) {
        got->ok = false;
        got->error = "unreadable version file: " + why;
    }
}

struct Try {
    size_t mirror = 0;
    std::shared_ptr<UpdateSource::Fetched> got = std::make_shared<UpdateSource::Fetched>();
    Engine::Coroutine routine;
    Clock::time_point began;
    // Set once the outcome has been handled, so a failure is logged a single time though the loop
    // passes over it every frame.
    bool ended = false;
};

// The attempts still running when the fetch ends (a winner, or the fetch itself stopped) are stopped:
// their requests are cancelled with them.
struct StopOnExit {
    // A reference, so that attempts added after the guard was made are stopped too.
    std::vector<Try>& tries;
    ~StopOnExit() {
        for (Try& t : tries)
            if (t.routine && !t.routine.IsDone()) t.routine.Stop();
    }
};

}  // namespace

// Stops at the first problem and names its line, counted from 1 with lines that have no "|"
// included. For a list that is not the main one, the form of the hash is not looked at and the
// size may be missing.
std::string MirrorFetch::ListProblem(const std::string& text, bool mainList) {
    std::unordered_set<std::string_view> names;
    const std::string_view all(text);
    size_t start = 0, lineNo = 0, files = 0;
    // With "<=" a last line without a line break is still read: its end becomes the text's size
    // and start moves one past it, which ends the loop.
    while (start <= all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        const size_t a = line.find('|');
        if (a == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, a);
        const size_t b = line.find('|', a + 1);
        const std::string_view hash =
            line.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
        std::string_view size = b == std::string_view::npos ? std::string_view() : line.substr(b + 1);
        // Further fields are cut off, then the trailing blanks: "120|x" and "120\r" both give
        // "120".
        size = size.substr(0, size.find('|'));
        while (!size.empty() && (size.back() == '\r' || size.back() == ' ' || size.back() == '\t'))
            size.remove_suffix(1);
        const std::string where = "line " + std::to_string(lineNo);
        // The set holds views into text, which outlives it, so no name is copied.
        if (!names.insert(name).second) return where + ": '" + std::string(name) + "' is listed twice";
        const bool hex =
            hash.size() == 32 && hash.find_first_not_of("0123456789abcdef") == std::string_view::npos;
        if (mainList && !hex)
            return where + ": the hash of '" + std::string(name) + "' is not 32 lower-case hex digits";
        if (mainList && size.empty()) return where + ": '" + std::string(name) + "' has no size";
        // Nineteen digits are at most 9999999999999999999, which still fits an unsigned 64-bit
        // number; twenty might not.
        if (!size.empty() &&
            (size.size() > 19 || size.find_first_not_of("0123456789") != std::string_view::npos))
            return where + ": the size of '" + std::string(name) + "' is not a whole number";
        // Each entry costs memory beyond its bytes: a list naming more than a device keeps is passed over
        // as the decoder would refuse it.
        if (++files > BodyLimits::listEntries)
            return "it lists more than " + std::to_string(BodyLimits::listEntries) +
                   " files (Setting.xml listentries)";
    }
    if (mainList && files == 0) return "it lists no files";
    return {};
}

Engine::Routine MirrorFetch::List(std::string name, std::shared_ptr<Mirrors> mirrors, Check check,
                                  std::shared_ptr<UpdateSource::Fetched> out) {
    const size_t count = mirrors->size();
    // With a single mirror there is nothing to choose between: the check is not run and the fetch
    // writes straight into out.
    if (count <= 1) {
        co_await UpdateSource::FetchList(name, out);
        co_return;
    }
    auto* rt = Engine::Runtime::TryCurrent();
    const bool hedge = rt && rt->clockMode() != Engine::ClockMode::FixedStep;
    const size_t first = mirrors->current() % count;
    std::vector<Try> tries;
    // No more than count attempts are added, so the vector does not reallocate and references into
    // it stay good while routines are started.
    tries.reserve(count);
    // Declared after tries, so it is destroyed first and still finds the attempts to stop.
    const StopOnExit stopper{tries};
    auto begin = [&] {
        Try t;
        // Wraps round from the mirror that last worked: with 3 mirrors and first = 2 the order is
        // 2, 0, 1.
        t.mirror = (first + tries.size()) % count;
        t.got->address =
            tries.empty() ? out->address : UpdateSource::WithTime(mirrors->PlatformPath(t.mirror) + name);
        t.began = Clock::now();
        tries.push_back(std::move(t));
        Try& added = tries.back();
        added.routine = Engine::Runtime::Current().routines().Start(
            Attempt(name, mirrors->PlatformPath(added.mirror), check, added.got), nullptr);
    };
    auto nextRoot = [&] {
        return tries.size() < count ? mirrors->Root((first + tries.size()) % count) : std::string();
    };
    begin();
    for (;;) {
        bool running = false;
        for (Try& t : tries) {
            if (t.ended) continue;
            if (!t.routine.IsDone()) {
                running = true;
                continue;
            }
            t.ended = true;
            if (t.got->ok) {
                mirrors->Worked(t.mirror);
                *out = std::move(*t.got);
                out->inflight.reset();
                if (t.mirror != first)
                    Util::Log("Fetched " + name + " from the mirror " + mirrors->Root(t.mirror));
                co_return;
            }
            const std::string next = nextRoot();
            Util::Log("Mirror failover: " + t.got->address + " failed (" + t.got->error + ")" +
                      (next.empty() ? std::string() : "; asking " + next));
            // Stays true once any mirror was reached, whereas the error is replaced by each later
            // failure.
            out->reached = out->reached || t.got->reached;
            out->error = t.got->error;
        }
        if (!running) {
            if (tries.size() == count) {
                out->ok = false;
                co_return;
            }
            // Nothing is left to wait for, so the next mirror is asked and looked at without
            // giving up a frame.
            begin();
            continue;
        }
        if (hedge && tries.size() < count) {
            const Try& newest = tries.back();
            // A request that does not exist yet counts as silent as well, so time spent before
            // sending is part of the wait.
            const bool silent = !newest.got->reached &&
                                (!newest.got->inflight || newest.got->inflight->downloadedBytes() == 0);
            // Measured from the newest attempt's own start, so mirrors join one at a time: with a
            // limit of 0.3 s the second is asked after about 0.3 s and a third after about 0.6 s,
            // while the earlier ones keep running.
            const double waited = std::chrono::duration<double>(Clock::now() - newest.began).count();
            if (!newest.ended && silent && waited >= Mirrors::HedgeSeconds()) {
                Util::Log("Mirror " + newest.got->address + " has sent nothing in " +
                          std::to_string(static_cast<int>(waited * 1000)) + " ms; asking " + nextRoot() +
                          " as well");
                begin();
            }
        }
        // At the end of the frame: the attempts have been resumed by then, so an answer is seen in the
        // frame it arrives, and the next mirror is asked at once.
        co_await Engine::WaitForEndOfFrame{};
    }
}

}  // namespace Quarzel
