// Blocking work off the main thread (BackgroundJob and the check that says when some ran inside a frame),
// the log's sinks against threads that log while a sink goes, and sibling names that fit the file system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"

namespace {

using namespace std::chrono_literals;
using Engine::BackgroundJob;

// However quick, a job reads as done only from the frame after the one it began in; under the fixed-step
// clock that frame waits for it however slow. What it threw is its error.
TEST(BackgroundJob, DoneFromTheNextFrameOnWhateverTheMachine) {
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::FixedStep);
    for (auto pause : {0ms, 40ms}) {
        const long begun = rt.time().frameCount;
        auto job = BackgroundJob::Start("qz-test-job", "a test job", 10,
                                        [pause](std::stop_token) { std::this_thread::sleep_for(pause); });
        if (pause == 0ms) job->Wait();
        EXPECT_FALSE(job->isDone()) << "never within the frame that began it";
        rt.Tick();
        EXPECT_TRUE(job->isDone());
        EXPECT_EQ(rt.time().frameCount, begun + 1);
        EXPECT_TRUE(job->error().empty());
    }
    auto failing = BackgroundJob::Start("qz-test-job", "a failing job", 10,
                                        [](std::stop_token) { throw Engine::Error("the disk is gone"); });
    rt.Tick();
    ASSERT_TRUE(failing->isDone());
    EXPECT_EQ(failing->error(), "the disk is gone");
}

// A system that refuses the thread gets the work done where it was asked for, late but not lost.
TEST(BackgroundJob, RunsInPlaceWhenNoThreadCanBeMade) {
    Engine::LogCapture log;
    Engine::Threads::FailStartsAfter(0);
    bool ran = false;
    auto job =
        BackgroundJob::Start("qz-test-job", "the refused job", 10, [&ran](std::stop_token) { ran = true; });
    Engine::Threads::FailStartsAfter(-1);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(job->isDone());
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "the refused job runs on this thread"));
}

// The check names blocking work done on the main thread while a runtime runs, never work on an owned
// thread, and stays quiet when it is off.
TEST(BlockingWorkCheck, NamesWorkInsideAFrameOnly) {
    Engine::LogCapture log;
    Engine::SetBlockingCheck(true);
    Engine::NoteBlockingWork("hashing without a runtime");
    {
        Engine::Runtime rt;
        Engine::NoteBlockingWork("hashing in a frame");
        auto job = BackgroundJob::Start("qz-test-job", "a job", 10, [](std::stop_token) {
            Engine::NoteBlockingWork("hashing on a thread");
        });
        job->Wait();
        Engine::SetBlockingCheck(false);
        Engine::NoteBlockingWork("hashing with the check off");
    }
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "blocking work inside a frame"), 1);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, "blocking work inside a frame: hashing in a frame"));
}

// A sink being removed while another thread is inside it: the removal returns only once the call has
// ended, so what the sink uses may go at once (LogCapture holds itself in its sink). A sink may remove
// itself from inside its call.
TEST(LogSinks, RemovalWaitsForACallInProgressAndASinkMayRemoveItself) {
    Engine::Log::SetConsoleEnabled(false);
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::atomic<bool> removed{false};
    bool removedWhileInside = false;
    const int id = Engine::Log::AddSink([&](Engine::LogLevel, std::string_view text) {
        if (text != "enter") return;
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        // A removal that did not wait would have returned by now (it had 50 ms).
        removedWhileInside = removed.load();
    });
    std::thread logger([] { Engine::Log::Info("enter"); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    std::thread remover([&] {
        Engine::Log::RemoveSink(id);
        removed = true;
    });
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    logger.join();
    remover.join();
    EXPECT_FALSE(removedWhileInside);
    EXPECT_TRUE(removed);

    int self = 0;
    self =
        Engine::Log::AddSink([&self](Engine::LogLevel, std::string_view) { Engine::Log::RemoveSink(self); });
    Engine::Log::Info("the sink goes while it runs");
    Engine::Log::SetConsoleEnabled(true);
}

// Captures made and dropped while a thread keeps logging: a dropped capture is never called again.
TEST(LogSinks, CapturesComeAndGoWhileAThreadLogs) {
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) Engine::Log::Info("from the other thread");
    });
    for (int i = 0; i < 200; ++i) {
        auto capture = std::make_unique<Engine::LogCapture>();
        Engine::Log::Info("from the main thread");
        EXPECT_TRUE(capture->Contains("from the main thread"));
    }
    stop = true;
    logger.join();
}

// Sibling names always fit the file system: a long name is cut (never inside a UTF-8 character) and a hash
// of the whole name stands for the rest, the same each time and different for different names.
TEST(SiblingPath, FitsTheFileSystemAndStaysTheSame) {
    using Engine::Files::SiblingPath;
    EXPECT_EQ(SiblingPath("/c/a.ab", ".partial"), "/c/a.ab.partial");
    EXPECT_EQ(SiblingPath("a.ab", ".tmp-XXXXXX"), "a.ab.tmp-XXXXXX");
    std::set<std::string> seen, asked;
    for (size_t length : {240u, 244u, 245u, 250u, 255u}) {
        for (const char* fill : {"x", "\xC3\xA9"}) {  // one byte, and a two-byte UTF-8 character
            std::string name;
            while (name.size() + std::string(fill).size() <= length) name += fill;
            for (const char* suffix : {".partial", ".partial-info", ".tmp-XXXXXX", ".tmp-12345-678901234"}) {
                const std::string path = SiblingPath("/cache/dir/" + name, suffix);
                const std::string file = path.substr(path.rfind('/') + 1);
                EXPECT_LE(file.size(), Engine::Files::kNameMax) << name.size() << suffix;
                EXPECT_TRUE(file.ends_with(suffix));
                EXPECT_EQ(path, SiblingPath("/cache/dir/" + name, suffix));
                EXPECT_TRUE(path.starts_with("/cache/dir/"));
                // Whole characters only: the byte before the hash is not the first byte of a pair.
                const size_t cut = file.find('~');
                if (cut != std::string::npos && cut > 0 && name.size() + std::string(suffix).size() > 255) {
                    EXPECT_NE(static_cast<unsigned char>(file[cut - 1]), 0xC3u);
                }
                seen.insert(path);
                asked.insert(name + suffix);
            }
        }
    }
    EXPECT_EQ(seen.size(), asked.size()) << "different names, different siblings";
}

}  // namespace
