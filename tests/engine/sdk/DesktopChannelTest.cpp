// The desktop channel as a channel must behave: results only later, as engine messages to the listener's
// object, at frames fixed by the delay under the fixed-step clock; outcomes from the settings file or the
// test; every call recorded; analytics appended as JSON lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/sdk/DesktopChannel.h"

namespace {

namespace fs = std::filesystem;
using namespace Engine;
using Json = nlohmann::ordered_json;

// Writes each callback as one line, with the fields it carried.
class Journal : public ChannelSdkListener {
public:
    QZ_COMPONENT(Journal, "Journal")
    std::vector<std::string> got;
    std::vector<long> frames;
    void Note(std::string s) {
        got.push_back(std::move(s));
        frames.push_back(Runtime::Current().time().frameCount);
    }
    void onInitSuccess() override { Note("onInitSuccess"); }
    void onInitFailed(const SdkError& e) override { Note("onInitFailed " + e.message); }
    void onLoginSuccess(const SdkUser& u) override {
        Note("onLoginSuccess " + u.userId + " " + u.userName + " " + u.token);
    }
    void onSwitchAccountSuccess(const SdkUser& u) override {
        Note("onSwitchAccountSuccess " + u.userId + " " + u.token);
    }
    void onLoginFailed(const SdkError& e) override { Note("onLoginFailed " + e.message); }
    void onLogoutSuccess() override { Note("onLogoutSuccess"); }
    void onPaySuccess(const SdkPayResult& p) override {
        Note("onPaySuccess " + p.orderId + " " + p.cpOrderId + " " + p.extraParam);
    }
    void onPayFailed(const SdkPayResult& p) override {
        Note("onPayFailed " + p.cpOrderId + " " + p.extraParam);
    }
    void onPayCancel(const SdkPayResult& p) override {
        Note("onPayCancel " + p.cpOrderId + " " + p.extraParam);
    }
    void onExitSuccess() override { Note("onExitSuccess"); }
    void onPrivaceAgree() override { Note("onPrivaceAgree"); }
    void onPrivaceRefuse() override { Note("onPrivaceRefuse"); }
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        data = fs::temp_directory_path() / ("qz-sdk-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data);
        fs::create_directories(data);
        Application::SetPersistentDataPath(data.string());
        rt = std::make_unique<Runtime>();
        rt->SetClock(ClockMode::FixedStep, 1.0 / 60);
        listener = GameObject::Create("SDKClient")->AddComponent<Journal>();
        channel = std::make_shared<DesktopChannel>();
        channel->SetListener("SDKClient");
    }
    void TearDown() override {
        channel.reset();
        rt.reset();
        fs::remove_all(data);
    }
    void Fix(std::function<void(DesktopChannel::Outcomes&)> edit) {
        DesktopChannel::Outcomes o;
        o.delay = 0;
        edit(o);
        channel->SetOutcomes(o);
    }
    void WriteSettings(const std::string& text) {
        std::ofstream(data / DesktopChannel::kSettingsFile) << text;
    }

