// The extraction worker: jobs one at a time in order, events handed to the current callback on the main
// thread, failures reported, the queue lock never held across a job, and a worker that stops with its
// manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/AppFacade.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Threads.h"
#include "engine/mvc/Facade.h"
#include "tests/update/ZipFixture.h"
#include "update/ThreadManager.h"

namespace UpdateTest {
namespace {

namespace fs = std::filesystem;
using Quarzel::NotiData;
using Quarzel::ThreadEvent;
using Quarzel::ThreadManager;

// Events as "tag:name", as the main thread hands them over. Without a frame loop the test is the main
// thread: it hands them over itself while it waits. The waits are bounded only so that a broken worker
// fails the test instead of hanging it.
class Recorder {
public:
    Quarzel::ThreadSyncEvent Callback(std::string tag, std::function<void(const NotiData&)> also = nullptr) {
        return [this, tag, also](const NotiData& d) {
            if (also) also(d);
            std::string line = tag + ":" + d.evName;
            if (auto* msg = std::any_cast<std::string>(&d.evParam)) line += ":" + *msg;
            mEvents.push_back(line);
        };
    }
    bool WaitForCount(ThreadManager& manager, const std::string& fragment, size_t count) {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            manager.DeliverEvents();
            if (Count(fragment) >= count) return true;
        }
        return false;
    }
    size_t Count(const std::string& fragment) const {
        size_t n = 0;
        for (auto& e : mEvents) n += e.find(fragment) != std::string::npos;
        return n;
    }
    const std::vector<std::string>& Events() const { return mEvents; }

private:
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

// Parks the worker inside a job: the unpacking logs the refusal of an entry named "../park.ab" on the
// worker's thread, and this sink holds it there until released.
class ParkOnRefusal {
public:
    ParkOnRefusal()
        : mSink(Engine::Log::AddSink([this](Engine::LogLevel, std::string_view text) {
              if (text.find("'../park.ab'") == std::string_view::npos || mDone.exchange(true)) return;
              parked.Open();
              release.Wait();
          })) {}
    ~ParkOnRefusal() {
        release.Open();
        Engine::Log::RemoveSink(mSink);
    }
    Gate parked, release;

private:
    std::atomic<bool> mDone{false};
    int mSink;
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
    // Queued while the worker runs, the same; however quick the job, not within the frame that queued it.
    manager->AddEvent(Extract(StoredZip({{"c.ab", "c"}}), folder), rec.Callback("cb"));
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         rt.pendingWork() > 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager->DeliverEvents();
    EXPECT_EQ(rec.Count("ExtractFinish"), 1u);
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
    ASSERT_TRUE(rec.WaitForCount(*manager, "ExtractFinish", 2));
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
    ASSERT_TRUE(rec.WaitForCount(*manager, "ExtractFinish", 1));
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

// A job added while another runs never waits for it, and takes over its later events; a callback (on the
// main thread) may add the next job itself.
TEST_F(ThreadManagerTest, TheLockIsNeverHeldAcrossAJobAndACallbackMayAddAJob) {
    auto manager = std::make_shared<ThreadManager>();
    Recorder rec;
    ParkOnRefusal park;
    auto second = rec.Callback("second", [&](const NotiData& d) {
        if (d.evName == "ExtractFinish" && rec.Count("ExtractFinish") == 1)
            manager->AddEvent(Extract(StoredZip({{"three.ab", "3"}}), folder), rec.Callback("third"));
    });
    manager->AddEvent(Extract(StoredZip({{"one.ab", "1"}, {"../park.ab", "p"}, {"more.ab", "m"}}), folder),
                      rec.Callback("first"));
    manager->Start();
    ASSERT_TRUE(park.parked.Wait());
    manager->AddEvent(Extract(StoredZip({{"two.ab", "2"}}), folder), second);  // would wait for job one
    park.release.Open();
    ASSERT_TRUE(rec.WaitForCount(*manager, "third:ExtractFinish", 1));
    // Job one's events after the park were sent once the callback of job two was the current one.
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"first:ExtractUpdate", "second:ExtractUpdate",
                                                      "second:ExtractUpdate", "second:ExtractFinish",
                                                      "second:ExtractUpdate", "second:ExtractFinish",
                                                      "third:ExtractUpdate", "third:ExtractFinish"}));
    EXPECT_EQ(Read("three.ab"), "3");
    manager->OnDestroy();
}

// The stop that OnDestroy (and the process's shutdown) asks for ends a running job at its next buffer:
// nothing more is written or sent, and the destroy waits for the worker.
TEST_F(ThreadManagerTest, AStopEndsARunningJobAndTheDestroyJoinsTheWorker) {
    std::vector<ZipItem> items{{"f0.ab", "data"}, {"../park.ab", "p"}};
    for (int i = 1; i < 2000; ++i) items.push_back({"f" + std::to_string(i) + ".ab", "data"});
    auto manager = std::make_shared<ThreadManager>();
    Recorder rec;
    ParkOnRefusal park;
    const size_t threads = Engine::Threads::Count();
    manager->AddEvent(Extract(StoredZip(items), folder), rec.Callback("cb"));
    manager->Start();
    ASSERT_TRUE(park.parked.Wait());
    // Asked while the job is parked, so it is certain to be under way; waits for no thread.
    Engine::Threads::StopAll(0);
    park.release.Open();
    manager->OnDestroy();
    EXPECT_EQ(Engine::Threads::Count(), threads);
    manager->DeliverEvents();
    EXPECT_EQ(rec.Count("ExtractUpdate"), 2u) << "f0.ab and the refused entry, nothing after";
    EXPECT_EQ(rec.Count("ExtractFinish"), 0u);
    EXPECT_EQ(rec.Count("ExtractFail"), 0u);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "unpacking stopped"));
    EXPECT_TRUE(fs::exists(root / "f0.ab"));
    EXPECT_FALSE(fs::exists(root / "f1.ab"));
}

}  // namespace
}  // namespace UpdateTest
