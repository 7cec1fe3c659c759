// The update flow in the host, against the packed fixture game on a real HTTP server on loopback.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/Commands.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Threads.h"
#include "tests/app/HostFixture.h"
#include "tools/serve/FaultRules.h"
#include "ui/PreloadView.h"
#include "update/GameManager.h"
#include "update/UpdateSignature.h"
#include "util/Util.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

// A missing file reads as an empty string, because the iterator over a stream that failed to open
// equals the end at once. Two missing files would therefore compare equal, so tests that care
// about presence also ask fs::exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file and creates the folders above it. The stream is a temporary that closes
// at the end of the statement, so the bytes are in the file before the server or the app reads it.
void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class UpdateFlow : public HostTest::HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // A fresh device: the store reads this test's data folder.
        Engine::PlayerPrefs::Reload();
    }

    using Clock = std::chrono::steady_clock;
    // Wall-clock limit for the loops that tick the runtime by hand. Game time moves by fixed steps
    // and says nothing about real waiting, so a flow that hangs ends in a failed assertion after
    // 30 seconds.
    static Clock::time_point Deadline() { return Clock::now() + std::chrono::seconds(30); }

    // Used as the message of failed assertions. It takes the lock because the log sink appends to
    // the same vector under it.
    std::string Dump() {
        std::lock_guard lock(mutex);
        std::string out;
        for (auto& l : lines) out += std::to_string(l.time) + " " + l.text + "\n";
        return out;
    }

    fs::path ServerDir() { return root / "out" / "server" / "android"; }
    // The cache has one folder per app version, so an upgrade to 1.0.1 starts with a folder of its
    // own and leaves that of 1.0.0 alone.
    fs::path Cache(const std::string& version = "1.0.0") { return root / "data" / "cache" / version; }

    // Files the server has and the app does not ship: "extra0.ab", ... listed at the end of the list.
    std::vector<std::string> AddServerFiles(int n, size_t bytes, const std::string& list = "version.txt") {
        std::vector<std::string> names;
        std::string lines;
        for (int i = 0; i < n; ++i) {
            std::string name = "extra" + std::to_string(i) + ".ab";
            // Each file repeats its own letter, 'a' for extra0 and 'b' for extra1, so files of the
            // same size still differ in hash. With zero bytes they are all the same empty body.
            std::string body(bytes, static_cast<char>('a' + i));
            WriteAll(ServerDir() / name, body);
            // One list line is name, MD5 and size in bytes, split by '|'. The tests break one of
            // these fields at a time.
            lines += name + "|" + Util::md5(body) + "|" + std::to_string(body.size()) + "\n";
            names.push_back(name);
        }
        // The new lines go directly behind the old text, which must therefore end in a line feed.
        // Only the list is rewritten: a signature file beside it still belongs to the old text. A
        // second call on the same list would list extra0.ab twice.
        WriteAll(ServerDir() / list, ReadAll(ServerDir() / list) + lines);
        return names;
    }

    // The rules stay on the server across Relaunch. An empty array "[]" removes them, which the
    // tests do before the launch that has to succeed.
    void SetFaults(const std::string& json) { server.SetFaults(Tools::FaultRules::Parse(json, "test")); }

    // The same device launched again: a fresh runtime and facade over the same folders.
    void Relaunch() {
        // The sink goes first because it holds a raw pointer into the old runtime to read its
        // time. A line logged while that runtime is torn down would otherwise read a destroyed
        // object.
        Engine::Log::RemoveSink(sink);
        rt.reset();
        Engine::Mvc::Facade::ResetForTests();
        Engine::Tweening::TweenManager::Clear();
        {
            std::lock_guard lock(mutex);
            // CountOf and TimeOf then see this launch only. The request counts of the server are
            // separate and keep adding up until server.ResetStats().
            lines.clear();
        }
        rt = std::make_unique<Engine::Runtime>();
        rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        Engine::WebRequestService::AttachTo(*rt);
        Engine::Tweening::AttachTo(*rt);
        Quarzel::AddFirstScene(*rt);
        // Preferences are read again from the store, as a new process would, so a test sees only
        // what the earlier launch really saved.
        Engine::PlayerPrefs::Reload();
        Engine::Runtime* r = rt.get();
        sink = Engine::Log::AddSink([this, r](Engine::LogLevel, std::string_view text) {
            std::lock_guard lock(mutex);
            std::string t(text);
            // A line with '/' at index 2 and ": " at 19 and 20 carries a 21-character prefix; it
            // is cut so that searches for a line's beginning match the message itself. The size is
            // tested first, which keeps t[2] inside the string.
            if (t.size() > 21 && t[2] == '/' && t.compare(19, 2, ": ") == 0) t = t.substr(21);
            // The stamp is game time, not wall time, so differences between lines can be compared
            // with whole numbers of frames.
            lines.push_back({r->time().time, t});
        });
    }

    // Loads the first scene and runs until the given text is logged, returning false when the time
    // is up. It builds no new runtime, so a second launch in one test needs Relaunch before it.
    // Callers often pass only the beginning of a line, such as "Failed to load '".
    bool Launch(const std::string& until, double seconds = 30) {
        rt->scenes().LoadScene(0);
        return RunUntilLogged(until, seconds);
    }

    // The text the update flow last put in its view data, or an empty string when the facade has
    // no GameManager.
    std::string Label() {
        auto game = AppFacade::Instance().GetManager<GameManager>();
        return game ? game->mViewData->label : "";
    }

    // Returns copies taken under the lock, so callers can loop over them while the log goes on.
    // rfind with position 0 compares only at the start of the line.
    std::vector<std::string> LinesStarting(const std::string& prefix) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& l : lines)
            if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
        return out;
    }

    // The names in "Update file: " lines, without address and query.
    std::vector<std::string> Fetched(const std::string& prefix = "Update file: ") {
        std::vector<std::string> names;
        for (auto& line : LinesStarting(prefix)) {
            // For a line ending in "/android/extra0.ab?v=1" the part after the last slash is
            // "extra0.ab?v=1", and the cut at '?' leaves "extra0.ab". Without a query, find gives
            // npos and the whole name stays. Folders inside a listed name are lost here.
            auto name = line.substr(line.rfind('/') + 1);
            names.push_back(name.substr(0, name.find('?')));
        }
        return names;
    }

    // The archive branch is the iOS one: the packed game with its shipped "ab.zip", served for "ios".
    void PackWithArchiveForIos() {
        Tools::PackOptions options;
        options.zip = true;
        PackAndServe(options);
        // The copy is made once, after packing. Files that AddServerFiles adds later go to the
        // android folder only and do not reach the ios one.
        fs::copy(ServerDir(), root / "out" / "server" / "ios", fs::copy_options::recursive);
    }

    bool NoTemporaryFiles() {
        // The check comes first because the directory iterator throws on a folder that does not
        // exist. A cache that was never created has no leftovers either.
        if (!fs::exists(Cache())) return true;
        for (auto& e : fs::recursive_directory_iterator(Cache()))
            if (e.path().filename().string().find(".tmp-") != std::string::npos) return false;
        return true;
    }
};

