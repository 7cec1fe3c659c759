// Version-file signatures: what the packer writes, the host takes; anything else it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "update/UpdateSignature.h"

namespace {

using Quarzel::UpdateSignature;
namespace fs = std::filesystem;

// Makes two throwaway Ed25519 keys with the openssl command, signs a one-line list with the first,
// and checks what comes back through three layers: the bare signature, the list signature carrying
// a sequence and an expiry, and the parsing of the sequence alone. Each layer first proves that
// the untouched text passes, since the refusals after it mean something only then. The refusal
// tables start from those same signed texts, and every row also checks the reason given.
TEST(UpdateSignature, SignedTextVerifiesAndEveryAlterationIsRefused) {
    const fs::path dir = fs::temp_directory_path() / ("qz-sig-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string key = (dir / "a.pem").string(), other = (dir / "b.pem").string();
    // Asserted, not expected: without both key files nothing below could sign.
    for (auto& k : {key, other})
        ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + k + " 2>/dev/null").c_str()), 0);
    const std::string text = "index.ab|0123456789abcdef0123456789abcdef|12\n";
    const std::string sig = UpdateSignature::Sign(text, key);
    const std::string pub = UpdateSignature::PublicKeyHex(key);
    ASSERT_EQ(sig.size(), 128u);
    ASSERT_EQ(pub.size(), 64u);
    std::string why;
    // The line ending is added here because a signature read from a file may carry one; it must
    // not count towards the 128 digits.
    EXPECT_TRUE(UpdateSignature::Verify(text, sig + "\r\n", pub, why)) << why;

    struct Case {
        std::string body, signature, key;
        const char* why;
    };
    std::string flipped = sig;
    // Whatever digit stood there, the result differs and is still hex: '0' becomes '1', anything
    // else '0'. The row using it thus reaches the signature check instead of failing on form.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    const Case cases[] = {
        {text + "x.ab|0|1\n", sig, pub, "does not match"},
        {text, flipped, pub, "does not match"},
        {text, sig, UpdateSignature::PublicKeyHex(other), "does not match"},
        {text, "", pub, "not 128 hex digits"},
        {text, "<html>404</html>", pub, "not 128 hex digits"},
        {text, sig, "abc", "update key is not 64 hex digits"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(UpdateSignature::Verify(c.body, c.signature, c.key, why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_THROW(UpdateSignature::Sign(text, (dir / "missing.pem").string()), std::exception);

    // The freshness fields are signed with the list: changing either breaks the signature.
    const std::string list = UpdateSignature::SignList(text, key, {7, int64_t(1900000000)});
    UpdateSignature::Freshness fresh;
    ASSERT_TRUE(UpdateSignature::VerifyList(text, list, pub, fresh, why)) << why;
    EXPECT_EQ(fresh.sequence, 7u);
    EXPECT_EQ(fresh.expires, int64_t(1900000000));
    EXPECT_EQ(UpdateSignature::SequenceOf(list), 7u);
    // Edits a copy of the signed fields. The text sought must be in the list, or
    // std::string::replace throws on npos.
    auto replace = [&](std::string from, std::string to) {
        std::string t = list;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Two kinds of refusal: a field that still parses fails on the signature, while a malformed or
    // missing sequence is named as such, although its signature no longer matches either.
    // 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits.
    const Case freshCases[] = {
        {text, replace("sequence=7", "sequence=9"), pub, "does not match"},
        {text, replace("expires=1900000000\n", ""), pub, "does not match"},
        {text, replace("expires=1900000000", "expires=2900000000"), pub, "does not match"},
        {text, replace("sequence=7", "sequence=-7"), pub, "no valid sequence"},
        {text, replace("sequence=7\n", ""), pub, "no valid sequence"},
        {text, replace("expires=1900000000", "expires=soon"), pub, "no valid expiry"},
        // Past the one range of sequence numbers and expiries: refused before anything could overflow.
        {text, replace("sequence=7", "sequence=9223372036854775808"), pub, "no valid sequence"},
        {text, replace("sequence=7", "sequence=18446744073709551616"), pub, "no valid sequence"},
        {text, replace("sequence=7", "sequence=" + std::string(40, '9')), pub, "no valid sequence"},
        {text, replace("expires=1900000000", "expires=9999999999999999999"), pub, "no valid expiry"},
        {text, replace("expires=1900000000", "expires=9223372036854775808"), pub, "no valid expiry"},
        {text + "x", list, pub, "does not match"},
    };
    for (const Case& c : freshCases) {
        EXPECT_FALSE(UpdateSignature::VerifyList(c.body, c.signature, c.key, fresh, why)) << c.signature;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // The packer tells a number out of range from none at all.
    uint64_t stated = 1;
    // No sequence line counts as success with 0; starting from 1 shows that the call wrote it.
    EXPECT_TRUE(UpdateSignature::StatedSequence("signature=00\n", stated));
    EXPECT_EQ(stated, 0u);
    EXPECT_TRUE(UpdateSignature::StatedSequence("sequence=9223372036854775807\n", stated));
    EXPECT_EQ(stated, UpdateSignature::kMostSequence);
    EXPECT_FALSE(UpdateSignature::StatedSequence("sequence=9223372036854775808\n", stated));
    // The older form, a bare signature, is still taken: sequence 0, no expiry.
    ASSERT_TRUE(UpdateSignature::VerifyList(text, sig + "\n", pub, fresh, why)) << why;
    // An earlier call filled this same object with 7 and an expiry, so both must be reset, not
    // left over.
    EXPECT_EQ(fresh.sequence, 0u);
    EXPECT_FALSE(fresh.expires);
    fs::remove_all(dir);
}

}  // namespace
