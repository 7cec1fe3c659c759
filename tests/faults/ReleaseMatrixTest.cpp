// Release control through the executable: releases of a small game published once (a good one that is
// confirmed by its game time, one that confirms itself, one without main(), one whose main() fails, one
// whose frames fail), then a table of scenarios, each a device of its own (its own data folder and
// channel) launched by `quarzel run` against the shared release folder: the release offered, a kill at a
// step of its install and trial, a launch without the network, a second release after it. Every row must
// reach a working set within two launches of its failure, never skip a good release, and keep the
// preferences the game saved. Then the attacks a signed snapshot is there to stop, each refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Files.h"
#include "tests/faults/Shell.h"
#include "tools/Keys.h"
#include "tools/serve/StaticServer.h"
#include "update/Snapshot.h"
#include "update/TrustRoot.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using Quarzel::SignedText;
using Quarzel::Snapshot;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

using Run = FaultTest::Outcome;
using Outcome = Run;
using FaultTest::Shell;

// The kinds of release, by what their main.lua does. Every one that runs main() saves a preference.
enum Kind { Base, GoodByTime, GoodByConfirm, NoMain, MainError, FrameError };
const char* const kKindNames[] = {"base", "good by time", "good by confirm", "no main", "error in main", "error in a frame"};
bool IsGood(Kind k) { return k == Base || k == GoodByTime || k == GoodByConfirm; }

std::string MainLua(Kind k) {
    const std::string save = "Engine.PlayerPrefs.SetString('saved-by-" + std::to_string(int(k)) + "', 'yes')\n";
    switch (k) {
        case Base:
        case GoodByTime:
            return "function main()\n" + save + "end\n-- " + std::to_string(int(k)) + "\n";
        case GoodByConfirm:
            return "function main()\n" + save + "Release.Confirm(Release.Id())\nend\n";
        case NoMain:
            return "local x = 1\n";
        case MainError:
            return "function main()\n" + save + "error('main fails')\nend\n";
        case FrameError:
            return "local n = 0\nfunction main()\n" + save +
                   "end\nfunction Update()\nn = n + 1\nif n == 5 then error('frame fails') end\nend\n";
    }
    return {};
}

class ReleaseFixture {
public:
    fs::path dir = fs::temp_directory_path() / ("qz-release-" + std::to_string(::getpid()));
    std::string quarzel = std::string(QZ_BINARY_DIR) + "/quarzel";
    Quarzel::Tools::StaticServer server;
    std::map<Kind, uint64_t> release;  // kind → its release id
    std::atomic<uint64_t> sequence{1000};

    fs::path platform() const { return dir / "rel" / "android"; }
    std::string Key(int n, const char* set = "keys") const { return (dir / set / ("key-" + std::to_string(n) + ".pem")).string(); }

    void Build() {
        fs::remove_all(dir);
        fs::create_directories(dir / "rel");
        server.Start((dir / "rel").string());
        Quarzel::Tools::InitKeys({dir / "keys", 3, 2});
        fs::copy(fs::path(QZ_SOURCE_DIR) / "tests/fixtures/game", dir / "game", fs::copy_options::recursive);
        std::string setting = ReadAll(dir / "game" / "Setting.xml");
        setting.replace(setting.find("/>"), 2, "offline=\"allow\" />");
        WriteAll(dir / "game" / "Setting.xml", setting);
        for (Kind k : {Base, GoodByTime, GoodByConfirm, NoMain, MainError, FrameError}) {
            WriteAll(dir / "game" / "Lua" / "main.lua", MainLua(k));
            const fs::path out = dir / ("out-" + std::to_string(int(k)));
            Run p = Shell(quarzel + " pack " + (dir / "game").string() + " --out " + out.string() + " --server " +
                          server.address() + " --root " + (dir / "keys" / "root.txt").string());
            ASSERT_EQ(p.status, 0) << p.log;
            Run r = Shell(quarzel + " publish " + out.string() + " --release " + (dir / "rel").string() + " --sign-key " +
                          Key(1) + " --sign-key " + Key(2) + " --patches-from 10 --trial-seconds " + (k == GoodByConfirm ? "1000" : "1"));
            ASSERT_EQ(r.status, 0) << r.log;
            release[k] = std::stoull(ReadAll(platform() / "release.txt").substr(ReadAll(platform() / "release.txt").find("sequence|") + 9));
        }
        // The same shipped folder with a configuration server that cannot be reached: a launch offline.
        fs::copy(dir / "out-0" / "shipped", dir / "offline", fs::copy_options::recursive);
        std::string off = ReadAll(dir / "offline" / "Setting.xml");
        const size_t at = off.find("server=\"") + 8;
        off.replace(at, off.find('"', at) - at, "http://127.0.0.1:9/config/");
        WriteAll(dir / "offline" / "Setting.xml", off);
    }