TEST_F(UpdateFlow, FreshInstallSecondLaunchAndNewAppVersion) {
    PackAndServe();
    auto extra = AddServerFiles(3, 1000);
    ASSERT_TRUE(Launch("App Startup..."));
    EXPECT_EQ(Fetched(), extra) << "only what the shipped version file lacks, in list order";
    for (auto* name : {"version.txt", "index.ab", "assetconfig.ab", "luaconfig.ab"})
        EXPECT_TRUE(fs::exists(Cache() / name)) << name;
    for (auto& name : extra) EXPECT_EQ(ReadAll(Cache() / name), ReadAll(ServerDir() / name));
    EXPECT_EQ(ReadAll(Cache() / "version.txt"), ReadAll(ServerDir() / "version.txt"));
    EXPECT_EQ(Engine::PlayerPrefs::GetString("Version"), "1.0.0");
    // One line for each of the four shipped files checked above; the files from the server are
    // downloaded, not extracted.
    EXPECT_EQ(CountOf("Extract Config: "), 4);
    EXPECT_EQ(CountOf("The update source is not authenticated"), 1);
    EXPECT_TRUE(NoTemporaryFiles());
    // A frame each for the list, the cache comparison and the shipped list, however quick the machine.
    EXPECT_NEAR(TimeOf("Total Download Bytes: ") - TimeOf("check game version: "), 3.0 / 60, 1e-6);

    // Second launch: nothing copied, nothing fetched but the lists.
    Relaunch();
    // Relaunch leaves the server's counters alone, so they are cleared here. Without this the
    // downloads of the first launch would be counted in the zero checks below.
    server.ResetStats();
    ASSERT_TRUE(Launch("App Startup..."));
    EXPECT_EQ(CountOf("Extract Config: "), 0);
    EXPECT_TRUE(Fetched().empty());
    for (auto& name : extra) EXPECT_EQ(server.RequestCount("/android/" + name), 0u);

    // A new app version installed over it: a new cache folder, prepared again.
    std::string setting = ReadAll(root / "out" / "shipped" / "Setting.xml");
    setting = std::regex_replace(setting, std::regex("version=\"1.0.0\""), "version=\"1.0.1\"");
    WriteAll(root / "out" / "shipped" / "Setting.xml", setting);
    // The server keeps the configuration in a folder named after the app version. The copy has to
    // be there before the launch, or version 1.0.1 would find no configuration and never reach the
    // update.
    fs::copy(root / "out" / "server" / "config" / "1.0.0", root / "out" / "server" / "config" / "1.0.1");
    Relaunch();
    ASSERT_TRUE(Launch("App Startup..."));
    EXPECT_EQ(CountOf("Extract Config: "), 4);
    // The new cache folder holds only what the app ships, so the three server files are fetched
    // again although the 1.0.0 folder still has them.
    EXPECT_EQ(Fetched(), extra);
    EXPECT_TRUE(fs::exists(Cache("1.0.1") / "extra2.ab"));
    EXPECT_EQ(Engine::PlayerPrefs::GetString("Version"), "1.0.1");
}

