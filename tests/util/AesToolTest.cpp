#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/AesTool.h"

using namespace Quarzel;

namespace {

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Every test sees the documented defaults unless it configures otherwise.
class AesToolTest : public ::testing::Test {
protected:
    void SetUp() override { AesTool::Configure(AesTool::kDefaultFillChar, AesTool::kDefaultPassword); }
    void TearDown() override { AesTool::ReloadSettings(); }
};

TEST_F(AesToolTest, KnownAnswersOfTheStandardsThroughTextKeys) {
    // FIPS-197 C.3 (key bytes 00..1f) and SP 800-38A / AESAVS ECB-256 VarTxt (zero key); their key bytes
    // are all ASCII, so the key texts reach the cipher unchanged. Padding adds one block; the first is the
    // vector's cipher block.
    struct Case {
        std::string key, plain, cipher;
    } cases[] = {
        {std::string(Unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")),
         Unhex("00112233445566778899aabbccddeeff"), "8ea2b7ca516745bfeafc49904b496089"},
        {std::string(32, '\0'), Unhex("80000000000000000000000000000000"), "ddc6bf790c15760d8d9aeb6f9a75fd4e"},
    };
    for (auto& c : cases) {
        std::string out = AesTool::Encrypt(c.plain, 0, 16, c.key);
        ASSERT_EQ(out.size(), 32u);
        EXPECT_EQ(Hex(out.substr(0, 16)), c.cipher);
        EXPECT_EQ(AesTool::Decrypt(out, 0, 32, c.key), c.plain);
    }
    // Text form, checked against `openssl enc -aes-256-ecb -base64` with the formatted key.
    EXPECT_EQ(AesTool::Encrypt("Hello, Quarzel!", "secret"), "6gWffEk50/wZnUQ0qM986A==");
    EXPECT_EQ(AesTool::Encrypt("\xe4\xbd\xa0\xe5\xa5\xbd", "secret"), "gdmqCJfrFBSWnO9lgoM5AQ==");
    EXPECT_EQ(AesTool::Decrypt("gdmqCJfrFBSWnO9lgoM5AQ==", "secret"), "\xe4\xbd\xa0\xe5\xa5\xbd");
}

TEST_F(AesToolTest, LengthsAndRoundTrips) {
    std::string empty = AesTool::Encrypt("", "secret");
    EXPECT_EQ(empty, "4wJevfXqvoLFAW0WQ661HQ==");
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(AesTool::Decrypt(empty, "secret"), "");
    EXPECT_EQ(AesTool::Encrypt(std::string(16, 'a'), 0, 16, "k").size(), 32u);
    EXPECT_EQ(AesTool::Encrypt(std::string(15, 'a'), 0, 15, "k").size(), 16u);
    // A byte range in the middle of a buffer.
    std::string buffer = "xx" + std::string("payload of 20 bytes!") + "yy";
    std::string c = AesTool::Encrypt(buffer, 2, 20, "k");
    EXPECT_EQ(c, AesTool::Encrypt("payload of 20 bytes!", 0, 20, "k"));
    std::string framed = "##" + c + "##";
    EXPECT_EQ(AesTool::Decrypt(framed, 2, static_cast<int32_t>(c.size()), "k"), "payload of 20 bytes!");
    EXPECT_THROW(AesTool::Encrypt(buffer, 10, 20, "k"), Engine::Error);
    EXPECT_THROW(AesTool::Encrypt(buffer, -1, 2, "k"), Engine::Error);
}

TEST_F(AesToolTest, KeyFormatting) {
    const std::string fill(1, AesTool::kDefaultFillChar);
    std::string k31(31, 'k');
    EXPECT_EQ(AesTool::FmtPassword(k31), k31 + fill);
    EXPECT_EQ(AesTool::FmtPassword(""), std::string(32, AesTool::kDefaultFillChar));
    EXPECT_EQ(AesTool::Encrypt("x", k31), AesTool::Encrypt("x", k31 + fill));
    std::string k32(32, 'z');
    EXPECT_EQ(AesTool::Encrypt("x", k32 + "anything after"), AesTool::Encrypt("x", k32));
    // Characters are counted, not bytes: one two-byte character and 31 letters are 32 characters.
    EXPECT_EQ(AesTool::FmtPassword("\xc3\xa9" + std::string(40, 'a')), "\xc3\xa9" + std::string(31, 'a'));
    // ...and then 33 bytes, which AES-256 refuses.
    EXPECT_THROW(AesTool::Encrypt("x", "\xc3\xa9"), AesKeySizeError);
    // The fill character is a setting: data made with another one reads only with that one.
    std::string a = AesTool::Encrypt("x", "short");
    AesTool::Configure('Z', "another");
    EXPECT_EQ(AesTool::FmtPassword("ab"), "ab" + std::string(30, 'Z'));
    EXPECT_NE(AesTool::Encrypt("x", "short"), a);
    EXPECT_EQ(AesTool::DefaultPassword(), "another");
}

TEST_F(AesToolTest, BadCipherTextFails) {
    std::string c = AesTool::Encrypt("the secret plan", "right key");
    // A wrong key: a padding error almost always; never the plain text.
    try {
        std::string out = AesTool::Decrypt(c, "wrong key");
        EXPECT_NE(out, "the secret plan");
    } catch (const AesPaddingError&) {
    }
    EXPECT_THROW(AesTool::Decrypt(std::string(17, 'a'), 0, 17, "k"), AesPaddingError);
    for (const char* bad : {"abc", "ab!d", "====", "YWJj\nZA=="}) EXPECT_THROW(AesTool::Decrypt(bad, "k"), AesFormatError) << bad;
    // Valid Base64, not whole blocks.
    EXPECT_THROW(AesTool::Decrypt("YWJj", "k"), AesPaddingError);
}

TEST_F(AesToolTest, SettingsComeFromTheEnvironmentOrAFile) {
    auto file = std::filesystem::temp_directory_path() / ("qz-aes-" + std::to_string(::getpid()) + ".cfg");
    std::ofstream(file) << "# AES settings\nAESFillChar = W\nDefaultPassword = letmein\n";
    ::setenv("QZ_AES_SETTINGS", file.c_str(), 1);
    AesTool::ReloadSettings();
    EXPECT_EQ(AesTool::AESFillChar(), 'W');
    EXPECT_EQ(AesTool::DefaultPassword(), "letmein");
    // The environment wins over the file; a fill value that is not one ASCII character is refused.
    ::setenv("QZ_AES_FILL_CHAR", "V", 1);
    AesTool::ReloadSettings();
    EXPECT_EQ(AesTool::AESFillChar(), 'V');
    ::setenv("QZ_AES_FILL_CHAR", "VV", 1);
    AesTool::ReloadSettings();
    EXPECT_EQ(AesTool::AESFillChar(), 'W');
    ::unsetenv("QZ_AES_FILL_CHAR");
    ::unsetenv("QZ_AES_SETTINGS");
    AesTool::ReloadSettings();
    EXPECT_EQ(AesTool::AESFillChar(), AesTool::kDefaultFillChar);
    EXPECT_EQ(AesTool::DefaultPassword(), AesTool::kDefaultPassword);
    std::filesystem::remove(file);
}

}  // namespace
