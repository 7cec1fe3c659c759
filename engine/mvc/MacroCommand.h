#pragma once
// A command made of sub-commands, run in the order they were added, each a fresh object given the same
// notification. Derived classes add them in InitializeMacroCommand, which runs at the start of Execute
// (not in the constructor, where the override could not be reached).
#include <type_traits>
#include <vector>

#include "engine/mvc/ICommand.h"
#include "engine/mvc/Notifier.h"

namespace Engine::Mvc {

class MacroCommand : public ICommand, public Notifier {
public:
    // Runs every sub-command in order; an exception from one stops the rest and propagates.
    void Execute(const INotification& notification) final;

protected:
    virtual void InitializeMacroCommand() {}

    // Adds a sub-command; throws std::invalid_argument for an empty factory.
    void AddSubCommand(CommandFactory factory);
    template <class T>
    void AddSubCommand() {
        static_assert(std::is_base_of_v<ICommand, T>, "a sub-command must derive from ICommand");
        AddSubCommand([] { return std::unique_ptr<ICommand>(std::make_unique<T>()); });
    }

private:
    std::vector<CommandFactory> mSubCommands;
};

}  // namespace Engine::Mvc