    Snapshot::Release Entry(uint64_t id, uint32_t trial) const {
        const fs::path record = platform() / "releases" / std::to_string(id);
        auto file = [&](const std::string& path, const fs::path& at) {
            const std::string text = ReadAll(at);
            return Snapshot::File{path, Quarzel::Util::md5(text), text.size()};
        };
        Snapshot::Release r;
        r.id = id;
        r.trialSeconds = trial;
        r.version = file("version.txt", record / "version.txt");
        r.patch = file("pversion.txt", record / "pversion.txt");
        r.config = file("1.0.0/config.txt", record / "config.txt");
        return r;
    }
    // A snapshot for channel offering releases, signed with keys; returns its text.
    std::string Offer(const std::string& channel, std::vector<Snapshot::Release> releases,
                      std::vector<std::string> keys = {}, uint64_t seq = 0, int64_t expires = 4102444800,
                      const std::string& platformName = "android", const std::string& app = "10001") {
        Snapshot s;
        s.sequence = seq ? seq : ++sequence;
        s.platform = platformName;
        s.appId = app;
        s.appVersion = "1.0.0";
        s.channel = channel;
        s.expires = expires;
        s.releases = std::move(releases);
        const std::string text = SignedText::Sign(s.Body(), keys.empty() ? std::vector<std::string>{Key(1), Key(2)} : keys);
        WriteAll(platform() / "snapshot" / (channel + ".txt"), text);
        return text;
    }
};

ReleaseFixture* gFixture = nullptr;

class ReleaseMatrix : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gFixture = new ReleaseFixture;
        gFixture->Build();
    }
    static void TearDownTestSuite() {
        gFixture->server.Stop();
        fs::remove_all(gFixture->dir);
        delete gFixture;
    }
};

// One device: a data folder following a channel of its own.
struct Device {
    ReleaseFixture& f;
    std::string channel;
    fs::path data;
    Device(ReleaseFixture& fixture, const std::string& name) : f(fixture), channel(name), data(fixture.dir / "devices" / name) {
        fs::remove_all(data);
        WriteAll(data / "release" / "state.txt", "quarzel-release-state|1\nchannel|" + channel + "\n");
        WriteAll(data / "release" / "device-id", "00000000000000000000000000000001\n");
    }
    Run Launch(const std::string& kill = {}, bool offline = false, long frames = 300) const {
        const fs::path shipped = offline ? f.dir / "offline" : f.dir / "out-0" / "shipped";
        // Blocking work inside a frame is an error line (see FaultMatrix.h): no launch may log one.
        return Shell("env QZ_BLOCKING_CHECK=1 " + (kill.empty() ? "" : "QZ_KILL_AT_RELEASE_STEP=" + kill + " ") + f.quarzel +
                     " run --headless --fixed-step --exit-on-error --frames " + std::to_string(offline ? 900 : frames) +
                     " --shipped " + shipped.string() + " --data " + data.string());
    }
    std::string State(const std::string& field) const {
        const std::string s = ReadAll(data / "release" / "state.txt");
        const size_t at = s.find("\n" + field + "|");
        if (at == std::string::npos) return {};
        const size_t from = at + field.size() + 2;
        return s.substr(from, s.find('\n', from) - from);
    }
    bool Bad(uint64_t id) const { return ReadAll(data / "release" / "state.txt").find("\nbad|" + std::to_string(id) + "\n") != std::string::npos; }
    // A cached file the local list names with other bytes (empty when none): the list must vouch for what
    // is there, also after a rollback.
    std::string Unvouched() const {
        const fs::path cache = data / "cache" / "1.0.0";
        const std::string list = ReadAll(cache / "version.txt");
        for (size_t at = 0; at < list.size();) {
            size_t nl = list.find('\n', at);
            if (nl == std::string::npos) nl = list.size();
            const std::string line = list.substr(at, nl - at);
            at = nl + 1;
            const size_t bar = line.find('|');
            if (bar == std::string::npos) continue;
            const fs::path file = cache / line.substr(0, bar);
            if (fs::is_regular_file(file) && Quarzel::Util::md5(ReadAll(file)) != line.substr(bar + 1, 32))
                return line.substr(0, bar);
        }
        return {};
    }
    bool Saved(Kind k) const { return ReadAll(data / "prefs.json").find("saved-by-" + std::to_string(int(k))) != std::string::npos; }
};

