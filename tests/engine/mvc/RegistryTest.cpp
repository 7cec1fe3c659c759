// Has, retrieve and remove for commands, mediators and proxies, and the lifecycle hooks around them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/engine/mvc/MvcFixture.h"

namespace Engine::Mvc::Testing {
namespace {

using RegistryTest = MvcTest;

// Journals in the same form as JournalMediator, so a single expected journal can serve both kinds
// in the table-driven test.
class JournalProxy : public Proxy {
public:
    JournalProxy(std::string name, std::any data, Journal& journal)
        : Proxy(std::move(name), std::move(data)), mJournal(journal) {}
    void OnRegister() override { mJournal.push_back(GetProxyName() + ":register"); }
    void OnRemove() override { mJournal.push_back(GetProxyName() + ":remove"); }

private:
    // Held by reference, so the journal must outlive the proxy. The fixture resets the facade in
    // TearDown, before its journal member is destroyed.
    Journal& mJournal;
};

// Mediators and proxies go through the same steps; the table gives each kind's operations.
struct Kind {
    const char* what;
    // The results are type-erased to shared_ptr<void>, so mediators and proxies fit one table and
    // comparisons check for the same object rather than equal content.
    std::function<std::shared_ptr<void>(Facade&, const std::string&, Journal&)> make;
    std::function<bool(Facade&, const std::string&)> has;
    std::function<std::shared_ptr<void>(Facade&, const std::string&)> retrieve;
    std::function<std::shared_ptr<void>(Facade&, const std::string&)> remove;
};

const Kind KINDS[] = {
    {"mediator",
     [](Facade& f, const std::string& name, Journal& j) {
         auto m = MakeMediator(name, {}, j);
         f.RegisterMediator(m);
         return std::shared_ptr<void>(m);
     },
     [](Facade& f, const std::string& name) { return f.HasMediator(name); },
     [](Facade& f, const std::string& name) { return std::shared_ptr<void>(f.RetrieveMediator(name)); },
     [](Facade& f, const std::string& name) { return std::shared_ptr<void>(f.RemoveMediator(name)); }},
    {"proxy",
     [](Facade& f, const std::string& name, Journal& j) {
         // The 1 only fills the data slot; the lifecycle test that uses this table does not read
         // it.
         auto p = std::make_shared<JournalProxy>(name, 1, j);
         f.RegisterProxy(p);
         return std::shared_ptr<void>(p);
     },
     [](Facade& f, const std::string& name) { return f.HasProxy(name); },
     [](Facade& f, const std::string& name) { return std::shared_ptr<void>(f.RetrieveProxy(name)); },
     [](Facade& f, const std::string& name) { return std::shared_ptr<void>(f.RemoveProxy(name)); }},
};

TEST_F(RegistryTest, MediatorsAndProxiesCanBeFoundUntilRemoved) {
    for (const auto& kind : KINDS) {
        SCOPED_TRACE(kind.what);
        // SetUp runs once per test, not once per kind, so the loop starts each kind afresh itself.
        // The journal is cleared after the reset, which also drops anything the reset might write.
        Facade::ResetForTests();
        journal.clear();
        auto first = kind.make(Hub(), "One", journal);
        auto second = kind.make(Hub(), "Two", journal);

        EXPECT_TRUE(kind.has(Hub(), "One"));
        EXPECT_FALSE(kind.has(Hub(), "Three"));
        EXPECT_EQ(kind.retrieve(Hub(), "One"), first);
        EXPECT_EQ(kind.retrieve(Hub(), "Two"), second);
        EXPECT_EQ(kind.retrieve(Hub(), "Three"), nullptr);

        EXPECT_EQ(kind.remove(Hub(), "One"), first);
        EXPECT_FALSE(kind.has(Hub(), "One"));
        EXPECT_EQ(kind.retrieve(Hub(), "One"), nullptr);
        EXPECT_EQ(kind.remove(Hub(), "One"), nullptr) << "a second removal must find nothing";
        EXPECT_EQ(kind.retrieve(Hub(), "Two"), second) << "removal touched another entry";
        // Three entries in all: the failed lookups and the second removal of "One" must leave no
        // trace, and "Two" must not see a remove.
        EXPECT_EQ(journal, (Journal{"One:register", "Two:register", "One:remove"}));
    }
}

TEST_F(RegistryTest, CommandsCanBeFoundUntilRemoved) {
    Hub().RegisterCommand("One", Journaling("one", journal));
    Hub().RegisterCommand("Two", Journaling("two", journal));
    EXPECT_TRUE(Hub().HasCommand("One"));
    EXPECT_FALSE(Hub().HasCommand("Three"));

    Hub().RemoveCommand("One");
    // Removing a name twice, or one that was never registered, must do nothing rather than throw.
    Hub().RemoveCommand("One");
    Hub().RemoveCommand("Three");
    EXPECT_FALSE(Hub().HasCommand("One"));
    // With its command gone, "One" must pass silently. Only "Two" reaches a command, so the
    // journal holds a single label.
    Hub().SendNotification("One");
    Hub().SendNotification("Two");
    EXPECT_EQ(journal, (Journal{"two"}));
}

TEST_F(RegistryTest, ALaterProxyUnderTheSameNameReplacesTheEarlierOne) {
    // Both proxies journal under the same name, so only their data, v1 or v2, tells which one is
    // registered in the end.
    auto oldOne = std::make_shared<JournalProxy>("Config", std::string("v1"), journal);
    auto newOne = std::make_shared<JournalProxy>("Config", std::string("v2"), journal);
    Hub().RegisterProxy(oldOne);
    // Registering the same object again must run no hook. The journal shows one register from the
    // first call, nothing from this one, then remove and register from the replacement.
    Hub().RegisterProxy(oldOne);
    Hub().RegisterProxy(newOne);
    EXPECT_EQ(journal, (Journal{"Config:register", "Config:remove", "Config:register"}));
    auto found = Hub().RetrieveProxy("Config");
    ASSERT_NE(found, nullptr);
    ASSERT_NE(found->DataAs<std::string>(), nullptr);
    EXPECT_EQ(*found->DataAs<std::string>(), "v2");
    // Asking for a type other than the stored one gives null instead of throwing.
    EXPECT_EQ(found->DataAs<int>(), nullptr);
}

TEST_F(RegistryTest, NullRegistrationsAreRefused) {
    EXPECT_THROW(Hub().RegisterMediator(nullptr), std::invalid_argument);
    EXPECT_THROW(Hub().RegisterProxy(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace Engine::Mvc::Testing
