// SDKClient with the desktop channel and a Lua host: the one instance, every callback's log line and
// message, role reports and payments built from the scripts' JSON (and refused before the channel hears
// of a bad one), the back key, and the device services.
#include <cstdlib>

#include "engine/core/Application.h"
#include "sdk/SDKConst.h"
#include "tests/sdk/SdkKit.h"

namespace SdkTest {
namespace {

using Engine::SdkMessage::Encode;
using Engine::SdkMessage::EncodeText;
using Strings = std::vector<std::string>;

// Adds nothing to SdkHost. It gives these tests a suite name of their own.
class Client : public SdkHost {};

TEST_F(Client, GetInstanceTwiceMakesOneObjectInitialisedOnceThatLogsInThePlayer) {
    auto same = Run(R"(
        local a = SDKClient.GetInstance()
        local b = SDKClient.GetInstance()
        return a == b, a.gameObject.name
    )");
    EXPECT_EQ(same.at(0), Value(true));
    EXPECT_EQ(same.at(1), Value("SDKClient"));
    // Both calls to the channel come from the first GetInstance, and the second adds none. The
    // listener is registered under the object's name, the same name the messages queued in the
    // tests below are addressed to.
    ASSERT_EQ(channel->calls().size(), 2u);
    EXPECT_EQ(channel->calls()[0].operation, "Init");
    EXPECT_EQ(channel->calls()[1].operation, "SetListener");
    EXPECT_EQ(channel->calls()[1].args["object"], "SDKClient");

    Run("SDKClient.GetInstance():Login()");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "C#登录+++++++++++"));
    // The channel answers in a later frame, not inside Login, so the message has to be waited for.
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Got(), (Strings{"LOGIN_SUCCEED|10001,desktop-token"}));
    // The list is emptied first, or the login's message would already satisfy the wait for one
    // message.
    Run("got = {} SDKClient.GetInstance():Logout()");
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Got(), (Strings{"LOGOUT_SUCCEED|"}));
    EXPECT_EQ(channel->Calls("Init").size(), 1u) << "the SDK was started once";
}

