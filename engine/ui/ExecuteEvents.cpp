#include "engine/ui/ExecuteEvents.h"

#include "engine/core/Log.h"
#include "engine/ui/EventSystem.h"

namespace Engine::EventSystems {

bool ExecuteEvents::ShouldSendTo(const Component& c) {
    if (c.IsDestroyed()) return false;
    if (auto* b = dynamic_cast<const Behaviour*>(&c)) return b->isActiveAndEnabled();
    auto go = c.gameObject();
    return go && go->activeInHierarchy();
}

// A failing handler is reported and the dispatch goes on, as a failing Update does.
void ExecuteEvents::LogHandlerError(const Component& c, const std::exception& e) {
    Log::Error("event handler of '" + c.objectName() + "' (" + c.TypeName() + "): " + e.what());
}

Ref<GameObject> BaseEventData::selectedObject() const {
    return mEventSystem ? mEventSystem->currentSelectedGameObject() : Ref<GameObject>();
}

}  // namespace Engine::EventSystems
