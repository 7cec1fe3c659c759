#pragma once
// What a device remembers of release control, in the data folder's "release/" (never in the cache folder,
// which the update trims): the root of trust it has accepted, the newest snapshot sequence accepted under
// it, the release installed and the last good one, the trial under way, the releases that failed theirs,
// the last rollback, the channel it follows, and its device id. Written atomically on every change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quarzel {

struct ReleaseState {
    static constexpr const char* kHeader = "quarzel-release-state|1";
    static constexpr size_t kMaxBytes = 64 << 10;
    static constexpr size_t kKeptBadReleases = 16;

    struct Trial {
        std::string release;        // the release on trial
        uint32_t seconds = 0;       // of game time without a script error that confirm it
        bool running = false;       // a launch of it started and has not ended cleanly
        uint32_t unfinished = 0;    // launches in a row that ended before confirming, without a clean exit
        std::string failed;         // why it failed, once it has
    };

    uint64_t root = 0;     // the accepted root's version (0: the shipped one)
    uint64_t floor = 0;    // the newest snapshot sequence accepted under that root
    std::string installed; // release id, "shipped", or empty (nothing from release control yet)
    std::string good;      // the last release known to start
    std::optional<Trial> trial;
    std::vector<uint64_t> bad;  // releases that failed their trial, newest last
    std::string rollback;       // the last rollback's reason
    std::string channel;        // empty: "stable"

    // The folder: the data folder's "release/".
    static std::string Folder();
    // Reads the state; a missing file is a fresh device, one that does not read is logged and taken as
    // fresh (nothing is deleted on its strength).
    static ReleaseState Load();
    void Save() const;
    bool IsBad(uint64_t release) const;
    std::string Channel() const { return channel.empty() ? "stable" : channel; }

    // The device's stable random id (32 hex digits, "release/device-id"): made from the system's entropy
    // on first use, never from the engine's (seeded) random numbers. A test may write the file first.
    static std::string DeviceId();
};

}  // namespace Quarzel
