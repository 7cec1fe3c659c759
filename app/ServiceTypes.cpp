// The script surface of the framework services, in one readable list per class.
#include "app/ServiceTypes.h"
#include "engine/audio/AudioTypes.h"
#include "engine/lua/LuaBindings.h"
#include "engine/types/TypeRegistry.h"
#include "ui/UILayout.h"

namespace Quarzel {

using Engine::Value;


void RegisterServiceTypes(Engine::TypeRegistry& r, Engine::LuaBindings& b) {
    Engine::RegisterAudioTypes(r);
    ByteBuffer::Bind(r, b);
    SoundManager::Bind(r, b);
    TimerManager::Bind(r, b);
    NetworkManager::Bind(r, b);
    UILayout::Bind(r, b);
}

}  // namespace Quarzel
