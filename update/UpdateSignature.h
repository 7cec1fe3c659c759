#pragma once
// Signatures of the lists the servers hand out ("config.txt", "version.txt", "pversion.txt"). The packer signs "version.txt" and
// "pversion.txt" with an Ed25519 private key and writes the signature beside each file, as 128 hex digits
// in "<name>.sig"; a host configured with the matching public key (64 hex digits, AppConst::UpdateKey)
// takes a version file only together with a valid signature, so a forged or unsigned list never names a
// file to download.
#include <cstdint>
#include <optional>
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

    // A signed list's freshness: a sequence number the packer raises with every pack, and an optional
    // expiry (seconds since 1970, UTC). Both are signed together with the list, so an old list cannot be
    // replayed as new, and a stale one cannot be kept alive, without the private key.
    struct Freshness {
        uint64_t sequence = 0;
        std::optional<int64_t> expires;
    };
    // The range of sequence numbers, one for the packer and the host: the packer never writes a number the
    // host cannot read. Expiries (seconds since 1970) range as far.
    static constexpr uint64_t kMostSequence = 9223372036854775807ull;  // 2^63 - 1, 19 digits
    static constexpr uint64_t kMostExpiry = 9223372036854775807ull;
    // The text of "<name>.sig" for body: "sequence=N", optionally "expires=T", then "signature=HEX", one a line.
    static std::string SignList(std::string_view body, const std::string& keyPath, const Freshness& freshness);
    // True when sigText is a valid signature of body by publicKeyHex, in the form above or the older bare
    // hex form (which counts as sequence 0 without expiry); fills freshness. Otherwise false with why.
    static bool VerifyList(std::string_view body, std::string_view sigText, std::string_view publicKeyHex,
                           Freshness& freshness, std::string& why);
    // The sequence number a signature file's text states (0 when it states none, cannot be read, or is out
    // of range).
    static uint64_t SequenceOf(std::string_view sigText);
    // The same for the packer, which must not mistake a number out of range for none: false when the text
    // states a sequence number that is not one from 0 to kMostSequence; sequence is 0 when it states none.
    static bool StatedSequence(std::string_view sigText, uint64_t& sequence);
};

}  // namespace Quarzel