// A row: the releases offered one after the other (each a higher release than the last), the fault of the
// first launch after each is offered, and how many launches each gets.
struct Row {
    std::vector<Kind> offered;
    std::string kill;   // a step of the first launch at which it is killed (SIGKILL), or none
    bool offline = false;  // the launch after the first runs without the network
    bool killTwice = false;  // the second launch is killed at the same step too
};

std::string Describe(const Row& r) {
    std::string s;
    for (Kind k : r.offered) s += std::string(s.empty() ? "" : " then ") + kKindNames[k];
    if (!r.kill.empty()) s += ", killed at " + r.kill + (r.killTwice ? " twice" : "");
    if (r.offline) s += ", offline on the next launch";
    return s;
}

// Runs one row and says what went wrong (empty when nothing).
std::string Play(ReleaseFixture& f, const Row& row, int index) {
    Device d(f, "row-" + std::to_string(index));
    std::string trace;
    auto fail = [&](const std::string& what) { return Describe(row) + ": " + what + "\n" + trace; };
    // The device has the base release, confirmed, and the base game's preference.
    f.Offer(d.channel, {f.Entry(f.release[Base], 1)});
    Outcome first = d.Launch();
    if (first.status != 0 || d.State("installed") != std::to_string(f.release[Base]))
        return fail("the base release did not install:\n" + first.log.substr(first.log.size() > 3000 ? first.log.size() - 3000 : 0));
    std::string good = std::to_string(f.release[Base]);
    for (Kind k : row.offered) {
        const uint64_t id = f.release[k];
        f.Offer(d.channel, {f.Entry(id, k == GoodByConfirm ? 1000 : 1)});
        int firstFailure = -1, working = -1;
        for (int launch = 0; launch < 5; ++launch) {
            const bool killed = !row.kill.empty() && (launch == 0 || (launch == 1 && row.killTwice));
            const bool offline = row.offline && launch == 1;
            Outcome r = d.Launch(killed ? row.kill : std::string(), offline);
            trace += "  launch " + std::to_string(launch) + ": exit " + std::to_string(r.status) + ", installed " +
                     d.State("installed") + ", trial " + d.State("trial") + "\n";
            if (r.log.find("blocking work inside a frame") != std::string::npos)
                return fail("blocking work inside a frame:\n" + r.log);
            const bool ok = r.status == 0 && r.log.find("App Startup...") != std::string::npos;
            if (!ok && firstFailure < 0) firstFailure = launch;
            const std::string runs = d.State("installed");
            const bool goodKind = IsGood(k) && !row.killTwice;
            if (ok && (runs == std::to_string(id) ? IsGood(k) : runs == good)) {
                working = launch;
                if (!goodKind && d.Bad(id)) break;
                if (goodKind && runs == std::to_string(id) && d.State("trial").empty() && launch > 0) break;
            }
        }
        // Killed before confirming on two launches in a row is a crash loop: rolled back like a bad release.
        if (IsGood(k) && !row.killTwice) {
            if (d.Bad(id)) return fail("a good release was marked bad");
            if (d.State("installed") != std::to_string(id) || !d.State("trial").empty())
                return fail("the good release is not installed and confirmed");
            good = std::to_string(id);
        } else {
            if (!d.Bad(id)) return fail("the bad release is not skipped");
            if (d.State("installed") != good) return fail("the last good set is not the one installed");
            if (d.State("rollback").empty()) return fail("no rollback reason");
        }
        if (working < 0) return fail("no launch reached a working set");
        if (const std::string stale = d.Unvouched(); !stale.empty())
            return fail("the cache holds other bytes than the local list names for " + stale);
        if (firstFailure >= 0 && working > firstFailure + 2 + (row.killTwice ? 1 : 0))
            return fail("a working set came more than two launches after the failure");
    }
    if (!d.Saved(Base)) return fail("the preferences saved before were lost");
    return {};
}

