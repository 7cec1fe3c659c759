#pragma once
// A mediator stands between one view object and the rest of the app: it is registered under its name,
// receives the notifications it lists and updates its view from them.
//
// The view component is type-erased: the host stores whatever it holds views by (a shared pointer, an
// object handle) and reads it back with ViewComponentAs<T>().
#include <any>
#include <string>
#include <vector>

#include "engine/mvc/Notification.h"
#include "engine/mvc/Notifier.h"

namespace Engine::Mvc {

class IMediator {
public:
    virtual ~IMediator() = default;

    virtual const std::string& GetMediatorName() const = 0;
    virtual const std::any& GetViewComponent() const = 0;
    virtual void SetViewComponent(std::any viewComponent) = 0;
    // The names this mediator is notified of; asked once, when it is registered.
    virtual std::vector<std::string> ListNotificationInterests() const = 0;
    virtual void HandleNotification(const INotification& notification) = 0;
    // Called after registration, once its interests are in place.
    virtual void OnRegister() = 0;
    // Called after removal, once it no longer receives notifications.
    virtual void OnRemove() = 0;

    // The view component as a T, or null when it is empty or holds another type.
    template <class T>
    const T* ViewComponentAs() const {
        return std::any_cast<T>(&GetViewComponent());
    }
};

class Mediator : public IMediator, public Notifier {
public:
    static constexpr const char* NAME = "Mediator";

    explicit Mediator(std::string mediatorName = NAME, std::any viewComponent = {});

    const std::string& GetMediatorName() const override { return mMediatorName; }
    const std::any& GetViewComponent() const override { return mViewComponent; }
    void SetViewComponent(std::any viewComponent) override { mViewComponent = std::move(viewComponent); }
    std::vector<std::string> ListNotificationInterests() const override { return {}; }
    void HandleNotification(const INotification&) override {}
    void OnRegister() override {}
    void OnRemove() override {}

private:
    std::string mMediatorName;
    std::any mViewComponent;
};

}  // namespace Engine::Mvc