TEST_F(UpdateFlow, UnreachableConfigurationServerIsRetriedEveryThreeSecondsOfGameTime) {
    // The test relies on nothing listening on port 1 of loopback: the connection is refused and
    // each attempt fails quickly, with no timeout to wait for.
    WriteSetting(R"(<setting version="1.0.0" server="http://127.0.0.1:1/" appid="1" channel="t"/>)");
    Start(12 * 60);
    std::vector<double> times;
    {
        std::lock_guard lock(mutex);
        for (auto& l : lines)
            if (l.text.rfind("Load config file: ", 0) == 0) times.push_back(l.time);
    }
    // The refused request is pending work: its failure lands the frame after it was sent, so every
    // attempt is the same number of frames after the one before, on any machine.
    ASSERT_GE(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) {
        // The wait may overshoot three seconds by less than 0.1 s, which is six frames of 1/60 s.
        // The last check is stricter and wants every gap equal to the first.
        EXPECT_GE(times[i] - times[i - 1], 3.0);
        EXPECT_LT(times[i] - times[i - 1], 3.1);
        EXPECT_NEAR(times[i] - times[i - 1], times[1] - times[0], 1e-6);
    }
    EXPECT_EQ(CountOf("check game version: "), 0);
    EXPECT_EQ(Label(), "加载服务器配置文件");
}

TEST_F(UpdateFlow, ADownloadFailingMidListKeepsTheFilesBeforeItAndTheNextLaunchFetchesTheRest) {
    PackAndServe();
    auto extra = AddServerFiles(5, 20000);
    // The cache begins with a copy of the shipped list. It is read from the shipped folder now, to
    // be compared after the failure with what the cache then holds.
    const std::string localBefore = ReadAll(root / "out" / "shipped" / "cache" / "version.txt");
    SetFaults(R"([{"path": "/android/extra2.ab", "status": 500}])");
    ASSERT_TRUE(Launch("Failed to load '"));
    // A few more frames let the failure reach the label, and would let a wrong further request or
    // startup show itself before the checks.
    rt->RunFrames(5);
    EXPECT_EQ(Label(), "更新文件失败: extra2.ab");
    EXPECT_EQ(CountOf("App Startup..."), 0);
    EXPECT_TRUE(fs::exists(Cache() / "extra0.ab"));
    EXPECT_TRUE(fs::exists(Cache() / "extra1.ab"));
    for (int i = 2; i < 5; ++i) EXPECT_FALSE(fs::exists(Cache() / extra[i])) << extra[i];
    EXPECT_EQ(server.RequestCount("/android/extra3.ab"), 0u) << "nothing is requested after a failure";
    EXPECT_EQ(ReadAll(Cache() / "version.txt"), localBefore)
        << "the local list is replaced only when complete";
    EXPECT_TRUE(NoTemporaryFiles());

    SetFaults("[]");
    Relaunch();
    ASSERT_TRUE(Launch("App Startup..."));
    // The local list does not name extra0 and extra1, as it was not replaced. They are left out
    // because the comparison finds cached copies with the listed hash.
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"extra2.ab", "extra3.ab", "extra4.ab"}));
    // The counters were not reset between the launches, so one request in total means that the
    // second launch did not ask for the file again.
    EXPECT_EQ(server.RequestCount("/android/extra0.ab"), 1u);
    EXPECT_EQ(ReadAll(Cache() / "version.txt"), ReadAll(ServerDir() / "version.txt"));
}

