// The demo's purchase end to end: the menu's shop button, an order number from the order endpoint of the
// demo's server (the `quarzel serve` server), the desktop channel's payment, and its result on the button,
// for a payment that succeeds, one that is declined and one the player cancels. The outcome is set the
// way a developer sets it: desktop-channel.json in the data folder.
#include <chrono>

#include "app/Main.h"
#include "base/AppConst.h"
#include "engine/render/Player.h"
#include "engine/tween/Shortcuts.h"
#include "engine/ui/Text.h"
#include "tests/demo/DemoHost.h"
#include "tests/demo/DemoKit.h"
#include "tests/sdk/SdkKit.h"
#include "tools/Packer.h"
#include "tools/serve/StaticServer.h"

namespace SdkTest {
namespace {

using Engine::Input;
using Engine::Vector2;

struct Outcome {
    const char* pay;      // desktop-channel.json's "pay"
    const char* state;    // DEMO.shop.state at the end
    const char* caption;  // the button's caption at the end
    const char* code;     // the last message sdkmanager got
};
const Outcome kOutcomes[] = {
    {"success", "paid", "Paid!", "PURCHASE_SUCCEED"},
    {"fail", "declined", "Declined", "PURCHASE_FAILED"},
    {"cancel", "cancelled", "Cancelled", "PURCHASE_CANCEL"},
};

class Purchase : public ::testing::TestWithParam<Outcome> {
protected:
    void SetUp() override {
        fs::create_directories(temp.path / "data");
        std::ofstream(temp.path / "data" / Engine::DesktopChannel::kSettingsFile)
            << R"({"delay": 0.2, "pay": ")" << GetParam().pay << R"(", "payExtra": "why-not"})";
        // A fresh desktop channel, reading the file above.
        ASSERT_NO_FATAL_FAILURE(
            DemoTest::StartDemoHost(temp.path, server, player, rt, {}, [] { Engine::ChannelSdk::Install(nullptr); }));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!log.Contains(LogLevel::Info, "Demo menu built") &&
               std::chrono::steady_clock::now() < deadline)
            rt->Tick();
        ASSERT_TRUE(log.Contains(LogLevel::Info, "Demo menu built"));
        rt->RunFrames(2);
    }

    void TearDown() override {
        if (player) player->Detach();
        rt.reset();
        player.reset();
        server.Stop();
        Engine::ChannelSdk::Install(nullptr);
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        Input::Reset();
    }

    std::string Lua(const std::string& expression) {
        auto lua = Quarzel::AppFacade::Instance().GetManager<Quarzel::LuaManager>();
        auto r = lua->lua->DoString("return " + expression);
        return r.empty()
                   ? ""
                   : (r[0].kind() == Engine::ValueKind::String ? r[0].Get<std::string>() : r[0].ToString());
    }

    // A tap as the input file's "tap X Y" gives it: design pixels from the top left.
    void Tap(float x, float y) {
        Input::SendPointerDown(-1, Vector2(x, 1280 - y));
        Input::SendPointerUp(-1, Vector2(x, 1280 - y));
        rt->Tick();
    }

    DemoTest::TempFolder temp;
    Engine::LogCapture log;
    Quarzel::Tools::StaticServer server;
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Engine::Runtime> rt;
};

TEST_P(Purchase, TheShopButtonWalksTheWholePurchase) {
    const Outcome& want = GetParam();
    EXPECT_EQ(Lua("DEMO.shop.state"), "idle");
    Tap(510, 765);
    EXPECT_EQ(Lua("DEMO.shop.state"), "ordering");
    ASSERT_TRUE(rt->RunUntil([&] { return Lua("DEMO.shop.state") != "ordering"; }, 100000));
    EXPECT_EQ(Lua("DEMO.shop.state"), "paying");
    EXPECT_EQ(Lua("sdkmanager.received[1].code .. '|' .. sdkmanager.received[1].payload"),
              "GENERATE_ORDER|gems_60,QZ00000001");
    // The payment's result comes 0.2 s of game time later: 12 frames, whatever the machine.
    rt->RunFrames(11);
    EXPECT_EQ(Lua("DEMO.shop.state"), "paying");
    rt->RunFrames(2);
    EXPECT_EQ(Lua("DEMO.shop.state"), want.state);
    EXPECT_EQ(Lua("DEMO.shop.caption.text"), want.caption);
    EXPECT_EQ(Lua("sdkmanager.received[#sdkmanager.received].code"), want.code);
    EXPECT_EQ(Lua("sdkmanager.received[#sdkmanager.received].payload"),
              std::string(want.pay) == "success" ? "" : "why-not");

    ASSERT_EQ(server.Orders().size(), 1u);
    EXPECT_EQ(server.Orders()[0].body,
              "userid=demo-user&serverid=1&uid=1001&platformid=desktop&channel=desktop&product_id=gems_60"
              "&appname=quarzel-demo");
    EXPECT_TRUE(log.Contains(LogLevel::Info, std::string("Shop: ") + want.state + " QZ00000001"));
    // A second purchase gets the next order number.
    Tap(510, 765);
    ASSERT_TRUE(rt->RunUntil(
        [&] { return Lua("DEMO.shop.state") == want.state && server.Orders().size() == 2; }, 100000));
    rt->RunFrames(15);
    EXPECT_EQ(Lua("DEMO.shop.order"), "QZ00000002");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, Purchase, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.pay); });

// The same purchase from the command line, driven by the input file.
TEST(PurchaseFromTheCommandLine, AnInputFileTapsTheShopButton) {
    int status = 0;
    const std::string help = DemoTest::RunCommand(DemoTest::Quarzel() + " demo --help", status);
    ASSERT_NE(help.find("--input"), std::string::npos) << "quarzel demo has lost --input:\n" << help;
    for (const Outcome& want : kOutcomes) {
        SCOPED_TRACE(want.pay);
        DemoTest::TempFolder temp;
        fs::create_directories(temp.path / "data");
        std::ofstream(temp.path / "data" / Engine::DesktopChannel::kSettingsFile)
            << R"({"pay": ")" << want.pay << R"("})";
        const std::string out =
            DemoTest::RunCommand(DemoTest::Quarzel() + " demo --headless --fixed-step --frames 1000 --data " +
                                     (temp.path / "data").string() + " --input " + QZ_SOURCE_DIR +
                                     "/tests/sdk/input/purchase.input",
                                 status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Shop: ordering"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Shop: ") + want.state + " QZ00000001"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace SdkTest
