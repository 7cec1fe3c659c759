// The server configuration store: line rules, typed reads, and texts applied on top of each other.
// The store is process-wide and never cleared, so every case uses keys of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "update/GameConfig.h"

namespace UpdateTest {
namespace {

using Quarzel::GameConfig;

// The tests feed text into the process-wide configuration map and check what is stored and how the
// typed getters read it. Text enters through Set, which splits it into lines and applies the line
// rules, or through Add, which stores one value under a key. The helper here looks straight into
// the map, because it has to tell a missing key from one holding an empty text. Values go in as
// text and are converted on each read, so a single key can be overwritten for case after case.
std::optional<std::string> Stored(const std::string& key) {
    auto& store = GameConfig::configs();
    auto it = store.find(key);
    return it == store.end() ? std::nullopt : std::optional(it->second);
}

// Each case passes one line to Set and then looks up the key it should have produced. A null
// expectation means that the key must be absent, which differs from "lrEmpty=", where the key
// exists with an empty value.
TEST(GameConfigTest, LineRules) {
    struct Case {
        const char* line;
        const char* key;
        std::optional<std::string> value;  // nullopt: the line sets nothing under key
    } cases[] = {
        {"  lr a  key  =  a value \r", "lrakey", "avalue"},  // blanks inside and around go, CR is trimmed
        {"lrFirst=one=two", "lrFirst", "one"},               // parts after the second are dropped
        {"=emptykey", "", "emptykey"},                       // a leading "=" stores under the empty key
        {"lrNoEquals", "lrNoEquals", std::nullopt},
        {"lrTab\t=\tv", "lrTab\t", "\tv"},                // tabs inside the line stay
        {"\xE3\x80\x80lrWide=v\xC2\xA0", "lrWide", "v"},  // ideographic and no-break spaces trim too
        {"lrEmpty=", "lrEmpty", ""},
        {"lrCase=x", "lrcase", std::nullopt},  // keys are case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        GameConfig::Set(std::string_view(c.line));
        EXPECT_EQ(Stored(c.key), c.value);
    }
}

// In a list each element is one line, even with a line feed inside. "slB=x\nslC=y" therefore
// splits at its equals signs into "slB", "x\nslC" and "y"; the second part becomes the value and
// the third is dropped, so slC is not a key.
TEST(GameConfigTest, TextsSplitAtLineFeedsAndListsDoNot) {
    GameConfig::Set(std::string_view("spA=1\r\nspB = 2\n\nnot a setting\nspC=3"));
    EXPECT_EQ(GameConfig::Get("spA"), "1");
    EXPECT_EQ(GameConfig::Get("spB"), "2");
    EXPECT_EQ(GameConfig::Get("spC"), "3");
    GameConfig::Set(std::vector<std::string>{"slA=1", "slB=x\nslC=y"});
    EXPECT_EQ(GameConfig::Get("slA"), "1");
    EXPECT_EQ(GameConfig::Get("slB"), "x\nslC");
    EXPECT_FALSE(Stored("slC"));
}

// A later text replaces the keys it names and leaves the others alone: otA goes from 1 to 2 while
// otB stays 1. Add writes to the same map and replaces the value again.
TEST(GameConfigTest, LaterTextsApplyOnTopOfEarlierOnes) {
    GameConfig::Set(std::string_view("otA=1\notB=1"));
    GameConfig::Set(std::string_view("otA=2\notOther=3"));
    EXPECT_EQ(GameConfig::Get("otA"), "2");
    EXPECT_EQ(GameConfig::Get("otB"), "1");
    GameConfig::Add("otA", std::string("4"));
    EXPECT_EQ(GameConfig::Get("otA"), "4");
}

// The flag is read as an integer, so the word "true" does not parse and gives 0, the same as a
// flag that is off.
TEST(GameConfigTest, VerifyFlagIsTheIntegerOne) {
    GameConfig::Set(std::string_view("IS_VERIFY=1"));
    EXPECT_EQ(GameConfig::GetInt("IS_VERIFY"), 1);
    GameConfig::Set(std::string_view("IS_VERIFY=true"));
    EXPECT_EQ(GameConfig::GetInt("IS_VERIFY"), 0);
}

// Blanks around the number are accepted, blanks inside it are not. A value one past the 32-bit
// range, 2147483648, gives 0 instead of wrapping or stopping at the limit, so callers cannot tell
// a bad, overflowing or missing value from a real zero.
TEST(GameConfigTest, GetInt) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"42", 42},
                 {" \t42\r ", 42},
                 {"+7", 7},
                 {"-13", -13},
                 {"2147483647", INT32_MAX},
                 {"-2147483648", INT32_MIN},
                 {"2147483648", 0},
                 {"99999999999", 0},
                 {"1.5", 0},
                 {"", 0},
                 {"0x10", 0},
                 {"4 2", 0},
                 {"-", 0},
                 {"1e3", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Add is used because Set would strip the blanks that some cases are about.
        GameConfig::Add("giValue", std::string(c.text));
        EXPECT_EQ(GameConfig::GetInt("giValue"), c.value);
    }
    EXPECT_EQ(GameConfig::GetInt("giMissing"), 0);
}

