/*
 * Carries script requests to the channel SDK and turns the channel's results into messages for the
 * scripts. Requests with a JSON argument are first read into complete records by a strict reader,
 * so a bad argument throws before the channel is called. Order numbers come from a web server
 * instead, through a coroutine that ends in the same message function as the channel's callbacks.
 * The callbacks log first, and those the scripts need then send a CODE|payload text through
 * OnMessage. GetInstance has to run before results can arrive, because it creates the listening
 * object and registers it with the channel.
 */
#include "sdk/SDKClient.h"

#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/AppConst.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"
#include "engine/types/TypeRegistry.h"
#include "engine/ui/Input.h"
#include "scripting/ScriptCall.h"
#include "util/ShortText.h"
#include "util/Util.h"

namespace Quarzel {

using Engine::SdkRole;
using Json = nlohmann::json;

Ref<SDKClient> SDKClient::mInstance;

namespace {

// Looks the channel up on every call instead of keeping a reference, so each use reaches whichever
// channel is current at that moment.
Engine::ChannelSdk& Sdk() {
    return Engine::ChannelSdk::Current();
}

// A login token is a credential: the log shows only its last four characters, and only of a long one.
std::string Masked(const std::string& token) {
    // A 12-character token "abcdefghijkl" becomes "***ijkl". One of 8 characters or fewer becomes
    // plain "***", since four visible characters would be half of it or more.
    return token.size() > 8 ? "***" + token.substr(token.size() - 4) : "***";
}

std::string UserText(const Engine::SdkUser& u) {
    return "uid: " + u.userId + " ,username: " + u.userName + " ,userToken: " + Masked(u.token) +
           ", msg: " + u.message;
}

std::string PayText(const Engine::SdkPayResult& p) {
    return "orderId: " + p.orderId + ", cpOrderId: " + p.cpOrderId + " ,extraParam" + p.extraParam;
}

// Words for the error messages of Fields. The default branch serves the integer, unsigned and
// floating-point kinds, which the JSON library keeps apart but a script author does not.
const char* JsonKind(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a flag";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::array:
            return "a list";
        default:
            return "a number";
    }
}

// The JSON object of a role report or a payment; every read names the operation and the key.
class Fields {
public:
    Fields(const char* operation, const std::string& text) : mOp(operation) {
        // With the last argument false, a syntax error gives a discarded value instead of the
        // library's own exception, so callers see only Engine::Error with the operation's name in
        // it.
        mDoc = Json::parse(text, nullptr, false);
        if (mDoc.is_discarded()) throw Engine::Error(mOp + ": the argument is not JSON");
        if (!mDoc.is_object())
            throw Engine::Error(mOp + ": the argument must be a JSON object, got " + JsonKind(mDoc));
    }
    // A text field; null gives an empty text.
    std::string Text(const char* key) const {
        const Json& v = Find(key);
        if (v.is_null()) return {};
        // Numbers are not converted: "role_level":"12" is accepted, while "role_level":12 throws.
        // The scripts must send such values as strings.
        if (!v.is_string()) throw Engine::Error(mOp + ": \"" + key + "\" must be a text, got " + JsonKind(v));
        return v.get<std::string>();
    }
    // A number, or a text holding one.
    double Number(const char* key) const {
        const Json& v = Find(key);
        double d = NAN;
        if (v.is_number()) {
            d = v.get<double>();
        } else if (v.is_string()) {
            const std::string s = v.get<std::string>();
            char* end = nullptr;
            d = std::strtod(s.c_str(), &end);
            // strtod skips leading blanks and stops quietly at the first character it cannot use,
            // so both cases are checked here: " 6" fails on the blank, "6.00x" because end stops
            // before the x. An empty text would otherwise pass as 0.
            if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])) || end != s.c_str() + s.size())
                throw Engine::Error(mOp + ": \"" + key + "\" must be a number, got the text \"" + s + "\"");
        } else {
            throw Engine::Error(mOp + ": \"" + key + "\" must be a number, got " + JsonKind(v));
        }
        // strtod also accepts "inf" and "nan" and turns "1e999" into infinity; this keeps such
        // values out of a price.
        if (!std::isfinite(d)) throw Engine::Error(mOp + ": \"" + key + "\" must be a finite number");
        return d;
    }

