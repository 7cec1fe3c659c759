/*
 * Plays the part of a distribution channel on the desktop, with results chosen by settings instead
 * of a real service. Each host call is recorded, then looks up the configured outcomes and, where
 * a result is expected, schedules a message. An end-of-frame hook on the current Runtime moves due
 * messages to the listener object's queue. The hook captures the channel, so Attach and the
 * destructor track which runtime holds it. SetListener has to run before a result falls due, or
 * that result is dropped.
 */
#include "engine/sdk/DesktopChannel.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace Engine {

namespace {

using Json = nlohmann::ordered_json;

std::string DataFile(const std::string& name) {
    return Application::persistentDataPath() + "/" + name;
}

Json RoleJson(const SdkRole& r) {
    return Json{{"serverName", r.serverName},
                {"serverId", r.serverId},
                {"roleName", r.roleName},
                {"roleId", r.roleId},
                {"roleBalance", r.roleBalance},
                {"vipLevel", r.vipLevel},
                {"roleLevel", r.roleLevel},
                {"partyName", r.partyName},
                {"roleCreateTime", r.roleCreateTime},
                {"profession", r.profession},
                {"gender", r.gender},
                {"power", r.power},
                {"partyId", r.partyId},
                {"professionId", r.professionId},
                {"partyRoleId", r.partyRoleId},
                {"partyRoleName", r.partyRoleName},
                {"friendList", r.friendList}};
}

Json OrderJson(const SdkOrder& o) {
    return Json{{"goodsId", o.goodsId},
                {"goodsName", o.goodsName},
                {"goodsDesc", o.goodsDesc},
                {"quantifier", o.quantifier},
                {"cpOrderId", o.cpOrderId},
                {"callbackUrl", o.callbackUrl},
                {"extrasParams", o.extrasParams},
                {"price", o.price},
                {"amount", o.amount},
                {"count", o.count}};
}

// The text after the switch covers a number cast to the enum that matches none of its names.
const char* EventName(SdkRoleEvent e) {
    switch (e) {
        case SdkRoleEvent::EnterGame:
            return "enterGame";
        case SdkRoleEvent::CreateRole:
            return "createRole";
        case SdkRoleEvent::UpdateRole:
            return "updateRole";
    }
    return "?";
}

// One settings key: a choice among names, a flag, a number or a text; a wrong one is logged and skipped.
struct Reader {
    // Both members are references, so a Reader must not outlive the document and the path text it
    // was built from.
    const Json& doc;
    const std::string& where;

    // The type test is passed as a Json member function, such as &Json::is_string. A missing key
    // returns null silently and a wrong type returns null with a warning, so callers need only one
    // check. The result points into doc.
    const Json* Get(const char* key, bool (Json::*is)() const, const char* expected) const {
        auto it = doc.find(key);
        if (it == doc.end()) return nullptr;
        if (!((*it).*is)()) {
            Log::Warning(where + ": \"" + key + "\" must be " + expected + "; its default is kept");
            return nullptr;
        }
        return &*it;
    }
    // Here and in Flag and Choice, out is written only on a valid value; otherwise it keeps the
    // default it came in with.
    void Text(const char* key, std::string& out) const {
        if (auto* v = Get(key, &Json::is_string, "a text")) out = v->get<std::string>();
    }
    void Flag(const char* key, bool& out) const {
        if (auto* v = Get(key, &Json::is_boolean, "true or false")) out = v->get<bool>();
    }
    // Tries the names in order and collects those that did not match. The list is complete only
    // when all have failed, which is when the warning prints it, for example as "none", "agree",
    // "refuse".
    template <class E>
    void Choice(const char* key, E& out, std::initializer_list<std::pair<const char*, E>> names) const {
        auto* v = Get(key, &Json::is_string, "a text");
        if (!v) return;
        std::string list;
        for (auto& [name, value] : names) {
            if (*v == name) {
                out = value;
                return;
            }
            list += std::string(list.empty() ? "" : ", ") + "\"" + name + "\"";
        }
        Log::Warning(where + ": \"" + key + "\" must be one of " + list + "; its default is kept");
    }
};

}  // namespace

