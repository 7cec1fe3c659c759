#pragma once
// The desktop channel: a channel SDK that behaves like a real one without a channel behind it. Every call
// returns at once and its result arrives later as an engine message to the listener's object, after a
// delay counted in unscaled game time, so under the fixed-step clock a result lands at a frame that only
// depends on the delay, never on the machine's speed.
//
// What the channel answers is set by "desktop-channel.json" in the writable data folder (read again at
// every call, so a developer can change it while the game runs; docs/sdk.md has the format) or by a test
// through SetOutcomes, which fixes the outcomes and stops the file from being read. Every call the host
// makes is recorded; analytics reports are also appended as JSON lines to a file in the data folder.
//
//   auto channel = std::make_shared<Engine::DesktopChannel>();
//   Engine::DesktopChannel::Outcomes o;
//   o.pay = Engine::DesktopChannel::PayOutcome::Cancel;
//   o.payExtra = "from-test";
//   channel->SetOutcomes(o);
//   Engine::ChannelSdk::Install(channel);
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sdk/ChannelSdk.h"

namespace Engine {

class Runtime;

class DesktopChannel : public ChannelSdk {
public:
    static constexpr const char* kSettingsFile = "desktop-channel.json";

    enum class LoginOutcome { Success, Fail, Switch };
    enum class PayOutcome { Success, Fail, Cancel };
    enum class PrivacyOutcome { None, Agree, Refuse };

    struct Outcomes {
        double delay = 0.2;  // seconds of unscaled game time before a result arrives
        bool initSucceeds = true;
        std::string initError = "desktop channel: init refused";
        PrivacyOutcome privacy = PrivacyOutcome::None;  // asked at the first Init only
        LoginOutcome login = LoginOutcome::Success;
        SdkUser user{"", "10001", "desktop-player", "desktop-token"};
        std::string loginError = "desktop channel: login refused";
        PayOutcome pay = PayOutcome::Success;
        std::optional<std::string> payExtra;  // the pay result's extra parameter; unset: the order's
        bool exitDialog = false;
        bool exitConfirms = true;  // the player confirms the exit dialog
        std::string deviceId = "desktop-device";
        std::string analyticsFile = "analytics.jsonl";  // in the data folder; empty: not written
    };

    // One call the host made, with what it passed.
    struct Call {
        std::string operation;  // "Init", "SetListener", "Login", "ReportRole", "Pay", "Track"...
        std::optional<SdkRoleEvent> event;
        std::optional<SdkRole> role;
        std::optional<SdkOrder> order;
        nlohmann::ordered_json args;  // Track's arguments; SetListener's {"object": name}
    };

    DesktopChannel() = default;
    ~DesktopChannel() override;

    void Init() override;
    void SetListener(const std::string& objectName) override;
    bool HasExitDialog() override;
    void Exit() override;
    void ExitGame() override;
    void Login() override;
    void Logout() override;
    void ReportRole(SdkRoleEvent event, const SdkRole& role) override;
    void Pay(const SdkOrder& order, const SdkRole& role) override;
    std::string DeviceId() override;
    std::string CallFunctionWithResult(int code) override;
    void Track(const std::string& operation, const nlohmann::ordered_json& args) override;

    // Fixes the outcomes; the settings file is no longer read.
    void SetOutcomes(const Outcomes& outcomes);
    // The outcomes in force (the settings file read now, unless fixed).
    Outcomes outcomes();
    // The player switches account in the channel's own screens: onSwitchAccountSuccess follows.
    void SwitchAccount(const SdkUser& user);

    const std::vector<Call>& calls() const { return mCalls; }
    // The calls of one operation, in order.
    std::vector<Call> Calls(const std::string& operation) const;
    void ClearCalls() { mCalls.clear(); }
    // Results scheduled and not yet handed to the runtime.
    int pendingResults() const { return static_cast<int>(mPending.size()); }

    // Reads a settings document over defaults; each bad key is logged (naming where) and left at its
    // default. Exposed for tests of the format.
    static Outcomes ParseSettings(const std::string& text, const std::string& where, Outcomes defaults);

private:
    struct Pending {
        double due;
        std::string method, argument;
    };
    void Record(std::string operation, nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                std::optional<SdkRoleEvent> event = {}, std::optional<SdkRole> role = {},
                std::optional<SdkOrder> order = {});
    void Schedule(std::string method, std::string argument);
    void Attach();
    void DeliverDue();

    std::optional<Outcomes> mFixed;
    std::string mListener;
    bool mConsented = false;
    int mOrderSerial = 0;
    std::vector<Call> mCalls;
    std::vector<Pending> mPending;
    // The frame hook lives in the runtime; the token dies with the hook when the runtime goes.
    Runtime* mRuntime = nullptr;
    int mHook = 0;
    std::weak_ptr<int> mHookToken;
};

}  // namespace Engine