// Thousands separators are accepted after a digit, as in "1,000.5", but ",5" is rejected. A number
// too large for a float becomes infinity and one too small becomes 0, while text that does not
// parse also gives 0.
TEST(GameConfigTest, GetFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"1.5", 1.5f},   {" -2.25 ", -2.25f}, {"1,000.5", 1000.5f}, {"-2e3", -2000.0f},
                 {"5.", 5.0f},    {".5", 0.5f},        {"1E-2", 0.01f},      {"1e50", inf},
                 {"-1e50", -inf}, {"1e-60", 0.0f},     {"Infinity", inf},    {"abc", 0.0f},
                 {".", 0.0f},     {"1.2.3", 0.0f},     {"e5", 0.0f},         {",5", 0.0f},
                 {"1e", 0.0f},    {"", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameConfig::Add("gfValue", std::string(c.text));
        EXPECT_EQ(GameConfig::GetFloat("gfValue"), c.value);
    }
    GameConfig::Add("gfValue", std::string("NaN"));
    // NaN compares unequal to everything, itself included, so it cannot sit in the table above.
    EXPECT_TRUE(std::isnan(GameConfig::GetFloat("gfValue")));
}

// Empty text, "false", "no", "null" and "nil" read as false, whatever the case of the letters in
// the spellings tried here. Other text is true, including "0" and "off". The match is exact: "nil
// " with a trailing blank is true.
TEST(GameConfigTest, GetBool) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"", false},    {"false", false}, {"FALSE", false}, {"No", false}, {"null", false},
                 {"NIL", false}, {"Nil", false},   {"0", true},      {"off", true}, {"disabled", true},
                 {"True", true}, {"nil ", true},   {"yes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameConfig::Add("gbValue", std::string(c.text));
        EXPECT_EQ(GameConfig::GetBool("gbValue"), c.value);
    }
    EXPECT_FALSE(GameConfig::GetBool("gbMissing"));
}

TEST(GameConfigTest, AddedNumbersAndFlagsReadBack) {
    GameConfig::Add("adFlag", false);
    EXPECT_EQ(GameConfig::Get("adFlag"), "False");
    EXPECT_FALSE(GameConfig::GetBool("adFlag"));
    GameConfig::Add("adFlag", true);
    EXPECT_EQ(GameConfig::Get("adFlag"), "True");
    // C++ prefers converting a character pointer to bool over building a std::string from it, so a
    // literal would end up as "True" if the overloads did not provide for it.
    GameConfig::Add("adText", "plain");  // a literal is text, not a flag
    EXPECT_EQ(GameConfig::Get("adText"), "plain");

    // The shortest digits that read back as the same double are expected. Exponents appear from
    // 1E+15 upward and below 0.0001, with at least two digits and a sign: 123456789012345 stays
    // plain, while 1e-5 becomes "1E-05".
    struct Case {
        double value;
        const char* text;
    } cases[] = {{1.5, "1.5"},
                 {100, "100"},
                 {-0.5, "-0.5"},
                 {0.1, "0.1"},
                 {0.0001, "0.0001"},
                 {1e-5, "1E-05"},
                 {1e20, "1E+20"},
                 {1e15, "1E+15"},
                 {123456789012345.0, "123456789012345"},
                 {1.0 / 3, "0.3333333333333333"},
                 {0, "0"},
                 {-1.25e-300, "-1.25E-300"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GameConfig::Add("adNumber", c.value);
        EXPECT_EQ(GameConfig::Get("adNumber"), c.text);
    }
    GameConfig::Add("adNumber", 2.5);
    // 2.5 is exact in both double and float, so the round trip can be compared for equality.
    EXPECT_EQ(GameConfig::GetFloat("adNumber"), 2.5f);
}

}  // namespace
}  // namespace UpdateTest