// The hook's callback uses this channel, so it must be removed before the channel goes. The token
// and the current-runtime test come first because mRuntime may point to a runtime that no longer
// exists.
DesktopChannel::~DesktopChannel() {
    if (!mHookToken.expired() && Runtime::TryCurrent() == mRuntime && mRuntime) mRuntime->RemoveHook(mHook);
}

// Starts from the outcomes passed in and overrides them key by key, so one bad value costs only
// its own setting and the rest of the file still applies.
DesktopChannel::Outcomes DesktopChannel::ParseSettings(const std::string& text, const std::string& where,
                                                       Outcomes o) {
    Json doc = Json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        Log::Warning(where + ": not a JSON object; the desktop channel keeps its defaults");
        return o;
    }
    static const char* const known[] = {
        "delay", "init",     "initError",  "privacy",      "login",    "user",         "loginError",
        "pay",   "payExtra", "exitDialog", "exitConfirms", "deviceId", "analyticsFile"};
    // Unknown keys are reported but do no more, which brings a misspelt setting to light. A new
    // setting must be added to the known list as well as read below.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }) ==
            std::end(known))
            Log::Warning(where + ": unknown key \"" + it.key() + "\"");

    Reader r{doc, where};
    if (auto* v = r.Get("delay", &Json::is_number, "a number of seconds")) {
        double d = v->get<double>();
        // Both ends are allowed: 0 and 3600 are accepted, 3601 keeps the default.
        if (d >= 0 && d <= 3600)
            o.delay = d;
        else
            Log::Warning(where + ": \"delay\" must be between 0 and 3600 seconds; its default is kept");
    }
    r.Choice("init", o.initSucceeds, {{"success", true}, {"fail", false}});
    r.Text("initError", o.initError);
    r.Choice("privacy", o.privacy,
             {{"none", PrivacyOutcome::None},
              {"agree", PrivacyOutcome::Agree},
              {"refuse", PrivacyOutcome::Refuse}});
    r.Choice(
        "login", o.login,
        {{"success", LoginOutcome::Success}, {"fail", LoginOutcome::Fail}, {"switch", LoginOutcome::Switch}});
    // The inner keys are optional too: a user with only "name" keeps the default id and token.
    if (auto* u = r.Get("user", &Json::is_object, "an object with \"id\", \"name\" and \"token\"")) {
        Reader ur{*u, where};
        ur.Text("id", o.user.userId);
        ur.Text("name", o.user.userName);
        ur.Text("token", o.user.token);
    }
    r.Text("loginError", o.loginError);
    r.Choice("pay", o.pay,
             {{"success", PayOutcome::Success}, {"fail", PayOutcome::Fail}, {"cancel", PayOutcome::Cancel}});
    // Read through Get rather than Text because payExtra is optional: when absent, Pay echoes the
    // order's extrasParams, while an empty text given here replaces them with nothing.
    if (auto* v = r.Get("payExtra", &Json::is_string, "a text")) o.payExtra = v->get<std::string>();
    r.Flag("exitDialog", o.exitDialog);
    r.Flag("exitConfirms", o.exitConfirms);
    r.Text("deviceId", o.deviceId);
    // An empty name passes the check below and turns the report file off in Track.
    r.Text("analyticsFile", o.analyticsFile);
    if (o.analyticsFile.find('/') != std::string::npos || o.analyticsFile == "." || o.analyticsFile == "..") {
        // A plain file name: the report file stays inside the data folder.
        Log::Warning(where + ": \"analyticsFile\" must be a plain file name; \"analytics.jsonl\" is used");
        o.analyticsFile = "analytics.jsonl";
    }
    return o;
}

// From here on the settings file is no longer read.
void DesktopChannel::SetOutcomes(const Outcomes& outcomes) {
    mFixed = outcomes;
}

// The file is read again on each call, so an edit takes effect at the next operation without a
// restart. A file that cannot be opened gives the built-in defaults.
DesktopChannel::Outcomes DesktopChannel::outcomes() {
    if (mFixed) return *mFixed;
    const std::string path = DataFile(kSettingsFile);
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return ParseSettings(text.str(), path, {});
}

// Keeps the typed event, role and order beside the JSON arguments; an operation that lacks one
// leaves it unset.
void DesktopChannel::Record(std::string operation, nlohmann::ordered_json args,
                            std::optional<SdkRoleEvent> event, std::optional<SdkRole> role,
                            std::optional<SdkOrder> order) {
    mCalls.push_back({std::move(operation), event, std::move(role), std::move(order), std::move(args)});
}

