#pragma once
// Calling handler interfaces on scene objects: on one object, or on the first object up the parent chain
// that has a handler of that kind. Only components that are enabled on active objects receive events.
#include <type_traits>

#include "engine/core/GameObject.h"
#include "engine/ui/EventInterfaces.h"

namespace Engine::EventSystems {

class ExecuteEvents {
public:
    // Calls fn on every live handler of kind H on target; true when there was one.
    template <class H, class D>
    static bool Execute(const Ref<GameObject>& target, std::type_identity_t<D>& data, void (H::*fn)(D&)) {
        GameObject* go = target.Get();
        if (!go) return false;
        // Handlers may add or remove components: walk a copy.
        auto components = go->components();
        bool any = false;
        for (auto& c : components) {
            if (!ShouldSendTo(*c)) continue;
            auto* h = dynamic_cast<H*>(c.get());
            if (!h) continue;
            any = true;
            try {
                (h->*fn)(data);
            } catch (const std::exception& e) {
                LogHandlerError(*c, e);
            }
        }
        return any;
    }

    // Executes on the first object from root upwards with a handler of kind H; returns that object.
    template <class H, class D>
    static Ref<GameObject> ExecuteHierarchy(const Ref<GameObject>& root, std::type_identity_t<D>& data,
                                            void (H::*fn)(D&)) {
        Ref<GameObject> handler = GetEventHandler<H>(root);
        if (handler) Execute<H, D>(handler, data, fn);
        return handler;
    }

    // The first object from root upwards with a live handler of kind H, or null.
    template <class H>
    static Ref<GameObject> GetEventHandler(const Ref<GameObject>& root) {
        for (GameObject* go = root.Get(); go;) {
            if (CanHandle<H>(*go))
                return Ref<GameObject>(std::static_pointer_cast<GameObject>(go->shared_from_this()));
            Transform* p = go->transform().Raw()->parentRaw();
            go = p ? p->gameObjectRaw() : nullptr;
        }
        return nullptr;
    }

    template <class H>
    static bool CanHandle(const GameObject& go) {
        for (auto& c : go.components())
            if (ShouldSendTo(*c) && dynamic_cast<H*>(c.get())) return true;
        return false;
    }

    // Live, and enabled on an active object when it is a behaviour.
    static bool ShouldSendTo(const Component& c);

private:
    static void LogHandlerError(const Component& c, const std::exception& e);
};

}  // namespace Engine::EventSystems
