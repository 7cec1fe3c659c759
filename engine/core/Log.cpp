#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <map>

namespace Engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::map<int, Log::Sink> sinks;
    int nextId = 1;
    int consoleOff = 0;
    std::atomic<long> frame{-1};
    std::atomic<double> gameTime{0};
};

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
    State().frame.store(frame, std::memory_order_relaxed);
    State().gameTime.store(gameTime, std::memory_order_relaxed);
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
