#pragma once
// Base of commands, mediators and proxies: lets each of them reach the facade and send notifications
// without holding a pointer to it.
#include <any>
#include <string>

namespace Engine::Mvc {

class Facade;

class Notifier {
public:
    virtual ~Notifier() = default;

    // The facade instance; created as a plain Facade if none exists yet.
    Facade& GetFacade() const;
    // Sends a notification through the facade instance.
    void SendNotification(std::string name, std::any body = {}, std::string type = "") const;
};

}  // namespace Engine::Mvc