TEST_F(Client, EveryCallbackWritesItsLogLineAndSendsItsMessage) {
    struct Case {
        // The name of the method that the message calls on the SDKClient object.
        const char* method;
        // What the channel would send along: an encoded record, an encoded text, or nothing.
        std::string argument;
        std::string logLine;  // "" : no showLog line
        std::string message;  // "" : no message to the scripts
    };
    // The fields are message, user id, name and token, in that order. The log lines below show the
    // token as "***3456", its last four characters, while the scripts get it whole.
    const Engine::SdkUser user{"ok", "10001", "Ann", "abcdef123456"};
    // The bar in the last field shows whether a message is split at more than its first bar.
    const Engine::SdkPayResult pay{"C1", "QZ7", "ex|tra"};
    // Not each callback reaches the scripts: a failed or cancelled payment passes its extra text
    // on, a successful one sends an empty payload, and several callbacks only log. onPrivaceAgree
    // has neither a line nor a message, so its effect is checked after the loop.
    const std::vector<Case> cases = {
        {"onInitSuccess", "", "title: onInitSuccess, message: ", ""},
        {"onInitFailed", Encode(Engine::SdkError{"boom"}), "title: onInitFailed, message: msg: boom", ""},
        {"onLoginSuccess", Encode(user),
         "title: onLoginSuccess, message: uid: 10001 ,username: Ann ,userToken: ***3456, msg: ok",
         "LOGIN_SUCCEED|10001,abcdef123456"},
        {"onSwitchAccountSuccess", Encode(user),
         "title: onSwitchAccountSuccess, message: uid: 10001 ,username: Ann ,userToken: ***3456, msg: ok",
         "SWITCH_ACCOUNT|10001,abcdef123456"},
        {"onLoginFailed", Encode(Engine::SdkError{"denied"}), "title: onLoginFailed, message: msg: denied",
         "LOGIN_FAILED|"},
        {"onLogoutSuccess", "", "title: onLogoutSuccess, message: ", "LOGOUT_SUCCEED|"},
        {"onSucceed", EncodeText("infos"), "title: onSucceed, message: infos", ""},
        {"onFailed", EncodeText("bad"), "title: onFailed, message: msg: bad", ""},
        {"onPaySuccess", Encode(pay),
         "title: onPaySuccess, message: orderId: C1, cpOrderId: QZ7 ,extraParamex|tra", "PURCHASE_SUCCEED|"},
        {"onPayFailed", Encode(pay),
         "title: onPayFailed, message: orderId: C1, cpOrderId: QZ7 ,extraParamex|tra",
         "PURCHASE_FAILED|ex|tra"},
        {"onPayCancel", Encode(pay),
         "title: onPayCancel, message: orderId: C1, cpOrderId: QZ7 ,extraParamex|tra",
         "PURCHASE_CANCEL|ex|tra"},
        {"onExitSuccess", "", "title: onExitSuccess, message: ", ""},
        {"onPrivaceAgree", "", "", ""},
        {"onPrivaceRefuse", "", "title: onPrivaceRefuse, message: onPrivaceRefuse", ""},
        {"onCallbackSuccess", EncodeText("cb"), "title: onCallbackSuccess, message: cb", ""},
        {"onCallbackFaild", EncodeText("cb2"), "title: onCallbackFaild, message: cb2", ""},
    };
    // The object has to exist before the loop, since the queued messages are addressed to it by
    // name.
    Run("SDKClient.GetInstance()");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        rt->RunFrames(2);  // what the channel itself answers (the SDK's init) comes first
        // The scripts' list, the log and the channel's calls are all emptied, so the counts below
        // belong to this one callback.
        Run("got = {}");
        log.Clear();
        channel->ClearCalls();
        // Queued, not called: the method runs during the Tick that follows.
        rt->QueueMessage("SDKClient", c.method, c.argument);
        rt->Tick();
        // Counting the common prefix catches a second line with other text, which a search for the
        // expected line alone would miss.
        EXPECT_EQ(log.Count(LogLevel::Info, "title: "), c.logLine.empty() ? 0 : 1);
        if (!c.logLine.empty()) {
            EXPECT_EQ(log.Count(LogLevel::Info, c.logLine), 1);
        }
        if (c.message.empty()) {
            EXPECT_TRUE(Got().empty());
        } else {
            EXPECT_EQ(Got(), Strings{c.message}) << "split at the first \"|\" only";
            EXPECT_TRUE(log.Contains(LogLevel::Info, "OnMessage:"));
        }
        EXPECT_FALSE(log.Contains("abcdef123456")) << "the login token stays out of the log";
    }
    // The login's extra line goes to the engine log as it is, without the time stamp.
    log.Clear();
    rt->QueueMessage("SDKClient", "onLoginSuccess", Encode(user));
    rt->Tick();
    bool plain = false;
    for (auto& e : log.Entries()) plain = plain || e.text == "callFunctionWithResult is undefined function";
    EXPECT_TRUE(plain);
    // The log of messages masks the token as well, although the payload handed to the scripts
    // carries it in full.
    EXPECT_TRUE(log.Contains(LogLevel::Info, "OnMessage:LOGIN_SUCCEED|10001,***3456"));
    // The exit confirmation closes the app; agreeing to the privacy terms starts the SDK again.
    channel->ClearCalls();
    // Both messages are handled in one Tick, in the order they were queued. Exactly two calls are
    // expected, so starting the SDK again does not set the listener a second time.
    rt->QueueMessage("SDKClient", "onExitSuccess", "");
    rt->QueueMessage("SDKClient", "onPrivaceAgree", "");
    rt->Tick();
    ASSERT_EQ(channel->calls().size(), 2u);
    EXPECT_EQ(channel->calls()[0].operation, "ExitGame");
    EXPECT_EQ(channel->calls()[1].operation, "Init");
}

