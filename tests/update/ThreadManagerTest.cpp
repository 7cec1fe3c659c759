// The extraction worker: jobs one at a time in order, events to the current callback, failures reported,
// the queue lock never held across a job or a callback, and a worker that stops with its manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/AppFacade.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/mvc/Facade.h"
#include "tests/update/ZipFixture.h"
#include "update/ThreadManager.h"

namespace UpdateTest {
namespace {

namespace fs = std::filesystem;
using Quarzel::NotiData;
using Quarzel::ThreadEvent;
using Quarzel::ThreadManager;

// Events as "tag:name", collected from the worker thread. The waits are bounded only so that a broken
// worker fails the test instead of hanging it.
class Recorder {
public:
    Quarzel::ThreadSyncEvent Callback(std::string tag, std::function<void(const NotiData&)> also = nullptr) {
        return [this, tag, also](const NotiData& d) {
            if (also) also(d);
            std::lock_guard lock(mMutex);
            std::string line = tag + ":" + d.evName;
            if (auto* msg = std::any_cast<std::string>(&d.evParam)) line += ":" + *msg;
            mEvents.push_back(line);
            mChanged.notify_all();
        };
    }
    bool WaitForCount(const std::string& fragment, size_t count) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return CountLocked(fragment) >= count; });
    }
    size_t Count(const std::string& fragment) {
        std::lock_guard lock(mMutex);
        return CountLocked(fragment);
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    size_t CountLocked(const std::string& fragment) const {
        size_t n = 0;
        for (auto& e : mEvents) n += e.find(fragment) != std::string::npos;
        return n;
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
};

// A one-shot signal between the test and the worker thread.
class Gate {
public:
    void Open() {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [&] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

class ThreadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Mvc::Facade::ResetForTests();
        root = fs::temp_directory_path() / ("qz-worker-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        folder = root.string() + "/";
    }
    void TearDown() override {
        fs::remove_all(root);
        Engine::Mvc::Facade::ResetForTests();
    }

    static ThreadEvent Extract(std::vector<uint8_t> archive, std::string into) {
        return ThreadEvent{"ExtractFile",
                           {std::make_shared<const ThreadManager::Bytes>(std::move(archive)), into}};
    }
    std::string Read(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    fs::path root;
    std::string folder;
    Engine::LogCapture log;
};

TEST_F(ThreadManagerTest, WorkerStartsWithTheFirstFrameAndStopsWithItsObject) {
    Engine::Runtime rt;
    rt.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    auto go = Engine::GameObject::Create("Main");
    auto manager = go->AddComponent<ThreadManager>();
    Recorder rec;
    manager->AddEvent(Extract(StoredZip({{"a/b.ab", "b"}}), folder), rec.Callback("cb"));
    rt.RunFrames(1);
    // Queued before the worker ran, the job is waited for from its start: the next frame sees it done.
    rt.RunFrames(1);
    EXPECT_EQ(rec.Count("ExtractFinish"), 1u);
    EXPECT_EQ(Read("a/b.ab"), "b");
    // Queued while the worker runs, the same.
    manager->AddEvent(Extract(StoredZip({{"c.ab", "c"}}), folder), rec.Callback("cb"));
    rt.RunFrames(1);
    EXPECT_EQ(rec.Count("ExtractFinish"), 2u);
    EXPECT_EQ(rt.pendingWork(), 0);
    Engine::Object::Destroy(go.Shared());
    rt.RunFrames(1);  // OnDestroy joins the worker; a worker left running would outlive the runtime here
}

TEST_F(ThreadManagerTest, JobsBackToBackRunInOrderAndReportToTheLatestCallback) {
    auto manager = std::make_shared<ThreadManager>();
    Recorder rec;
    manager->AddEvent(Extract(StoredZip({{"same.ab", "first"}, {"one.ab", "1"}}), folder),
                      rec.Callback("first"));
    manager->AddEvent(Extract(StoredZip({{"same.ab", "second"}}), folder), rec.Callback("second"));
    manager->Start();
    ASSERT_TRUE(rec.WaitForCount("ExtractFinish", 2));
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"second:ExtractUpdate", "second:ExtractUpdate",
                                                      "second:ExtractFinish", "second:ExtractUpdate",
                                                      "second:ExtractFinish"}));
    EXPECT_EQ(Read("same.ab"), "second");
    EXPECT_EQ(Read("one.ab"), "1");
    manager->OnDestroy();
}