// Several connections: requests begin and files are placed in list order, and a failure in the middle
// still stops the list with nothing after it placed or (under the fixed-step clock) requested.
TEST_F(UpdateFlow, ParallelDownloadsPlaceInListOrderAndStopAtTheFirstFailure) {
    PackAndServe();
    const fs::path config = root / "out" / "server" / "config" / "1.0.0" / "config.txt";
    // The setting travels in the served configuration and so takes effect at this launch. The
    // leading line feed keeps it on its own line, whatever the existing text ends with.
    WriteAll(config, ReadAll(config) + "\nDOWNLOAD_CONNECTIONS=4\n");
    auto extra = AddServerFiles(8, 20000);
    // With four connections, extra0 to extra3 are under way together. The delay makes extra0
    // finish last, so extra1 and extra2 are complete early and have to wait for it, and the
    // failure of extra3 is known before extra0 is placed.
    SetFaults(R"([{"path": "/android/extra0.ab", "delay_ms": 300},
                  {"path": "/android/extra3.ab", "status": 500}])");
    ASSERT_TRUE(Launch("Failed to load '"));
    rt->RunFrames(5);
    EXPECT_EQ(Label(), "更新文件失败: extra3.ab");
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"extra0.ab", "extra1.ab", "extra2.ab", "extra3.ab"}));
    // Only the three files before the failed one are placed, the delayed extra0 among them: an
    // early failure further down does not cancel what comes before it in the list.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fs::exists(Cache() / extra[i]), i < 3) << extra[i];
    for (int i = 4; i < 8; ++i) EXPECT_EQ(server.RequestCount("/android/" + extra[i]), 0u) << extra[i];
    EXPECT_TRUE(NoTemporaryFiles());

    SetFaults("[]");
    Relaunch();
    ASSERT_TRUE(Launch("App Startup..."));
    // The next launch begins with the failed file and fetches extra3 to extra7, five names in list
    // order.
    EXPECT_EQ(Fetched(), (std::vector<std::string>(extra.begin() + 3, extra.end())));
    for (auto& name : extra) EXPECT_EQ(ReadAll(Cache() / name), ReadAll(ServerDir() / name)) << name;
    EXPECT_EQ(ReadAll(Cache() / "version.txt"), ReadAll(ServerDir() / "version.txt"));
}

// A body that is not the listed file is a failed download: never recorded, never under the real name.
TEST_F(UpdateFlow, BodiesThatDoNotMatchTheListAreFailedDownloads) {
    PackAndServe();
    // The bodies are much longer than the 1000 bytes after which two of the faults cut, so those
    // transfers end in the middle of a file.
    AddServerFiles(3, 50000);
    const char* faults[] = {
        R"([{"path": "/android/extra1.ab", "body": "<html>Bad Gateway</html>"}])",  // 200 with the wrong
                                                                                    // bytes
        R"([{"path": "/android/extra1.ab", "truncate_after": 1000}])",              // cut short, cleanly
        R"([{"path": "/android/extra1.ab", "drop_after": 1000}])",                  // connection reset
        R"([{"path": "/android/extra1.ab", "status": 404}])",
    };
    // All rounds share one cache folder. extra0.ab stays from the first round, while extra1.ab has
    // to be missing after each, so no failed body can help a later launch.
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        SetFaults(fault);
        Relaunch();
        ASSERT_TRUE(Launch("Failed to load '"));
        rt->RunFrames(3);
        EXPECT_EQ(Label(), "更新文件失败: extra1.ab");
        EXPECT_TRUE(fs::exists(Cache() / "extra0.ab"));
        EXPECT_FALSE(fs::exists(Cache() / "extra1.ab"));
        EXPECT_FALSE(fs::exists(Cache() / "extra2.ab"));
        EXPECT_TRUE(NoTemporaryFiles());
    }
    SetFaults("[]");
    Relaunch();
    ASSERT_TRUE(Launch("App Startup..."));
    EXPECT_EQ(ReadAll(Cache() / "extra1.ab"), ReadAll(ServerDir() / "extra1.ab"));
}

