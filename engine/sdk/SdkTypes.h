#pragma once
// The script and template surface of the channel SDK interface.
namespace Engine {

class TypeRegistry;

// Registers ChannelSdkListener, the base of the host's SDK client. The core types must be there already.
void RegisterSdkTypes(TypeRegistry& registry);

}  // namespace Engine
