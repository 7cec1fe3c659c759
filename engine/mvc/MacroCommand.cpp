#include "engine/mvc/MacroCommand.h"

#include <stdexcept>
#include <utility>

namespace Engine::Mvc {

void MacroCommand::AddSubCommand(CommandFactory factory) {
    if (!factory) throw std::invalid_argument("MacroCommand::AddSubCommand: empty command factory");
    mSubCommands.push_back(std::move(factory));
}

void MacroCommand::Execute(const INotification& notification) {
    // The list is taken out first, so a second Execute on the same object starts from an empty list.
    mSubCommands.clear();
    InitializeMacroCommand();
    auto subCommands = std::exchange(mSubCommands, {});
    for (std::size_t i = 0; i < subCommands.size(); ++i) {
        auto command = subCommands[i]();
        if (!command) {
            throw std::logic_error("MacroCommand: sub-command " + std::to_string(i) + " for \"" +
                                   notification.GetName() + "\" was not created (factory gave null)");
        }
        command->Execute(notification);
    }
}

}  // namespace Engine::Mvc