TEST_F(UpdateFlow, BadVersionFilesTakeTheFailurePathAndTheNextLaunchRecovers) {
    PackAndServe();
    auto extra = AddServerFiles(1, 100);
    const std::string good = ReadAll(ServerDir() / "version.txt");
    // The hash of 100 times 'a' is the true hash of extra0.ab. In the cases that use it, only the
    // named defect is wrong and not the hash as well.
    const std::string md5 = Util::md5(std::string(100, 'a'));
    struct Case {
        const char* what;
        std::string body;
        const char* label;  // the report the flow ends on (prefix)
        const char* log;
    };
    // The first six cases are refused as lists; the last one is well formed and fails at the space
    // check. Decode on its own accepts a line with two fields and records no size for it (see
    // VersionFileTest), but the flow still refuses such a list as a whole.
    const Case cases[] = {
        {"html page", "<html><body>502 Bad Gateway</body></html>",
         "检查游戏版本失败:", "Failed to load version file: "},
        {"empty body", "", "检查游戏版本失败:", "Failed to load version file: "},
        {"garbage", std::string("\x01\x02|zz\n"), "检查游戏版本失败:", "Failed to load version file: "},
        {"two fields, CR LF", "extra0.ab|" + md5 + "\r\n",
         "检查游戏版本失败:", "Failed to load version file: "},
        {"negative size", "extra0.ab|" + md5 + "|-100\n",
         "检查游戏版本失败:", "Failed to load version file: "},
        {"duplicate name", good + "extra0.ab|" + md5 + "|100\n",
         "检查游戏版本失败:", "Failed to load version file: "},
        {"huge size", good + "huge.ab|" + md5 + "|900000000000000000\n",
         "更新文件失败: 存储空间不足", "Not enough free space for the update: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rule is built as JSON instead of text because the bodies contain line feeds, control
        // characters and markup, which dump() escapes.
        nlohmann::json rule = {{"path", "/android/version.txt"}, {"body", c.body}};
        server.SetFaults(Tools::FaultRules::Parse(nlohmann::json::array({rule}).dump(), "test"));
        Relaunch();
        ASSERT_TRUE(Launch(c.log));
        rt->RunFrames(3);
        EXPECT_EQ(Label().rfind(c.label, 0), 0u) << Label();
        EXPECT_EQ(CountOf("App Startup..."), 0);
        // This matters most for the huge size: extra0.ab is a valid entry of 100 bytes in that
        // list, yet it is not fetched, because space for the whole list is checked before the
        // first download.
        EXPECT_FALSE(fs::exists(Cache() / "extra0.ab"));
        EXPECT_FALSE(fs::exists(Cache() / "huge.ab"));
        EXPECT_TRUE(NoTemporaryFiles());
    }
    SetFaults("[]");
    Relaunch();
    ASSERT_TRUE(Launch("App Startup..."));
    EXPECT_EQ(ReadAll(Cache() / "version.txt"), good);
    EXPECT_TRUE(fs::exists(Cache() / "extra0.ab"));
}

TEST_F(UpdateFlow, SignedListsAreTakenAndForgedOnesNeverNameAFileToDownload) {
    const fs::path key = root / "update.pem";
    // Needs the openssl command line tool with Ed25519 support. A fresh private key is made for
    // each run, and a failed command ends the test here.
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
    Tools::PackOptions options;
    options.signKey = key;
    PackAndServe(options);
    ASSERT_TRUE(fs::exists(ServerDir() / "version.txt.sig"));
    ASSERT_TRUE(fs::exists(ServerDir() / "pversion.txt.sig"));
    EXPECT_NE(ReadAll(root / "out" / "shipped" / "Setting.xml").find("updatekey=\""), std::string::npos);

    ASSERT_TRUE(Launch("App Startup..."));
    // The app takes its key from the shipped Setting.xml. Comparing it with the public half of the
    // key file shows that the packer wrote the matching one.
    EXPECT_EQ(AppConst::UpdateKey, UpdateSignature::PublicKeyHex(key.string()));
    EXPECT_EQ(CountOf("The update source is not authenticated"), 0);

    // A list changed after signing: refused, retried, and its new file never requested.
    AddServerFiles(1, 100);
    Relaunch();
    ASSERT_TRUE(Launch("Failed to load version file: "));
    EXPECT_NE(LinesStarting("Failed to load version file: ")[0].find("the signature does not match"),
              std::string::npos);
    EXPECT_EQ(Label().rfind("检查游戏版本失败:", 0), 0u);
    EXPECT_EQ(server.RequestCount("/android/extra0.ab"), 0u);
    // UpdateKey is static and outlives the runtime, so the tests after this one would otherwise
    // start with this key.
    AppConst::UpdateKey.clear();
}

// A signed game takes signed updates only: its shipped Setting.xml says so beside the key, and one that lost
// its key refuses the configuration instead of taking it unsigned.
TEST_F(UpdateFlow, ASignedGameThatLostItsKeyRefusesUnsignedUpdates) {
    const fs::path key = root / "update.pem";
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
    Tools::PackOptions options;
    options.signKey = key;
    PackAndServe(options);
    const fs::path setting = root / "out" / "shipped" / "Setting.xml";
    std::string text = ReadAll(setting);
    ASSERT_NE(text.find("requiresigned=\"true\""), std::string::npos);
    // The search text is 12 characters long, so at + 12 is the first character of the key and the
    // next quote closes it. For ` updatekey="ab"` at index 0 the closing quote is at 14 and 15
    // characters go, the leading space included. The requiresigned attribute stays.
    const size_t at = text.find(" updatekey=\"");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('"', at + 12) + 1 - at);
    std::ofstream(setting, std::ios::trunc) << text;
    // The key is static, so one already held in this process is emptied too. Only Setting.xml can
    // then supply a key, and it no longer does.
    AppConst::UpdateKey.clear();
    ASSERT_TRUE(Launch("Failed to load config file"));
    EXPECT_TRUE(AppConst::RequireSigned);
    bool named = false;
    // The fetch is retried and may log several failures, so one line giving the reason is enough.
    for (auto& l : LinesStarting("Failed to load config file"))
        named = named || l.find("takes signed updates only") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(CountOf("App Startup..."), 0);
    AppConst::RequireSigned = false;
}