TEST_F(Client, APayloadKeepsEveryBarAfterTheFirst) {
    auto sdk = Quarzel::SDKClient::GetInstance();
    // OnMessage is called directly, without the channel or a frame in between.
    sdk->OnMessage("GENERATE_ORDER|gems,N|7|x");
    // Without a bar the whole text is the code, and the payload is empty: "BARE" arrives as
    // "BARE|".
    sdk->OnMessage("BARE");
    EXPECT_EQ(Got(), (Strings{"GENERATE_ORDER|gems,N|7|x", "BARE|"}));
    // Index 2 of an entry is the payload, which here keeps both of its own bars.
    EXPECT_EQ(Run("return got[1][2]").at(0), Value("gems,N|7|x"));

    // Without a Lua host the message is logged and goes nowhere.
    Quarzel::AppFacade::Instance().RemoveManager<Quarzel::LuaManager>();
    log.Clear();
    sdk->OnMessage("LOGOUT_SUCCEED|");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "OnMessage:LOGOUT_SUCCEED|"));
    EXPECT_FALSE(log.Contains(LogLevel::Warning, "LOGOUT"));
    EXPECT_FALSE(log.Contains(LogLevel::Error, "LOGOUT"));
}

TEST_F(Client, TheBackKeyOpensTheChannelsExitDialogOnlyWhenItHasOne) {
    for (bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "with an exit dialog" : "without");
        // The option is changed before GetInstance, and the second round runs on the same host as
        // the first.
        Fix([&](auto& o) { o.exitDialog = dialog; });
        Run("SDKClient.GetInstance()");
        // Drops the calls made by setting up, so that a query counted below can only come from the
        // key.
        channel->ClearCalls();
        rt->Tick();
        EXPECT_TRUE(channel->Calls("HasExitDialog").empty()) << "asked only when the key goes down";
        // The key is held over one Tick and then released. HasExitDialog must be asked once for
        // the press, not once for each frame.
        Engine::Input::SendKeyDown(Engine::KeyCode::Escape);
        rt->Tick();
        Engine::Input::SendKeyUp(Engine::KeyCode::Escape);
        // The exit takes more than the frame of the key: the channel has to confirm it before the
        // client asks for ExitGame. Nobody answers a dialog here, so the desktop channel confirms
        // it by itself.
        rt->RunFrames(3);
        EXPECT_EQ(channel->Calls("HasExitDialog").size(), 1u);
        EXPECT_EQ(channel->Calls("Exit").size(), dialog ? 1u : 0u);
        EXPECT_EQ(channel->Calls("ExitGame").size(), dialog ? 1u : 0u) << "confirmed, the app closes";
    }
}

// Numbers are written as texts, which the role's fields require. Party, profession and gender are
// left out and show up as "-1" in the test below.
constexpr const char* kRole = R"({"balance": "120", "role_id": "r9", "role_level": "33", "role_name": "Ann",
    "server_id": "s1", "server_name": "North", "role_vip": "2", "create_time": "1700000000", "power": "9000"})";

TEST_F(Client, SetDataReportsTheRoleByTypeCodeWithEveryField) {
    // Lua's long brackets take the JSON as it stands, quotes and line breaks included.
    Run("role = [[" + std::string(kRole) + "]]");
    struct Case {
        int type;
        // Empty for a type code that must report nothing.
        std::optional<Engine::SdkRoleEvent> event;
    };
    // 1, 2 and 3 are the codes with an event. 0 and 7 lie on either side of that range.
    for (const Case& c : {Case{1, Engine::SdkRoleEvent::EnterGame}, Case{2, Engine::SdkRoleEvent::CreateRole},
                          Case{3, Engine::SdkRoleEvent::UpdateRole}, Case{0, {}}, Case{7, {}}}) {
        SCOPED_TRACE(c.type);
        channel->ClearCalls();
        Run("SDKClient.GetInstance():SetData(role, " + std::to_string(c.type) + ")");
        // Upload has to behave just like SetData, which is why two reports are expected for each
        // code with an event.
        Run("SDKClient.GetInstance():Upload(role, " + std::to_string(c.type) + ")");
        auto reports = channel->Calls("ReportRole");
        ASSERT_EQ(reports.size(), c.event ? 2u : 0u) << "one report per call, no trailing create-role";
        for (auto& r : reports) EXPECT_EQ(r.event, c.event);
    }
    // Removes the loop's reports, so the one at index 0 below belongs to this call.
    channel->ClearCalls();
    Run("SDKClient.GetInstance():SetData(role, 3)");
    // Kept in a local because r refers into it. A reference into a temporary list would be left
    // dangling.
    const auto reported = channel->Calls("ReportRole");
    const Engine::SdkRole& r = *reported.at(0).role;
    const Strings fields{r.serverName,    r.serverId,  r.roleName,  r.roleId,         r.roleBalance,
                         r.vipLevel,      r.roleLevel, r.partyName, r.roleCreateTime, r.profession,
                         r.gender,        r.power,     r.partyId,   r.professionId,   r.partyRoleId,
                         r.partyRoleName, r.friendList};
    // Nine values come from the JSON. The other eight, from partyName to friendList, have no key
    // in it and are "-1".
    EXPECT_EQ(fields, (Strings{"North", "s1", "Ann", "r9", "120", "2", "33", "-1", "1700000000", "-1", "-1",
                               "9000", "-1", "-1", "-1", "-1", "-1"}));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "type 7 sends no role report"));
}

