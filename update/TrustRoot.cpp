/*
 * Reads and writes the signed record documents behind release control, and decides whether enough
 * of a root's keys signed one. Split cuts a document into the exact bytes that were signed and the
 * signature lines below them, and all checking works on that pair. Parse builds a root and accepts
 * it only if its own keys reach its own threshold, while Admits asks the same of a successor with
 * the current root's keys. Both go through Trusts and CountSigners, which count distinct keys
 * rather than signature lines.
 */
#include "update/TrustRoot.h"

#include <set>

#include "engine/core/Object.h"
#include "update/RecordFields.h"
#include "update/UpdateSignature.h"

namespace Quarzel {

namespace {

// Upper case is refused so that a key has just one spelling: Names and the sets of keys compare
// plain strings.
bool IsHex(std::string_view s, size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

using RecordFields::Number;

}  // namespace

SignedText SignedText::Split(std::string_view text, size_t maxBytes, const std::string& where) {
    if (text.size() > maxBytes)
        throw Engine::Error(where + " is over its cap (" + std::to_string(text.size()) + " bytes, at most " +
                            std::to_string(maxBytes) + ")");
    SignedText out;
    size_t at = 0;
    // The body ends where the first signature line begins.
    for (;;) {
        // Only a "sig|" at the start of a line ends the body, so the same text further along a
        // record is left alone. The newline before it stays in the body, since the signatures
        // cover that byte too.
        if (text.substr(at).starts_with("sig|")) break;
        const size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) {
            at = text.size();
            break;
        }
        at = nl + 1;
    }
    out.body = std::string(text.substr(0, at));
    size_t lineNo = 0;
    for (size_t start = at; start < text.size();) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = text.substr(start, nl - start);
        start = nl + 1;
        ++lineNo;
        // Blank lines are tolerated but still counted, so the line number in an error matches the
        // signature block. Any other line after the first signature is an error, which leaves no
        // unsigned records below the body.
        if (line.empty()) continue;
        const auto f = RecordFields::Split(line);
        if (f.size() != 3 || f[0] != "sig" || !IsHex(f[1], 64) || !IsHex(f[2], 128))
            throw Engine::Error(where + ": signature line " + std::to_string(lineNo) +
                                " is not sig|<64 hex digits>|<128 hex digits>");
        if (out.signatures.size() == kMaxSignatures)
            throw Engine::Error(where + " has more than " + std::to_string(kMaxSignatures) + " signatures");
        out.signatures.push_back({std::string(f[1]), std::string(f[2])});
    }
    return out;
}

// body must end in a newline, as the result of Body does; otherwise the first "sig|" would
// continue the last record and Split would not find it. Each signature covers body alone, not the
// signatures before it, so the order of keyPaths does not matter.
std::string SignedText::Sign(const std::string& body, const std::vector<std::string>& keyPaths) {
    std::string out = body;
    for (const std::string& path : keyPaths)
        out += "sig|" + UpdateSignature::PublicKeyHex(path) + "|" + UpdateSignature::Sign(body, path) + "\n";
    return out;
}

std::string TrustRoot::Body(uint64_t version, uint32_t threshold, const std::vector<std::string>& keys) {
    std::string body = std::string(kHeader) + "\nversion|" + std::to_string(version) + "\nthreshold|" +
                       std::to_string(threshold) + "\n";
    for (const std::string& k : keys) body += "key|" + k + "\n";
    return body;
}