// Signed lists carry a sequence number and an optional expiry: a correctly signed older list (a rollback)
// and an expired one are refused like a forged one, and so is a configuration changed after signing.
TEST_F(UpdateFlow, SignedListsRefuseRollbackExpiryAndAForgedConfiguration) {
    const fs::path key = root / "update.pem";
    ASSERT_EQ(
        std::system(("openssl genpkey -algorithm ed25519 -out " + key.string() + " 2>/dev/null").c_str()), 0);
    Tools::PackOptions options;
    options.signKey = key;
    options.sequence = 5;
    PackAndServe(options);
    const fs::path config = root / "out" / "server" / "config" / "1.0.0" / "config.txt";
    ASSERT_TRUE(fs::exists(config.string() + ".sig"));
    ASSERT_TRUE(Launch("App Startup..."));
    // The last accepted sequence number is kept in the preferences, as text and separately for
    // each list. It survives Relaunch, which is what the later cases are measured against.
    EXPECT_EQ(Engine::PlayerPrefs::GetString("UpdateSequence.version.txt"), "5");
    EXPECT_EQ(Engine::PlayerPrefs::GetString("UpdateSequence.config.txt"), "5");

    // The cases call Tools::Pack directly, so the options are completed by hand. The output folder
    // stays the same, and the running server hands out each new pack.
    options.project = fs::path(QZ_SOURCE_DIR) / "tests" / "fixtures" / "game";
    options.out = root / "out";
    options.server = server.address();
    options.luaLibs = {fs::path(QZ_SOURCE_DIR) / "engine/lua/lua", fs::path(QZ_SOURCE_DIR) / "engine/sproto/lua"};
    auto repack = [&](uint64_t sequence, std::optional<int64_t> expires) {
        options.sequence = sequence;
        options.expires = expires;
        Tools::Pack(options);
    };
    // Sequence 5 is accepted before the loop. 3 is below it and refused for that alone; 6 and 7
    // are above it, so only the expiry or the changed text can be the reason. 8 is higher and
    // unexpired and has to pass, even after three refusals.
    struct Case {
        const char* what;
        uint64_t sequence;
        std::optional<int64_t> expires;
        bool forgeConfig;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"an older sequence number is a rollback", 3, std::nullopt, false, "rollback refused"},
        {"an expiry in the past", 6, 1000, false, "expired at 1000"},
        {"a configuration changed after signing", 7, std::nullopt, true, "the signature does not match"},
        {"a newer, unexpired list is taken", 8, int64_t(4102444800), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        repack(c.sequence, c.expires);
        // The line is added after packing has signed the file, so the signature covers a shorter
        // text than the one served.
        if (c.forgeConfig) WriteAll(config, ReadAll(config) + "IS_VERIFY=1\n");
        Relaunch();
        if (!c.refusal) {
            EXPECT_TRUE(Launch("App Startup..."));
            EXPECT_EQ(Engine::PlayerPrefs::GetString("UpdateSequence.version.txt"), std::to_string(c.sequence));
            continue;
        }
        // In each refused case the flow stops at the configuration, which comes first, and does
        // not get as far as version.txt.
        ASSERT_TRUE(Launch("Failed to load config file: "));
        bool named = false;
        {
            std::lock_guard lock(mutex);
            for (auto& l : lines) named = named || l.text.find(c.refusal) != std::string::npos;
        }
        EXPECT_TRUE(named) << "no line names: " << c.refusal;
        EXPECT_EQ(CountOf("App Startup..."), 0);
    }
    AppConst::UpdateKey.clear();
}

