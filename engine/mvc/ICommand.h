#pragma once
// A command runs the work bound to one notification name. The facade creates a fresh command object
// for every notification sent under that name and drops it after Execute, so a command keeps no state
// from one notification to the next.
#include <functional>
#include <memory>

#include "engine/mvc/Notification.h"

namespace Engine::Mvc {

class ICommand {
public:
    virtual ~ICommand() = default;

    virtual void Execute(const INotification& notification) = 0;
};

// Makes one command object; called once per notification.
using CommandFactory = std::function<std::unique_ptr<ICommand>()>;

}  // namespace Engine::Mvc
