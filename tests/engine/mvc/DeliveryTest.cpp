// Delivery to mediators: who is notified, in which order, and what happens when receivers change the
// facade while a notification is on its way.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/engine/mvc/MvcFixture.h"

namespace Engine::Mvc::Testing {
namespace {

using DeliveryTest = MvcTest;

TEST_F(DeliveryTest, MediatorsGetOnlyWhatTheyListInRegistrationOrder) {
    Hub().RegisterMediator(MakeMediator("First", {"B", "A"}, journal));
    Hub().RegisterMediator(MakeMediator("Second", {"A", "C", "A"}, journal));
    journal.clear();

    for (const char* name : {"A", "B", "C", "D"}) Hub().SendNotification(name);
    // Sending A reaches First and then Second, although First lists A last: the order among
    // mediators comes from registration, not from the interest lists. D has no listener and passes
    // without an error.
    EXPECT_EQ(journal, (Journal{"First:A", "Second:A", "First:B", "Second:C"}))
        << "a repeated interest must not deliver twice; an unlisted name must not arrive";
}

TEST_F(DeliveryTest, InterestsAreReadOnceAtRegistration) {
    auto m = MakeMediator("M", {"A"}, journal);
    Hub().RegisterMediator(m);
    // Changes the list behind the facade's back. M must go on hearing A and stay deaf to B.
    m->mInterests = {"B"};
    journal.clear();
    Hub().SendNotification("A");
    Hub().SendNotification("B");
    EXPECT_EQ(journal, (Journal{"M:A"}));

    // Removal must undo the interests taken at registration, not the ones listed now.
    Hub().RemoveMediator("M");
    // If removal had gone by the current list, it would have looked under B and left M subscribed
    // to A, and the next send would show that.
    journal.clear();
    Hub().SendNotification("A");
    EXPECT_TRUE(journal.empty());
}

TEST_F(DeliveryTest, ReceiversRemovedDuringDeliveryAreSkippedFromThenOn) {
    struct Case {
        const char* what;
        std::string remover;
        std::string removed;
        // Journal of the first X. In the second case A removes C, whose OnRemove line appears at
        // once, before A:after; B still gets its turn and C is passed over.
        Journal during;
    };
    const Case cases[] = {
        {"a mediator removes itself", "B", "B", {"A:X", "B:X", "B:remove", "B:after", "C:X"}},
        {"a mediator removes one not yet notified", "A", "C", {"A:X", "C:remove", "A:after", "B:X"}},
        {"a mediator removes one already notified", "C", "A", {"A:X", "B:X", "C:X", "A:remove", "C:after"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Facade::ResetForTests();
        journal.clear();
        bool done = false;
        // The facade holds the only reference, so a mediator removed too early dies under its own handler.
        auto action = [&](JournalMediator& self, const INotification& note) {
            // All three mediators share this action, so the guard picks out the remover. Without
            // done, the second X would make A or C try to remove a mediator that is already gone.
            if (done || note.GetName() != "X" || self.GetMediatorName() != c.remover) return;
            done = true;
            // The returned pointer is released at the end of this statement. When B removes
            // itself, the use of self on the next line relies on the running delivery to keep B
            // alive.
            EXPECT_NE(Hub().RemoveMediator(c.removed), nullptr);
            journal.push_back(self.GetMediatorName() + ":after");
        };
        for (const char* name : {"A", "B", "C"})
            Hub().RegisterMediator(MakeMediator(name, {"X", "Y"}, journal, action));
        journal.clear();

        Hub().SendNotification("X");
        EXPECT_EQ(journal, c.during);

        journal.clear();
        Hub().SendNotification("X");
        Hub().SendNotification("Y");
        for (const auto& line : journal) {
            // rfind from position 0 can match only at the start of the line, so this tests for the
            // prefix.
            EXPECT_NE(line.rfind(c.removed + ":", 0), 0u) << "removed mediator still notified: " << line;
        }
        // Two mediators remain and each hears X and Y. The count also catches a removal that
        // silenced one of the others.
        EXPECT_EQ(journal.size(), 4u);
        EXPECT_FALSE(Hub().HasMediator(c.removed));
    }
}

TEST_F(DeliveryTest, ReceiversRegisteredDuringDeliveryWaitForTheNextNotification) {
    struct Case {
        const char* what;
        std::function<void(Facade&, Journal&)> registerLate;
    };
    const Case cases[] = {
        {"a mediator", [](Facade& f, Journal& j) { f.RegisterMediator(MakeMediator("Late", {"X"}, j)); }},
        {"a command", [](Facade& f, Journal& j) { f.RegisterCommand("X", Journaling("Late:X", j)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Facade::ResetForTests();
        bool registered = false;
        Hub().RegisterMediator(MakeMediator("Early", {"X"}, journal, [&](auto&, auto&) {
            // exchange returns the old value, so the late receiver is registered during the first
            // X and not again during the second.
            if (!std::exchange(registered, true)) c.registerLate(Hub(), journal);
        }));
        journal.clear();

        Hub().SendNotification("X");
        Hub().SendNotification("X");
        Journal delivered;
        for (const auto& line : journal) {
            // The mediator case writes this line and the command case does not; dropping it lets
            // both share one expected journal.
            if (line != "Late:register") delivered.push_back(line);
        }
        // The first X gives one line and the second gives two, with the newcomer behind Early.
        EXPECT_EQ(delivered, (Journal{"Early:X", "Early:X", "Late:X"}));
    }
}

TEST_F(DeliveryTest, HandlerExceptionReachesTheSenderAndLeavesTheFacadeWorking) {
    struct Case {
        const char* what;
        bool commandThrows;
    };
    for (const Case c : {Case{"from a command", true}, Case{"from a mediator", false}}) {
        SCOPED_TRACE(c.what);
        Facade::ResetForTests();
        bool fail = true;
        // Reads fail by reference, so the handlers that threw can succeed later without being
        // registered again.
        auto maybeThrow = [&] {
            if (fail) throw std::runtime_error("handler failed");
        };
        Hub().RegisterMediator(MakeMediator("Before", {"X"}, journal));
        if (c.commandThrows) {
            Hub().RegisterCommand("X", Journaling("Thrower:X", journal, [&](auto&) { maybeThrow(); }));
        } else {
            Hub().RegisterMediator(
                MakeMediator("Thrower", {"X"}, journal, [&](auto&, auto&) { maybeThrow(); }));
        }
        Hub().RegisterMediator(MakeMediator("After", {"X"}, journal));
        journal.clear();

        EXPECT_THROW(Hub().SendNotification("X"), std::runtime_error);
        // The thrower writes its line before it throws. After is missing because the exception
        // ends the delivery.
        EXPECT_EQ(journal, (Journal{"Before:X", "Thrower:X"}));

        // The same facade and registrations are used again: an interrupted delivery must not leave
        // state that blocks or shortens the next one.
        fail = false;
        journal.clear();
        Hub().SendNotification("X");
        EXPECT_EQ(journal, (Journal{"Before:X", "Thrower:X", "After:X"}));
    }
}

TEST_F(DeliveryTest, OnRegisterRunsWithInterestsInPlaceAndOnRemoveWithoutThem) {
    // Each hook sends a name the mediator lists: it hears the one from OnRegister, not the one from OnRemove.
    struct Hooked : JournalMediator {
        using JournalMediator::JournalMediator;
        void OnRegister() override {
            // The base hook writes M:register, so it has to run before the send for the journal to
            // show the order.
            JournalMediator::OnRegister();
            SendNotification("Hello");
        }
        void OnRemove() override {
            JournalMediator::OnRemove();
            // M still lists Bye, but its interests are withdrawn before this hook runs, so the
            // send does not come back to it.
            SendNotification("Bye");
        }
    };
    Hub().RegisterMediator(std::make_shared<Hooked>("M", std::vector<std::string>{"Hello", "Bye"}, journal));
    Hub().RemoveMediator("M");
    EXPECT_EQ(journal, (Journal{"M:register", "M:Hello", "M:remove"}));
}

TEST_F(DeliveryTest, ALaterMediatorUnderTheSameNameReplacesTheEarlierOne) {
    auto oldOne = MakeMediator("Preload", {"Progress"}, journal);
    auto newOne = MakeMediator("Preload", {"Progress", "Finish"}, journal);
    Hub().RegisterMediator(oldOne);
    Hub().RegisterMediator(oldOne);
    EXPECT_EQ(journal, (Journal{"Preload:register"}))
        << "registering the same object again must change nothing";

    journal.clear();
    Hub().RegisterMediator(newOne);
    // The old mediator gets its OnRemove before the new one gets OnRegister, so the two are not
    // active under one name together.
    EXPECT_EQ(journal, (Journal{"Preload:remove", "Preload:register"}));
    EXPECT_EQ(Hub().RetrieveMediator("Preload"), newOne);
    journal.clear();
    Hub().SendNotification("Progress");
    EXPECT_EQ(journal, (Journal{"Preload:Progress"})) << "exactly one of them may hear it";
    // The remaining reference is the local oldOne.
    EXPECT_EQ(oldOne.use_count(), 1) << "the facade still holds the replaced mediator";
}

}  // namespace
}  // namespace Engine::Mvc::Testing
