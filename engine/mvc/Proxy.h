#pragma once
// A proxy holds one piece of app data under a name, for commands and mediators to find.
// The data is type-erased; DataAs<T>() reads it back.
#include <any>
#include <string>

#include "engine/mvc/Notifier.h"

namespace Engine::Mvc {

class IProxy {
public:
    virtual ~IProxy() = default;

    virtual const std::string& GetProxyName() const = 0;
    virtual const std::any& GetData() const = 0;
    virtual void SetData(std::any data) = 0;
    // Called after registration.
    virtual void OnRegister() = 0;
    // Called after removal.
    virtual void OnRemove() = 0;

    // The data as a T, or null when it is empty or holds another type.
    template <class T>
    const T* DataAs() const {
        return std::any_cast<T>(&GetData());
    }
};

class Proxy : public IProxy, public Notifier {
public:
    static constexpr const char* NAME = "Proxy";

    explicit Proxy(std::string proxyName = NAME, std::any data = {});

    const std::string& GetProxyName() const override { return mProxyName; }
    const std::any& GetData() const override { return mData; }
    void SetData(std::any data) override { mData = std::move(data); }
    void OnRegister() override {}
    void OnRemove() override {}

private:
    std::string mProxyName;
    std::any mData;
};

}  // namespace Engine::Mvc