TEST_F(ThreadManagerTest, FailedJobsReportAFailureAndTheWorkerGoesOn) {
    auto manager = std::make_shared<ThreadManager>();
    Recorder rec;
    auto cb = rec.Callback("cb");
    struct Case {
        ThreadEvent job;
        const char* message;  // expected in the failure event and the error log; null: dropped silently
    } cases[] = {
        {{"ExtractFile", {std::string("ab.zip"), folder}}, "must be a byte array"},
        {{"ExtractFile", {}}, "no archive bytes"},
        {{"ExtractFile", {ThreadManager::Bytes(StoredZip({{"x.ab", "x"}}))}}, "no target folder"},
        {Extract({'<', 'h', 't', 'm', 'l', '>'}, folder), "cannot read the archive"},
        {{"Unknown", {ThreadManager::Bytes(StoredZip({{"y.ab", "y"}})), folder}}, nullptr},
    };
    for (auto& c : cases) manager->AddEvent(c.job, cb);
    manager->AddEvent(Extract(StoredZip({{"good.ab", "g"}}), folder), cb);
    manager->Start();
    ASSERT_TRUE(rec.WaitForCount("ExtractFinish", 1));
    EXPECT_EQ(rec.Count("ExtractFail"), 4u);
    for (auto& c : cases) {
        if (!c.message) continue;
        EXPECT_EQ(rec.Count(c.message), 1u) << c.message;
        EXPECT_TRUE(log.Contains(Engine::LogLevel::Error, c.message)) << c.message;
    }
    EXPECT_EQ(rec.Events().back(), "cb:ExtractFinish");
    EXPECT_FALSE(fs::exists(root / "x.ab"));
    EXPECT_FALSE(fs::exists(root / "y.ab"));
    EXPECT_EQ(Read("good.ab"), "g");
    manager->OnDestroy();
}

TEST_F(ThreadManagerTest, TheLockIsNeverHeldAcrossAJobOrACallback) {
    auto manager = std::make_shared<ThreadManager>();
    Recorder rec;
    Gate jobRunning, added;
    bool released = false;
    // The first job parks in its first progress report until the test has queued the second job.
    auto first = rec.Callback("first", [&](const NotiData& d) {
        if (d.evName != "ExtractUpdate" || released) return;
        released = true;
        jobRunning.Open();
        added.Wait();
    });
    // The second job's callback queues a third job from inside the worker's own callback.
    auto second = rec.Callback("second", [&](const NotiData& d) {
        if (d.evName == "ExtractFinish" && rec.Count("ExtractFinish") == 1)
            manager->AddEvent(Extract(StoredZip({{"three.ab", "3"}}), folder), rec.Callback("third"));
    });
    manager->AddEvent(Extract(StoredZip({{"one.ab", "1"}, {"more.ab", "m"}}), folder), first);
    manager->Start();
    ASSERT_TRUE(jobRunning.Wait());
    manager->AddEvent(Extract(StoredZip({{"two.ab", "2"}}), folder), second);  // would wait for job one
    added.Open();
    ASSERT_TRUE(rec.WaitForCount("third:ExtractFinish", 1));
    // Job one's later events already went to the callback given with job two.
    EXPECT_EQ(rec.Events(),
              (std::vector<std::string>{"first:ExtractUpdate", "second:ExtractUpdate", "second:ExtractFinish",
                                        "second:ExtractUpdate", "second:ExtractFinish", "third:ExtractUpdate",
                                        "third:ExtractFinish"}));
    EXPECT_EQ(Read("three.ab"), "3");
    manager->OnDestroy();
}

TEST_F(ThreadManagerTest, DestroyingTheManagerStopsARunningJob) {
    std::vector<ZipItem> items;
    for (int i = 0; i < 2000; ++i) items.push_back({"f" + std::to_string(i) + ".ab", "data"});
    auto manager = std::make_shared<ThreadManager>();
    Recorder rec;
    Gate parked, release;
    bool once = false;
    manager->AddEvent(Extract(StoredZip(items), folder), rec.Callback("cb", [&](const NotiData&) {
        if (once) return;
        once = true;
        parked.Open();
        release.Wait();
    }));
    manager->Start();
    ASSERT_TRUE(parked.Wait());
    release.Open();
    manager->OnDestroy();
    EXPECT_EQ(rec.Count("ExtractFinish"), 0u);
    EXPECT_EQ(rec.Count("ExtractFail"), 0u);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "unpacking stopped"));
    EXPECT_FALSE(fs::exists(root / "f1999.ab"));
}

}  // namespace
}  // namespace UpdateTest
