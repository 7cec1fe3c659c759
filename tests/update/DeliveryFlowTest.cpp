// Published releases in the host: the fixture game packed once, then released again and again with
// `quarzel publish`'s code into a folder served on loopback, and the device launched after each release.
// What the server sent is counted by the server; what the device holds is read from its cache folder.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>

#include "engine/core/PlayerPrefs.h"
#include "tests/app/HostFixture.h"
#include "tools/Publisher.h"
#include "tools/serve/FaultRules.h"
#include "update/GameConfig.h"
#include "util/Util.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Random(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(s.data() + i, &v, std::min<size_t>(8, n - i));
    }
    return s;
}

// share of the bytes replaced, in `places` runs spread over the file.
std::string Changed(std::string bytes, int places, double share, unsigned seed) {
    const size_t run = static_cast<size_t>(bytes.size() * share / places);
    for (int k = 0; k < places; ++k)
        bytes.replace(bytes.size() * k / places + 1013, run, Random(run, seed + k));
    return bytes;
}

class DeliveryFlow : public HostTest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        Engine::PlayerPrefs::Reload();
    }

    fs::path Release() { return root / "release"; }
    fs::path PackDir() { return root / "out" / "server" / "android"; }
    fs::path Cache() { return root / "data" / "cache" / "1.0.0"; }

    // Packs the fixture game for a server at address; the release folder is served by `server`.
    void Pack(const std::string& address = "") {
        fs::create_directories(Release());
        if (!server.running()) server.Start(Release().string());
        Tools::PackOptions options;
        options.project = fs::path(QZ_SOURCE_DIR) / "tests" / "fixtures" / "game";
        options.out = root / "out";
        options.server = address.empty() ? server.address() : address;
        options.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua",
                           fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
        Tools::Pack(options);
        Engine::Application::SetStreamingAssetsPath((root / "out" / "shipped").string());
    }
    // A server-only file of the pack, listed (replacing its line) or taken out of the list (empty bytes).
    void PackFile(const std::string& name, const std::optional<std::string>& bytes) {
        std::string list;
        for (size_t start = 0, end; start < ReadAll(PackDir() / "version.txt").size(); start = end + 1) {
            const std::string text = ReadAll(PackDir() / "version.txt");
            end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            if (!line.empty() && line.rfind(name + "|", 0) != 0) list += line + "\n";
            if (end == std::string::npos) break;
        }
        if (bytes) {
            WriteAll(PackDir() / name, *bytes);
            list += name + "|" + Util::md5(*bytes) + "|" + std::to_string(bytes->size()) + "\n";
        } else {
            fs::remove(PackDir() / name);
        }
        WriteAll(PackDir() / "version.txt", list);
    }
    void ConfigLine(const std::string& line) {
        const fs::path config = root / "out" / "server" / "config" / "1.0.0" / "config.txt";
        WriteAll(config, ReadAll(config) + line + "\n");
    }
    Tools::PublishResult Publish() { return Tools::Publish({root / "out", Release(), {}, {}, 5}); }

    // The same device launched again: a fresh runtime and facade over the same folders.
    void Relaunch() {
        Engine::Log::RemoveSink(sink);
        rt.reset();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        {
            std::lock_guard lock(mutex);
            lines.clear();
        }
        rt = std::make_unique<Engine::Runtime>();
        rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Engine::WebRequestService::AttachTo(*rt);
        Engine::Tweening::AttachTo(*rt);
        Quarzel::AddFirstScene(*rt);
        Engine::PlayerPrefs::Reload();
        Engine::Runtime* r = rt.get();
        sink = Engine::Log::AddSink([this, r](Engine::LogLevel, std::string_view text) {
            std::lock_guard lock(mutex);
            std::string t(text);
            if (t.size() > 21 && t[2] == '/' && t.compare(19, 2, ": ") == 0) t = t.substr(21);
            lines.push_back({r->time().time, t});
        });
    }
    bool Launch() {
        rt->scenes().LoadScene(0);
        return RunUntilLogged("App Startup...", 60);
    }
    std::string Dump() {
        std::lock_guard lock(mutex);
        std::string out;
        for (auto& l : lines) out += l.text + "\n";
        return out;
    }
    // name → MD5 of a version file.
    static std::map<std::string, std::string> Hashes(const std::string& text) {
        std::map<std::string, std::string> out;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t a = line.find('|'), b = line.find('|', a + 1);
            if (a != std::string::npos) out[line.substr(0, a)] = line.substr(a + 1, b - a - 1);
        }
        return out;
    }
};

