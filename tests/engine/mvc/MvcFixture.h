#pragma once
// Shared pieces of the facade tests: a fixture that gives each test its own facade instance, and
// receivers that write what happens to them into a journal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/mvc/Facade.h"
#include "engine/mvc/SimpleCommand.h"

namespace Engine::Mvc::Testing {

using Journal = std::vector<std::string>;

class MvcTest : public ::testing::Test {
protected:
    void SetUp() override { Facade::ResetForTests(); }
    void TearDown() override { Facade::ResetForTests(); }
    static Facade& Hub() { return Facade::Instance(); }

    Journal journal;
};

// A mediator that journals "<name>:<notification>", "<name>:register" and "<name>:remove" and then runs
// an optional action, so a test can make it change the facade in the middle of a delivery.
class JournalMediator : public Mediator {
public:
    using Action = std::function<void(JournalMediator&, const INotification&)>;

    JournalMediator(std::string name, std::vector<std::string> interests, Journal& journal,
                    Action onNote = {})
        : Mediator(std::move(name)),
          mInterests(std::move(interests)),
          mJournal(journal),
          mOnNote(std::move(onNote)) {}

    std::vector<std::string> ListNotificationInterests() const override { return mInterests; }
    void HandleNotification(const INotification& note) override {
        mJournal.push_back(GetMediatorName() + ":" + note.GetName());
        if (mOnNote) mOnNote(*this, note);
    }
    void OnRegister() override { mJournal.push_back(GetMediatorName() + ":register"); }
    void OnRemove() override { mJournal.push_back(GetMediatorName() + ":remove"); }

    std::vector<std::string> mInterests;

private:
    Journal& mJournal;
    Action mOnNote;
};

// A command that journals its label and runs an optional action.
class JournalCommand : public SimpleCommand {
public:
    using Action = std::function<void(const INotification&)>;

    JournalCommand(std::string label, Journal& journal, Action action = {})
        : mLabel(std::move(label)), mJournal(journal), mAction(std::move(action)) {}

    void Execute(const INotification& note) override {
        mJournal.push_back(mLabel);
        if (mAction) mAction(note);
    }

private:
    std::string mLabel;
    Journal& mJournal;
    Action mAction;
};

// A factory for JournalCommand, for RegisterCommand.
inline CommandFactory Journaling(std::string label, Journal& journal, JournalCommand::Action action = {}) {
    return [label = std::move(label), &journal, action = std::move(action)] {
        return std::make_unique<JournalCommand>(label, journal, action);
    };
}

inline std::shared_ptr<JournalMediator> MakeMediator(std::string name, std::vector<std::string> interests,
                                                     Journal& journal, JournalMediator::Action onNote = {}) {
    return std::make_shared<JournalMediator>(std::move(name), std::move(interests), journal,
                                             std::move(onNote));
}

}  // namespace Engine::Mvc::Testing