TEST_F(Client, ABadRoleObjectIsAScriptErrorNamingTheKeyAndReportsNothing) {
    struct Case {
        std::string json;
        std::string error;
    };
    // The keys are checked in order and the first bad one is named: with a good balance the
    // missing role_id is reported, with a flag as balance the balance itself. The first case
    // therefore holds all the other keys, so that the complaint can reach "power".
    const std::vector<Case> cases = {
        {R"({"balance": "1", "role_id": "r", "role_level": "1", "role_name": "n", "server_id": "s",
             "server_name": "S", "role_vip": "0", "create_time": "0", "power": 5})",
         "\"power\" must be a text, got a number"},
        {R"({"balance": "1"})", "has no \"role_id\""},
        {R"([1, 2])", "must be a JSON object, got a list"},
        {"not json", "is not JSON"},
        {R"({"balance": true})", "\"balance\" must be a text, got a flag"},
    };
    Run("SDKClient.GetInstance()");
    channel->ClearCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The longer brackets are needed for the list case. With [[ and ]], the text "[1, 2]"
        // would be closed by its own bracket together with the first of the end mark, and the JSON
        // would lose its last character.
        std::string error = ErrorOf("SDKClient.GetInstance():SetData([==[" + c.json + "]==], 1)");
        EXPECT_NE(error.find("SDKClient.SetData: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Looked at once for all the cases, as the calls were not cleared between them.
    EXPECT_TRUE(channel->Calls("ReportRole").empty());
    // A null is an empty field, not an error.
    Run(R"(SDKClient.GetInstance():SetData([[{"balance": null, "role_id": "r", "role_level": "1", "role_name": "n",
        "server_id": "s", "server_name": "S", "role_vip": "0", "create_time": "0", "power": null}]], 1))");
    // "power" is null here too, and the report is still sent.
    ASSERT_EQ(channel->Calls("ReportRole").size(), 1u);
    EXPECT_EQ(channel->Calls("ReportRole")[0].role->roleBalance, "");
}

// Price and balance are pasted in as raw JSON, so the caller chooses their type: 6 gives a number,
// "6" with its quotes a text, null a null. The default balance is a text, as the role's fields ask
// for, which leaves the price as the one thing under test.
std::string Payment(const std::string& price, const std::string& balance = R"("100")") {
    return R"({"product_id": "gems_60", "product_name": "60 gems", "product_desc": "a pouch", "product_price": )" +
           price + R"(, "order_id": "QZ00000001", "extras_params": "x=1", "balance": )" + balance +
           R"(, "role_id": "r9", "role_level": "33", "role_name": "Ann", "server_id": "s1", "server_name": "North",
              "role_vip": "2", "create_time": "1700000000"})";
}

