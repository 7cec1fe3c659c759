// Order requests from the scripts to the order server of `quarzel serve` (the same server in-process):
// the form, the reply handed on whole, failures that only log, and calls refused before any request.
#include <httplib.h>

#include "base/AppConst.h"
#include "tests/sdk/SdkKit.h"
#include "tools/serve/StaticServer.h"

namespace SdkTest {
namespace {

using Strings = std::vector<std::string>;

// Gives each test its own order server and leaves its address in the Lua global `url`, next to the
// client in `sdk`, so the tests can write their calls as script text.
class Orders : public SdkHost {
protected:
    void SetUp() override {
        // The base goes first: it creates the data folder the server's root is put in and the Lua
        // host that Run needs.
        SdkHost::SetUp();
        fs::create_directories(data / "www");
        server.Start((data / "www").string());
        url = server.address() + "order";
        Quarzel::AppConst::AppID = "quarzel-test";
        Run("url = '" + url + "' sdk = SDKClient.GetInstance()");
    }
    void TearDown() override {
        // The server stops before the base deletes the folder it serves.
        server.Stop();
        SdkHost::TearDown();
    }
    void Faults(const std::string& json) {
        server.SetFaults(Quarzel::Tools::FaultRules::Parse(json, "test"));
    }
    // Ticks until the routine has logged its outcome; the frame limit is no clock.
    bool WaitForLog(const std::string& fragment) {
        // Frames run as fast as the machine allows while the reply takes real time, so the limit
        // is large and only ends a run that hangs. It then returns false.
        return rt->RunUntil([&] { return log.Contains(LogLevel::Info, fragment); }, 100000);
    }

    Quarzel::Tools::StaticServer server;
    std::string url;
};

TEST_F(Orders, TheFormCarriesTheSixValuesAndTheAppIdAndTheReplyReachesTheScripts) {
    // The second call has a seventh value and is still accepted; its product is the sixth, "gold".
    Run("sdk:GenerateOrder(url, 'u1,s2,uid 3,p&4,c5,gems_60') sdk:GenerateOrder(url, "
        "'a,b,c,d,e,gold,extra')");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "请求生成订单:" + url));
    ASSERT_TRUE(rt->RunUntil([&] { return Got().size() == 2; }, 100000));
    auto orders = server.Orders();
    ASSERT_EQ(orders.size(), 2u);
    // The two requests are in flight together; each reply reaches the scripts with its own product.
    Strings expected;
    // Order numbers depend on which request arrives first, so the expected messages are built from
    // the server's own records, and both lists are sorted before comparing.
    for (auto& o : orders) expected.push_back("GENERATE_ORDER|" + o.fields.at(5).second + "," + o.number);
    Strings got = Got();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (auto& o : orders) {
        // For the same reason the order is picked by its product, not by its index.
        if (o.fields.at(5).second != "gems_60") continue;
        // The values are form-encoded: the space in "uid 3" becomes "+", and the "&" in "p&4"
        // becomes "%26", which would otherwise start a new field.
        EXPECT_EQ(o.body,
                  "userid=u1&serverid=s2&uid=uid+3&platformid=p%264&channel=c5&product_id=gems_60"
                  "&appname=quarzel-test");
        std::vector<std::string> names;
        for (auto& [k, v] : o.fields) names.push_back(k);
        EXPECT_EQ(names,
                  (Strings{"userid", "serverid", "uid", "platformid", "channel", "product_id", "appname"}));
        EXPECT_EQ(o.fields[2].second, "uid 3");
    }
    // The last digit is left off, so order 1 or 2 fits.
    EXPECT_TRUE(log.Contains(LogLevel::Info, "订单号返回:QZ0000000"));
}

