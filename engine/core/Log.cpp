#include "engine/core/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace Engine {
namespace {

// A sink and the calls of it under way: removing a sink waits until none is (a sink's owner may go right
// after), except the caller's own, when a sink removes itself from inside its call.
struct SinkSlot {
    Log::Sink sink;
    int calls = 0;  // under LogState::mutex
};

// The sinks this thread is inside right now.
thread_local std::vector<const SinkSlot*> tInside;

struct LogState {
    std::mutex mutex;
    std::condition_variable callsEnded;
    std::map<int, std::shared_ptr<SinkSlot>> sinks;
    int nextId = 1;
    int consoleOff = 0;
    std::atomic<long> frame{-1};
    std::atomic<double> gameTime{0};
    std::atomic<bool> stable{false};
    std::vector<std::pair<std::string, std::string>> stableNames;  // longest first; under mutex

    struct Repeat {
        double since;     // game time of the last line written for it
        double lastSeen;  // game time it was last raised
        long count;       // raised since, not yet written
    };
    std::mutex repeatMutex;
    // std::less<> lets find take a string_view without building a string for each repeated error.
    std::map<std::string, Repeat, std::less<>> repeats;
};

// Enough distinct per-frame errors at once to tell a story; past it, the oldest counts are dropped.
constexpr size_t kMaxRepeats = 256;

std::string FirstLine(std::string_view text) {
    return std::string(text.substr(0, text.find('\n')));
}

std::string RepeatLine(long count, std::string_view text) {
    return "The same error " + std::to_string(count) + (count == 1 ? " more time" : " more times") +
           " in the last second: " + FirstLine(text);
}

LogState& State() {
    static LogState state;
    return state;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "127.0.0.1:" + digits and "localhost:" + digits: the port becomes "PORT"; "?r=" + digits loses them.
std::string StableText(std::string_view text, const std::vector<std::pair<std::string, std::string>>& names) {
    std::string out(text);
    for (auto& [from, to] : names) {
        if (from.empty()) continue;
        size_t at = out.find(from);
        while (at != std::string::npos) {
            // A name ending in a digit (a port) does not match the start of a longer number.
            if (IsDigit(from.back()) && at + from.size() < out.size() && IsDigit(out[at + from.size()])) {
                at = out.find(from, at + 1);
                continue;
            }
            out.replace(at, from.size(), to);
            at = out.find(from, at + to.size());
        }
    }
    struct Rule {
        const char* key;
        const char* replacement;
    };
    static constexpr Rule kRules[] = {
        {"127.0.0.1:", "127.0.0.1:PORT"}, {"localhost:", "localhost:PORT"}, {"?r=", "?r="}};
    for (const Rule& rule : kRules) {
        const std::string_view key = rule.key;
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            size_t end = at + key.size();
            while (end < out.size() && IsDigit(out[end])) ++end;
            if (end == at + key.size()) continue;
            out.replace(at, end - at, rule.replacement);
        }
    }
    return out;
}

// The console's header before each line of an entry, so every line carries the level and the frame:
// continuation lines get the same header and "| ".
void WriteConsole(LogLevel level, std::string_view text) {
    const long frame = State().frame.load(std::memory_order_relaxed);
    char head[96];
    if (frame >= 0)
        std::snprintf(head, sizeof head, "[%s %.3fs #%ld] ", LogLevelName(level),
                      State().gameTime.load(std::memory_order_relaxed), frame);
    else
        std::snprintf(head, sizeof head, "[%s] ", LogLevelName(level));
    std::string out;
    out.reserve(text.size() + sizeof head);
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        out += head;
        if (start > 0) out += "| ";
        out.append(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        out += '\n';
        // A text ending in a newline (a file's contents, an answer's body) ends there: no empty line.
        if (end == std::string_view::npos || end + 1 == text.size()) break;
        start = end + 1;
    }
    // One write, so lines of two threads do not interleave inside an entry.
    std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "?";
}

void Log::Write(LogLevel level, std::string_view text) {
    // Sinks are called outside the lock, so that one may log or remove itself without deadlocking; each call
    // is counted, so a removal elsewhere waits for it to end.
    auto& s = State();
    std::vector<std::shared_ptr<SinkSlot>> sinks;
    bool console;
    std::string stable;
    {
        std::lock_guard lock(s.mutex);
        console = s.consoleOff == 0;
        sinks.reserve(s.sinks.size());
        for (auto& [id, slot] : s.sinks) {
            ++slot->calls;
            sinks.push_back(slot);
        }
        if (s.stable.load(std::memory_order_relaxed)) {
            stable = StableText(text, s.stableNames);
            text = stable;
        }
    }
    if (console) WriteConsole(level, text);
    for (size_t i = 0; i < sinks.size(); ++i) {
        struct Ended {
            LogState& s;
            SinkSlot& slot;
            ~Ended() {
                tInside.pop_back();
                {
                    std::lock_guard lock(s.mutex);
                    --slot.calls;
                }
                s.callsEnded.notify_all();
            }
        };
        tInside.push_back(sinks[i].get());
        Ended ended{s, *sinks[i]};
        try {
            sinks[i]->sink(level, text);
        } catch (...) {
            // A sink that fails loses its line; the others still get it.
        }
    }
}

void Log::SetStable(bool stable) {
    State().stable.store(stable);
}

bool Log::Stable() {
    return State().stable.load();
}

void Log::AddStableName(std::string from, std::string to) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (from.empty()) return;
    std::erase_if(s.stableNames, [&](const auto& n) { return n.first == from; });
    s.stableNames.emplace_back(std::move(from), std::move(to));
    std::stable_sort(s.stableNames.begin(), s.stableNames.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void Log::ClearStableNames() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.stableNames.clear();
}

std::string Log::Stabilized(std::string_view text) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.stable.load(std::memory_order_relaxed)) return std::string(text);
    return StableText(text, s.stableNames);
}

