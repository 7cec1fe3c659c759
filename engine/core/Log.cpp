#include "engine/core/Log.h"

#include <algorithm>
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
        if (end == std::string_view::npos) break;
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
    // Sinks are copied out so that one may log or remove itself without deadlocking.
    std::vector<Sink> sinks;
    bool console;
    std::string stable;
    {
        auto& s = State();
        std::lock_guard lock(s.mutex);
        console = s.consoleOff == 0;
        sinks.reserve(s.sinks.size());
        for (auto& [id, sink] : s.sinks) sinks.push_back(sink);
        if (s.stable.load(std::memory_order_relaxed)) {
            stable = StableText(text, s.stableNames);
            text = stable;
        }
    }
    if (console) WriteConsole(level, text);
    for (auto& sink : sinks) sink(level, text);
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
        if (s.repeats.size() >= kMaxRepeats) s.repeats.clear();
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
    s.consoleOff += enabled ? -1 : 1;
    if (s.consoleOff < 0) s.consoleOff = 0;
}

LogCapture::LogCapture(bool quiet) : mQuiet(quiet) {
    if (mQuiet) Log::SetConsoleEnabled(false);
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
    return mEntries;
}

bool LogCapture::Contains(LogLevel level, std::string_view fragment) const { return Count(level, fragment) > 0; }

bool LogCapture::Contains(std::string_view fragment) const {
    std::lock_guard lock(mMutex);
    for (auto& e : mEntries)
        if (e.text.find(fragment) != std::string::npos) return true;
    return false;
}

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