    fs::path data;
    LogCapture log;
    std::unique_ptr<Runtime> rt;
    Ref<Journal> listener;
    std::shared_ptr<DesktopChannel> channel;
};

TEST_F(Desktop, ResultsArriveOnlyLaterAtTheFrameTheDelayFixes) {
    Fix([](auto& o) { o.delay = 0.11; });
    rt->Tick();  // frame 1: the call is made at game time 1/60
    channel->Login();
    EXPECT_TRUE(listener->got.empty()) << "never inside the call";
    // Due at 1/60 + 0.11 s: frame 8 (8/60 s) is the first whose time has reached it.
    rt->RunFrames(6);
    EXPECT_TRUE(listener->got.empty());
    rt->Tick();
    ASSERT_EQ(listener->got.size(), 1u);
    EXPECT_EQ(listener->frames[0], 8);

    // Counted in unscaled time: a paused game still gets its results.
    Fix([](auto& o) { o.delay = 0; });
    rt->time().timeScale = 0;
    channel->Logout();  // between frames 8 and 9: queued at the end of frame 9
    rt->RunFrames(2);
    EXPECT_EQ(listener->got.back(), "onLogoutSuccess");
    EXPECT_EQ(listener->frames.back(), 10);
}

TEST_F(Desktop, EachOutcomeGivesItsCallbackWithItsFields) {
    struct Case {
        const char* what;
        std::function<void(DesktopChannel::Outcomes&)> outcome;
        std::function<void(DesktopChannel&)> call;
        std::vector<std::string> expected;
    };
    SdkOrder order;
    order.cpOrderId = "QZ1";
    order.extrasParams = "order-extra";
    const std::vector<Case> cases = {
        {"init", [](auto&) {}, [](auto& c) { c.Init(); }, {"onInitSuccess"}},
        {"init fails",
         [](auto& o) {
             o.initSucceeds = false;
             o.initError = "no network";
         },
         [](auto& c) { c.Init(); },
         {"onInitFailed no network"}},
        {"privacy agreed, then init again",
         [](auto& o) { o.privacy = DesktopChannel::PrivacyOutcome::Agree; },
         [](auto& c) { c.Init(); },
         {"onPrivaceAgree"}},
        {"privacy refused",
         [](auto& o) { o.privacy = DesktopChannel::PrivacyOutcome::Refuse; },
         [](auto& c) { c.Init(); },
         {"onPrivaceRefuse"}},
        {"login",
         [](auto& o) {
             o.user = {"", "42", "Ann", "tok"};
         },
         [](auto& c) { c.Login(); },
         {"onLoginSuccess 42 Ann tok"}},
        {"login fails",
         [](auto& o) {
             o.login = DesktopChannel::LoginOutcome::Fail;
             o.loginError = "bad";
         },
         [](auto& c) { c.Login(); },
         {"onLoginFailed bad"}},
        {"login switches",
         [](auto& o) { o.login = DesktopChannel::LoginOutcome::Switch; },
         [](auto& c) { c.Login(); },
         {"onSwitchAccountSuccess 10001 desktop-token"}},
        {"switch in the channel's screens",
         [](auto&) {},
         [](auto& c) {
             c.SwitchAccount({"", "7", "B", "t7"});
         },
         {"onSwitchAccountSuccess 7 t7"}},
        {"pay", [](auto&) {}, [&](auto& c) { c.Pay(order, {}); }, {"onPaySuccess desktop-1 QZ1 order-extra"}},
        {"pay fails with a given extra",
         [](auto& o) {
             o.pay = DesktopChannel::PayOutcome::Fail;
             o.payExtra = "x|y";
         },
         [&](auto& c) { c.Pay(order, {}); },
         {"onPayFailed QZ1 x|y"}},
        {"pay cancelled",
         [](auto& o) { o.pay = DesktopChannel::PayOutcome::Cancel; },
         [&](auto& c) { c.Pay(order, {}); },
         {"onPayCancel QZ1 order-extra"}},
        {"exit confirmed", [](auto&) {}, [](auto& c) { c.Exit(); }, {"onExitSuccess"}},
        {"exit dialog dismissed", [](auto& o) { o.exitConfirms = false; }, [](auto& c) { c.Exit(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener->got.clear();
        channel = std::make_shared<DesktopChannel>();
        channel->SetListener("SDKClient");
        Fix(c.outcome);
        c.call(*channel);
        rt->RunFrames(2);
        EXPECT_EQ(listener->got, c.expected);
    }
    // Agreeing is asked once: the init that follows goes through.
    channel = std::make_shared<DesktopChannel>();
    channel->SetListener("SDKClient");
    Fix([](auto& o) { o.privacy = DesktopChannel::PrivacyOutcome::Agree; });
    listener->got.clear();
    channel->Init();
    rt->RunFrames(2);
    channel->Init();
    rt->RunFrames(2);
    EXPECT_EQ(listener->got, (std::vector<std::string>{"onPrivaceAgree", "onInitSuccess"}));
}

TEST_F(Desktop, TheSettingsFileIsReadAtEveryCallAndBadKeysKeepTheirDefaults) {
    WriteSettings(R"({"delay": 0, "pay": "cancel", "payExtra": "from-file", "exitDialog": true,
                      "deviceId": "dev-9", "user": {"id": "u5", "token": "t5"}})");
    SdkOrder order;
    order.cpOrderId = "N1";
    channel->Pay(order, {});
    channel->Login();
    rt->RunFrames(2);
    EXPECT_EQ(listener->got,
              (std::vector<std::string>{"onPayCancel N1 from-file", "onLoginSuccess u5 desktop-player t5"}));
    EXPECT_TRUE(channel->HasExitDialog());
    EXPECT_EQ(channel->DeviceId(), "dev-9");

    WriteSettings(
        R"({"delay": "soon", "pay": "maybe", "exitDialog": 1, "loginn": "fail", "analyticsFile": "../x"})");
    auto o = channel->outcomes();
    EXPECT_EQ(o.delay, 0.2);
    EXPECT_EQ(o.pay, DesktopChannel::PayOutcome::Success);
    EXPECT_FALSE(o.exitDialog);
    EXPECT_EQ(o.analyticsFile, "analytics.jsonl");
    const std::string file = (data / DesktopChannel::kSettingsFile).string();
    for (const char* fragment :
         {": \"delay\" must be", ": \"pay\" must be one of \"success\", \"fail\", \"cancel\"",
          ": \"exitDialog\" must be", ": unknown key \"loginn\"", ": \"analyticsFile\" must be"})
        EXPECT_TRUE(log.Contains(LogLevel::Warning, file + fragment)) << fragment;

    WriteSettings("[1, 2");
    EXPECT_EQ(channel->outcomes().deviceId, "desktop-device");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "not a JSON object"));
}

TEST_F(Desktop, CallsAreRecordedAndAnalyticsAppendJsonLinesWithTheKeyMasked) {
    Fix([](auto&) {});
    SdkRole role;
    role.roleId = "r1";
    role.power = "9000";
    channel->ReportRole(SdkRoleEvent::UpdateRole, role);
    channel->Track("Init", Json{{"id", "0123456789ABCDEF0123456789ABCDEF"}, {"channel", "desktop"}});
    channel->Track("ItemUse", Json{{"name", nullptr}, {"number", 3}});
    ASSERT_EQ(channel->calls().size(), 4u);
    EXPECT_EQ(channel->calls()[0].operation, "SetListener");
    const auto reports = channel->Calls("ReportRole");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(*reports[0].event, SdkRoleEvent::UpdateRole);
    EXPECT_EQ(reports[0].role->power, "9000");
    EXPECT_EQ(reports[0].args["role"]["roleId"], "r1");
    EXPECT_EQ(channel->Calls("Track")[0].args["args"]["id"], "0123456789ABCDEF0123456789ABCDEF")
        << "the channel itself gets the key";

    std::ifstream in(data / "analytics.jsonl");
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["op"], "Init");
    EXPECT_EQ(lines[0]["args"]["id"], "***CDEF") << "the file never holds the key";
    EXPECT_EQ(lines[0]["args"]["channel"], "desktop");
    EXPECT_EQ(lines[1]["args"], (Json{{"name", nullptr}, {"number", 3}}));
}

TEST_F(Desktop, ANewRuntimeDropsTheOldOnesResultsAndAChannelGoneLeavesNoHook) {
    Fix([](auto& o) { o.delay = 1; });
    channel->Login();
    listener.Reset();
    rt.reset();  // the pending login belonged to that runtime's clock
    rt = std::make_unique<Runtime>();
    listener = GameObject::Create("SDKClient")->AddComponent<Journal>();
    Fix([](auto& o) { o.delay = 0; });
    channel->Logout();
    rt->RunFrames(90);
    EXPECT_EQ(listener->got, std::vector<std::string>{"onLogoutSuccess"});

    channel->Login();
    channel.reset();  // its frame hook goes with it
    rt->RunFrames(3);
    EXPECT_EQ(listener->got.size(), 1u);

    channel = std::make_shared<DesktopChannel>();
    Fix([](auto& o) { o.delay = 0; });
    channel->Login();
    rt->RunFrames(2);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "no listener registered; onLoginSuccess is dropped"));
}

}  // namespace
