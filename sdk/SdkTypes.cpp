/*
 * Makes the channel SDK bridge callable from scripts by entering its classes in the type registry.
 * The listener base goes in first, then SDKClient with its methods bound by name, and TDClient
 * adds itself through its own Register.
 */
#include "sdk/SdkTypes.h"

#include "engine/types/TypeRegistry.h"
#include "sdk/SDKClient.h"
#include "sdk/TDClient.h"

namespace Quarzel {

void RegisterSdkTypes(Engine::TypeRegistry& r) {
    r.Class<Engine::ChannelSdkListener>("ChannelSdkListener").Base("MonoBehaviour");
    // Scripts call by the quoted names, so changing one here breaks them even though the C++ still
    // builds.
    r.Class<SDKClient>("SDKClient")
        .Base("ChannelSdkListener")
        .StaticMethod("GetInstance", &SDKClient::GetInstance)
        .Method("Login", &SDKClient::Login)
        .Method("Logout", &SDKClient::Logout)
        .Method("GenerateOrder", &SDKClient::GenerateOrder)
        .Method("Recharge", &SDKClient::Recharge)
        .Method("SetData", &SDKClient::SetData)
        .Method("Upload", &SDKClient::Upload)
        .Method("CopyTextToClipboard", &SDKClient::CopyTextToClipboard)
        .Method("InitNotification", &SDKClient::InitNotification)
        .Method("ClearNotification", &SDKClient::ClearNotification)
        .Method("PushNotification", &SDKClient::PushNotification)
        .Method("OpenURL", &SDKClient::OpenURL)
        .Method("GetDeviceID", &SDKClient::GetDeviceID);
    TDClient::Register(r);
}

}  // namespace Quarzel
