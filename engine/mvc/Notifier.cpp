/*
 * Both methods look up the facade on every call, and SendNotification hands its arguments on by
 * move.
 */
#include "engine/mvc/Notifier.h"

#include "engine/mvc/Facade.h"

namespace Engine::Mvc {

Facade& Notifier::GetFacade() const {
    return Facade::Instance();
}

void Notifier::SendNotification(std::string name, std::any body, std::string type) const {
    Facade::Instance().SendNotification(std::move(name), std::move(body), std::move(type));
}

}  // namespace Engine::Mvc