// Returns copies, in the order the calls were made.
std::vector<DesktopChannel::Call> DesktopChannel::Calls(const std::string& operation) const {
    std::vector<Call> out;
    for (const Call& c : mCalls)
        if (c.operation == operation) out.push_back(c);
    return out;
}

// Hooks the channel to the current runtime, once per runtime. Schedule calls it each time, since a
// runtime may have appeared or been replaced since the last result.
void DesktopChannel::Attach() {
    Runtime* rt = Runtime::TryCurrent();
    // Comparing addresses is not enough, as a new runtime can be allocated where the old one was.
    // The expired token tells them apart.
    if (rt && rt == mRuntime && !mHookToken.expired()) return;
    // A new runtime (tests make one per case): what the old one had scheduled belongs to its clock.
    mPending.clear();
    mRuntime = rt;
    if (!rt) return;
    // The hook's closure keeps the only lasting strong reference to the token. When the runtime
    // discards the closure, mHookToken expires, which shows that the hook is gone without touching
    // the runtime.
    auto token = std::make_shared<int>(0);
    mHookToken = token;
    mHook = rt->AddHook(FramePhase::EndOfFrame, [this, token] { DeliverDue(); });
}

// Due times use unscaled time, so a changed time scale does not delay a result. The delay is
// looked up here, separately from the outcomes the calling method has read.
void DesktopChannel::Schedule(std::string method, std::string argument) {
    Attach();
    if (!mRuntime) {
        Log::Warning("desktop channel: no engine runtime; " + method + " is dropped");
        return;
    }
    mPending.push_back(
        {mRuntime->time().unscaledTime + outcomes().delay, std::move(method), std::move(argument)});
}

// At the end of a frame: what is due by the next frame's time (this frame's step ahead) is queued for
// that frame's message phase, so a result lands at the first frame whose time has reached its due time.
void DesktopChannel::DeliverDue() {
    // With a due time of 10.5 and steps of 0.1, the frame at 10.4 computes 10.5 and queues the
    // message for the next frame. The 1e-9 below absorbs rounding in that sum.
    const double now = mRuntime->time().unscaledTime + mRuntime->time().unscaledDeltaTime;
    std::vector<Pending> due;
    // Due entries are moved out before any is queued, so the loop below does not iterate over
    // mPending itself.
    std::erase_if(mPending, [&](Pending& p) {
        if (p.due > now + 1e-9) return false;
        due.push_back(std::move(p));
        return true;
    });
    // The listener is looked up at delivery, not when the result was scheduled: after a
    // SetListener, results still pending go to the new object.
    for (auto& p : due) {
        if (mListener.empty()) {
            Log::Warning("desktop channel: no listener registered; " + p.method + " is dropped");
            continue;
        }
        mRuntime->QueueMessage(mListener, p.method, p.argument);
    }
}

// Schedules one message per call. With privacy set to agree, the first Init yields only
// onPrivaceAgree and the second yields the init result; with refuse, mConsented stays false and
// each Init is refused again.
void DesktopChannel::Init() {
    Record("Init");
    Outcomes o = outcomes();
    if (!mConsented && o.privacy != PrivacyOutcome::None) {
        // The consent dialog comes first; agreeing makes the host initialise again.
        if (o.privacy == PrivacyOutcome::Agree) {
            // Set at once rather than on delivery, so an Init made before the message arrives
            // already goes past the consent step.
            mConsented = true;
            Schedule("onPrivaceAgree", "");
        } else {
            Schedule("onPrivaceRefuse", "");
        }
        return;
    }
    if (o.initSucceeds)
        Schedule("onInitSuccess", "");
    else
        Schedule("onInitFailed", SdkMessage::Encode(SdkError{o.initError}));
}

void DesktopChannel::SetListener(const std::string& objectName) {
    Record("SetListener", Json{{"object", objectName}});
    mListener = objectName;
}

bool DesktopChannel::HasExitDialog() {
    Record("HasExitDialog");
    return outcomes().exitDialog;
}

// Without exitConfirms nothing is sent back, as when the player dismisses the dialog.
void DesktopChannel::Exit() {
    Record("Exit");
    if (outcomes().exitConfirms) Schedule("onExitSuccess", "");
}