TEST_F(Client, RechargeHandsTheOrderAndRoleRecordsToTheChannelAndItsResultToTheScripts) {
    // A number, a text and a decimal spelling must all end up as the same price of 6.0.
    for (const char* price : {"6", "\"6\"", "6.0"}) {
        SCOPED_TRACE(price);
        channel->ClearCalls();
        Run("got = {} SDKClient.GetInstance():Recharge([[" + Payment(price) + "]])");
        // Pay is recorded during the call, so no frame is needed before looking. The list stays in
        // a local because o and r refer into it.
        auto pays = channel->Calls("Pay");
        ASSERT_EQ(pays.size(), 1u);
        const Engine::SdkOrder& o = *pays[0].order;
        // The unit and the callback address have no key in the JSON, so these two values are
        // filled in by the client.
        EXPECT_EQ((Strings{o.goodsId, o.goodsName, o.goodsDesc, o.quantifier, o.cpOrderId, o.callbackUrl,
                           o.extrasParams}),
                  (Strings{"gems_60", "60 gems", "a pouch", "个", "QZ00000001", "-1", "x=1"}));
        // With a count of 1 the amount is the same as the price.
        EXPECT_EQ(o.price, 6.0);
        EXPECT_EQ(o.amount, 6.0);
        EXPECT_EQ(o.count, 1);
        const Engine::SdkRole& r = *pays[0].role;
        EXPECT_EQ((Strings{r.serverName, r.serverId, r.roleName, r.roleId, r.roleBalance, r.vipLevel,
                           r.roleLevel, r.partyName, r.roleCreateTime}),
                  (Strings{"North", "s1", "Ann", "r9", "100", "2", "33", "-1", "1700000000"}));
        // Joined together, these are empty only if each of them is. A payment leaves them blank
        // where SetData writes "-1". The party name is "-1" in both.
        EXPECT_EQ(r.profession + r.gender + r.power + r.partyId + r.professionId + r.partyRoleId +
                      r.partyRoleName + r.friendList,
                  "")
            << "left without a value";
        ASSERT_TRUE(WaitForMessages(1));
        // The extras "x=1" went out with the order, yet a successful payment does not hand them
        // back.
        EXPECT_EQ(Got(), Strings{"PURCHASE_SUCCEED|"});
        EXPECT_EQ(Run("return got[1][2]").at(0), Value("")) << "the empty payload";
    }
    for (auto outcome :
         {Engine::DesktopChannel::PayOutcome::Fail, Engine::DesktopChannel::PayOutcome::Cancel}) {
        Fix([&](auto& o) { o.pay = outcome; });
        Run("got = {} SDKClient.GetInstance():Recharge([[" + Payment("6") + "]])");
        ASSERT_TRUE(WaitForMessages(1));
        // A payment that fails or is cancelled does return the extras, as in
        // "PURCHASE_FAILED|x=1".
        EXPECT_EQ(Got(), Strings{std::string(outcome == Engine::DesktopChannel::PayOutcome::Fail
                                                 ? "PURCHASE_FAILED"
                                                 : "PURCHASE_CANCEL") +
                                 "|x=1"});
    }
}