TrustRoot TrustRoot::Parse(std::string_view text, const std::string& where) {
    const SignedText doc = SignedText::Split(text, kMaxBytes, where);
    TrustRoot root;
    root.text = std::string(text);
    size_t lineNo = 0;
    bool header = false;
    std::set<std::string> seen;
    for (size_t start = 0; start < doc.body.size();) {
        size_t nl = doc.body.find('\n', start);
        if (nl == std::string::npos) nl = doc.body.size();
        const std::string_view line = std::string_view(doc.body).substr(start, nl - start);
        start = nl + 1;
        ++lineNo;
        const std::string at = where + " line " + std::to_string(lineNo);
        if (lineNo == 1) {
            if (line != kHeader) throw Engine::Error(where + " is not a root of trust (no \"" + kHeader + "\" line)");
            header = true;
            continue;
        }
        const auto f = RecordFields::Split(line);
        uint64_t n = 0;
        // A known kind with the wrong number of fields matches no branch and is skipped like an
        // unknown one. "version|3|x" therefore leaves the version at 0, and the checks after the
        // loop report it as missing.
        if (f[0] == "version" && f.size() == 2) {
            if (!Number(f[1], n) || n == 0) throw Engine::Error(at + ": the version is not a whole number from 1");
            root.version = n;
        } else if (f[0] == "threshold" && f.size() == 2) {
            if (!Number(f[1], n) || n == 0 || n > kMaxKeys)
                throw Engine::Error(at + ": the threshold is not a whole number from 1 to " + std::to_string(kMaxKeys));
            root.threshold = static_cast<uint32_t>(n);
        } else if (f[0] == "key" && f.size() == 2) {
            if (!IsHex(f[1], 64)) throw Engine::Error(at + ": a key is not 64 lower-case hex digits");
            // A repeated key would count twice in keys.size() below, letting one key appear to
            // satisfy a threshold of 2.
            if (!seen.insert(std::string(f[1])).second) throw Engine::Error(at + ": a key is named twice");
            if (root.keys.size() == kMaxKeys)
                throw Engine::Error(where + " names more than " + std::to_string(kMaxKeys) + " keys");
            root.keys.emplace_back(f[1]);
        }
        // Records of other kinds are skipped: later versions can add some.
    }
    if (!header) throw Engine::Error(where + " is empty");
    // Zero can stand for "no such record" because the loop refuses a stated 0.
    if (root.version == 0) throw Engine::Error(where + " states no version");
    if (root.threshold == 0) throw Engine::Error(where + " states no threshold");
    if (root.keys.size() < root.threshold)
        throw Engine::Error(where + " names " + std::to_string(root.keys.size()) + " keys for a threshold of " +
                            std::to_string(root.threshold));
    std::string why;
    // This has to come last: Trusts reads the keys, threshold and version filled in above.
    if (!root.Trusts(doc, where, why)) throw Engine::Error(why);
    return root;
}

bool TrustRoot::Names(const std::string& key) const {
    for (const std::string& k : keys)
        if (k == key) return true;
    return false;
}

// Signatures by keys outside this root are ignored, not treated as errors, because a successor
// also carries signatures of keys only one of the two roots names. A failed signature does not
// rule out a later good one by the same key.
size_t TrustRoot::CountSigners(const SignedText& doc) const {
    std::set<std::string> good;
    for (const SignedText::Signature& s : doc.signatures) {
        if (!Names(s.key) || good.count(s.key)) continue;
        std::string why;
        if (UpdateSignature::Verify(doc.body, s.sig, s.key, why)) good.insert(s.key);
    }
    return good.size();
}

bool TrustRoot::Trusts(const SignedText& doc, const std::string& what, std::string& why) const {
    const size_t n = CountSigners(doc);
    if (n >= threshold) return true;
    why = what + " carries " + std::to_string(n) + " valid signatures of the keys of root version " +
          std::to_string(version) + ", which needs " + std::to_string(threshold);
    return false;
}

// The successor's text is split again so that this root's keys are counted over the same
// signatures Parse counted with the new keys. With thresholds of 2, old keys A, B, C and new keys
// B, C, D, signatures by B and C satisfy both. Versions cannot be skipped: after 3 comes 4, and 5
// is admitted only by 4.
bool TrustRoot::Admits(const TrustRoot& next, std::string& why) const {
    if (next.version != version + 1) {
        why = "root version " + std::to_string(next.version) + " does not follow version " + std::to_string(version);
        return false;
    }
    const SignedText doc = SignedText::Split(next.text, kMaxBytes, "root version " + std::to_string(next.version));
    return Trusts(doc, "root version " + std::to_string(next.version), why);
}

}  // namespace Quarzel
