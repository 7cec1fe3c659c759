#pragma once
// `quarzel publish`: the next release of a game, made from a pack (`quarzel pack` output) and written into
// the release folder of the earlier ones. A release folder is what a studio uploads to its servers or CDN
// as it is (docs/update.md, "Publishing a release"):
//
//   RELEASE/config/<app version>/config.txt(.sig)   the server configuration, from the pack
//   RELEASE/<platform>/version.txt(.sig)            the lists, each with a "#delivery" line naming its
//   manifest
//                      pversion.txt(.sig)
//                      <name>                        every listed file under its own name (hosts before
//                      deliveries) files/<md5>/<name>            and under a name that carries its hash
//                      patches/<base md5>-<md5>.zst  patches from earlier versions of each changed file
//                      delivery/<md5>.txt            the lists' delivery manifests (update/Delivery.h)
//                      release.txt                   the release manifest (below)
//                      releases/<sequence>/          the release manifest and lists of each release kept
//
// Patches are made from each of the last `patchesFrom` releases' versions of a file and from the version
// the pack ships, when the patch is at most 60% of the file. Everything not named by the releases kept is
// removed. The same inputs give the same bytes; bad input is refused, naming the path or entry, before
// anything is written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quarzel::Tools {

struct PublishOptions {
    std::filesystem::path pack;     // the --out folder of `quarzel pack` (shipped/ and server/)
    std::filesystem::path release;  // the release folder: absent or empty for the first release
    // The pack's signing key (Ed25519, PEM); required when the pack is signed (its Setting.xml names an
    // update key), and it must be that key.
    std::filesystem::path signKey;
    std::optional<int64_t> expires;  // seconds since 1970 (UTC), for the signed lists and the snapshot
    int patchesFrom = 5;             // releases whose versions patches are made from

    // Release control (the pack ships a root of trust; docs/update.md, "Release control").
    // The keys that sign the snapshot (--sign-key, repeated): the root's threshold of them.
    std::vector<std::filesystem::path> signKeys;
    std::string channel = "stable";
    std::optional<uint32_t> rollout;  // hundredths of a percent; unset: everyone
    bool revertToShipped = false;
    std::string minHost, minApp;
    std::optional<uint32_t> trialSeconds;
    // A successor root of trust (`quarzel keys rotate`), published before the snapshot it signs.
    std::filesystem::path rotateRoot;
};

struct PublishResult {
    uint64_t sequence = 0;
    size_t files = 0;      // listed files
    size_t changed = 0;    // of them, new or changed since the last release
    size_t patches = 0;    // patches the release offers
    size_t oversized = 0;  // patches made and not published: over 60% of their file
    size_t removed = 0;    // files of older releases removed
    // Release control: what the snapshot says.
    uint64_t release = 0;  // the release it offers first (the one published, or the one widened)
    std::string action;    // "published", "widened", "halted", "reverted to shipped"
};

// The patch level: zstd's, chosen by the file's size (small files get the strongest).
int PatchLevel(uint64_t fileBytes);

// Throws Engine::Error with a one-line reason for bad input (nothing written then) or a write failure.
PublishResult Publish(const PublishOptions& options);

// The command line's "publish": logs what it did, or one line naming the problem; returns the exit code.
int RunPublish(const PublishOptions& options);

}  // namespace Quarzel::Tools
