// The script surface of ThreadManager, with the job and the event in the form scripts see them.
#include <any>
#include <memory>

#include "engine/lua/LuaCallback.h"
#include "engine/types/TypeRegistry.h"
#include "update/ThreadManager.h"

namespace Quarzel {

using Engine::Value;
using Engine::ValueConvert;

namespace {

// A job as a script builds it: ThreadEvent(), then Key and evParams. For "ExtractFile" the parameters are
// the archive's bytes (a string) and the target folder.
class ScriptThreadEvent : public Engine::Object {
public:
    QZ_TYPE_NAME("ThreadEvent")
    std::string Key;
    Engine::ValueList evParams;
};

// An event of the extraction worker as a script's callback receives it.
class ScriptNotiData : public Engine::Object {
public:
    QZ_TYPE_NAME("NotiData")
    std::string evName;
    Engine::Value evParam;
};

using NotiCallback = Engine::LuaCallback<void(Engine::Ref<Engine::Object>)>;

// The manager hands the worker's events over on the main thread, where a script function may run (they
// reach the script on the next frame, in the order they were sent).
ThreadSyncEvent OnMainThread(NotiCallback callback) {
    if (!callback) return {};
    return [callback](const NotiData& data) {
        auto event = std::make_shared<ScriptNotiData>();
        event->evName = data.evName;
        if (auto* f = std::any_cast<float>(&data.evParam)) event->evParam = Value(*f);
        if (auto* s = std::any_cast<std::string>(&data.evParam)) event->evParam = Value(*s);
        callback(Engine::Ref<Engine::Object>(event));
    };
}

ThreadEvent FromScript(const ScriptThreadEvent& ev) {
    ThreadEvent job{ev.Key, {}};
    for (const Value& v : ev.evParams) job.evParams.emplace_back(v);
    return job;
}

}  // namespace

void ThreadManager::Bind(Engine::TypeRegistry& r) {
    r.Class<ScriptThreadEvent>("ThreadEvent")
        .Base("Object")
        .Constructor()
        .Field("Key", &ScriptThreadEvent::Key)
        .Field("evParams", &ScriptThreadEvent::evParams);
    r.Class<ScriptNotiData>("NotiData")
        .Base("Object")
        .Field("evName", &ScriptNotiData::evName)
        .Field("evParam", &ScriptNotiData::evParam);
    r.Class<ThreadManager>(ThreadManager::StaticTypeName())
        .Base("Manager")
        .Component()
        .Function("AddEvent", 2, [](Engine::Object* self, std::span<const Value> args) {
            const Engine::Ref<Engine::Object>& o =
                args[0].IsNil() ? Engine::Ref<Engine::Object>() : args[0].ToObject();
            auto* ev = dynamic_cast<ScriptThreadEvent*>(o.Raw());
            if (!ev)
                throw Engine::Error("bad argument #1 to 'ThreadManager:AddEvent' (ThreadEvent expected)");
            static_cast<ThreadManager*>(self)->AddEvent(
                FromScript(*ev), OnMainThread(ValueConvert<NotiCallback>::From(args[1])));
            return Value();
        });
}

}  // namespace Quarzel