// Plays the rows, four devices at a time, and names each row that went wrong.
void PlayRows(const std::vector<Row>& rows) {
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> failures(rows.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < rows.size();) failures[i] = Play(*gFixture, rows[i], int(i));
        });
    for (auto& w : workers) w.join();
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(failures[i].empty()) << "row " << i << ": " << failures[i];
}

const std::vector<Kind> kKinds = {GoodByTime, GoodByConfirm, NoMain, MainError, FrameError};

// Every pair of kinds in a row whose first is one of `firsts`: plain, with a kill after the commit, and
// with the network gone during the trial.
std::vector<Row> PairRows(const std::vector<Kind>& firsts) {
    std::vector<Row> rows;
    for (Kind a : firsts)
        for (Kind b : kKinds) {
            rows.push_back({{a, b}, ""});
            rows.push_back({{a, b}, "committing"});
            rows.push_back({{a, b}, "", true});
        }
    return rows;
}

// The table, in three parts so that each stays well inside a test's time limit on a small machine:
// every kind of release alone under every fault of its install and trial, then every pair of kinds in
// a row after a good release, and after a bad one.
TEST_F(ReleaseMatrix, EveryKindAloneUnderEveryFaultReachesAWorkingSet) {
    std::vector<Row> rows;
    const std::vector<std::string> kills = {"", "chosen", "committing", "started"};
    for (Kind k : kKinds) {
        for (const std::string& kill : kills) rows.push_back({{k}, kill});
        // (A release that confirms itself in main() is confirmed before a kill after its start can land.)
        if (k != GoodByConfirm) rows.push_back({{k}, "started", false, true});
        rows.push_back({{k}, "", true});
        if (IsGood(k)) rows.push_back({{k}, "confirmed"});
    }
    PlayRows(rows);
}

TEST_F(ReleaseMatrix, EveryPairAfterAGoodReleaseReachesAWorkingSet) {
    PlayRows(PairRows({GoodByTime, GoodByConfirm}));
}

TEST_F(ReleaseMatrix, EveryPairAfterABadReleaseReachesAWorkingSet) {
    PlayRows(PairRows({NoMain, MainError, FrameError}));
}

}  // namespace

