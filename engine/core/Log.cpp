/*
 * Sends each log line to standard error and to the registered sinks, and thins out errors that
 * repeat every frame. All threads share one LogState: one mutex guards the sinks and the console
 * switch, a second the repeat table, and both are released before sinks run. FrameError writes a
 * text the first time and then only counts it; FlushFrameErrors turns the counts into summary
 * lines, timed by the game clock that SetFrameClock stores. LogCapture registers a sink for as
 * long as it lives.
 */
#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <string>

namespace Engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::map<int, Log::Sink> sinks;
    int nextId = 1;
    // A count of off requests rather than a flag, so nested users can each switch the console off
    // and on again.
    int consoleOff = 0;
    std::atomic<long> frame{-1};
    std::atomic<double> gameTime{0};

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
    // Sinks are copied out so that one may log or remove itself without deadlocking.
    std::vector<Sink> sinks;
    bool console;
    {
        auto& s = State();
        std::lock_guard lock(s.mutex);
        console = s.consoleOff == 0;
        sinks.reserve(s.sinks.size());
        for (auto& [id, sink] : s.sinks) sinks.push_back(sink);
    }
    if (console) {
        long frame = State().frame.load(std::memory_order_relaxed);
        if (frame >= 0)
            std::fprintf(stderr, "[%s %.3fs #%ld] %.*s\n", LogLevelName(level),
                         State().gameTime.load(std::memory_order_relaxed), frame, static_cast<int>(text.size()),
                         text.data());
        else
            std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), static_cast<int>(text.size()), text.data());
    }
    for (auto& sink : sinks) sink(level, text);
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
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(id);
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
