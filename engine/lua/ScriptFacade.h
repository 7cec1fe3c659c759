#pragma once
// The MVC facade as scripts see it (Engine.Mvc.Facade.Instance), and its notifications.
//
// Scripts register script functions as commands (called with the notification), mediators (a name, the
// notification names they listen to and a handler called with the notification) and proxies (a name and
// a value, any Lua value). Bodies of notifications sent from scripts are Lua values; bodies the host sent
// reach scripts as text, numbers, flags or engine objects where they are one of those, else nil.
#include <any>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaCallback.h"
#include "engine/mvc/Facade.h"
#include "engine/types/Value.h"

namespace Engine {

class ScriptNotification : public Object {
public:
    QZ_TYPE_NAME("Engine.Mvc.Notification")
    ScriptNotification(std::string name, Value body, std::string type);
    // A copy of a notification the facade delivers.
    static std::shared_ptr<ScriptNotification> From(const Mvc::INotification& n);

    const std::string& Name() const { return mName; }
    const Value& Body() const { return mBody; }
    void SetBody(Value body) { mBody = std::move(body); }
    const std::string& Type() const { return mType; }
    void SetType(std::string type) { mType = std::move(type); }
    std::string ToString() const;

private:
    std::string mName;
    Value mBody;
    std::string mType;
};

class ScriptFacade : public Object {
public:
    QZ_TYPE_NAME("Engine.Mvc.Facade")
    // The object of the process's facade instance (created as a plain facade when there is none yet).
    static std::shared_ptr<ScriptFacade> Instance();
    // A program whose facade has a script class of its own (the host's AppFacade) hands it out here, so
    // Engine.Mvc.Facade.Instance is that same object.
    static void SetInstanceProvider(std::shared_ptr<ScriptFacade> (*provider)());

    Mvc::Facade& facade() const { return *mFacade; }

    void RegisterCommand(const std::string& name, LuaActionObject command);
    void RegisterMediator(const std::string& name, std::vector<std::string> interests,
                          LuaActionObject handler);
    void RegisterProxy(const std::string& name, Value data);
    // The data of the proxy registered under the name; nil when there is none.
    Value RetrieveProxy(const std::string& name) const;
    void SendNotification(const std::string& name, Value body, const std::string& type);
    void NotifyObservers(const ScriptNotification& notification);

    explicit ScriptFacade(Mvc::Facade& facade) : Object("Facade"), mFacade(&facade) { MarkShared(); }

private:
    Mvc::Facade* mFacade;
};

// A facade body or proxy data as a script value.
Value ValueFromAny(const std::any& value);

}  // namespace Engine
