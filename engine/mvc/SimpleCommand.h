#pragma once
// The base of ordinary commands: override Execute.
#include "engine/mvc/ICommand.h"
#include "engine/mvc/Notifier.h"

namespace Engine::Mvc {

class SimpleCommand : public ICommand, public Notifier {
public:
    void Execute(const INotification&) override {}
};

}  // namespace Engine::Mvc