void Log::SetFrameClock(long frame, double gameTime) {
    auto& s = State();
    if (frame < 0 || gameTime < s.gameTime.load(std::memory_order_relaxed)) {
        // Another run's clock: its errors are news.
        std::lock_guard lock(s.repeatMutex);
        s.repeats.clear();
    }
    s.frame.store(frame, std::memory_order_relaxed);
    s.gameTime.store(gameTime, std::memory_order_relaxed);
}

void Log::FrameError(std::string_view text) {
    auto& s = State();
    const double now = s.gameTime.load(std::memory_order_relaxed);
    if (s.frame.load(std::memory_order_relaxed) < 0) return Error(text);  // no frames: nothing repeats
    {
        std::lock_guard lock(s.repeatMutex);
        auto it = s.repeats.find(text);
        if (it != s.repeats.end()) {
            it->second.lastSeen = now;
            ++it->second.count;
            return;
        }
        // With 256 texts held, a new one empties the whole table, unwritten counts included; texts
        // still being raised are then logged in full again.
        if (s.repeats.size() >= kMaxRepeats) s.repeats.clear();
        // Entered before the text is written, so a sink that raises the same text through
        // FrameError adds to the count instead of recursing.
        s.repeats.emplace(std::string(text), LogState::Repeat{now, now, 0});
    }
    Error(text);
}

void Log::FlushFrameErrors() {
    auto& s = State();
    const double now = s.gameTime.load(std::memory_order_relaxed);
    std::vector<std::string> lines;
    {
        std::lock_guard lock(s.repeatMutex);
        if (s.repeats.empty()) return;
        // An error raised in each frame from 0 s on is logged once; at 60 frames a second, a line
        // at 1 s then reports 60 repeats and the count restarts. If it was last raised at 1 s, its
        // entry is dropped at 2 s.
        for (auto it = s.repeats.begin(); it != s.repeats.end();) {
            LogState::Repeat& r = it->second;
            // A little under a second, so float steps of 1/60 s still make one line every 60 frames.
            if (now - r.since >= 1.0 - 1e-6) {
                if (r.count > 0) lines.push_back(RepeatLine(r.count, it->first));
                r.count = 0;
                r.since = now;
            }
            // Not raised for a second: the next time it is news again.
            if (r.count == 0 && now - r.lastSeen >= 1.0 - 1e-6)
                it = s.repeats.erase(it);
            else
                ++it;
        }
    }
    // Written after the lock is released, because a sink may itself call FrameError, which takes
    // repeatMutex.
    for (auto& line : lines) Error(line);
}

int Log::AddSink(Sink sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    int id = s.nextId++;
    auto slot = std::make_shared<SinkSlot>();
    slot->sink = std::move(sink);
    s.sinks.emplace(id, std::move(slot));
    return id;
}

void Log::RemoveSink(int id) {
    auto& s = State();
    std::shared_ptr<SinkSlot> slot;
    std::unique_lock lock(s.mutex);
    auto it = s.sinks.find(id);
    if (it == s.sinks.end()) return;
    slot = std::move(it->second);
    s.sinks.erase(it);
    // Calls under way on other threads end first; this thread's own (a sink removing itself) cannot.
    const auto mine = std::count(tInside.begin(), tInside.end(), slot.get());
    s.callsEnded.wait(lock, [&] { return slot->calls <= mine; });
    lock.unlock();
    slot.reset();  // the sink's own state goes unlocked: it may log as it goes
}

void Log::SetConsoleEnabled(bool enabled) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Two calls with false need two with true; the floor at 0 keeps a surplus true from cancelling
    // a later false.
    s.consoleOff += enabled ? -1 : 1;
    if (s.consoleOff < 0) s.consoleOff = 0;
}

LogCapture::LogCapture(bool quiet) : mQuiet(quiet) {
    if (mQuiet) Log::SetConsoleEnabled(false);
    // The sink holds this, so the object must stay at one address and the destructor has to remove
    // the sink.
    mSinkId = Log::AddSink([this](LogLevel level, std::string_view text) {
        std::lock_guard lock(mMutex);
        mEntries.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() {
    Log::RemoveSink(mSinkId);
    if (mQuiet) Log::SetConsoleEnabled(true);
}

std::vector<LogCapture::Entry> LogCapture::Entries() const {
    std::lock_guard lock(mMutex);
    // Returned as a copy, so the caller can walk it while other threads go on logging.
    return mEntries;
}

bool LogCapture::Contains(LogLevel level, std::string_view fragment) const { return Count(level, fragment) > 0; }

bool LogCapture::Contains(std::string_view fragment) const {
    std::lock_guard lock(mMutex);
    for (auto& e : mEntries)
        if (e.text.find(fragment) != std::string::npos) return true;
    return false;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one, and an empty fragment
// matches every line of the level.
int LogCapture::Count(LogLevel level, std::string_view fragment) const {
    std::lock_guard lock(mMutex);
    int n = 0;
    for (auto& e : mEntries)
        if (e.level == level && e.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::Clear() {
    std::lock_guard lock(mMutex);
    mEntries.clear();
}

}  // namespace Engine