// offline="allow": after three failed configuration fetches a complete cached version starts the game; an
// incomplete one does not, and without the attribute the fetch is retried as ever.
TEST_F(UpdateFlow, OfflineStartNeedsTheSettingAndACompleteCache) {
    PackAndServe();
    AddServerFiles(1, 100);
    // This online launch fills the cache and stores the complete list, on which the offline start
    // below depends.
    ASSERT_TRUE(Launch("App Startup..."));
    ASSERT_TRUE(fs::exists(Cache() / "extra0.ab"));
    const fs::path setting = root / "out" / "shipped" / "Setting.xml";
    const std::string online = ReadAll(setting);
    std::string offline = online;
    // The nine characters of "<setting " are replaced by themselves plus the attribute, so the
    // other attributes stay as packed.
    offline.replace(offline.find("<setting "), 9, "<setting offline=\"allow\" ");
    // From here on no configuration can be fetched. The first launch needed the server, so this
    // cannot come earlier.
    server.Stop();
    auto failures = [&](int n) {
        return rt->RunUntil([&] { return CountOf("Failed to load config file") >= n; }, 60 * 60);
    };

    struct Case {
        const char* what;
        bool allow;
        bool removeAFile;
        const char* outcome;  // a line that must appear; nullptr: only retries
    } cases[] = {
        {"a complete cache starts", true, false, "Starting offline from the cached version 1.0.0"},
        {"an incomplete cache does not", true, true, "Cannot start offline: the cached version is incomplete"},
        {"without the attribute the fetch is retried", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(setting, c.allow ? offline : online);
        if (c.removeAFile) fs::remove(Cache() / "extra0.ab");
        Relaunch();
        rt->scenes().LoadScene(0);
        ASSERT_TRUE(failures(3));
        // Three failures are where the offline decision is taken. Waiting for either a startup or
        // a fourth failure covers both results, since a game that may not start goes on retrying.
        rt->RunUntil([&] { return CountOf("App Startup...") > 0 || CountOf("Failed to load config file") >= 4; },
                     60 * 60);
        if (c.outcome) {
            EXPECT_GE(CountOf(c.outcome), 1);
        }
        // The values are 1, 0 and 0: the complete cache starts, the one without extra0.ab does
        // not, and the last case has no outcome line because the attribute is missing.
        EXPECT_EQ(CountOf("App Startup..."), c.outcome && !c.removeAFile ? 1 : 0);
        if (!c.outcome) {
            EXPECT_EQ(CountOf("Cannot start offline") + CountOf("Starting offline"), 0);
        }
    }
}

TEST_F(UpdateFlow, PatchEventsRunLastAddedFirstAndAFailedFileIsSkipped) {
    PackAndServe();
    // The files are listed in pversion.txt only, so the startup update leaves them alone and
    // CheckPatch is what fetches them.
    auto patches = AddServerFiles(3, 500, "pversion.txt");
    ASSERT_TRUE(Launch("App Startup..."));
    auto game = AppFacade::Instance().GetManager<GameManager>();
    std::vector<std::string> calls;
    int a = 0, b = 0, self = 0;
    // The last argument identifies the subscriber. Only the address is used, which is why plain
    // local integers serve.
    game->AddPatchEvent(
        "extra0.ab", [&] { calls.push_back("early"); }, &a);
    EXPECT_FALSE(game->mPatchEvents) << "subscriptions before the first CheckPatch go nowhere";

    SetFaults(R"([{"path": "/android/extra1.ab", "status": 503}])");
    // The check continues over later frames. Handlers added right after this call, before the
    // runtime ticks, are in place when the files arrive.
    game->CheckPatch();
    game->AddPatchEvent(
        "extra0.ab", [&] { calls.push_back("A"); }, &a);
    game->AddPatchEvent(
        "extra0.ab", [&] { calls.push_back("B"); }, &b);
    game->AddPatchEvent(
        "extra2.ab", [&] { calls.push_back("C"); }, &a);
    // This handler removes itself while the handlers of its file are being called. The one added
    // before it, "C", must still run, and it is the single entry left afterwards.
    game->AddPatchEvent(
        "extra2.ab",
        [&] {
            calls.push_back("self");
            game->RemovePatchEvent("extra2.ab", &self);
        },
        &self);
    game->AddPatchEvent(
        "extra1.ab", [&] { calls.push_back("never"); }, &a);
    ASSERT_TRUE(RunUntilLogged("Check patch version finish..."));
    // For extra0.ab A was added before B, so B runs first; for extra2.ab "self" runs before "C".
    // Files are handled in list order, and the failed extra1.ab between them calls nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A", "self", "C"}));
    EXPECT_EQ(game->mPatchEvents->at("extra2.ab").size(), 1u);
    EXPECT_EQ(Fetched("Update patch file: "), patches);
    EXPECT_EQ(CountOf("Failed to load patch file: '"), 1);
    EXPECT_TRUE(fs::exists(Cache() / "extra0.ab"));
    EXPECT_FALSE(fs::exists(Cache() / "extra1.ab"));
    // Unlike the main update, the patch check stores the new list although one file failed.
    EXPECT_EQ(ReadAll(Cache() / "pversion.txt"), ReadAll(ServerDir() / "pversion.txt"));

    // The failed file has the same hash in both lists now: not requested again.
    SetFaults("[]");
    server.ResetStats();
    game->CheckPatch();
    // RunUntilLogged would be satisfied by the finish line of the first check, so the loop counts
    // up to the second.
    for (auto until = Deadline(); CountOf("Check patch version finish...") < 2 && Clock::now() < until;)
        rt->Tick();
    ASSERT_EQ(CountOf("Check patch version finish..."), 2) << Dump();
    EXPECT_EQ(server.RequestCount("/android/extra1.ab"), 0u);
}

TEST_F(UpdateFlow, RestartShowsOnePreloadViewWhileUpdatingAndSendsRestartAfterEveryStartup) {
    PackAndServe();
    ASSERT_TRUE(Launch("App Startup..."));
    auto& facade = AppFacade::Instance();
    auto game = facade.GetManager<GameManager>();
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        // There is no Relaunch in this test and the log keeps growing, so each round compares with
        // the counts from before its restart.
        const int startups = CountOf("App Startup...");
        const int states = CountOf("Register lua type cost time");
        game->ExitGame();
        // The second time a double tap: the second call joins the restart under way.
        if (restart == 2) game->ExitGame();
        bool seenDuring = false;
        for (auto until = Deadline(); CountOf("App Startup...") == startups && Clock::now() < until;) {
            rt->Tick();
            // The first launch logged one "Load config file: ", so after restart n the count goes
            // above n once this restart has begun its own update. Only from then until startup
            // must the view be there.
            if (CountOf("Load config file: ") > restart && CountOf("App Startup...") == startups) {
                EXPECT_TRUE(facade.HasMediator(PreloadMediator::NAME));
                seenDuring = true;
            }
        }
        // Without this check the expectation inside the loop could pass by never being reached.
        EXPECT_TRUE(seenDuring);
        ASSERT_EQ(CountOf("App Startup..."), startups + 1) << Dump();
        rt->RunFrames(2);
        EXPECT_FALSE(facade.HasMediator(PreloadMediator::NAME));
        EXPECT_EQ(CountOf("App Restart..."), restart);
        EXPECT_GT(TimeOf("App Restart..."), 0);
        // The extra frames leave time for a second startup or Lua state caused by the double call
        // to show up in the counts.
        rt->RunFrames(30);
        EXPECT_EQ(CountOf("App Startup..."), startups + 1);
        EXPECT_EQ(CountOf("Register lua type cost time"), states + 1);
        EXPECT_EQ(CountOf("Startup stopped"), 0);
    }
}

