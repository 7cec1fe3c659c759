#pragma once
// `quarzel keys`: the keys and roots of trust of release control (docs/update.md, "Release control").
//   init DIR [--keys N] [--threshold K]: N new Ed25519 keys (DIR/key-1.pem ...) and DIR/root.txt,
//     version 1, naming them with the threshold K and signed by all of them; the root ships with the game
//     (quarzel pack --root DIR/root.txt).
//   rotate ROOT --key NEW.pem... --threshold K --sign-key OLD.pem... --out NEXT.txt: the successor of
//     ROOT naming the new keys, signed by the new keys and by K of ROOT's (publish --rotate-root NEXT.txt).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Quarzel::Tools {

struct KeysInit {
    std::filesystem::path folder;
    uint32_t keys = 3, threshold = 2;
};

struct KeysRotate {
    std::filesystem::path root;                   // the root in force
    std::vector<std::filesystem::path> newKeys;   // the successor's keys (made when absent)
    uint32_t threshold = 2;
    std::vector<std::filesystem::path> signKeys;  // the root in force's keys, its threshold of them
    std::filesystem::path out;
};

// Writes a new Ed25519 private key in PEM form (readable by its owner only); refuses an existing file.
void NewKey(const std::filesystem::path& path);
// Throw Engine::Error with a one-line reason; nothing is written then.
void InitKeys(const KeysInit& o);
void RotateRoot(const KeysRotate& o);
int RunKeysInit(const KeysInit& o);
int RunKeysRotate(const KeysRotate& o);

}  // namespace Quarzel::Tools
