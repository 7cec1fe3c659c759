/*
 * Signs and verifies with Ed25519 through OpenSSL, with keys and signatures passed around as hex
 * text. Sign and Verify work on plain bytes; SignList and VerifyList put a header with the
 * sequence number and expiry in front of the list, so those cannot be altered without breaking the
 * signature. Both sides build that message through SignedMessage and must agree on it byte for
 * byte. Private keys are read from PEM files on each call and freed when it ends.
 */
#include "update/UpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/Object.h"

namespace Quarzel {

namespace {

// Lets unique_ptr release the OpenSSL key on every way out, including a throw.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Writes lower-case digits, high half first (0x3f gives "3f"), the form the root of trust demands
// of keys and signatures.
std::string Hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Accepts either case and ignores white space around the text, such as a file's final newline, but
// not inside it. "a7" becomes 10 * 16 + 7 = 167. Empty text succeeds with no bytes, so callers
// must check the size themselves; after a failure out may hold part of the result.
bool FromHex(std::string_view text, std::vector<unsigned char>& out) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && white(text.front())) text.remove_prefix(1);
    while (!text.empty() && white(text.back())) text.remove_suffix(1);
    if (text.size() % 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

Key LoadPrivateKey(const std::string& keyPath) {
    std::FILE* f = std::fopen(keyPath.c_str(), "rb");
    if (!f) throw Engine::Error("cannot read the signing key '" + keyPath + "'");
    Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    // Closed before the check, so the throw below leaves no file open. The check on the key type
    // also matters to the callers, whose fixed buffers of 64 and 32 bytes fit Ed25519.
    std::fclose(f);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw Engine::Error("'" + keyPath +
                            "' holds no Ed25519 private key in PEM form "
                            "(openssl genpkey -algorithm ed25519 -out KEY writes one)");
    return key;
}

}  // namespace

bool UpdateSignature::Verify(std::string_view body, std::string_view signatureText,
                             std::string_view publicKeyHex, std::string& why) {
    std::vector<unsigned char> raw, signature;
    if (!FromHex(publicKeyHex, raw) || raw.size() != 32) {
        why = "the configured update key is not 64 hex digits";
        return false;
    }
    if (!FromHex(signatureText, signature) || signature.size() != 64) {
        why = "the signature is not 128 hex digits";
        return false;
    }
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing. It also takes the message in one
    // call, so the whole body must be in memory.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        why = "the configured update key is not an Ed25519 public key";
        return false;
    }
    // Compared with 1 because OpenSSL may return a negative value for an error, which would pass
    // as true in a plain test.
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1) {
        why = "the signature does not match the file";
        return false;
    }
    return true;
}

std::string UpdateSignature::Sign(std::string_view body, const std::string& keyPath) {
    Key key = LoadPrivateKey(keyPath);
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    // Holds the buffer's size going in and the number of bytes written coming out.
    size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size()) != 1)
        throw Engine::Error("signing with '" + keyPath + "' failed");
    return Hex(signature, length);
}

namespace {

// What is signed: a header binding the freshness fields to the list, then the list's bytes.
std::string SignedMessage(std::string_view body, const UpdateSignature::Freshness& f) {
    // Sequence 7 with expiry 1000 gives "sequence=7", "expires=1000", a blank line and then the
    // list. Without an expiry the line stays as "expires=", so no expiry and an expiry of 0 sign
    // differently. Changing any byte of this layout invalidates the signatures already issued.
    std::string m = "quarzel signed list\nsequence=" + std::to_string(f.sequence) + "\nexpires=";
    if (f.expires) m += std::to_string(*f.expires);
    m += "\n\n";
    m.append(body);
    return m;
}

// An unset field means the line was absent, while "sequence=" gives an empty string, which
// ParseNumber then refuses.
struct SigFields {
    std::optional<std::string> sequence, expires, signature;
    bool bare = false;  // the older form: the whole text is the signature
};

SigFields ParseSig(std::string_view text) {
    SigFields f;
    // Hex digits contain no "=", so a single one anywhere marks the form with named fields.
    if (text.find('=') == std::string_view::npos) {
        f.bare = true;
        f.signature = std::string(text);
        return f;
    }
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        const size_t eq = line.find('=');
        // Lines without "=" and fields with other names are passed over; if a name is repeated,
        // the last line counts.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "sequence") f.sequence = std::string(value);
        if (key == "expires") f.expires = std::string(value);
        if (key == "signature") f.signature = std::string(value);
    }
    return f;
}