void DesktopChannel::ExitGame() {
    Record("ExitGame");
    Application::Quit();
}

// The outcomes are read once into a local copy, so the chosen branch and the user or error text it
// sends come from the same settings.
void DesktopChannel::Login() {
    Record("Login");
    Outcomes o = outcomes();
    switch (o.login) {
        case LoginOutcome::Success:
            Schedule("onLoginSuccess", SdkMessage::Encode(o.user));
            break;
        case LoginOutcome::Switch:
            Schedule("onSwitchAccountSuccess", SdkMessage::Encode(o.user));
            break;
        case LoginOutcome::Fail:
            Schedule("onLoginFailed", SdkMessage::Encode(SdkError{o.loginError}));
            break;
    }
}

void DesktopChannel::Logout() {
    Record("Logout");
    Schedule("onLogoutSuccess", "");
}

// Sends the result without a Login call before it, as when the account changes on the channel's
// side. It is not recorded, because the host did not ask for it.
void DesktopChannel::SwitchAccount(const SdkUser& user) {
    Schedule("onSwitchAccountSuccess", SdkMessage::Encode(user));
}

void DesktopChannel::ReportRole(SdkRoleEvent event, const SdkRole& role) {
    Record("ReportRole", Json{{"event", EventName(event)}, {"role", RoleJson(role)}}, event, role);
}

// The order id comes from a counter raised before use, so repeated payments on this channel get
// different ids. cpOrderId is returned unchanged, which lets the game match the result to its
// order.
void DesktopChannel::Pay(const SdkOrder& order, const SdkRole& role) {
    Record("Pay", Json{{"order", OrderJson(order)}, {"role", RoleJson(role)}}, {}, role, order);
    Outcomes o = outcomes();
    SdkPayResult result{"desktop-" + std::to_string(++mOrderSerial), order.cpOrderId,
                        o.payExtra.value_or(order.extrasParams)};
    const char* method = o.pay == PayOutcome::Success ? "onPaySuccess"
                         : o.pay == PayOutcome::Fail  ? "onPayFailed"
                                                      : "onPayCancel";
    Schedule(method, SdkMessage::Encode(result));
}

std::string DesktopChannel::DeviceId() {
    Record("DeviceId");
    return outcomes().deviceId;
}

// Code 5 returns "desktop channel: no function 5".
std::string DesktopChannel::CallFunctionWithResult(int code) {
    Record("CallFunctionWithResult", Json{{"code", code}});
    return code == 0 ? "undefined function" : "desktop channel: no function " + std::to_string(code);
}

// Records the call first, so it shows up in Calls even when the report file is turned off or
// cannot be written.
void DesktopChannel::Track(const std::string& operation, const nlohmann::ordered_json& args) {
    Record("Track", Json{{"op", operation}, {"args", args}});
    const std::string file = outcomes().analyticsFile;
    if (file.empty()) return;
    const std::string path = DataFile(file);
    std::error_code ec;
    // The error code is not checked here; if the folder is missing, opening the file fails and the
    // stream test at the end reports it.
    std::filesystem::create_directories(Application::persistentDataPath(), ec);
    // An append-only report: one whole line per write, so a reader never sees half an event.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    Json line{{"op", operation}, {"args", args}};
    // Init and ADInit carry the analytics app key: the file keeps only its last four characters.
    if ((operation == "Init" || operation == "ADInit") && line["args"].contains("id") &&
        line["args"]["id"].is_string()) {
        // A twelve-character id "abcd1234wxyz" is written as "***wxyz". With eight characters or
        // fewer, the last four would be at least half of the id, so none are shown.
        const std::string id = line["args"]["id"].get<std::string>();
        line["args"]["id"] = id.size() > 8 ? "***" + id.substr(id.size() - 4) : "***";
    }
    // The frame number is left out when no runtime exists.
    if (Runtime* rt = Runtime::TryCurrent()) line["frame"] = rt->time().frameCount;
    // dump without an indent escapes line breaks inside texts, so each event takes exactly one
    // line.
    out << line.dump() + "\n";
    // Flushing before the test makes a failed write show in the stream's state instead of going
    // unnoticed at close.
    out.flush();
    if (!out) Log::Warning("desktop channel: cannot write the analytics file " + path);
}

}  // namespace Engine