namespace {

// The attacks a signed snapshot stops, each served to a device that runs the base release: refused with
// one line, the device starts the set it has, and nothing of it changes.
TEST_F(ReleaseMatrix, AttacksAreRefused) {
    ReleaseFixture& f = *gFixture;
    const std::string base = std::to_string(f.release[Base]);
    const Snapshot::Release good = f.Entry(f.release[GoodByTime], 1);
    Snapshot::Release mixed = good;
    mixed.version = f.Entry(f.release[MainError], 1).version;  // another publish's list under this release
    Snapshot::Release wrongConfig = good;
    wrongConfig.config->md5 = std::string(32, '0');
    struct Case {
        const char* attack;
        std::function<void(const std::string& channel)> serve;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"mix-and-match: a list of another publish", [&](const std::string& c) { f.Offer(c, {mixed}); },
         "not the list the snapshot names"},
        {"mix-and-match: a configuration of another publish", [&](const std::string& c) { f.Offer(c, {wrongConfig}); },
         "refused the configuration"},
        {"indefinite freeze: an expired snapshot", [&](const std::string& c) { f.Offer(c, {good}, {}, 0, 1000); }, "expired"},
        {"endless data: a snapshot over its cap",
         [&](const std::string& c) { WriteAll(f.platform() / "snapshot" / (c + ".txt"), std::string(Snapshot::kMaxBytes + 10, 'x')); },
         "over its cap"},
        {"rollback: an older snapshot", [&](const std::string& c) {
             f.Offer(c, {f.Entry(f.release[Base], 1)}, {}, 999999);
             f.Offer(c, {good}, {}, 5);
         }, "rollback refused"},
        {"wrong software: another platform", [&](const std::string& c) { f.Offer(c, {good}, {}, 0, 4102444800, "ios"); }, "platform"},
        {"wrong software: another app", [&](const std::string& c) { f.Offer(c, {good}, {}, 0, 4102444800, "android", "20002"); }, "the app"},
        {"arbitrary installation: one key of a threshold of two", [&](const std::string& c) { f.Offer(c, {good}, {f.Key(1)}); },
         "valid signatures"},
        {"arbitrary installation: a key the root does not name",
         [&](const std::string& c) {
             Quarzel::Tools::InitKeys({f.dir / ("rogue-" + c), 2, 2});
             f.Offer(c, {good}, {(f.dir / ("rogue-" + c) / "key-1.pem").string(), (f.dir / ("rogue-" + c) / "key-2.pem").string()});
         },
         "valid signatures"},
        {"a snapshot that does not parse", [&](const std::string& c) { WriteAll(f.platform() / "snapshot" / (c + ".txt"), "garbage\n"); },
         "refused the snapshot"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attack);
        Device d(f, "attack-" + std::to_string(n++));
        f.Offer(d.channel, {f.Entry(f.release[Base], 1)});
        ASSERT_EQ(d.Launch().status, 0);
        const std::string cacheBefore = ReadAll(d.data / "cache" / "1.0.0" / "version.txt");
        if (std::string(c.attack).starts_with("rollback")) {
            f.Offer(d.channel, {f.Entry(f.release[Base], 1)}, {}, 999999);
            ASSERT_EQ(d.Launch().status, 0);
            f.Offer(d.channel, {good}, {}, 5);
        } else {
            c.serve(d.channel);
        }
        Outcome r = d.Launch();
        EXPECT_EQ(r.status, 0) << r.log;
        EXPECT_NE(r.log.find("App Startup..."), std::string::npos);
        EXPECT_NE(r.log.find(c.says), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("keeping the set this device has"), std::string::npos);
        EXPECT_EQ(d.State("installed"), base);
        EXPECT_EQ(ReadAll(d.data / "cache" / "1.0.0" / "version.txt"), cacheBefore) << "a refused snapshot changed the cache";
    }
}