// Digits only, from 0 to most; the value is built only while it stays in range, so no number a signature
// file states can overflow, whatever its length.
bool ParseNumber(const std::string& text, uint64_t most, uint64_t& out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests v * 10 + digit against most without computing it. With most = 100 and v = 10,
        // digit 0 passes (10 > 10 is false), but digit 1 fails (10 > 99 / 10 = 9). most must be at
        // least 9, or the subtraction could wrap around.
        if (v > (most - digit) / 10) return false;
        v = v * 10 + digit;
    }
    out = v;
    return true;
}

}  // namespace

std::string UpdateSignature::SignList(std::string_view body, const std::string& keyPath, const Freshness& f) {
    std::string out = "sequence=" + std::to_string(f.sequence) + "\n";
    if (f.expires) out += "expires=" + std::to_string(*f.expires) + "\n";
    out += "signature=" + Sign(SignedMessage(body, f), keyPath) + "\n";
    return out;
}

// In the form with fields, freshness is written only after the signature has verified; in the bare
// form it is reset first, whatever the outcome. The expiry is parsed but not compared with the
// clock, so a list past its date still verifies here and the caller has to judge the date.
bool UpdateSignature::VerifyList(std::string_view body, std::string_view sigText, std::string_view publicKeyHex,
                                 Freshness& freshness, std::string& why) {
    const SigFields fields = ParseSig(sigText);
    if (fields.bare) {
        freshness = {};
        return Verify(body, *fields.signature, publicKeyHex, why);
    }
    Freshness f;
    if (!fields.sequence || !ParseNumber(*fields.sequence, kMostSequence, f.sequence)) {
        why =
            "the signature file states no valid sequence number (0 to " + std::to_string(kMostSequence) + ")";
        return false;
    }
    if (fields.expires) {
        uint64_t t = 0;
        if (!ParseNumber(*fields.expires, kMostExpiry, t)) {
            why = "the signature file states no valid expiry";
            return false;
        }
        f.expires = static_cast<int64_t>(t);
    }
    if (!fields.signature) {
        why = "the signature file holds no signature";
        return false;
    }
    // The message is rebuilt from the parsed numbers, not from the file's text, so "sequence=007"
    // is checked as 7.
    if (!Verify(SignedMessage(body, f), *fields.signature, publicKeyHex, why)) return false;
    freshness = f;
    return true;
}

// Reads the number without verifying the signature. A bare signature, a missing line and an
// invalid number all give 0; StatedSequence tells the invalid one apart.
uint64_t UpdateSignature::SequenceOf(std::string_view sigText) {
    const SigFields fields = ParseSig(sigText);
    uint64_t n = 0;
    if (fields.sequence && ParseNumber(*fields.sequence, kMostSequence, n)) return n;
    return 0;
}

// False only when a sequence line is present but invalid. Without such a line the result is true
// with 0, and ParseNumber leaves that 0 in place when it fails.
bool UpdateSignature::StatedSequence(std::string_view sigText, uint64_t& sequence) {
    const SigFields fields = ParseSig(sigText);
    sequence = 0;
    return !fields.sequence || ParseNumber(*fields.sequence, kMostSequence, sequence);
}

// Derives the public half from the private key file, giving the 64 digits that Verify and a root's
// key records expect.
std::string UpdateSignature::PublicKeyHex(const std::string& keyPath) {
    Key key = LoadPrivateKey(keyPath);
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1)
        throw Engine::Error("cannot take the public key of '" + keyPath + "'");
    return Hex(raw, length);
}

}  // namespace Quarzel
