/*
 * Turns a snapshot's text into a Snapshot and back, and holds the small calculations that rollouts
 * need. Parse reads one record per line, its fields split by '|', and throws Engine::Error at the
 * first record it refuses; what must be present is checked once all lines are read. Body writes
 * the same records in an order that Parse accepts. Shares and buckets use one scale, hundredths of
 * a percent, so that the two can be compared.
 */
#include "update/Snapshot.h"

#include <openssl/evp.h>

#include "engine/core/Object.h"
#include "update/RecordFields.h"
#include "update/UpdateSignature.h"
#include "update/VersionFile.h"

namespace Quarzel {

namespace {

using RecordFields::Number;

// Empty passes, as a release may state no lowest version. "1.2.3" passes; ".1", "1." and "1..2" do
// not.
bool IsVersion(std::string_view s) {
    if (s.empty()) return true;
    if (s.size() > 32 || s.front() == '.' || s.back() == '.') return false;
    return s.find_first_not_of("0123456789.") == std::string_view::npos && s.find("..") == std::string_view::npos;
}

// Upper-case digits are refused, so that equal hashes are also equal as text.
bool IsMd5(std::string_view s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// The allowed characters leave out '|' and the line break, so a name can stand in a record without
// escaping.
bool Snapshot::IsChannelName(std::string_view name) {
    return !name.empty() && name.size() <= 32 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
}

// Reads a percentage with at most two decimals: "12.5" gives 12 and 5, the single digit counts as
// 50, and the share is 1250. "0.05" gives 5, and "7." is refused. The share is written before the
// last check, which stops "100.01", so use it only when the result is true.
bool Snapshot::ParseShare(std::string_view text, uint32_t& share) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    uint64_t w = 0, f = 0;
    if (!Number(whole, w) || w > 100 || frac.size() > 2 || (dot != std::string_view::npos && frac.empty()))
        return false;
    if (!frac.empty() && !Number(frac, f)) return false;
    if (frac.size() == 1) f *= 10;
    share = static_cast<uint32_t>(w * 100 + f);
    return share <= kEveryone;
}

// 1250 becomes "12.50" and then "12.5", and 1205 becomes "12.05". Zeros are stripped only when
// there is a fraction, so 10000 stays "100".
std::string Snapshot::ShareText(uint32_t share) {
    std::string out = std::to_string(share / 100);
    if (share % 100) {
        const uint32_t f = share % 100;
        out += "." + std::string(f < 10 ? "0" : "") + std::to_string(f);
        while (out.back() == '0') out.pop_back();
    }
    return out;
}

// Compares part by part as numbers, so "1.10" is above "1.9". A version that has run out counts as
// 0 from there on, which makes "1.2" equal to "1.2.0".
int Snapshot::CompareVersions(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        // Cuts the first part off s and returns its value, so the loop ends when both views are
        // used up.
        auto part = [](std::string_view& s) {
            const size_t dot = s.find('.');
            const std::string_view p = s.substr(0, dot);
            s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
            uint64_t n = 0;
            // The cap at 2 to the 30th keeps a long row of digits from overflowing; parts beyond
            // it compare as equal. Characters other than digits are passed over.
            for (char c : p) n = c >= '0' && c <= '9' ? std::min<uint64_t>(n * 10 + uint64_t(c - '0'), 1u << 30) : n;
            return n;
        };
        const uint64_t x = part(a), y = part(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The same device and release give the same number from 0 to 9999 on every call, with nothing
// stored. The release id is part of the input, so a device does not land in the same place for
// every release.
uint32_t Snapshot::Bucket(const std::string& deviceId, uint64_t releaseId) {
    const std::string input = "quarzel-rollout|" + deviceId + "|" + std::to_string(releaseId);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(input.data(), input.size(), digest, &n, EVP_sha256(), nullptr);
    uint64_t v = 0;
    // The first eight bytes are joined with the highest first, which gives the same number
    // whatever the processor's byte order.
    for (int i = 0; i < 8; ++i) v = (v << 8) | digest[i];
    return static_cast<uint32_t>(v % kEveryone);
}

Snapshot Snapshot::Parse(std::string_view body, const std::string& where) {
    Snapshot s;
    size_t lineNo = 0;
    bool header = false, sawExpiry = false;
    // The reference points into the vector and holds only until the next release is added, so it
    // is used within a single record.
    auto release = [&](uint64_t id, const std::string& at) -> Release& {
        for (Release& r : s.releases)
            if (r.id == id) return r;
        throw Engine::Error(at + ": release " + std::to_string(id) + " is not stated before its files");
    };
    for (size_t start = 0; start < body.size();) {
        size_t nl = body.find('\n', start);
        if (nl == std::string_view::npos) nl = body.size();
        const std::string_view line = body.substr(start, nl - start);
        start = nl + 1;
        ++lineNo;
        const std::string at = where + " line " + std::to_string(lineNo);
        if (lineNo == 1) {
            if (line != kHeader) throw Engine::Error(where + " is not a snapshot (no \"" + kHeader + "\" line)");
            header = true;
            continue;
        }
        if (line.empty()) continue;
        // A record is matched by its kind and its number of fields together, so a known kind with
        // another number of fields is skipped like an unknown one.
        const auto f = RecordFields::Split(line);
        uint64_t n = 0;
        if (f[0] == "sequence" && f.size() == 2) {
            if (!Number(f[1], n) || n == 0) throw Engine::Error(at + ": the sequence number is not a whole number from 1");
            s.sequence = n;
        } else if (f[0] == "platform" && f.size() == 2) {
            s.platform = f[1];
        } else if (f[0] == "app" && f.size() == 3) {
            s.appId = f[1];
            s.appVersion = f[2];
        } else if (f[0] == "channel" && f.size() == 2) {
            if (!IsChannelName(f[1])) throw Engine::Error(at + ": the channel is not 1 to 32 of a-z, 0-9, '-'");
            s.channel = f[1];
        } else if (f[0] == "expires" && f.size() == 2) {
            if (!Number(f[1], n)) throw Engine::Error(at + ": the expiry is not a whole number of seconds");
            s.expires = static_cast<int64_t>(n);
            // An expiry of 0 parses, so a flag and not the value tells whether one was stated. The
            // time is only stored here, not held against the clock.
            sawExpiry = true;
        } else if (f[0] == "revert" && f.size() == 2 && f[1] == "shipped") {
            s.revertToShipped = true;
        } else if (f[0] == "release" && f.size() == 6) {
            Release r;
            uint64_t share = 0, trial = 0;
            if (!Number(f[1], r.id) || r.id == 0) throw Engine::Error(at + ": the release id is not a whole number from 1");
            if (!Number(f[2], share) || share > kEveryone)
                throw Engine::Error(at + ": the rollout share is not 0 to 10000 (hundredths of a percent)");
            if (!IsVersion(f[3]) || !IsVersion(f[4])) throw Engine::Error(at + ": a lowest version is not a dotted number");
            if (!Number(f[5], trial) || trial > 86400) throw Engine::Error(at + ": the trial is not 0 to 86400 seconds");
            r.share = static_cast<uint32_t>(share);
            r.minHost = f[3];
            r.minApp = f[4];
            r.trialSeconds = static_cast<uint32_t>(trial);
            // The id is how list and config records find their release, so it must be unique.
            for (const Release& other : s.releases)
                if (other.id == r.id) throw Engine::Error(at + ": release " + std::to_string(r.id) + " is stated twice");
            if (s.releases.size() == kMaxReleases)
                throw Engine::Error(where + " offers more than " + std::to_string(kMaxReleases) + " releases");
            s.releases.push_back(std::move(r));
        } else if ((f[0] == "list" || f[0] == "config") && f.size() == 5) {
            if (!Number(f[1], n)) throw Engine::Error(at + ": the release id is not a whole number");
            Release& r = release(n, at);
            File file{std::string(f[2]), std::string(f[3]), 0};
            if (!IsMd5(file.md5)) throw Engine::Error(at + ": the hash is not 32 lower-case hex digits");
            if (!Number(f[4], file.size)) throw Engine::Error(at + ": the size is not a whole number");
            if (!VersionFile::IsSafeName(file.path)) throw Engine::Error(at + ": '" + file.path + "' would leave its folder");
            // A later record for the same file of a release replaces the earlier one.
            if (f[0] == "config") {
                r.config = std::move(file);
            } else if (file.path == "version.txt") {
                r.version = std::move(file);
            } else if (file.path == "pversion.txt") {
                r.patch = std::move(file);
            } else {
                throw Engine::Error(at + ": '" + file.path + "' is not a list the host reads");
            }
        }
        // Records of other kinds are skipped: later versions can add some.
    }
    // A wrong first line has thrown already, so this is reached without a header only when the
    // body has no lines.
    if (!header) throw Engine::Error(where + " is empty");
    if (s.sequence == 0) throw Engine::Error(where + " states no sequence number");
    if (!sawExpiry) throw Engine::Error(where + " states no expiry");
    if (s.platform.empty() || s.appId.empty() || s.appVersion.empty())
        throw Engine::Error(where + " names no platform or app");
    if (s.channel.empty()) throw Engine::Error(where + " names no channel");
    // The patch list may be absent; the version list and the configuration may not, even in a
    // snapshot that reverts to the shipped files.
    for (const Release& r : s.releases)
        if (!r.version || !r.config)
            throw Engine::Error(where + ": release " + std::to_string(r.id) + " names no version list or configuration");
    // A revert needs no release beside it.
    if (!s.revertToShipped && s.releases.empty()) throw Engine::Error(where + " offers no release");
    return s;
}

// Fields are written as they are, without the checks Parse makes. Records that Parse skipped are
// not held in the Snapshot, so the result can differ from the text that was read.
std::string Snapshot::Body() const {
    std::string b = std::string(kHeader) + "\nsequence|" + std::to_string(sequence) + "\nplatform|" + platform +
                    "\napp|" + appId + "|" + appVersion + "\nchannel|" + channel + "\nexpires|" +
                    std::to_string(expires) + "\n";
    if (revertToShipped) b += "revert|shipped\n";
    // The release line comes before its files, because Parse refuses a file whose release it has
    // not met.
    for (const Release& r : releases) {
        const std::string id = std::to_string(r.id);
        b += "release|" + id + "|" + std::to_string(r.share) + "|" + r.minHost + "|" + r.minApp + "|" +
             std::to_string(r.trialSeconds) + "\n";
        for (const auto* file : {&r.version, &r.patch})
            if (*file)
                b += "list|" + id + "|" + (*file)->path + "|" + (*file)->md5 + "|" + std::to_string((*file)->size) + "\n";
        if (r.config)
            b += "config|" + id + "|" + r.config->path + "|" + r.config->md5 + "|" + std::to_string(r.config->size) + "\n";
    }
    return b;
}

}  // namespace Quarzel