TEST_F(Orders, TheReplyIsPassedOnWholeEvenWithBarsOrEmpty) {
    for (const char* reply : {"N|7|x", ""}) {
        SCOPED_TRACE(reply);
        // Emptied for each reply, so that waiting for one message can't be satisfied by the
        // previous round's.
        Run("got = {}");
        // The reply goes into the JSON unescaped, so a new case must not hold quotes or
        // backslashes.
        Faults(std::string(R"({"faults": [{"path": "/order", "body": ")") + reply + R"(", "times": 1}]})");
        Run("sdk:GenerateOrder(url, 'u,s,i,p,c,gems')");
        ASSERT_TRUE(rt->RunUntil([&] { return Got().size() == 1; }, 100000));
        // Got joins code and payload with a bar too; the empty reply leaves "GENERATE_ORDER|gems,"
        // with nothing after the comma.
        EXPECT_EQ(Got(), Strings{std::string("GENERATE_ORDER|gems,") + reply});
    }
}

TEST_F(Orders, AnHttpErrorOrAServerThatIsGoneOnlyLogsOneLine) {
    Faults(R"({"faults": [{"path": "/order", "status": 500}]})");
    Run("sdk:GenerateOrder(url, 'u,s,i,p,c,gems')");
    ASSERT_TRUE(WaitForLog("生成订单号失败!"));
    // A few more frames, so that a late message or a second log line would show up in the checks
    // below.
    rt->RunFrames(5);
    EXPECT_TRUE(Got().empty()) << "the scripts get no message";
    EXPECT_EQ(log.Count(LogLevel::Info, "生成订单号失败!"), 1);
    for (auto& e : log.Entries()) {
        auto at = e.text.find("生成订单号失败!");
        // Util.Log's stamp is "MM/dd/yyyy HH:mm:ss: ", then the line itself begins.
        if (at != std::string::npos) {
            // The two characters before the text must be the end of the stamp, which proves that
            // no other prefix slipped in between.
            EXPECT_EQ(e.text.substr(at - 2, 2), ": ") << e.text;
        }
    }
    EXPECT_FALSE(log.Contains(LogLevel::Info, "订单号返回:"));

    // Without this the wait below would be met by the line from the first half.
    log.Clear();
    server.Stop();
    Run("sdk:GenerateOrder(url, 'u,s,i,p,c,gems')");
    ASSERT_TRUE(WaitForLog("生成订单号失败!"));
    EXPECT_TRUE(Got().empty());
}

TEST_F(Orders, TooFewValuesOrAnAddressThatIsNoWebServerIsAScriptErrorAndSendsNothing) {
    struct Case {
        std::string call, error;
    };
    // An empty string counts as one empty value, hence "got 1". The last two cases carry six
    // values, so the address alone is what gets them refused.
    for (const Case& c :
         {Case{"sdk:GenerateOrder(url, 'u,s,i,p,c')", "six comma-separated values, got 5"},
          Case{"sdk:GenerateOrder(url, '')", "got 1"},
          Case{"sdk:GenerateOrder('/etc/passwd', 'u,s,i,p,c,g')", "must start with http://"},
          Case{"sdk:GenerateOrder('file:///etc/passwd', 'u,s,i,p,c,g')", "must start with http://"}}) {
        SCOPED_TRACE(c.call);
        std::string error = ErrorOf(c.call);
        EXPECT_NE(error.find("SDKClient.GenerateOrder: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A request that was queued in spite of the error would go out during these frames.
    rt->RunFrames(10);
    EXPECT_EQ(server.RequestCount("/order"), 0u);
    EXPECT_FALSE(log.Contains(LogLevel::Info, "请求生成订单:"));
}

// Talks to the endpoint directly, without the SDK client, to send forms that client wouldn't
// produce.
TEST_F(Orders, TheEndpointAnswersOnlyACompleteForm) {
    httplib::Client client("127.0.0.1", server.port());
    auto missing = client.Post("/order", "userid=u&serverid=s&uid=i&platformid=p&channel=c&product_id=g",
                               "application/x-www-form-urlencoded");
    // httplib's result is false when no response came, and must be tested before it is
    // dereferenced.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(missing->body, "missing field: appname\n");
    auto json = client.Post("/order", "{}", "application/json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 415);
    auto listed = client.Get("/__orders");
    ASSERT_TRUE(listed);
    // Refused posts leave no order behind, neither in the listing over HTTP nor in the server's
    // own record.
    EXPECT_EQ(listed->body, "[]");
    EXPECT_TRUE(server.Orders().empty());
}

}  // namespace
}  // namespace SdkTest
