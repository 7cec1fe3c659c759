/*
 * Stores the name and the view component by moving them in.
 */
#include "engine/mvc/Mediator.h"

namespace Engine::Mvc {

Mediator::Mediator(std::string mediatorName, std::any viewComponent)
    : mMediatorName(std::move(mediatorName)), mViewComponent(std::move(viewComponent)) {}

}  // namespace Engine::Mvc
