#pragma once
// The engine log: three levels, any number of sinks. The default sink writes to standard error.
// Thread-safe: the network thread and the extraction worker may write too.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);

class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }
    static void Write(LogLevel level, std::string_view text);

    // Adds a sink and returns its id for RemoveSink. A sink may be called from any thread that logs.
    static int AddSink(Sink sink);
    // Removes it; returns once no other thread is inside it any more, so what the sink uses may go right
    // after (a sink may remove itself from inside its call).
    static void RemoveSink(int id);
    // Turns the standard-error sink off or on (tests keep their output quiet with it).
    static void SetConsoleEnabled(bool enabled);
    // The frame and game time the console shows before each line; the runtime sets it every frame.
    static void SetFrameClock(long frame, double gameTime);

    // The stable log (docs/engine.md): every line is written without what differs from one run to the
    // next on the same inputs. Loopback ports read "PORT", "?r=" values are left out, and each name given
    // to AddStableName is written as its stand-in; the writers of measured durations and wall-clock
    // stamps ask Stable() and leave them out.
    static void SetStable(bool stable);
    static bool Stable();
    // In the stable log, every occurrence of from (a folder's path) is written as to ("<data>"); the
    // longest name is replaced first. ClearStableNames forgets them all.
    static void AddStableName(std::string from, std::string to);
    static void ClearStableNames();
    // What the stable log makes of a text (the text itself when the log is not stable).
    static std::string Stabilized(std::string_view text);

    // An error of a call made every frame (Update, a routine, a script's per-frame handler): the first is
    // logged in full; the same text again is counted, and one line a second of game time gives the count.
    static void FrameError(std::string_view text);
    // Writes the counts that are a second old; the runtime calls it at the end of every frame.
    static void FlushFrameErrors();
};

// Collects every line written while it lives; for tests.
class LogCapture {
public:
    struct Entry {
        LogLevel level;
        std::string text;
    };

    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> Entries() const;
    // True when some line at this level contains the fragment.
    bool Contains(LogLevel level, std::string_view fragment) const;
    bool Contains(std::string_view fragment) const;
    // How many lines at this level contain the fragment.
    int Count(LogLevel level, std::string_view fragment) const;
    void Clear();

private:
    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
    int mSinkId = 0;
    bool mQuiet;
};

}  // namespace Engine
