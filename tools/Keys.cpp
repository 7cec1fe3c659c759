/*
 * Makes Ed25519 signing keys and the signed root.txt that lists their public halves, and later
 * replaces such a root by its successor. InitKeys writes the key files first and then a version 1
 * signed by all of them. RotateRoot parses the current root, collects the signers and tests the
 * new text against the current root before writing it. Both report a refusal by throwing, which
 * RunKeysInit and RunKeysRotate turn into a message and exit code 1.
 */
#include "tools/Keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "update/TrustRoot.h"
#include "update/UpdateSignature.h"

namespace Quarzel::Tools {

namespace fs = std::filesystem;
using Engine::Error;

// Writes the private key as PEM without a passphrase, first to a .tmp file beside the target, so
// that path appears only once the key is complete.
void NewKey(const fs::path& path) {
    if (fs::exists(path)) throw Error(path.string() + " exists already: a key is never overwritten");
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &raw) <= 0)
        throw Error("an Ed25519 key cannot be made");
    // Takes over the key that keygen allocated, so it is freed on every way out from here.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
    const std::string tmp = path.string() + ".tmp";
    // A newly created file gets mode 0666 & ~077 = 0600, readable by its owner alone. The mask
    // belongs to the whole process, so it is put back right after fopen, before any throw.
    const mode_t old = ::umask(077);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    ::umask(old);
    if (!f) throw Error(path.string() + ": cannot be written");
    const bool ok = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so that the file is closed even when the PEM write failed; it also
    // reports data that could not be flushed.
    if (std::fclose(f) != 0 || !ok) {
        fs::remove(tmp);
        throw Error(path.string() + ": cannot be written");
    }
    fs::rename(tmp, path);
}

namespace {

// Reads the key files, so the callers create missing ones before they come here.
std::vector<std::string> PublicKeys(const std::vector<fs::path>& keys) {
    std::vector<std::string> out;
    for (const fs::path& k : keys) out.push_back(UpdateSignature::PublicKeyHex(k.string()));
    return out;
}

std::vector<std::string> Strings(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.string());
    return out;
}

}  // namespace

void InitKeys(const KeysInit& o) {
    if (o.keys < 1 || o.keys > TrustRoot::kMaxKeys) throw Error("--keys must be 1 to " + std::to_string(TrustRoot::kMaxKeys));
    if (o.threshold < 1 || o.threshold > o.keys) throw Error("--threshold must be 1 to the number of keys");
    if (fs::exists(o.folder / "root.txt")) throw Error((o.folder / "root.txt").string() + " exists already");
    std::vector<fs::path> keys;
    // All names are tested before the first key is made: an existing key-3.pem stops the call
    // before key-1.pem is written.
    for (uint32_t i = 1; i <= o.keys; ++i) {
        keys.push_back(o.folder / ("key-" + std::to_string(i) + ".pem"));
        if (fs::exists(keys.back())) throw Error(keys.back().string() + " exists already: a key is never overwritten");
    }
    for (const fs::path& k : keys) NewKey(k);
    // Version 1 has no predecessor to vouch for it, so its own keys sign it, all of them whatever
    // the threshold.
    const std::string body = TrustRoot::Body(1, o.threshold, PublicKeys(keys));
    Engine::Files::WriteAtomic((o.folder / "root.txt").string(), SignedText::Sign(body, Strings(keys)));
}

void RotateRoot(const KeysRotate& o) {
    auto text = Engine::Files::Read(o.root.string());
    if (!text) throw Error(o.root.string() + ": cannot be read");
    const TrustRoot current = TrustRoot::Parse(*text, o.root.string());
    if (o.newKeys.empty()) throw Error("rotate needs the successor's keys (--key, repeated)");
    if (o.threshold < 1 || o.threshold > o.newKeys.size()) throw Error("--threshold must be 1 to the number of --key files");
    // Existing files are used as they are, so a key can carry over into the next root. Files made
    // here remain when a later check throws, and a second try takes them up.
    for (const fs::path& k : o.newKeys)
        if (!fs::exists(k)) NewKey(k);
    std::vector<std::string> signers = Strings(o.newKeys);
    size_t old = 0;
    // A --sign-key file that the current root does not name is passed over and not counted. With a
    // threshold of 2 and one named key among three files, old is 1 and the rotation is refused.
    for (const fs::path& k : o.signKeys)
        if (current.Names(UpdateSignature::PublicKeyHex(k.string()))) {
            signers.push_back(k.string());
            ++old;
        }
    if (old < current.threshold)
        throw Error("the successor needs " + std::to_string(current.threshold) + " signatures of root version " +
                    std::to_string(current.version) + "'s keys; " + std::to_string(old) +
                    " of the --sign-key files are among them");
    const std::string body = TrustRoot::Body(current.version + 1, o.threshold, PublicKeys(o.newKeys));
    const std::string next = SignedText::Sign(body, signers);
    std::string why;
    // The signed text is parsed back and put to the current root before writing, so one that it
    // does not admit never reaches the output path.
    if (!current.Admits(TrustRoot::Parse(next, o.out.string()), why)) throw Error(why);
    Engine::Files::WriteAtomic(o.out.string(), next);
}

int RunKeysInit(const KeysInit& o) {
    try {
        InitKeys(o);
        Engine::Log::Info("keys: " + std::to_string(o.keys) + " keys and root.txt (version 1, " + std::to_string(o.threshold) +
                          " of " + std::to_string(o.keys) + ") in " + o.folder.string() +
                          "; ship the root with quarzel pack --root, keep the keys apart");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel keys: %s\n", e.what());
        return 1;
    }
}

int RunKeysRotate(const KeysRotate& o) {
    try {
        RotateRoot(o);
        // Both paths are named because the current root is only read; it stays in place unless the
        // output has the same path.
        Engine::Log::Info("keys: " + o.out.string() + " succeeds " + o.root.string() +
                          "; publish it with quarzel publish --rotate-root");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarzel keys: %s\n", e.what());
        return 1;
    }
}

}  // namespace Quarzel::Tools