// The case users ask for first: a large bundle with a small change comes as a patch, byte-identical.
TEST_F(DeliveryFlow, AFiftyMebibyteBundleWithOnePercentChangedComesAsAPatchUnderTwoPercent) {
    Pack();
    const std::string first = Random(50u << 20, 1);
    PackFile("big.bin", first);
    Publish();
    ASSERT_TRUE(Launch()) << Dump();
    ASSERT_EQ(Util::md5file((Cache() / "big.bin").string()), Util::md5(first));

    const std::string second = Changed(first, 10, 0.01, 5);
    PackFile("big.bin", second);
    const Tools::PublishResult r = Publish();
    EXPECT_EQ(r.patches, 1u);
    server.ResetStats();
    Relaunch();
    ASSERT_TRUE(Launch()) << Dump();
    // Everything the server sent for the update: configuration, list, manifest and the patch.
    const uint64_t sent = server.BytesSent();
    EXPECT_LE(sent, second.size() / 50) << "sent " << sent << " bytes for a 50 MiB file";
    EXPECT_EQ(CountOf("Delivery: 1 of 1 files by patch"), 1) << Dump();
    EXPECT_EQ(server.RequestCounts().count("/android/big.bin"), 0u);
    EXPECT_EQ(ReadAll(Cache() / "big.bin"), second);
    // The old version and the patch are gone once the update is complete (no cap configured).
    EXPECT_FALSE(fs::exists(Cache() / ".delivery"));
}

// Ten releases in a row: files changed, added and dropped. After every update the cache holds the listed
// files, the lists and old versions within the cap, and nothing else.
TEST_F(DeliveryFlow, TheCacheAfterTenReleasesHoldsOnlyWhatTheListsAndTheCapAllow) {
    Pack();
    ConfigLine("KEEP_OLD_FILES_MB=1");
    const std::string stable = Random(200000, 99);
    std::string changing = Random(300000, 100);
    int patched = 0;
    for (int release = 1; release <= 10; ++release) {
        SCOPED_TRACE("release " + std::to_string(release));
        changing = Changed(changing, 3, 0.02, 100 + release);
        PackFile("changing.bin", changing);
        PackFile("stable.bin", stable);
        PackFile("only" + std::to_string(release) + ".bin", Random(50000, 200 + release));
        if (release > 1) PackFile("only" + std::to_string(release - 1) + ".bin", std::nullopt);
        Publish();
        if (release > 1) Relaunch();
        ASSERT_TRUE(Launch()) << Dump();
        patched += CountOf("Delivery: 1 of");
        const auto listed = Hashes(ReadAll(Release() / "android" / "version.txt"));
        uint64_t kept = 0;
        for (auto& e : fs::recursive_directory_iterator(Cache())) {
            if (!e.is_regular_file()) continue;
            const std::string rel = e.path().lexically_relative(Cache()).generic_string();
            if (rel.rfind(".delivery/base-", 0) == 0) {
                kept += e.file_size();
                continue;
            }
            if (rel == "version.txt") continue;
            auto it = listed.find(rel);
            EXPECT_TRUE(it != listed.end() && it->second == Util::md5file(e.path().string()))
                << rel << " is in the cache and not in the list";
        }
        EXPECT_LE(kept, 1u << 20);
        EXPECT_EQ(ReadAll(Cache() / "changing.bin"), changing);
    }
    // Every release after the first patched the changed file rather than fetching it whole.
    EXPECT_EQ(patched, 9);
}

// Two mirrors serving the same release: the first fails in each way a mirror fails, and the update
// finishes from the second, logging the failover with the mirror's address, once.
TEST_F(DeliveryFlow, AFailingFirstMirrorHandsTheUpdateToTheSecond) {
    Tools::StaticServer second;
    fs::create_directories(Release());
    second.Start(Release().string());
    // The configuration comes from the second; it names the first (`server`) as the resource server.
    Pack(second.address());
    const fs::path config = root / "out" / "server" / "config" / "1.0.0" / "config.txt";
    std::string text = ReadAll(config);
    text.replace(text.find(second.address()), second.address().size(), server.address());
    WriteAll(config, text + "URL_RESOURCES_MIRRORS=" + second.address() + "\n");
    for (int i = 0; i < 4; ++i) PackFile("m" + std::to_string(i) + ".bin", Random(30000 + i, 300 + i));
    Publish();
    const int port = server.port();
    struct Case {
        const char* what;
        std::string faults;  // on the first mirror; empty: it is down
        int failovers;       // logged
    } cases[] = {
        {"503 for everything", R"([{"path": "/android/*", "status": 503}])", 1},
        {"down", "", 1},
        {"an error page for the list", R"([{"path": "/android/version.txt", "body": "<html>busy</html>"}])",
         1},
        {"forged files", R"([{"path": "/android/files/*", "body": "forged bytes"}])", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "data");
        fs::create_directories(root / "data");
        if (c.faults.empty())
            server.Stop();
        else
            server.SetFaults(Tools::FaultRules::Parse(c.faults, "test"));
        second.ResetStats();
        Relaunch();
        ASSERT_TRUE(Launch()) << Dump();
        EXPECT_EQ(CountOf("Mirror failover: " + server.address()), c.failovers) << Dump();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(ReadAll(Cache() / ("m" + std::to_string(i) + ".bin")), Random(30000 + i, 300 + i));
        // The second mirror gave every file (the one that last worked is kept).
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(second.RequestCount("/android/files/" + Util::md5(Random(30000 + i, 300 + i)) + "/m" +
                                          std::to_string(i) + ".bin"),
                      1u);
        if (c.faults.empty()) server.Start(Release().string(), port);
    }
    // The configuration store outlives the test.
    GameConfig::Add("URL_RESOURCES_MIRRORS", "");
}

}  // namespace