// A leaked threshold of keys fast-forwards a device to a huge sequence number; the studio rotates the root
// on the shipped binary (the old keys sign the new root), and the next release signed by the new keys
// alone is taken, while one signed by the old keys afterwards is refused.
TEST_F(ReleaseMatrix, FastForwardRecoveredByARootRotation) {
    ReleaseFixture& f = *gFixture;
    Device d(f, "rotation");
    f.Offer(d.channel, {f.Entry(f.release[Base], 1)}, {}, 900000000000);
    ASSERT_EQ(d.Launch().status, 0);
    EXPECT_EQ(d.State("floor"), "900000000000");
    f.Offer(d.channel, {f.Entry(f.release[GoodByTime], 1)}, {}, 50);
    Outcome stuck = d.Launch();
    EXPECT_NE(stuck.log.find("rollback refused"), std::string::npos) << stuck.log;

    Quarzel::Tools::RotateRoot({f.dir / "keys" / "root.txt", {f.dir / "keys2" / "key-1.pem", f.dir / "keys2" / "key-2.pem"}, 2,
                                {f.Key(1), f.Key(3)}, f.dir / "root-2.txt"});
    WriteAll(f.platform() / "roots" / "2.txt", ReadAll(f.dir / "root-2.txt"));
    f.Offer(d.channel, {f.Entry(f.release[GoodByTime], 1)}, {f.Key(1, "keys2"), f.Key(2, "keys2")}, 51);
    Outcome rotated = d.Launch();
    EXPECT_NE(rotated.log.find("the root of trust rotated to version 2"), std::string::npos) << rotated.log;
    EXPECT_EQ(d.State("installed"), std::to_string(f.release[GoodByTime])) << rotated.log;
    EXPECT_EQ(d.State("root"), "2");

    f.Offer(d.channel, {f.Entry(f.release[GoodByConfirm], 1)}, {f.Key(1), f.Key(2)}, 52);
    Outcome old = d.Launch();
    EXPECT_NE(old.log.find("valid signatures of the keys of root version 2"), std::string::npos) << old.log;
    EXPECT_EQ(d.State("installed"), std::to_string(f.release[GoodByTime]));
    fs::remove_all(f.platform() / "roots");
}

// Rollouts, channels and the revert, as a device sees them.
TEST_F(ReleaseMatrix, RolloutsChannelsAndRevert) {
    ReleaseFixture& f = *gFixture;
    Device d(f, "rollout");
    f.Offer(d.channel, {f.Entry(f.release[Base], 1)});
    ASSERT_EQ(d.Launch().status, 0);
    // Device 00..01's bucket for the release decides; a 0% rollout gives it the fallback.
    Snapshot::Release next = f.Entry(f.release[GoodByTime], 1);
    next.share = 0;
    f.Offer(d.channel, {next, f.Entry(f.release[Base], 1)});
    Outcome halted = d.Launch();
    EXPECT_NE(halted.log.find("rolled out to 0%"), std::string::npos) << halted.log;
    EXPECT_EQ(d.State("installed"), std::to_string(f.release[Base]));
    // A newer host needed: kept, and said why.
    next.share = Snapshot::kEveryone;
    next.minHost = "99.0";
    f.Offer(d.channel, {next});
    Outcome old = d.Launch();
    EXPECT_NE(old.log.find("needs host 99.0"), std::string::npos) << old.log;
    EXPECT_EQ(d.State("installed"), std::to_string(f.release[Base]));
    // At 100% it installs; a revert to shipped then brings back the shipped files.
    next.minHost.clear();
    f.Offer(d.channel, {next});
    ASSERT_EQ(d.Launch().status, 0);
    EXPECT_EQ(d.State("installed"), std::to_string(f.release[GoodByTime]));
    Snapshot s;
    s.sequence = ++f.sequence;
    s.platform = "android";
    s.appId = "10001";
    s.appVersion = "1.0.0";
    s.channel = d.channel;
    s.expires = 4102444800;
    s.revertToShipped = true;
    WriteAll(f.platform() / "snapshot" / (d.channel + ".txt"), SignedText::Sign(s.Body(), {f.Key(1), f.Key(2)}));
    Outcome reverted = d.Launch();
    EXPECT_NE(reverted.log.find("Starting the files the game shipped with (a revert to shipped)"), std::string::npos) << reverted.log;
    EXPECT_EQ(d.State("installed"), "shipped");
    EXPECT_EQ(ReadAll(d.data / "cache" / "1.0.0" / "version.txt"), ReadAll(f.dir / "out-0" / "shipped" / "cache" / "version.txt"));
}

}  // namespace