TEST_F(Client, ABadPaymentObjectIsRefusedBeforeTheChannelIsCalled) {
    struct Case {
        std::string json;
        std::string error;
    };
    // A price given as text must be a number from its first character on, so " 6" is refused.
    // "1e999" reads as a number but is beyond a double's range of about 1.8e308, hence the
    // separate message about a finite one. A null price is an error, unlike a null among the
    // role's texts.
    const std::vector<Case> cases = {
        {Payment("6", "100"), "\"balance\" must be a text, got a number"},
        {Payment("\"six\""), "\"product_price\" must be a number, got the text \"six\""},
        {Payment("\" 6\""), "\"product_price\" must be a number"},
        {Payment("null"), "\"product_price\" must be a number, got null"},
        {Payment("\"1e999\""), "\"product_price\" must be a finite number"},
        {R"({"product_id": "p"})", "has no \"product_name\""},
        {R"("gems")", "must be a JSON object, got a text"},
    };
    Run("SDKClient.GetInstance()");
    // Forgets the calls made when the object was created, so the check for Pay starts from an
    // empty record.
    channel->ClearCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error = ErrorOf("SDKClient.GetInstance():Recharge([==[" + c.json + "]==])");
        EXPECT_NE(error.find("SDKClient.Recharge: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    EXPECT_TRUE(channel->Calls("Pay").empty());
    // A payment that had slipped through would answer in a later frame, so some are run before the
    // list is checked.
    rt->RunFrames(3);
    EXPECT_TRUE(Got().empty());
}

TEST_F(Client, DeviceServicesAndTheNotificationsThatAcceptAndIgnore) {
    Fix([](auto& o) { o.deviceId = "dev-42"; });
    std::string opened;
    // The opener is global and holds a reference to the local text, so it is taken out again after
    // the script has run.
    Engine::Application::SetUrlOpener([&](const std::string& url) { opened = url; });
    auto r = Run(R"(
        local sdk = SDKClient.GetInstance()
        sdk:CopyTextToClipboard("gift code 7")
        sdk:OpenURL("https://example.org/help")
        sdk:InitNotification()
        sdk:PushNotification("1,3,5", 3600, "come back")
        sdk:ClearNotification()
        return sdk:GetDeviceID()
    )");
    Engine::Application::SetUrlOpener(nullptr);
    EXPECT_EQ(r.at(0), Value("dev-42"));
    EXPECT_EQ(Engine::Clipboard::Get(), "gift code 7");
    EXPECT_EQ(opened, "https://example.org/help");
    // The count includes the two calls of GetInstance, which leaves DeviceId as the one service
    // here that asks the channel. Clipboard and address go through the engine.
    EXPECT_EQ(channel->calls().size(), 3u)
        << "Init, SetListener, DeviceId: the notifications reach no channel";
}

TEST_F(Client, SDKConstIsReadFromTheEnvironmentOrTheShippedFileAndNeverLogged) {
    const fs::path shipped = data / "shipped";
    fs::create_directories(shipped);
    // The folder is still empty, so the first Reload finds no file in it and the values checked
    // next are the ones used without a file.
    Engine::Application::SetStreamingAssetsPath(shipped.string());
    Quarzel::SDKConst::Reload();
    EXPECT_EQ(Quarzel::SDKConst::ABNAME(), "zasdf.zip");
    // For the keys the length is compared and not the text.
    EXPECT_EQ(Quarzel::SDKConst::SECRET().size(), 19u);
    EXPECT_EQ(Quarzel::SDKConst::TD_AD_KEY().size(), 32u);
    EXPECT_EQ(Quarzel::SDKConst::PRODUCT_KEY().size(), 12u);

    // One usable entry and one of the wrong type, so a bad value can be seen to leave its
    // neighbour in force.
    std::ofstream(shipped / Quarzel::SDKConst::kFile)
        << R"({"SECRET": "s3cretfromthefile00", "TD_GAME_KEY": 12})";
    ::setenv("QZ_SDK_TD_AD_KEY", "ABCDEFABCDEFABCDEFABCDEFABCDEF12", 1);
    // The constants keep their values until they are loaded again, so a changed file or variable
    // needs this call.
    Quarzel::SDKConst::Reload();
    EXPECT_EQ(Quarzel::SDKConst::SECRET(), "s3cretfromthefile00");
    // The variable's name is the constant's, with QZ_SDK_ in front. This key is not in the file.
    EXPECT_EQ(Quarzel::SDKConst::TD_AD_KEY(), "ABCDEFABCDEFABCDEFABCDEFABCDEF12");
    EXPECT_EQ(Quarzel::SDKConst::TD_GAME_KEY().size(), 32u) << "a bad value keeps the default";
    ::unsetenv("QZ_SDK_TD_AD_KEY");
    // Loaded once more after the variable is gone, so that its value does not stay behind in the
    // constants.
    Quarzel::SDKConst::Reload();
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "\"TD_GAME_KEY\" must be a text"));
    // Searched at the end, when all the reloads and the warning about the bad entry have had their
    // chance to write to the log.
    for (const char* secret : {"s3cretfromthefile00", "ABCDEFABCDEFABCDEFABCDEFABCDEF12"})
        for (auto& e : log.Entries()) EXPECT_EQ(e.text.find(secret), std::string::npos) << e.text;
}

}  // namespace
}  // namespace SdkTest
