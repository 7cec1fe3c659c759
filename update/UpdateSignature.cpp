#include "update/UpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/Object.h"

namespace Quarzel {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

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
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        why = "the configured update key is not an Ed25519 public key";
        return false;
    }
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
    size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(body.data()),
                       body.size()) != 1)
        throw Engine::Error("signing with '" + keyPath + "' failed");
    return Hex(signature, length);
}

std::string UpdateSignature::PublicKeyHex(const std::string& keyPath) {
    Key key = LoadPrivateKey(keyPath);
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1)
        throw Engine::Error("cannot take the public key of '" + keyPath + "'");
    return Hex(raw, length);
}

}  // namespace Quarzel
