#pragma once
// The channel SDK: the distribution channel's service for player accounts, payments and role reports.
// The host reaches it through this one interface; a platform backend (the desktop channel here, an
// Android channel over the activity bridge later) implements it.
//
// Calls go from the host to the channel on the main thread and return at once. Results come back later,
// on the channel's own schedule, as engine messages addressed by name to the listener's scene object
// (Runtime::QueueMessage(objectName, callbackName, argument)); ChannelSdkListener decodes them on the
// main thread and calls its callback of that name. docs/sdk.md lists every operation and what a channel
// must send back for it.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/MonoBehaviour.h"

namespace Engine {

// The records exchanged with the channel; every field is text unless marked.
struct SdkError {
    std::string message;
};

struct SdkUser {
    std::string message;  // the error record's field
    std::string userId, userName, token;
};

struct SdkPayResult {
    std::string orderId;    // the channel's order id
    std::string cpOrderId;  // the game's order id
    std::string extraParam;
};

// The role record, in the channel's field order. An empty text is "no value".
struct SdkRole {
    std::string serverName, serverId, roleName, roleId, roleBalance, vipLevel, roleLevel, partyName,
        roleCreateTime, profession, gender, power, partyId, professionId, partyRoleId, partyRoleName,
        friendList;
};

// The order record, in the channel's field order.
struct SdkOrder {
    std::string goodsId, goodsName, goodsDesc, quantifier, cpOrderId, callbackUrl, extrasParams;
    double price = 0;
    double amount = 0;
    int32_t count = 1;
};

enum class SdkRoleEvent { EnterGame = 1, CreateRole = 2, UpdateRole = 3 };

class ChannelSdk {
public:
    virtual ~ChannelSdk() = default;

    // Starts the SDK; later onInitSuccess or onInitFailed, and maybe onPrivaceAgree / onPrivaceRefuse.
    virtual void Init() = 0;
    // Results go to the scene object of this name from now on.
    virtual void SetListener(const std::string& objectName) = 0;
    // True when the channel shows an exit confirmation of its own.
    virtual bool HasExitDialog() = 0;
    // Shows the channel's exit dialog; onExitSuccess when the player confirms.
    virtual void Exit() = 0;
    // Closes the app.
    virtual void ExitGame() = 0;
    // Starts the login flow; later onLoginSuccess, onSwitchAccountSuccess or onLoginFailed.
    virtual void Login() = 0;
    // Logs the player out; later onLogoutSuccess.
    virtual void Logout() = 0;
    virtual void ReportRole(SdkRoleEvent event, const SdkRole& role) = 0;
    // Takes payment; later exactly one of onPaySuccess, onPayFailed, onPayCancel.
    virtual void Pay(const SdkOrder& order, const SdkRole& role) = 0;
    virtual std::string DeviceId() = 0;
    // The channel's generic call; code 0 is "undefined function". The text is only logged.
    virtual std::string CallFunctionWithResult(int code) = 0;
    // One analytics report: the operation's name and its arguments by name. Fire-and-forget.
    virtual void Track(const std::string& operation, const nlohmann::ordered_json& args) = 0;

    // The channel of this process: the desktop channel until another is installed.
    static ChannelSdk& Current();
    // Installs a channel (null: back to a fresh desktop channel).
    static void Install(std::shared_ptr<ChannelSdk> channel);
};

// The result messages: callback names and their argument texts (JSON objects). Channels encode with
// these; the listener decodes with the matching Decode.
namespace SdkMessage {
std::string Encode(const SdkError& e);
std::string Encode(const SdkUser& u);
std::string Encode(const SdkPayResult& p);
// onSucceed, onFailed, onCallbackSuccess, onCallbackFaild carry one text.
std::string EncodeText(const std::string& text);
// Missing fields read as empty; text that is not a JSON object reads as all empty (and is logged).
SdkError DecodeError(const std::string& argument);
SdkUser DecodeUser(const std::string& argument);
SdkPayResult DecodePay(const std::string& argument);
std::string DecodeText(const std::string& argument);
}  // namespace SdkMessage

// The channel's listener base: a behaviour whose callbacks the channel's messages reach, in slot order.
class ChannelSdkListener : public MonoBehaviour {
public:
    QZ_TYPE_NAME("ChannelSdkListener")

    virtual void onInitSuccess() {}
    virtual void onInitFailed(const SdkError&) {}
    virtual void onLoginSuccess(const SdkUser&) {}
    virtual void onSwitchAccountSuccess(const SdkUser&) {}
    virtual void onLoginFailed(const SdkError&) {}
    virtual void onLogoutSuccess() {}
    virtual void onSucceed(const std::string& /*infos*/) {}
    virtual void onFailed(const std::string& /*message*/) {}
    virtual void onPaySuccess(const SdkPayResult&) {}
    virtual void onPayFailed(const SdkPayResult&) {}
    virtual void onPayCancel(const SdkPayResult&) {}
    virtual void onExitSuccess() {}
    virtual void onPrivaceAgree() {}
    virtual void onPrivaceRefuse() {}
    virtual void onCallbackSuccess(const std::string& /*msg*/) {}
    virtual void onCallbackFaild(const std::string& /*msg*/) {}

    // Decodes a channel message and calls the callback of that name; false for a name it does not know.
    bool OnEngineMessage(const std::string& method, const std::string& argument) override;
};

}  // namespace Engine
