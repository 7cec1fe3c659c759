/*
 * Bridges script functions and Lua values to the MVC facade. What a script registers is wrapped in
 * a host command, mediator or proxy; when a command or mediator is called, the notification is
 * copied into a ScriptNotification and handed to the script function. Bodies and proxy data cross
 * as std::any: scripts' own are stored as a Value, and ValueFromAny turns them back on the way to
 * a script.
 */
#include "engine/lua/ScriptFacade.h"

#include "engine/mvc/Mediator.h"
#include "engine/mvc/Proxy.h"

namespace Engine {

namespace {

class ScriptCommand : public Mvc::ICommand {
public:
    explicit ScriptCommand(LuaActionObject fn) : mFn(std::move(fn)) {}
    void Execute(const Mvc::INotification& n) override { mFn(Ref<Object>(ScriptNotification::From(n))); }

private:
    LuaActionObject mFn;
};

class ScriptMediator : public Mvc::Mediator {
public:
    ScriptMediator(std::string name, std::vector<std::string> interests, LuaActionObject handler)
        : Mediator(std::move(name)), mInterests(std::move(interests)), mHandler(std::move(handler)) {}
    std::vector<std::string> ListNotificationInterests() const override { return mInterests; }
    void HandleNotification(const Mvc::INotification& n) override {
        mHandler(Ref<Object>(ScriptNotification::From(n)));
    }

private:
    std::vector<std::string> mInterests;
    LuaActionObject mHandler;
};

}  // namespace

// any_cast matches the stored type exactly and converts nothing: an int arrives as a value, but an
// unsigned int, or a Ref to a class derived from Object, falls through to nil. A Value comes back
// unchanged.
Value ValueFromAny(const std::any& v) {
    if (!v.has_value()) return Value();
    if (auto* p = std::any_cast<Value>(&v)) return *p;
    if (auto* p = std::any_cast<std::string>(&v)) return Value(*p);
    if (auto* p = std::any_cast<const char*>(&v)) return Value(*p);
    if (auto* p = std::any_cast<int>(&v)) return Value(*p);
    if (auto* p = std::any_cast<int64_t>(&v)) return Value(*p);
    if (auto* p = std::any_cast<float>(&v)) return Value(*p);
    if (auto* p = std::any_cast<double>(&v)) return Value(*p);
    if (auto* p = std::any_cast<bool>(&v)) return Value(*p);
    if (auto* p = std::any_cast<Ref<Object>>(&v)) return Value(*p);
    return Value();
}

// The Object base is initialised first and takes a copy of name, so moving name into mName
// afterwards is in order.
ScriptNotification::ScriptNotification(std::string name, Value body, std::string type)
    : Object(name), mName(std::move(name)), mBody(std::move(body)), mType(std::move(type)) {}

// The script gets an object of its own, so SetBody or SetType on it leaves the notification n as
// it was.
std::shared_ptr<ScriptNotification> ScriptNotification::From(const Mvc::INotification& n) {
    return std::make_shared<ScriptNotification>(n.GetName(), ValueFromAny(n.GetBody()), n.GetType());
}

std::string ScriptNotification::ToString() const {
    return Mvc::Notification(mName, mBody, mType).ToString();
}

namespace {
std::shared_ptr<ScriptFacade> (*gProvider)() = nullptr;
}  // namespace

void ScriptFacade::SetInstanceProvider(std::shared_ptr<ScriptFacade> (*provider)()) {
    gProvider = provider;
}

std::shared_ptr<ScriptFacade> ScriptFacade::Instance() {
    if (gProvider) return gProvider();
    // The holder is allocated once and never freed, so no static destructor releases the script
    // object at exit.
    static std::shared_ptr<ScriptFacade>* cached = new std::shared_ptr<ScriptFacade>();
    Mvc::Facade& facade = Mvc::Facade::Instance();
    // A facade reset by tests is a new instance: the script object follows it.
    if (!*cached || &(*cached)->facade() != &facade) *cached = std::make_shared<ScriptFacade>(facade);
    return *cached;
}

void ScriptFacade::RegisterCommand(const std::string& name, LuaActionObject command) {
    if (!command) throw Error("RegisterCommand: the command function is nil");
    // The factory keeps its own copy of the function, so it can make a new ScriptCommand each time
    // it is called.
    mFacade->RegisterCommand(name, [command] { return std::make_unique<ScriptCommand>(command); });
}

void ScriptFacade::RegisterMediator(const std::string& name, std::vector<std::string> interests,
                                    LuaActionObject handler) {
    if (!handler) throw Error("RegisterMediator: the handler function is nil");
    mFacade->RegisterMediator(
        std::make_shared<ScriptMediator>(name, std::move(interests), std::move(handler)));
}

void ScriptFacade::RegisterProxy(const std::string& name, Value data) {
    mFacade->RegisterProxy(std::make_shared<Mvc::Proxy>(name, std::any(std::move(data))));
}

Value ScriptFacade::RetrieveProxy(const std::string& name) const {
    auto proxy = mFacade->RetrieveProxy(name);
    // Nil can also mean that the proxy exists but holds nothing, or data of a type ValueFromAny
    // does not handle.
    return proxy ? ValueFromAny(proxy->GetData()) : Value();
}

void ScriptFacade::SendNotification(const std::string& name, Value body, const std::string& type) {
    // A nil body is sent as an empty any, so host code testing has_value() sees no body; a script
    // receiver gets nil again from ValueFromAny.
    mFacade->SendNotification(name, body.IsNil() ? std::any() : std::any(std::move(body)), type);
}

void ScriptFacade::NotifyObservers(const ScriptNotification& n) {
    mFacade->NotifyObservers(
        Mvc::Notification(n.Name(), n.Body().IsNil() ? std::any() : std::any(n.Body()), n.Type()));
}

}  // namespace Engine
