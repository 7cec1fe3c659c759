#pragma once
// The application facade: the MVC notification hub plus the registry of managers, single behaviours on the
// main object found again by their bare type name ("LayerManager", "GameManager", ...).
#include <map>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/mvc/Facade.h"

namespace Engine {
class TypeRegistry;
class LuaBindings;
}  // namespace Engine

namespace Quarzel {

using Engine::GameObject;
using Engine::Ref;

class AppFacade : public Engine::Mvc::Facade {
public:
    // The single facade, created on first use with the start-up commands registered.
    static AppFacade& Instance() { return InstanceOf<AppFacade>(); }
    // What registers the start-up commands ("Splash", "Preload", "Startup") in a new facade: set by the
    // composition root, which alone knows the commands, before the first facade is made.
    using CommandSet = void (*)(AppFacade&);
    static void SetStartupCommands(CommandSet commands);

    // Stores the main object, then sends "Splash".
    void Startup(const Ref<GameObject>& main);
    const Ref<GameObject>& MainObject() const { return mMainObject; }

    // The registered manager of type T, or a new T attached to the main object and registered.
    template <class T>
    Ref<T> AddManager();
    // The registered manager of type T, or null.
    template <class T>
    Ref<T> GetManager() const;
    template <class T>
    void RemoveManager();
    // By bare type name, for the scripts and reflection.
    Ref<Engine::Component> GetManager(const std::string& typeName) const;
    const std::map<std::string, Ref<Engine::Component>>& managers() const { return mManagers; }

    // The scripts' AppFacade: the MVC facade's members, Startup and MainObject.
    static void Bind(Engine::TypeRegistry& r, Engine::LuaBindings& b);

protected:
    friend class Engine::Mvc::Facade;
    AppFacade() = default;
    void InitializeController() override;

private:
    Ref<GameObject> mMainObject;
    std::map<std::string, Ref<Engine::Component>> mManagers;
};

template <class T>
Ref<T> AppFacade::AddManager() {
    const std::string key = T::StaticTypeName();
    if (auto it = mManagers.find(key); it != mManagers.end() && it->second) return it->second.template As<T>();
    if (!mMainObject) throw Engine::Error("AddManager<" + key + ">: the facade has no main object yet");
    auto manager = mMainObject->AddComponent<T>();
    mManagers[key] = manager;
    return manager;
}

template <class T>
Ref<T> AppFacade::GetManager() const {
    auto it = mManagers.find(T::StaticTypeName());
    return it == mManagers.end() ? Ref<T>() : it->second.template As<T>();
}

template <class T>
void AppFacade::RemoveManager() {
    auto it = mManagers.find(T::StaticTypeName());
    if (it == mManagers.end()) return;
    if (it->second) Engine::Object::Destroy(it->second.Shared());
    mManagers.erase(it);
}

}  // namespace Quarzel
