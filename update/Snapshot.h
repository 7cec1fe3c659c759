#pragma once
// A release's snapshot: the one signed statement of what a channel serves now ("snapshot/<channel>.txt"
// on the resource server). It binds, for each release it offers, the configuration, the version list and
// the patch list by hash and size, with the app id, the platform, its own sequence number and an expiry,
// so lists of different publishes cannot be mixed, an old snapshot cannot be replayed as new, and a stale
// one cannot be kept alive. The releases come newest first, each with its rollout share and what it
// needs (lowest host and app versions); a device takes the first one it may have. Format: docs/update.md,
// "Release control".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/TrustRoot.h"

namespace Quarzel {

struct Snapshot {
    static constexpr size_t kMaxBytes = 64 << 10;
    static constexpr size_t kMaxReleases = 8;
    static constexpr const char* kHeader = "quarzel-snapshot|1";
    // Rollout shares are in hundredths of a percent: 10000 is everyone.
    static constexpr uint32_t kEveryone = 10000;
    // Seconds of game time without a script error that confirm a release on trial, unless it says.
    static constexpr uint32_t kDefaultTrialSeconds = 30;

    struct File {
        std::string path;  // relative to the platform folder (the configuration: to the config folder)
        std::string md5;
        uint64_t size = 0;
    };
    struct Release {
        uint64_t id = 0;  // the sequence number it was first published with ("releases/<id>/")
        uint32_t share = kEveryone;
        std::string minHost, minApp;  // empty: any
        uint32_t trialSeconds = kDefaultTrialSeconds;
        std::optional<File> version, patch, config;
    };

    uint64_t sequence = 0;
    std::string platform, appId, appVersion, channel;
    int64_t expires = 0;  // seconds since 1970, UTC
    bool revertToShipped = false;
    std::vector<Release> releases;

    // Parses a snapshot's body (SignedText::Split first); throws Engine::Error with a one-line reason.
    static Snapshot Parse(std::string_view body, const std::string& where);
    std::string Body() const;

    // A device's bucket for a release, 0 to 9999: from a hash of both, so a release's buckets do not
    // depend on the last one's, and a device in a share stays in every wider one.
    static uint32_t Bucket(const std::string& deviceId, uint64_t releaseId);
    static bool Receives(const std::string& deviceId, const Release& r) {
        return r.share >= kEveryone || Bucket(deviceId, r.id) < r.share;
    }
    // "12.5" → 1250 (percent, at most two decimals, 0 to 100). False for anything else.
    static bool ParseShare(std::string_view percent, uint32_t& share);
    static std::string ShareText(uint32_t share);
    // Dotted version numbers compared part by part as numbers ("0.10" > "0.9"); missing parts are 0.
    static int CompareVersions(std::string_view a, std::string_view b);
    // A channel's name: 1 to 32 of a-z, 0-9, "-".
    static bool IsChannelName(std::string_view name);
};

}  // namespace Quarzel