TEST_F(UpdateFlow, ArchiveBranchUnpacksTheShippedArchiveOnce) {
    PackWithArchiveForIos();
    // The value is static, so it is set after packing and before the launch, and put back
    // afterwards for the other tests.
    AppConst::OS = "ios";
    ASSERT_TRUE(Launch("App Startup..."));
    AppConst::OS = "android";
    EXPECT_EQ(CountOf("Extract zip file finish."), 1);
    for (auto& e : fs::directory_iterator(root / "out" / "shipped" / "cache"))
        EXPECT_EQ(ReadAll(Cache() / e.path().filename()), ReadAll(e.path())) << e.path();
    EXPECT_EQ(Engine::PlayerPrefs::GetString("Version"), "1.0.0");
}

TEST_F(UpdateFlow, AFailedExtractionShowsItsLabelAndTheNextLaunchUnpacksAgain) {
    PackWithArchiveForIos();
    const fs::path zip = root / "out" / "shipped" / "ab.zip";
    const std::string good = ReadAll(zip);
    // The file is cut in half. A ZIP archive keeps its directory at the end, so the half that is
    // left cannot be unpacked.
    WriteAll(zip, good.substr(0, good.size() / 2));
    AppConst::OS = "ios";
    ASSERT_TRUE(Launch("Extract zip file failed"));
    rt->RunFrames(2);
    EXPECT_EQ(Label(), "解压文件失败");
    EXPECT_EQ(CountOf("App Startup..."), 0);
    // The version is recorded only after a complete extraction. While it is empty the next launch
    // does not take the cache as prepared, and unpacks again.
    EXPECT_EQ(Engine::PlayerPrefs::GetString("Version"), "");

    WriteAll(zip, good);
    Relaunch();
    ASSERT_TRUE(Launch("App Startup..."));
    AppConst::OS = "android";
    EXPECT_EQ(CountOf("Extract zip file finish."), 1);
}

// The cache comparison runs on a thread its version check owns: when the driver goes while it waits for the
// comparison (stale copies to hash in the cache), the thread is stopped and joined with it, and nothing of
// that update runs on.
TEST_F(UpdateFlow, ADriverDestroyedDuringTheComparisonJoinsItsThread) {
    PackAndServe();
    // The cached copies have the listed size but consist of 'x', a letter that no server file
    // uses. Neither list vouches for them, so the thread has six files of 1 MiB to hash, which
    // keeps it busy long enough to be caught.
    for (auto& name : AddServerFiles(6, 1 << 20)) WriteAll(Cache() / name, std::string(1 << 20, 'x'));
    auto comparing = [] {
        auto names = Engine::Threads::Running();
        return std::find(names.begin(), names.end(), "cache compare") != names.end();
    };
    rt->scenes().LoadScene(0);
    ASSERT_TRUE(rt->RunUntil(comparing, 10 * 60));
    auto game = AppFacade::Instance().GetManager<GameManager>();
    ASSERT_TRUE(game);
    Engine::Object::DestroyImmediate(game.Shared());
    // Checked directly after the destruction with no frame between, so the thread must have been
    // joined before DestroyImmediate returned.
    EXPECT_FALSE(comparing());
    rt->RunFrames(5);
    // Neither the line that follows a finished comparison nor the one for a failed check may
    // appear: the interrupted update ends silently.
    EXPECT_EQ(CountOf("Total Download Bytes: "), 0);
    EXPECT_EQ(CountOf("Failed to load version file: "), 0);
}

TEST_F(UpdateFlow, AnEmptyListedFileIsFetchedAndTheUpdateCompletes) {
    PackAndServe();
    AddServerFiles(1, 0);
    ASSERT_TRUE(Launch("App Startup..."));
    // A total of zero bytes still has one file to fetch, so the flow must go by the list of names
    // and not by the sum.
    EXPECT_EQ(CountOf("Total Download Bytes: 0 KB..."), 1);
    ASSERT_TRUE(fs::exists(Cache() / "extra0.ab"));
    EXPECT_EQ(fs::file_size(Cache() / "extra0.ab"), 0u);
    EXPECT_EQ(Label(), "版本更新完成");
}

}  // namespace
