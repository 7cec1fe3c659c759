// Commands: one fresh object per notification, what they receive, and the facade changing under a
// running command.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/mvc/MacroCommand.h"
#include "tests/engine/mvc/MvcFixture.h"

namespace Engine::Mvc::Testing {
namespace {

using CommandTest = MvcTest;

// Counts its lives and keeps a per-object run count that must never pass 1.
struct CountingCommand : SimpleCommand {
    // Static because a command object is gone by the time SendNotification returns, leaving the
    // test nothing to ask. Statics also outlive a test, so the test sets them back before it
    // starts.
    static inline int constructed = 0;
    static inline int destroyed = 0;
    static inline std::vector<int> runsSeen;

    CountingCommand() { ++constructed; }
    ~CountingCommand() override { ++destroyed; }
    void Execute(const INotification&) override { runsSeen.push_back(++mRuns); }

    // Starts at 0 in a new object, so a fresh command records 1. An object kept for the next
    // notification would record 2.
    int mRuns = 0;
};

TEST_F(CommandTest, EveryNotificationGetsAFreshCommandDestroyedAfterItRuns) {
    CountingCommand::constructed = CountingCommand::destroyed = 0;
    CountingCommand::runsSeen.clear();
    Hub().RegisterCommand<CountingCommand>("Tick");

    // Both counters must equal i straight after the send: at i = 2, two objects have been built
    // and two are gone. So registering built none, and a command lives and dies inside
    // SendNotification.
    for (int i = 1; i <= 3; ++i) {
        Hub().SendNotification("Tick");
        EXPECT_EQ(CountingCommand::constructed, i);
        EXPECT_EQ(CountingCommand::destroyed, i) << "the command object outlived its notification";
    }
    EXPECT_EQ(CountingCommand::runsSeen, (std::vector<int>{1, 1, 1}))
        << "state carried over between notifications";
    Hub().SendNotification("Tock");
    EXPECT_EQ(CountingCommand::constructed, 3) << "a command ran for a name it is not registered under";
}

struct ProgressData {
    std::string label;
    float progress = 0;
};

TEST_F(CommandTest, BodyAndTypeArriveIntactAtCommandsAndMediators) {
    auto shared = std::make_shared<ProgressData>(ProgressData{"Extract", 0.25f});
    struct Case {
        const char* what;
        std::any body;
        std::string type;
        std::function<void(const INotification&)> check;
    };
    const Case cases[] = {
        {"a shared object arrives as the same instance", shared, "progress",
         [&](const INotification& n) {
             // BodyAs gives a pointer into the body when the type matches and null otherwise. The
             // body here holds the shared_ptr, so asking for ProgressData itself fails even though
             // the pointer leads to one.
             auto* got = n.BodyAs<std::shared_ptr<ProgressData>>();
             ASSERT_NE(got, nullptr);
             EXPECT_EQ(got->get(), shared.get());
             EXPECT_EQ((*got)->label, "Extract");
             EXPECT_EQ(n.BodyAs<ProgressData>(), nullptr) << "a body of another type must give null";
         }},
        {"a text body", std::string("hello"), "info",
         [](const INotification& n) {
             ASSERT_NE(n.BodyAs<std::string>(), nullptr);
             EXPECT_EQ(*n.BodyAs<std::string>(), "hello");
         }},
        {"no body, no type", std::any{}, "",
         [](const INotification& n) { EXPECT_FALSE(n.GetBody().has_value()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the handlers of the previous case, which hold that case's checked and check by
        // reference and must not hear this case's notification.
        Facade::ResetForTests();
        int checked = 0;
        auto check = [&](const INotification& n) {
            ++checked;
            EXPECT_EQ(n.GetName(), "Update");
            EXPECT_EQ(n.GetType(), c.type);
            c.check(n);
        };
        Hub().RegisterCommand("Update", Journaling("cmd", journal, check));
        Hub().RegisterMediator(
            MakeMediator("M", {"Update"}, journal, [&](auto&, const INotification& n) { check(n); }));
        Hub().SendNotification("Update", c.body, c.type);
        // One call from the command and one from the mediator. Without this count a notification
        // that reached nobody would pass, since the other expectations sit inside check.
        EXPECT_EQ(checked, 2);
    }
}

TEST_F(CommandTest, SendFromACommandIsDeliveredBeforeTheCommandGoesOn) {
    Hub().RegisterCommand("Startup", Journaling("Startup:begin", journal, [&](const INotification&) {
                              Hub().SendNotification("Progress", 7);
                              journal.push_back("Startup:end");
                          }));
    Hub().RegisterCommand("Progress", Journaling("Progress", journal, [&](const INotification& n) {
                              // On failure ASSERT_NE returns from this lambda, which keeps the
                              // next line from dereferencing null; the test itself carries on.
                              ASSERT_NE(n.BodyAs<int>(), nullptr);
                              EXPECT_EQ(*n.BodyAs<int>(), 7);
                          }));
    Hub().RegisterMediator(MakeMediator("M", {"Startup", "Progress"}, journal));
    // Registering a mediator writes a line to the journal too; clearing it leaves the deliveries
    // alone.
    journal.clear();

    Hub().SendNotification("Startup");
    // Delivery nests instead of queueing: Progress goes to its command and then to M while Startup
    // is still inside its own send. M hears Startup last because the command was registered first
    // and has to finish before M's turn.
    EXPECT_EQ(journal, (Journal{"Startup:begin", "Progress", "M:Progress", "Startup:end", "M:Startup"}));
}

// Sends its own name again until the depth in the body reaches 3; each level must be its own object and
// find its own state intact once the deeper levels return.
struct RecursiveCommand : SimpleCommand {
    static inline std::vector<std::string> trace;

    void Execute(const INotification& note) override {
        mDepth = *note.BodyAs<int>();
        ++mRuns;
        if (mDepth < 3) SendNotification("Again", mDepth + 1);
        // Written after the deeper send has returned, so depth 3 comes first. One object shared by
        // the three levels would have both fields overwritten with 3 and leave 3/3 three times.
        trace.push_back(std::to_string(mDepth) + "/" + std::to_string(mRuns));
    }

    int mDepth = -1;
    int mRuns = 0;
};

TEST_F(CommandTest, ACommandSendingItsOwnNameRunsANewObjectEachLevel) {
    RecursiveCommand::trace.clear();
    Hub().RegisterCommand<RecursiveCommand>("Again");
    Hub().SendNotification("Again", 1);
    EXPECT_EQ(RecursiveCommand::trace, (std::vector<std::string>{"3/1", "2/1", "1/1"}));
}

TEST_F(CommandTest, RemovingTheRunningCommandFinishesItAndStopsLaterOnes) {
    Hub().RegisterCommand(
        "Restart", Journaling("Restart:begin", journal, [&](const INotification&) {
            // The command drops its own registration from inside its run and still has work to do,
            // so the running object must not depend on that registration to stay alive.
            Hub().RemoveCommand("Restart");
            journal.push_back(Hub().HasCommand("Restart") ? "still registered" : "Restart:end");
        }));
    Hub().RegisterMediator(MakeMediator("M", {"Restart"}, journal));
    journal.clear();

    Hub().SendNotification("Restart");
    Hub().SendNotification("Restart");
    // The first three lines come from the first send: the removal disturbs neither the running
    // command nor the mediator after it. The second send finds no command and reaches M alone.
    EXPECT_EQ(journal, (Journal{"Restart:begin", "Restart:end", "M:Restart", "M:Restart"}));
}

TEST_F(CommandTest, CommandTakesItsPlaceWhenFirstRegistered) {
    struct Case {
        const char* what;
        std::function<void(Facade&, Journal&)> setUp;
        Journal expected;
    };
    const Case cases[] = {
        {"command before mediator",
         [](Facade& f, Journal& j) {
             f.RegisterCommand("X", Journaling("cmd", j));
             f.RegisterMediator(MakeMediator("M", {"X"}, j));
         },
         {"cmd", "M:X"}},
        {"mediator before command",
         [](Facade& f, Journal& j) {
             f.RegisterMediator(MakeMediator("M", {"X"}, j));
             f.RegisterCommand("X", Journaling("cmd", j));
         },
         {"M:X", "cmd"}},
        {"a replaced command keeps the first place and runs once",
         [](Facade& f, Journal& j) {
             f.RegisterCommand("X", Journaling("old", j));
             f.RegisterMediator(MakeMediator("M", {"X"}, j));
             // Registering X again swaps the command but keeps its place ahead of M, and the old
             // one no longer runs.
             f.RegisterCommand("X", Journaling("new", j));
         },
         {"new", "M:X"}},
        {"a removed and registered again command goes last",
         [](Facade& f, Journal& j) {
             f.RegisterCommand("X", Journaling("old", j));
             f.RegisterMediator(MakeMediator("M", {"X"}, j));
             // Removal gives up the place ahead of M, so the registration that follows lands
             // behind it, unlike a plain replacement.
             f.RemoveCommand("X");
             f.RegisterCommand("X", Journaling("new", j));
         },
         {"M:X", "new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Facade::ResetForTests();
        c.setUp(Hub(), journal);
        journal.clear();
        Hub().SendNotification("X");
        EXPECT_EQ(journal, c.expected);
    }
}

TEST_F(CommandTest, BrokenFactoriesAreReportedWithTheName) {
    // An empty factory is refused at registration, and the refusal must leave no entry behind.
    EXPECT_THROW(Hub().RegisterCommand("Empty", CommandFactory{}), std::invalid_argument);
    EXPECT_FALSE(Hub().HasCommand("Empty"));

    // This factory is callable, so registering it succeeds. The null appears when a notification
    // calls it, and the error therefore comes out of SendNotification.
    Hub().RegisterCommand("Null", [] { return std::unique_ptr<ICommand>(); });
    try {
        Hub().SendNotification("Null");
        FAIL() << "a null command must not pass silently";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"Null\""), std::string::npos) << e.what();
    }
}

struct StepA : SimpleCommand {
    // The steps are built without arguments, so the test's journal reaches them through this
    // pointer, which StepB shares. It must be set before a notification runs a step, because
    // Execute dereferences it.
    static inline Journal* journal = nullptr;
    static inline int constructed = 0;
    StepA() { ++constructed; }
    void Execute(const INotification& n) override { journal->push_back("A:" + *n.BodyAs<std::string>()); }
};
struct StepB : SimpleCommand {
    void Execute(const INotification& n) override {
        StepA::journal->push_back("B:" + *n.BodyAs<std::string>());
    }
};
struct FailingStep : SimpleCommand {
    void Execute(const INotification&) override { throw std::runtime_error("step failed"); }
};

// StepA is listed twice to show that a repeated type means a second run, in its own place in the
// order.
struct ABAMacro : MacroCommand {
    void InitializeMacroCommand() override {
        AddSubCommand<StepA>();
        AddSubCommand<StepB>();
        AddSubCommand<StepA>();
    }
};
struct FailingMacro : MacroCommand {
    void InitializeMacroCommand() override {
        AddSubCommand<StepA>();
        AddSubCommand<FailingStep>();
        AddSubCommand<StepB>();
    }
};

TEST_F(CommandTest, MacroRunsFreshSubCommandsInOrderWithTheSameNotification) {
    StepA::journal = &journal;
    StepA::constructed = 0;
    Hub().RegisterCommand<ABAMacro>("Boot");
    Hub().SendNotification("Boot", std::string("one"));
    Hub().SendNotification("Boot", std::string("two"));
    EXPECT_EQ(journal, (Journal{"A:one", "B:one", "A:one", "A:two", "B:two", "A:two"}));
    // Two sends with two StepA runs each. One StepA reused within a macro would give 2.
    EXPECT_EQ(StepA::constructed, 4);
}

TEST_F(CommandTest, MacroStopsAtAFailingSubCommandAndPassesTheErrorOn) {
    StepA::journal = &journal;
    Hub().RegisterCommand<FailingMacro>("Boot");
    EXPECT_THROW(Hub().SendNotification("Boot", std::string("x")), std::runtime_error);
    // StepA's line stays, since nothing is rolled back, and the missing B:x shows that StepB did
    // not run after the failure.
    EXPECT_EQ(journal, (Journal{"A:x"}));
}

}  // namespace
}  // namespace Engine::Mvc::Testing
