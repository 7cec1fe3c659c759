#pragma once
// The root of trust of release control: the keys a release's snapshot must be signed with and how many of
// them (the threshold, e.g. 2 of 3). The game ships one ("root.txt" beside Setting.xml); a root may name
// its successor (version + 1) that the old keys sign as well as the new ones, so keys rotate on a
// shipped binary and a leaked key is not forever.
//
// A signed document of release control (a root, a snapshot) is record lines ("kind|field|..."), the body,
// then one "sig|<public key hex>|<signature hex>" line per signer; every signature covers the body's bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quarzel {

// A body and the signatures under it.
struct SignedText {
    struct Signature {
        std::string key;  // 64 hex digits
        std::string sig;  // 128 hex digits
    };
    std::string body;
    std::vector<Signature> signatures;

    // Splits a document; throws Engine::Error naming where for one over maxBytes, one whose signature
    // lines are malformed, or one with more than kMaxSignatures of them.
    static SignedText Split(std::string_view text, size_t maxBytes, const std::string& where);
    // body followed by the signature line of each PEM private key file.
    static std::string Sign(const std::string& body, const std::vector<std::string>& keyPaths);

    static constexpr size_t kMaxSignatures = 16;
};

class TrustRoot {
public:
    static constexpr size_t kMaxBytes = 64 << 10;
    static constexpr size_t kMaxKeys = 16;
    static constexpr const char* kHeader = "quarzel-root|1";

    uint64_t version = 0;
    uint32_t threshold = 0;
    std::vector<std::string> keys;  // public keys, 64 lower-case hex digits, no two alike
    std::string text;               // the document as read

    // Parses and checks a root document: its own keys must sign it up to its threshold. Throws
    // Engine::Error with a one-line reason naming where.
    static TrustRoot Parse(std::string_view text, const std::string& where);
    // next may follow this root: its version is one above, and this root's keys sign it up to this root's
    // threshold. False with why.
    bool Admits(const TrustRoot& next, std::string& why) const;
    // The distinct keys of this root whose signatures of doc.body verify.
    size_t CountSigners(const SignedText& doc) const;
    // doc carries at least threshold good signatures of this root's keys; false with why.
    bool Trusts(const SignedText& doc, const std::string& what, std::string& why) const;
    bool Names(const std::string& key) const;

    // The body of a root (without signatures).
    static std::string Body(uint64_t version, uint32_t threshold, const std::vector<std::string>& keys);
};

}  // namespace Quarzel
