// The single facade instance: a derived facade installed as it, its init hooks, and creation racing
// across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "tests/engine/mvc/MvcFixture.h"

namespace Engine::Mvc::Testing {
namespace {

using FacadeInstanceTest = MvcTest;

Journal gHooks;

// Answers with the facade it reaches through Notifier, so the test sees which instance commands get.
struct SplashCommand : SimpleCommand {
    static inline Facade* seen = nullptr;
    void Execute(const INotification&) override { seen = &GetFacade(); }
};

class AppFacade : public Facade {
public:
    static AppFacade& Instance() { return InstanceOf<AppFacade>(); }
    static inline int constructed = 0;

protected:
    AppFacade() { ++constructed; }
    void InitializeModel() override { gHooks.push_back("model"); }
    void InitializeController() override {
        gHooks.push_back("controller");
        RegisterCommand<SplashCommand>("Splash");
        RegisterCommand<SimpleCommand>("Preload");
        RegisterCommand<SimpleCommand>("Startup");
    }
    void InitializeView() override { gHooks.push_back("view"); }

private:
    friend class Facade;
};

TEST_F(FacadeInstanceTest, DerivedFacadeIsTheInstanceWithItsCommandsRegistered) {
    gHooks.clear();
    AppFacade::constructed = 0;
    SplashCommand::seen = nullptr;

    AppFacade& app = AppFacade::Instance();
    EXPECT_EQ(&AppFacade::Instance(), &app);
    EXPECT_EQ(&Facade::Instance(), &app) << "the base accessor must give the installed derived facade";
    EXPECT_EQ(AppFacade::constructed, 1);
    EXPECT_EQ(gHooks, (Journal{"model", "controller", "view"}));
    for (const char* name : {"Splash", "Preload", "Startup"}) EXPECT_TRUE(app.HasCommand(name)) << name;

    app.SendNotification("Splash");
    EXPECT_EQ(SplashCommand::seen, &app);

    Facade::ResetForTests();
    EXPECT_FALSE(Facade::Instance().HasCommand("Splash")) << "a reset must leave nothing of the old instance";
}

TEST_F(FacadeInstanceTest, AskingForADerivedFacadeAfterAPlainOneExistsIsAnError) {
    Facade::Instance();
    try {
        AppFacade::Instance();
        FAIL() << "a second facade type must not pass silently";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("AppFacade"), std::string::npos) << e.what();
    }
}

// Reaches for the instance from its init hook (as a registered manager or command might), and can be told
// to fail there once.
class HookFacade : public Facade {
public:
    static inline Facade* seenInHook = nullptr;
    static inline bool failOnce = false;
    static inline int constructed = 0;

protected:
    HookFacade() { ++constructed; }
    void InitializeController() override {
        seenInHook = &Facade::Instance();
        RegisterCommand<SimpleCommand>("Ready");
        if (std::exchange(failOnce, false)) throw std::runtime_error("init failed");
    }

private:
    friend class Facade;
};

TEST_F(FacadeInstanceTest, InitHookAskingForTheInstanceGetsTheOneBeingBuilt) {
    HookFacade::seenInHook = nullptr;
    HookFacade& hook = Facade::InstanceOf<HookFacade>();
    EXPECT_EQ(HookFacade::seenInHook, &hook);
}

TEST_F(FacadeInstanceTest, FailedInitLeavesNoInstanceAndTheNextCallStartsAgain) {
    HookFacade::failOnce = true;
    HookFacade::constructed = 0;
    EXPECT_THROW(Facade::InstanceOf<HookFacade>(), std::runtime_error);

    HookFacade& second = Facade::InstanceOf<HookFacade>();
    EXPECT_EQ(HookFacade::constructed, 2);
    EXPECT_TRUE(second.HasCommand("Ready"));
}

class ConstructorAsksFacade : public Facade {
protected:
    ConstructorAsksFacade() { Facade::Instance(); }
    friend class Facade;
};

TEST_F(FacadeInstanceTest, AskingForTheInstanceFromTheConstructorIsAnError) {
    EXPECT_THROW(Facade::InstanceOf<ConstructorAsksFacade>(), std::logic_error);
    EXPECT_NO_THROW(AppFacade::Instance()) << "the failed creation left the instance state behind";
}

// Slow to initialise, so that threads arriving while it is built find it half-made unless they wait.
class SlowFacade : public Facade {
public:
    static inline std::atomic<int> constructed = 0;
    static inline std::atomic<bool> initStarted = false;

protected:
    SlowFacade() { ++constructed; }
    void InitializeController() override {
        initStarted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RegisterCommand<SimpleCommand>("Ready");
    }
    friend class Facade;
};

TEST_F(FacadeInstanceTest, ThreadsRacingToCreateTheInstanceGetTheSameInitialisedOne) {
    // Half the threads start together and race for the creation; the other half arrive while the winner
    // is still in its init hook.
    constexpr int THREADS = 8;
    SlowFacade::constructed = 0;
    SlowFacade::initStarted = false;
    std::latch start(THREADS / 2);
    std::vector<Facade*> seen(THREADS, nullptr);
    std::vector<char> ready(THREADS, 0);  // not vector<bool>: threads write neighbouring elements
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            if (i < THREADS / 2) {
                start.arrive_and_wait();
            } else {
                while (!SlowFacade::initStarted) std::this_thread::yield();
            }
            Facade& facade = Facade::InstanceOf<SlowFacade>();
            seen[i] = &facade;
            ready[i] = facade.HasCommand("Ready");
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(SlowFacade::constructed.load(), 1);
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
        EXPECT_TRUE(ready[i]) << "thread " << i << " got the facade before its init hook finished";
    }
}

}  // namespace
}  // namespace Engine::Mvc::Testing