private:
    // The reference points into mDoc, so it is valid only as long as this Fields object. A key
    // that is present with null is found; only an absent key throws here.
    const Json& Find(const char* key) const {
        auto it = mDoc.find(key);
        if (it == mDoc.end()) throw Engine::Error(mOp + ": the JSON object has no \"" + key + "\"");
        return *it;
    }
    std::string mOp;
    Json mDoc;
};

}  // namespace

Ref<SDKClient> SDKClient::GetInstance() {
    if (!mInstance) {
        auto go = Engine::GameObject::Create(GO_NAME);
        Engine::Object::DontDestroyOnLoad(go.Shared());
        // The instance is stored before Initialize runs, so a nested GetInstance call during SDK
        // start-up gets this object instead of creating a second one.
        mInstance = go->AddComponent<SDKClient>();
        mInstance->Initialize();
    }
    return mInstance;
}

void SDKClient::Initialize() {
    Sdk().Init();
    // The listener is registered by the object's name, not by pointer, so results find this
    // component through the name given in GetInstance.
    Sdk().SetListener(objectName());
}

void SDKClient::Update() {
    // The channel is asked about its dialog only in the frame the key goes down. Without a dialog
    // the key does nothing here.
    if (Engine::Input::GetKeyDown(Engine::KeyCode::Escape) && Sdk().HasExitDialog()) Sdk().Exit();
}

void SDKClient::Login() {
    Util::Log("C#登录+++++++++++");
    Sdk().Login();
}

void SDKClient::Logout() {
    Sdk().Logout();
}

// Every key read here must be present, though its value may be null. Fields that the scripts' JSON
// does not supply are filled with "-1".
SdkRole SDKClient::RoleRecord(const std::string& param) {
    Fields f("SDKClient.SetData", param);
    SdkRole r;
    r.roleBalance = f.Text("balance");
    r.roleId = f.Text("role_id");
    r.roleLevel = f.Text("role_level");
    r.roleName = f.Text("role_name");
    r.partyName = "-1";
    r.serverId = f.Text("server_id");
    r.serverName = f.Text("server_name");
    r.vipLevel = f.Text("role_vip");
    r.roleCreateTime = f.Text("create_time");
    r.gender = "-1";
    r.power = f.Text("power");
    r.partyId = r.professionId = r.profession = r.partyRoleId = r.partyRoleName = r.friendList = "-1";
    return r;
}

void SDKClient::SetData(const std::string& param, int type) {
    // The record is complete before anything is reported, so a bad object reports nothing.
    const SdkRole role = RoleRecord(param);
    switch (type) {
        case 3:
            Sdk().ReportRole(Engine::SdkRoleEvent::UpdateRole, role);
            break;
        case 2:
            Sdk().ReportRole(Engine::SdkRoleEvent::CreateRole, role);
            break;
        case 1:
            Sdk().ReportRole(Engine::SdkRoleEvent::EnterGame, role);
            break;
        default:
            // An unknown type is only logged, but its JSON has already been read by then, so a
            // malformed object throws whatever the type is.
            Util::Log("SDKClient.SetData: type " + std::to_string(type) + " sends no role report");
            break;
    }
}

