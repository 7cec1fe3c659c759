#pragma once
// Signatures of the version files the resource server hands out. The packer signs "version.txt" and
// "pversion.txt" with an Ed25519 private key and writes the signature beside each file, as 128 hex digits
// in "<name>.sig"; a host configured with the matching public key (64 hex digits, AppConst::UpdateKey)
// takes a version file only together with a valid signature, so a forged or unsigned list never names a
// file to download.
#include <string>
#include <string_view>

namespace Quarzel {

class UpdateSignature {
public:
    // The suffix of a signature file: "version.txt" → "version.txt.sig".
    static inline const std::string SUFFIX = ".sig";

    // True when signatureText (hex, white space around it allowed) is publicKeyHex's signature of body;
    // otherwise false with the reason in why.
    static bool Verify(std::string_view body, std::string_view signatureText, std::string_view publicKeyHex,
                       std::string& why);
    // Signs body with the Ed25519 private key in the PEM file keyPath; the signature as hex text.
    // Throws Engine::Error naming the file when it holds no Ed25519 private key.
    static std::string Sign(std::string_view body, const std::string& keyPath);
    // The public key of the PEM private key file keyPath, as 64 hex digits.
    static std::string PublicKeyHex(const std::string& keyPath);
};

}  // namespace Quarzel
