#pragma once
// The update classes as scripts see them: GameManager (patch channel, restart), ThreadManager with its
// ThreadEvent jobs and NotiData events, and the static GameConfig store.
#include <string>

#include "engine/core/Object.h"
#include "engine/types/Value.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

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

void RegisterUpdateTypes(Engine::TypeRegistry& r);

}  // namespace Quarzel
