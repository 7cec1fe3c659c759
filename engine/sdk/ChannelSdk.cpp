/*
 * Holds the process's current channel and translates between result records and the JSON texts
 * that carry them. A channel encodes a record with SdkMessage and queues it under a callback name;
 * OnEngineMessage picks the branch for that name, decodes the argument and calls the virtual
 * callback. The JSON keys are the contract between the two sides, so an Encode and its Decode must
 * change together.
 */
#include "engine/sdk/ChannelSdk.h"

#include "engine/core/Log.h"
#include "engine/sdk/DesktopChannel.h"

namespace Engine {

namespace {

// Built on first use and never deleted, so the slot stays usable while other static objects are
// being destroyed at exit.
std::shared_ptr<ChannelSdk>& Slot() {
    static auto* channel = new std::shared_ptr<ChannelSdk>();
    return *channel;
}

using Json = nlohmann::ordered_json;

// With exceptions turned off, malformed text parses to a discarded value, which is not an object
// and so takes the same path as an array or a number. The log shows at most 200 bytes of it.
Json Parse(const std::string& argument) {
    Json doc = Json::parse(argument, nullptr, false);
    if (!doc.is_object()) {
        Log::Warning("channel message: not a JSON object: " + argument.substr(0, 200));
        return Json::object();
    }
    return doc;
}

// A value that is not text is returned as its JSON: a uid of 123 reads as "123", while null reads
// as empty.
std::string Field(const Json& doc, const char* key) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// The reference is good only until Install replaces the channel, unless the caller's side also
// holds the shared_ptr.
ChannelSdk& ChannelSdk::Current() {
    auto& slot = Slot();
    if (!slot) slot = std::make_shared<DesktopChannel>();
    return *slot;
}

// A null channel just empties the slot; the next Current fills it with a new DesktopChannel.
void ChannelSdk::Install(std::shared_ptr<ChannelSdk> channel) {
    Slot() = std::move(channel);
}

namespace SdkMessage {

std::string Encode(const SdkError& e) {
    return Json{{"msg", e.message}}.dump();
}

// The keys differ from the field names (userId travels as "uid") and must match those in
// DecodeUser.
std::string Encode(const SdkUser& u) {
    return Json{{"msg", u.message}, {"uid", u.userId}, {"username", u.userName}, {"token", u.token}}.dump();
}

std::string Encode(const SdkPayResult& p) {
    return Json{{"orderId", p.orderId}, {"cpOrderId", p.cpOrderId}, {"extraParam", p.extraParam}}.dump();
}

std::string EncodeText(const std::string& text) {
    return Json{{"msg", text}}.dump();
}

SdkError DecodeError(const std::string& argument) {
    return {Field(Parse(argument), "msg")};
}

SdkUser DecodeUser(const std::string& argument) {
    Json doc = Parse(argument);
    return {Field(doc, "msg"), Field(doc, "uid"), Field(doc, "username"), Field(doc, "token")};
}

SdkPayResult DecodePay(const std::string& argument) {
    Json doc = Parse(argument);
    return {Field(doc, "orderId"), Field(doc, "cpOrderId"), Field(doc, "extraParam")};
}

std::string DecodeText(const std::string& argument) {
    return Field(Parse(argument), "msg");
}

}  // namespace SdkMessage

// Names must match these strings letter for letter. Callbacks without a parameter leave the
// argument unparsed, so a channel may send them an empty text without causing a warning.
bool ChannelSdkListener::OnEngineMessage(const std::string& method, const std::string& argument) {
    using namespace SdkMessage;
    // Slot order; one branch per callback keeps the table readable next to the interface.
    if (method == "onInitSuccess")
        onInitSuccess();
    else if (method == "onInitFailed")
        onInitFailed(DecodeError(argument));
    else if (method == "onLoginSuccess")
        onLoginSuccess(DecodeUser(argument));
    else if (method == "onSwitchAccountSuccess")
        onSwitchAccountSuccess(DecodeUser(argument));
    else if (method == "onLoginFailed")
        onLoginFailed(DecodeError(argument));
    else if (method == "onLogoutSuccess")
        onLogoutSuccess();
    else if (method == "onSucceed")
        onSucceed(DecodeText(argument));
    else if (method == "onFailed")
        onFailed(DecodeText(argument));
    else if (method == "onPaySuccess")
        onPaySuccess(DecodePay(argument));
    else if (method == "onPayFailed")
        onPayFailed(DecodePay(argument));
    else if (method == "onPayCancel")
        onPayCancel(DecodePay(argument));
    else if (method == "onExitSuccess")
        onExitSuccess();
    else if (method == "onPrivaceAgree")
        onPrivaceAgree();
    else if (method == "onPrivaceRefuse")
        onPrivaceRefuse();
    else if (method == "onCallbackSuccess")
        onCallbackSuccess(DecodeText(argument));
    else if (method == "onCallbackFaild")
        onCallbackFaild(DecodeText(argument));
    else
        return false;
    return true;
}

}  // namespace Engine
