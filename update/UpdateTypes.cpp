/*
 * Registers the update classes and the GameConfig store with the type registry and the Lua
 * bindings, and translates between what scripts hold and what the update code takes. A job travels
 * from a script's ThreadEvent through FromScript into ThreadManager. Its events come back through
 * the wrapper made by OnMainThread, which builds a fresh NotiData for each one and passes it to
 * the script's callback. GameManager's methods are bound directly or through small adapters that
 * convert the arguments first.
 */
#include "update/UpdateTypes.h"

#include <any>
#include <memory>

#include "base/AppConst.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaCallback.h"
#include "engine/types/TypeRegistry.h"
#include "update/GameConfig.h"
#include "update/GameManager.h"
#include "update/ThreadManager.h"

namespace Quarzel {

using Engine::Value;
using Engine::ValueConvert;

namespace {

using NotiCallback = Engine::LuaCallback<void(Engine::Ref<Engine::Object>)>;

// The manager hands the worker's events over on the main thread, where a script function may run (they
// reach the script on the next frame, in the order they were sent).
ThreadSyncEvent OnMainThread(NotiCallback callback) {
    // An empty callback gives an empty event function rather than a wrapper that would call
    // nothing.
    if (!callback) return {};
    return [callback](const NotiData& data) {
        auto event = std::make_shared<ScriptNotiData>();
        event->evName = data.evName;
        // The pointer form of any_cast gives null on a type mismatch instead of throwing, and it
        // matches the exact type only. A float 0.5 or a std::string gets through; a double, an int
        // or a const char* would leave evParam at its default, so a new kind of payload needs a
        // line of its own here.
        if (auto* f = std::any_cast<float>(&data.evParam)) event->evParam = Value(*f);
        if (auto* s = std::any_cast<std::string>(&data.evParam)) event->evParam = Value(*s);
        callback(Engine::Ref<Engine::Object>(event));
    };
}

// Copies the parameters one by one in their order, so entries the script appends to its
// ThreadEvent afterwards do not reach the job.
ThreadEvent FromScript(const ScriptThreadEvent& ev) {
    ThreadEvent job{ev.Key, {}};
    for (const Value& v : ev.evParams) job.evParams.emplace_back(v);
    return job;
}

}  // namespace

void RegisterUpdateTypes(Engine::TypeRegistry& r) {
    r.Class<GameManager>(GameManager::StaticTypeName())
        .Base("Manager")
        .Component()
        .Method("CheckPatch", &GameManager::CheckPatch)
        .Method("ExitGame", &GameManager::ExitGame)
        .Function("AddPatchEvent", 2,
                  [](Engine::Object* self, std::span<const Value> args) {
                      // self comes apart from args, so args[0] is the event name and args[1] the
                      // function. The static_cast checks nothing itself and relies on self being a
                      // GameManager.
                      static_cast<GameManager*>(self)->AddPatchEvent(
                          ValueConvert<std::string>::From(args[0]),
                          ValueConvert<Engine::LuaAction>::From(args[1]));
                      return Value();
                  })
        .Function("RemovePatchEvent", 2, [](Engine::Object* self, std::span<const Value> args) {
            static_cast<GameManager*>(self)->RemovePatchEvent(ValueConvert<std::string>::From(args[0]),
                                                              ValueConvert<Engine::LuaAction>::From(args[1]));
            return Value();
        });

    r.Class<ScriptThreadEvent>("ThreadEvent")
        .Base("Object")
        .Constructor()
        .Field("Key", &ScriptThreadEvent::Key)
        .Field("evParams", &ScriptThreadEvent::evParams);
    // No constructor is registered, unlike for ThreadEvent: instances come from OnMainThread.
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
            // A null pointer and an object of another class both give null here, so one check
            // covers both before the job is built.
            auto* ev = dynamic_cast<ScriptThreadEvent*>(o.Raw());
            if (!ev)
                throw Engine::Error("bad argument #1 to 'ThreadManager:AddEvent' (ThreadEvent expected)");
            static_cast<ThreadManager*>(self)->AddEvent(
                FromScript(*ev), OnMainThread(ValueConvert<NotiCallback>::From(args[1])));
            return Value();
        });

    auto& b = Engine::LuaBindings::Global();
    b.StaticClass("GameConfig")
        .StaticMethod("Set", [](const std::string& text) { GameConfig::Set(text); })
        .StaticMethod("Set", [](const std::vector<std::string>& lines) { GameConfig::Set(lines); })
        .StaticMethod("Add",
                      [](const std::string& key, const Value& value) {
                          // The kind of the value picks the overload: true is added as a bool, 3
                          // and 3.5 both as numbers, and the text "3" stays a string through the
                          // default case.
                          switch (value.kind()) {
                              case Engine::ValueKind::Bool:
                                  GameConfig::Add(key, value.Get<bool>());
                                  break;
                              case Engine::ValueKind::Integer:
                              case Engine::ValueKind::Number:
                                  GameConfig::Add(key, value.ToNumber());
                                  break;
                              default:
                                  GameConfig::Add(key, ValueConvert<std::string>::From(value));
                          }
                      })
        .StaticMethod("Get", [](const std::string& key) { return GameConfig::Get(key); })
        .StaticMethod("GetInt", [](const std::string& key) { return GameConfig::GetInt(key); })
        .StaticMethod("GetFloat", [](const std::string& key) { return GameConfig::GetFloat(key); })
        .StaticMethod("GetBool", [](const std::string& key) { return GameConfig::GetBool(key); });
}

}  // namespace Quarzel