void SDKClient::GenerateOrder(const std::string& url, const std::string& param) {
    std::vector<std::string> pieces;
    // Splits at every comma and keeps empty pieces: "1,2,,4,5,6" gives six with an empty third,
    // and an empty param gives one. The values themselves therefore cannot contain a comma. Pieces
    // after the sixth are accepted but not sent.
    for (size_t start = 0;;) {
        size_t comma = param.find(',', start);
        pieces.push_back(param.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (pieces.size() < 6)
        throw Engine::Error("SDKClient.GenerateOrder: param needs six comma-separated values, got " +
                            std::to_string(pieces.size()));
    // The order server is a web server; a local path or another scheme would hand a file to the scripts.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        throw Engine::Error(
            "SDKClient.GenerateOrder: the order server address must start with http:// or "
            "https://, got \"" +
            url + "\"");
    StartCoroutine(RequestPurchase(url, std::move(pieces)));
}

// The parameters are taken by value because the coroutine goes on after GenerateOrder has
// returned; references to the caller's strings would dangle after the wait. It indexes pieces[0]
// to pieces[5] without checking, so a caller must pass at least six.
Engine::Routine SDKClient::RequestPurchase(std::string url, std::vector<std::string> pieces) {
    Engine::WebForm form;
    form.AddField("userid", pieces[0]);
    form.AddField("serverid", pieces[1]);
    form.AddField("uid", pieces[2]);
    form.AddField("platformid", pieces[3]);
    form.AddField("channel", pieces[4]);
    form.AddField("product_id", pieces[5]);
    form.AddField("appname", AppConst::AppID);
    Util::Log("请求生成订单:" + url);
    auto request = Engine::WebRequest::Post(url, form);
    request->Send();
    co_await request;
    // A failed request ends with a log line and sends no message to the scripts. The error text is
    // read before Dispose.
    if (request->isNetworkError() || request->isHttpError()) {
        Util::Log("生成订单号失败!" + request->error());
        request->Dispose();
        co_return;
    }
    // The reply is copied out first, so nothing below depends on the disposed request.
    const std::string body = request->text();
    request->Dispose();
    Util::Log("订单号返回:" + ShortText(body));
    // The product id came from the comma split and holds no comma, so the first comma in the
    // payload always ends it, even if the server's reply contains more.
    OnMessage("GENERATE_ORDER|" + pieces[5] + "," + body);
}

std::pair<Engine::SdkOrder, SdkRole> SDKClient::PaymentRecords(const std::string& param) {
    Fields f("SDKClient.Recharge", param);
    Engine::SdkOrder o;
    o.goodsId = f.Text("product_id");
    o.goodsName = f.Text("product_name");
    o.goodsDesc = f.Text("product_desc");
    o.quantifier = "个";
    o.cpOrderId = f.Text("order_id");
    o.callbackUrl = "-1";
    o.extrasParams = f.Text("extras_params");
    // One purchase is one item, so the unit price and the total are the same number: "6.00" or 6
    // both give price 6, count 1 and amount 6.
    o.price = o.amount = f.Number("product_price");
    o.count = 1;
    // Sets fewer fields than RoleRecord: gender, power and the party, profession and friend fields
    // keep the defaults of SdkRole.
    SdkRole r;
    r.roleBalance = f.Text("balance");
    r.roleId = f.Text("role_id");
    r.roleLevel = f.Text("role_level");
    r.roleName = f.Text("role_name");
    r.partyName = "-1";
    r.serverId = f.Text("server_id");
    r.serverName = f.Text("server_name");
    r.vipLevel = f.Text("role_vip");
    r.roleCreateTime = f.Text("create_time");
    return {o, r};
}

void SDKClient::Recharge(const std::string& param) {
    // Both records are built before Pay, so an error in the role part also stops the payment.
    auto [order, role] = PaymentRecords(param);
    Sdk().Pay(order, role);
}

void SDKClient::CopyTextToClipboard(const std::string& text) {
    Engine::Clipboard::Set(text);
}

void SDKClient::OpenURL(const std::string& url) {
    Engine::Application::OpenURL(url);
}

std::string SDKClient::GetDeviceID() {
    return Sdk().DeviceId();
}

void SDKClient::OnMessage(const std::string& param) {
    // Only the first "|" separates: a payload may hold "|" itself (an order number) and arrives whole.
    const size_t bar = param.find('|');
    // Without a "|" the whole text is the code and the payload is empty.
    std::string code = param.substr(0, bar);
    std::string payload = bar == std::string::npos ? std::string() : param.substr(bar + 1);
    std::string shown = param;
    // These two codes carry "id,token", so the logged copy is masked after the first comma:
    // "LOGIN_SUCCEED|42,abcdefghijkl" is logged as "LOGIN_SUCCEED|42,***ijkl". The scripts still
    // receive the full token. A new code that carries a credential must be added here.
    if ((code == "LOGIN_SUCCEED" || code == "SWITCH_ACCOUNT") && payload.find(',') != std::string::npos) {
        const size_t comma = payload.find(',');
        shown = code + "|" + payload.substr(0, comma + 1) + Masked(payload.substr(comma + 1));
    }
    Util::Log("OnMessage:" + shown);
    // The strings are moved away here, so logging and masking have to come before this line.
    const Engine::Value args[] = {Engine::Value(std::move(code)), Engine::Value(std::move(payload))};
    ScriptCall::CallMethod(LUA_RECEIVER, LUA_METHOD, args);
}

void SDKClient::showLog(const std::string& title, const std::string& message) {
    Util::Log("title: " + title + ", message: " + message);
}

void SDKClient::onInitSuccess() {
    showLog("onInitSuccess", "");
}

void SDKClient::onInitFailed(const Engine::SdkError& error) {
    showLog("onInitFailed", "msg: " + error.message);
}

void SDKClient::onLoginSuccess(const Engine::SdkUser& user) {
    showLog("onLoginSuccess", UserText(user));
    Engine::Log::Info("callFunctionWithResult is " + Sdk().CallFunctionWithResult(0));
    OnMessage("LOGIN_SUCCEED|" + user.userId + "," + user.token);
}

void SDKClient::onSwitchAccountSuccess(const Engine::SdkUser& user) {
    showLog("onSwitchAccountSuccess", UserText(user));
    OnMessage("SWITCH_ACCOUNT|" + user.userId + "," + user.token);
}

void SDKClient::onLoginFailed(const Engine::SdkError& error) {
    showLog("onLoginFailed", "msg: " + error.message);
    OnMessage("LOGIN_FAILED|");
}

void SDKClient::onLogoutSuccess() {
    showLog("onLogoutSuccess", "");
    OnMessage("LOGOUT_SUCCEED|");
}

void SDKClient::onSucceed(const std::string& infos) {
    showLog("onSucceed", infos);
}

void SDKClient::onFailed(const std::string& message) {
    showLog("onFailed", "msg: " + message);
}

void SDKClient::onPaySuccess(const Engine::SdkPayResult& result) {
    showLog("onPaySuccess", PayText(result));
    OnMessage("PURCHASE_SUCCEED|");
}

void SDKClient::onPayFailed(const Engine::SdkPayResult& result) {
    showLog("onPayFailed", PayText(result));
    // Failure and cancellation hand the order's extraParam back to the scripts, while success
    // sends an empty payload.
    OnMessage("PURCHASE_FAILED|" + result.extraParam);
}

void SDKClient::onPayCancel(const Engine::SdkPayResult& result) {
    showLog("onPayCancel", PayText(result));
    OnMessage("PURCHASE_CANCEL|" + result.extraParam);
}

void SDKClient::onExitSuccess() {
    showLog("onExitSuccess", "");
    // The game ends only when the channel reports the exit as done; Update merely asks for it.
    Sdk().ExitGame();
}

void SDKClient::onPrivaceAgree() {
    Sdk().Init();
}

void SDKClient::onPrivaceRefuse() {
    showLog("onPrivaceRefuse", "onPrivaceRefuse");
}

void SDKClient::onCallbackSuccess(const std::string& msg) {
    showLog("onCallbackSuccess", msg);
}

void SDKClient::onCallbackFaild(const std::string& msg) {
    showLog("onCallbackFaild", msg);
}

// The quoted names are what scripts call, so renaming one breaks them even if the C++ method
// stays. OnMessage, Initialize and the channel callbacks are not registered here.
void SDKClient::Bind(Engine::TypeRegistry& r) {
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
}

}  // namespace Quarzel
