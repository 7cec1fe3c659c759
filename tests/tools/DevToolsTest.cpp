// The developer's tools through the executable, on games written for the purpose:
// - a DAP session driven by a scripted client: a breakpoint in a tap handler hit from an input file,
//   locals read, a step, the coroutine the game made before any client came listed, a client that leaves
//   the game paused for the next one, and the game's own output the same as without a debugger;
// - a profile of the demo whose hottest script function is the one a planted busy loop is in;
// - a heap diff that names a planted leak (a table a global keeps growing) with its path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/Threads.h"
#include "tests/demo/DemoKit.h"
#include "tests/engine/lua/DapClient.h"

namespace ToolsTest {
namespace {

using DapTest::DapClient;
using DapTest::Json;
using DemoTest::Quarzel;
using DemoTest::RunCommand;
using DemoTest::TempFolder;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A run of the executable in the background, its output collected as it comes.
class Launch {
public:
    explicit Launch(const std::string& command) {
        // The shell says its process id, then becomes the command.
        mPipe = popen(("echo $$; exec " + command + " 2>&1").c_str(), "r");
        char first[64] = {};
        if (mPipe && std::fgets(first, sizeof first, mPipe)) mPid = std::atoi(first);
        mReader = Engine::Threads::Start("test-output", [this](std::stop_token) {
            char line[4096];
            while (mPipe && std::fgets(line, sizeof line, mPipe)) {
                std::lock_guard lock(mMutex);
                mOutput += line;
            }
        });
    }
    ~Launch() { Finish(); }
    // The first match of a regular expression's group 1, once the output has it (bounded wait).
    std::string WaitFor(const std::string& pattern) {
        const std::regex re(pattern);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(DapClient::kBoundSeconds);
        while (std::chrono::steady_clock::now() < bound) {
            {
                std::lock_guard lock(mMutex);
                std::smatch m;
                if (std::regex_search(mOutput, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
    // Ends a run a failed test left waiting (a game stopped at a breakpoint ends on SIGTERM).
    void Stop() {
        if (mPid > 0 && mPipe) ::kill(mPid, SIGTERM);
    }
    // Waits for the run's end; its exit code.
    int Finish() {
        if (!mPipe) return mStatus;
        mReader.Join();
        const int raw = pclose(mPipe);
        mPipe = nullptr;
        mStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return mStatus;
    }
    std::string output() {
        std::lock_guard lock(mMutex);
        return mOutput;
    }

private:
    FILE* mPipe = nullptr;
    int mPid = 0;
    int mStatus = -1;
    std::mutex mMutex;
    std::string mOutput;
    Engine::OwnedThread mReader;
};

// Line numbers of the tap game's main.lua that the session uses.
constexpr int kTapLine = 20;
constexpr int kAfterTapLine = 21;

void WriteTapGame(const fs::path& project) {
    Write(project / "Setting.xml",
          "<setting version=\"1.0.0\" server=\"http://127.0.0.1:8000/config/\" appid=\"tap\" "
          "channel=\"desktop\"/>");
    Write(project / "AssetConfig.txt", "UI|3\n");
    fs::create_directories(project / "Assets/Quarzel/Assets/UI");
    Write(project / "Lua/main.lua", R"(-- A screen-sized button that counts frames and says so when tapped.
local ticker = 0

function main()
    -- A coroutine made before any debugger comes.
    coroutine.start(function()
        while true do
            ticker = ticker + 1
            coroutine.step()
        end
    end)
    local layer = Engine.GameObject.Find("UIRoot").transform:Find("UIModule")
    local go = Engine.GameObject.CreateUI("TapArea")
    go.transform:SetParent(layer, false)
    go.transform.sizeDelta = Vector2(720, 1280)
    go:AddComponent("Image")
    local button = go:AddComponent("Button")
    button.onClick:AddListener(function()
        -- the tap handler
        local taps = ticker
        local message = "tapped at tick " .. taps
        Util.Log(message)
    end)
end
)");
}

TEST(DebugSession, ABreakpointInATapHandlerIsHitFromAnInputFileAndTheGameRunsAsWithout) {
    TempFolder temp;
    const fs::path project = fs::absolute(temp.path / "tap");
    WriteTapGame(project);
    Write(temp.path / "taps.txt", "300 tap 360 640\n");
    const std::string base = Quarzel() + " play " + project.string() +
                             " --headless --fixed-step --frames 400 " + "--input " +
                             (temp.path / "taps.txt").string() + " --data ";

    // Without a debugger first: what the game says.
    int status = -1;
    const std::string plain = RunCommand(base + (temp.path / "plain").string(), status);
    ASSERT_EQ(status, 0) << plain;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(plain, said, std::regex("tapped at tick (\\d+)"))) << plain;

    Launch game(base + (temp.path / "debugged").string() + " --debug 0 --debug-wait");
    const std::string port = game.WaitFor("debugger listening on 127\\.0\\.0\\.1:(\\d+)");
    ASSERT_FALSE(port.empty()) << game.output();
    const std::string mainLua = (project / "Lua/main.lua").string();

    Json stopped, threads, frame, stepped, steppedFrame, coroutineFrame;
    std::map<std::string, std::string> upvalues, locals;
    Json threadsLater, pausedLater;
    try {
        {
            DapClient c(std::stoi(port));
            c.Handshake(mainLua, {kTapLine});
            stopped = c.WaitEvent("stopped");
            threads = c.Body("threads")["threads"];
            frame = c.TopFrame(1);
            upvalues = c.Scope(frame["id"], "Upvalues");
            c.Body("next", {{"threadId", 1}});
            stepped = c.WaitEvent("stopped");
            steppedFrame = c.TopFrame(1);
            locals = c.Scope(steppedFrame["id"], "Locals");
            // The coroutine's innermost script frame (above it, the wait it is in).
            for (const Json& t : threads) {
                if (t["id"] == 1) continue;
                const Json trace = c.Body("stackTrace", {{"threadId", t["id"]}});
                for (const Json& f : trace["stackFrames"])
                    if (f.contains("source") && coroutineFrame.is_null()) coroutineFrame = f;
            }
            // Leaving, the game stays paused for the next client.
            c.Body("disconnect", {{"suspendDebuggee", true}});
        }
        {
            DapClient c(std::stoi(port));
            c.Handshake();
            pausedLater = c.WaitEvent("stopped");
            threadsLater = c.Body("threads")["threads"];
            c.Body("continue", {{"threadId", 1}});
            c.WaitEvent("terminated");
        }
    } catch (const std::exception& e) {
        game.Stop();
        game.Finish();
        FAIL() << e.what() << "\n" << game.output();
    }
    EXPECT_EQ(game.Finish(), 0) << game.output();

    EXPECT_EQ(stopped["body"]["reason"], "breakpoint");
    EXPECT_EQ(frame["line"], kTapLine);
    EXPECT_EQ(frame["source"]["path"], mainLua) << "the frame names the project's file";
    ASSERT_TRUE(upvalues.count("ticker")) << frame.dump();
    EXPECT_EQ(stepped["body"]["reason"], "step");
    EXPECT_EQ(steppedFrame["line"], kAfterTapLine);
    EXPECT_EQ(locals["taps"], upvalues["ticker"]) << "the stepped line ran";
    // The coroutine main() made, before any client: listed, and waiting in its loop.
    ASSERT_EQ(threads.size(), 2u) << threads.dump();
    EXPECT_THAT(threads[1]["name"].get<std::string>(), HasSubstr("coroutine"));
    EXPECT_EQ(coroutineFrame["line"], 9) << coroutineFrame.dump();
    EXPECT_EQ(pausedLater["body"]["reason"], "pause");
    EXPECT_EQ(threadsLater.size(), 2u) << "the next client sees it too";
    // The debugged run said what the plain one said: stopping changed nothing of the game.
    EXPECT_THAT(game.output(), HasSubstr(said[0].str())) << game.output();
    EXPECT_EQ("tapped at tick " + upvalues["ticker"], said[0].str());
}

TEST(Profile, TheHottestScriptFunctionOfTheDemoIsThePlantedBusyLoop) {
    TempFolder temp;
    const fs::path project = temp.path / "demo";
    fs::copy(fs::path(QZ_SOURCE_DIR) / "demo", project, fs::copy_options::recursive);
    std::ofstream(project / "Lua/main.lua", std::ios::app) << R"(
-- Planted: a busy loop every frame.
function PlantedBusyLoop()
    local x = 0
    for i = 1, 100000 do x = x + i % 7 end
    return x
end
local demoUpdate = Update
function Update(...)
    PlantedBusyLoop()
    return demoUpdate(...)
end
)";
    const fs::path profile = temp.path / "profile.json";
    int status = -1;
    const std::string log =
        RunCommand(Quarzel() + " play " + project.string() + " --headless --fixed-step --frames 300 --data " +
                       (temp.path / "data").string() + " --profile " + profile.string(),
                   status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("quarzel: profile written to " + profile.string()));
    const Json p = Json::parse(Read(profile));
    ASSERT_EQ(p["$schema"], "https://www.speedscope.app/file-format-schema.json");
    const Json& frames = p["shared"]["frames"];
    const Json& sampled = p["profiles"][0];
    ASSERT_EQ(sampled["type"], "sampled");
    ASSERT_EQ(sampled["samples"].size(), sampled["weights"].size());
    // Self time of every script frame (host zones left out).
    std::map<std::string, double> self;
    for (size_t i = 0; i < sampled["samples"].size(); ++i) {
        const Json& stack = sampled["samples"][i];
        if (stack.empty()) continue;
        const Json& top = frames[stack.back().get<size_t>()];
        if (top.value("file", "") == "host") continue;
        self[top["name"]] += sampled["weights"][i].get<double>();
    }
    ASSERT_FALSE(self.empty());
    auto hottest =
        std::max_element(self.begin(), self.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(hottest->first, "PlantedBusyLoop");
    // Host zones and one marker a frame.
    bool drawing = false;
    for (const Json& f : frames) drawing = drawing || f["name"] == "drawing";
    EXPECT_TRUE(drawing);
    const Json& markers = p["profiles"][1];
    EXPECT_EQ(markers["type"], "evented");
    EXPECT_EQ(markers["events"].size(), 2u * 300);
}

TEST(HeapDiff, NamesAPlantedLeakWithItsPath) {
    TempFolder temp;
    const fs::path project = temp.path / "leaky";
    Write(project / "Setting.xml",
          "<setting version=\"1.0.0\" server=\"http://127.0.0.1:8000/config/\" appid=\"leaky\" "
          "channel=\"desktop\"/>");
    Write(project / "AssetConfig.txt", "UI|3\n");
    fs::create_directories(project / "Assets/Quarzel/Assets/UI");
    Write(project / "Lua/main.lua", R"(local frames = 0
function main() end
function Update()
    frames = frames + 1
    -- The leak: a record a frame, kept for ever in a global.
    SEEN = SEEN or {}
    SEEN[#SEEN + 1] = {frame = frames}
    if frames == 20 then Engine.Debug.HeapSnapshot("before") end
    if frames == 120 then Engine.Debug.HeapSnapshot("after") end
end
)");
    const fs::path data = temp.path / "data";
    int status = -1;
    std::string log =
        RunCommand(Quarzel() + " play " + project.string() + " --headless --fixed-step --frames 400 --data " +
                       data.string() + " --heap-snapshot " + (temp.path / "end.json").string(),
                   status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("quarzel: heap snapshot written to " + (temp.path / "end.json").string()));
    const std::string diff = RunCommand(Quarzel() + " heapdiff " + (data / "heap/before.json").string() +
                                            " " + (data / "heap/after.json").string(),
                                        status);
    ASSERT_EQ(status, 0) << diff;
    // The top line: 100 more tables, made at line 7, held by the global's array.
    EXPECT_THAT(diff, HasSubstr("+100 tables allocated at main.lua:7 (")) << diff;
    EXPECT_THAT(diff, HasSubstr("held by _G.SEEN[*]")) << diff;
    // Not a snapshot: a message and 1.
    Write(temp.path / "other.json", "{}");
    const std::string refused = RunCommand(Quarzel() + " heapdiff " + (temp.path / "other.json").string() +
                                               " " + (data / "heap/after.json").string(),
                                           status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(refused, HasSubstr("is not a heap snapshot"));
    // Far larger than any snapshot (a sparse file): refused before it is read.
    const fs::path huge = temp.path / "huge.json";
    Write(huge, "{");
    fs::resize_file(huge, 300u << 20);
    const std::string tooLarge = RunCommand(
        Quarzel() + " heapdiff " + huge.string() + " " + (data / "heap/after.json").string(), status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(tooLarge, HasSubstr("is larger than a heap snapshot can be"));
}

}  // namespace
}  // namespace ToolsTest
