// TDClient from the scripts: every operation takes nil, missing and odd values without an error, and the
// desktop channel writes each call to the analytics file, which a developer (and this test) can read.
#include "sdk/TDClient.h"
#include "tests/sdk/SdkKit.h"

namespace SdkTest {
namespace {

using Json = nlohmann::json;

class Analytics : public SdkHost {};

TEST_F(Analytics, EveryOperationAcceptsNilAndOddValuesAndIsWrittenToTheAnalyticsFile) {
    const std::vector<std::string> argLists = {"", "nil, nil, nil", "'', 1.5, {}",
                                               "true, 0/0, math.huge, 'more', 5", "2147483648, -1, 'é'"};
    EXPECT_EQ(ErrorOf("TDClient.ChargeSuccess('QZ1')"), "") << "before Init";
    for (const auto& op : Quarzel::TDClient::Operations())
        for (const auto& args : argLists) {
            std::string call = std::string("TDClient.") + op.name + "(" + args + ")";
            EXPECT_EQ(ErrorOf(call), "") << call;
        }
    EXPECT_EQ(ErrorOf("local t = TDClient.New() TDClient.Init('k', 'c')"), "");

    std::ifstream in(data / "analytics.jsonl");
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    const size_t ops = Quarzel::TDClient::Operations().size();
    ASSERT_EQ(lines.size(), 2 + ops * argLists.size());
    EXPECT_EQ(lines[0]["op"], "ChargeSuccess");
    EXPECT_EQ(lines[0]["args"], (Json{{"orderid", "QZ1"}}));
    // ItemPurchase with "'', 1.5, {}": each argument under its name, whatever it is.
    for (const Json& l : lines)
        if (l["op"] == "ItemPurchase" && l["args"]["number"] == 1.5) {
            EXPECT_EQ(l["args"]["name"], "");
            EXPECT_TRUE(l["args"]["diamond"].is_string()) << "a table is written as its printed form";
        }
    int missing = 0;  // GetReward() and GetReward(nil, nil, nil): both arguments null
    for (const Json& l : lines) missing += l["op"] == "GetReward" && l["args"] == Json{{"num", nullptr}, {"reason", nullptr}};
    EXPECT_EQ(missing, 2);
    EXPECT_EQ(lines.back()["op"], "Init");
    EXPECT_EQ(lines.back()["args"], (Json{{"id", "***"}, {"channel", "c"}}));
    EXPECT_FALSE(log.Contains(LogLevel::Error, "TDClient"));
}

TEST_F(Analytics, WithoutAFileNameNothingIsWrittenAndNothingFails) {
    Fix([](auto& o) { o.analyticsFile = ""; });
    EXPECT_EQ(ErrorOf("TDClient.SetLevel(3) TDClient.CustomEvent('e', 'c')"), "");
    EXPECT_FALSE(fs::exists(data / "analytics.jsonl"));
    EXPECT_EQ(channel->Calls("Track").size(), 2u);
}

}  // namespace
}  // namespace SdkTest
