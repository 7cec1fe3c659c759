#pragma once
// The facade: the app's one notification hub. Commands are registered under notification names,
// mediators under their own names with the notification names they listen to, proxies under their names.
// Sending a notification runs the command registered under its name (a fresh object each time) and
// notifies the mediators that list it.
//
// Delivery order: the receivers of a name are called in the order they were registered; a command takes
// its place when it is first registered under the name. Changes made by a receiver while a notification
// is delivered:
//   - a receiver removed meanwhile (a mediator removing itself or another, a command removed) is skipped
//     for the rest of that delivery;
//   - a receiver registered meanwhile does not get the notification being delivered, only later ones;
//   - a notification sent from a handler is delivered completely before the sending handler goes on.
// An exception thrown by a handler stops that delivery and propagates to the sender; the registries stay
// as the handlers left them.
//
// Registering a name twice: the later command, mediator or proxy replaces the earlier one. A replaced
// command keeps its place in the delivery order; a replaced mediator or proxy is removed (its OnRemove
// runs) and the new one is registered as if for the first time. Registering the object that is already
// registered under its name changes nothing.
//
// Threads: Instance() and InstanceOf() may be called from any thread; everything else is for the main
// thread only.
#include <any>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/mvc/ICommand.h"
#include "engine/mvc/Mediator.h"
#include "engine/mvc/Notification.h"
#include "engine/mvc/Proxy.h"

namespace Engine::Mvc {

class Facade {
public:
    virtual ~Facade();
    Facade(const Facade&) = delete;
    Facade& operator=(const Facade&) = delete;

    // The facade instance; creates a plain Facade if none exists yet.
    static Facade& Instance();
    // The facade instance as a T, created as a T if none exists yet (T's constructor may be protected if T
    // befriends Facade). Throws std::logic_error if the instance was already created as another type.
    template <class T>
    static T& InstanceOf();
    // Drops the instance so that the next call creates a new one. For tests; never during a delivery.
    static void ResetForTests();

    // Binds a command to a notification name; the factory makes one command object per notification.
    // Throws std::invalid_argument for an empty factory.
    void RegisterCommand(const std::string& notificationName, CommandFactory factory);
    template <class T>
    void RegisterCommand(const std::string& notificationName);
    void RemoveCommand(const std::string& notificationName);
    bool HasCommand(const std::string& notificationName) const;

    // Registers a mediator under its name, then calls its OnRegister. Throws std::invalid_argument for null.
    void RegisterMediator(std::shared_ptr<IMediator> mediator);
    // The mediator registered under the name, or null.
    std::shared_ptr<IMediator> RetrieveMediator(const std::string& mediatorName) const;
    // Removes the mediator (it receives nothing more), calls its OnRemove and gives it; null if none.
    std::shared_ptr<IMediator> RemoveMediator(const std::string& mediatorName);
    bool HasMediator(const std::string& mediatorName) const;

    // Registers a proxy under its name, then calls its OnRegister. Throws std::invalid_argument for null.
    void RegisterProxy(std::shared_ptr<IProxy> proxy);
    // The proxy registered under the name, or null.
    std::shared_ptr<IProxy> RetrieveProxy(const std::string& proxyName) const;
    // Removes the proxy, calls its OnRemove and gives it; null if none.
    std::shared_ptr<IProxy> RemoveProxy(const std::string& proxyName);
    bool HasProxy(const std::string& proxyName) const;

    // Builds a notification and delivers it.
    void SendNotification(std::string notificationName, std::any body = {}, std::string type = "");
    // Delivers a notification to the command and the mediators registered for its name.
    void NotifyObservers(const INotification& notification);

protected:
    Facade();

    // Runs once when the instance is created, before any other thread can see it. The default calls
    // InitializeModel, InitializeController and InitializeView in that order; derived facades register
    // their proxies, commands and mediators in those. An exception here leaves no instance behind.
    virtual void InitializeFacade();
    virtual void InitializeModel() {}
    virtual void InitializeController() {}
    virtual void InitializeView() {}

private:
    struct Observer;
    struct MediatorEntry {
        std::shared_ptr<IMediator> mediator;
        std::vector<std::string> interests;
    };
    using MakeFacade = std::unique_ptr<Facade> (*)();

    static Facade& GetOrCreate(MakeFacade make);
    [[noreturn]] static void ThrowWrongType(const std::type_info& wanted, const Facade& existing);

    void AddObserver(const std::string& notificationName, std::shared_ptr<IMediator> mediator);
    void RemoveObserver(const std::string& notificationName, const IMediator* mediator);
    std::shared_ptr<IMediator> DetachMediator(const std::string& mediatorName);
    void ExecuteCommand(const INotification& notification);

    std::unordered_map<std::string, CommandFactory> mCommandMap;
    std::unordered_map<std::string, MediatorEntry> mMediatorMap;
    std::unordered_map<std::string, std::shared_ptr<IProxy>> mProxyMap;
    // Receivers per notification name, in registration order.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Observer>>> mObserverMap;
};

template <class T>
T& Facade::InstanceOf() {
    static_assert(std::is_base_of_v<Facade, T>, "the facade instance must derive from Facade");
    // The one place a facade is allocated; inside Facade so that T may keep its constructor protected.
    Facade& facade =
        GetOrCreate([]() -> std::unique_ptr<Facade> { return std::unique_ptr<Facade>(new T()); });
    if (auto* instance = dynamic_cast<T*>(&facade)) return *instance;
    ThrowWrongType(typeid(T), facade);
}

template <class T>
void Facade::RegisterCommand(const std::string& notificationName) {
    static_assert(std::is_base_of_v<ICommand, T>, "a command must derive from ICommand");
    RegisterCommand(notificationName, [] { return std::unique_ptr<ICommand>(std::make_unique<T>()); });
}

}  // namespace Engine::Mvc
