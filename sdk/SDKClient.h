#pragma once
// The one behaviour through which the scripts reach the channel SDK. It starts the SDK, relays login,
// logout, role reports and payments to it (Engine::ChannelSdk::Current()), and turns every result the SDK
// reports back into a one-line message CODE "|" payload for the script function sdkmanager.onmessage.
//
//   local sdk = SDKClient.GetInstance()          -- the scene object "SDKClient", kept across loads
//   sdk:Login()                                  -- later: sdkmanager.onmessage("LOGIN_SUCCEED", "id,token")
//   sdk:GenerateOrder(url, "user,server,uid,platform,channel,product")
//                                                -- later: ("GENERATE_ORDER", "product,ORDERNO")
//   sdk:Recharge(cjson.encode(payment))          -- later: ("PURCHASE_SUCCEED", "") or _FAILED / _CANCEL
//
// Everything runs on the main thread: script calls, the routine of an order request, and the channel's
// results, which arrive as engine messages to the "SDKClient" object.
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/sdk/ChannelSdk.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

using Engine::Ref;

class SDKClient : public Engine::ChannelSdkListener {
public:
    QZ_COMPONENT(SDKClient, "SDKClient")

    static constexpr const char* GO_NAME = "SDKClient";
    static constexpr const char* LUA_RECEIVER = "sdkmanager";
    static constexpr const char* LUA_METHOD = "onmessage";

    // The single instance: made (and the SDK initialised) on first use.
    static Ref<SDKClient> GetInstance();

    void Login();
    void Logout();
    // Reports the role: type 1 entering the game, 2 a new role, 3 an update. Throws Engine::Error for a
    // JSON text that is not an object, a missing key or a value that is not a string (or null).
    void SetData(const std::string& param, int type);
    void Upload(const std::string& json, int type) { SetData(json, type); }
    // Starts the order request and returns; throws Engine::Error for fewer than six values in param or an
    // address that is not http(s).
    void GenerateOrder(const std::string& url, const std::string& param);
    // Asks the channel to pay; throws Engine::Error (before the channel is called) for a bad payment object.
    void Recharge(const std::string& param);
    void CopyTextToClipboard(const std::string& text);
    void OpenURL(const std::string& url);
    std::string GetDeviceID();
    // Local notifications are not offered; these accept their calls and do nothing.
    void InitNotification() {}
    void ClearNotification() {}
    void PushNotification(const std::string& /*weeks*/, int /*second*/, const std::string& /*body*/) {}

    // Starts the channel SDK and registers this instance as its listener.
    void Initialize();
    // Hands one result message to sdkmanager.onmessage as (code, payload), split at the first "|".
    void OnMessage(const std::string& param);
    void showLog(const std::string& title, const std::string& message);
    // The order request behind GenerateOrder; pieces are param split at ",".
    Engine::Routine RequestPurchase(std::string url, std::vector<std::string> pieces);

    // The back key opens the channel's exit dialog when it has one.
    void Update() override;

    void onInitSuccess() override;
    void onInitFailed(const Engine::SdkError& error) override;
    void onLoginSuccess(const Engine::SdkUser& user) override;
    void onSwitchAccountSuccess(const Engine::SdkUser& user) override;
    void onLoginFailed(const Engine::SdkError& error) override;
    void onLogoutSuccess() override;
    void onSucceed(const std::string& infos) override;
    void onFailed(const std::string& message) override;
    void onPaySuccess(const Engine::SdkPayResult& result) override;
    void onPayFailed(const Engine::SdkPayResult& result) override;
    void onPayCancel(const Engine::SdkPayResult& result) override;
    void onExitSuccess() override;
    void onPrivaceAgree() override;
    void onPrivaceRefuse() override;
    void onCallbackSuccess(const std::string& msg) override;
    void onCallbackFaild(const std::string& msg) override;

    // The payment object's records and the role report's record, read from JSON text (exposed for tests).
    static std::pair<Engine::SdkOrder, Engine::SdkRole> PaymentRecords(const std::string& param);
    static Engine::SdkRole RoleRecord(const std::string& param);

    static void Bind(Engine::TypeRegistry& r);

private:
    static Ref<SDKClient> mInstance;
};

}  // namespace Quarzel
