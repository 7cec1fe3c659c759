#pragma once
// Declares the channel SDK bridge's classes for scripts: SDKClient and TDClient.
namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

void RegisterSdkTypes(Engine::TypeRegistry& registry);

}  // namespace Quarzel
