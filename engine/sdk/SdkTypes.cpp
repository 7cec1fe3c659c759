/*
 * Makes ChannelSdkListener known to the type registry as a class based on MonoBehaviour.
 */
#include "engine/sdk/SdkTypes.h"

#include "engine/sdk/ChannelSdk.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

void RegisterSdkTypes(TypeRegistry& r) {
    r.Class<ChannelSdkListener>("ChannelSdkListener").Base("MonoBehaviour");
}

}  // namespace Engine
