// The sampling profiler and the heap snapshot on a state of this process: a busy function is the hottest
// script frame, the host's zones and a marker a frame are there; a snapshot finds what holds what (a global's
// array, an upvalue, a suspended coroutine's local), says where tables were made, leaves out what only a
// weak table refers to, and a diff of two names the growth with its path.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "engine/lua/LuaHeapSnapshot.h"
#include "engine/lua/LuaProfiler.h"
#include "tests/engine/lua/LuaFixture.h"

namespace Engine::LuaTests {
namespace {

using Json = nlohmann::json;

using Profiling = LuaTest;

TEST_F(Profiling, TheBusyFunctionIsTheHottestAndEveryFrameIsMarked) {
    state->DoString(R"(
function Hot()
    local x = 0
    for i = 1, 300000 do x = x + i % 3 end
    return x
end
function Cold() return 1 end
function Frame() Cold() Hot() Cold() end
)",
                    "@game/busy.lua");
    auto frame = state->GetFunction("Frame");
    runtime.AddHook(FramePhase::AfterUpdate, [&] { frame->PCall({}); });
    constexpr int kFrames = 20;
    Json profile;
    {
        LuaProfiler profiler;
        runtime.RunFrames(kFrames);
        ASSERT_GT(profiler.sampleCount(), 0u);
        profile = Json::parse(profiler.ToJson());
    }
    const Json& frames = profile["shared"]["frames"];
    const Json& sampled = profile["profiles"][0];
    std::map<std::string, double> self;
    bool underFrameZone = true;
    for (size_t i = 0; i < sampled["samples"].size(); ++i) {
        const Json& stack = sampled["samples"][i];
        if (stack.empty()) continue;
        underFrameZone = underFrameZone && frames[stack.front().get<size_t>()]["name"] == "frame";
        const Json& top = frames[stack.back().get<size_t>()];
        if (top.value("file", "") != "host") self[top["name"]] += sampled["weights"][i].get<double>();
    }
    ASSERT_FALSE(self.empty());
    auto hottest =
        std::max_element(self.begin(), self.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(hottest->first, "Hot");
    EXPECT_TRUE(underFrameZone) << "every sample stands on the frame zone";
    // The script frames name their file and line.
    // The script frames name their file and line; the one the host called (Lua knows no name for it) by
    // the global that holds it.
    bool named = false, hostCalled = false;
    for (const Json& f : frames) {
        named = named || (f["name"] == "Hot" && f["file"] == "game/busy.lua" && f["line"] == 2);
        hostCalled = hostCalled || (f["name"] == "Frame" && f["line"] == 8);
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(hostCalled) << frames.dump();
    const Json& markers = profile["profiles"][1];
    ASSERT_EQ(markers["events"].size(), 2u * kFrames);
    EXPECT_EQ(frames[markers["events"][0]["frame"].get<size_t>()]["name"], "frame 1");
    // Gone with the profiler: no hook left.
    EXPECT_EQ(lua_gethook(L()), nullptr);
}

class HeapSnapshots : public LuaTest {
protected:
    void SetUp() override {
        LuaHeapSnapshot::TrackSites(true);
        LuaTest::SetUp();
    }
    void TearDown() override {
        LuaTest::TearDown();
        LuaHeapSnapshot::TrackSites(false);
    }
    Json Snapshot(const std::string& label) { return Json::parse(LuaHeapSnapshot::Take(L(), label)); }
    // The group of that type made (or defined) at site, or null.
    static Json Group(const Json& snapshot, const std::string& type, const std::string& site) {
        for (const Json& g : snapshot["groups"])
            if (g["type"] == type && g["site"] == site) return g;
        return nullptr;
    }
};

TEST_F(HeapSnapshots, GroupsBySiteWithTheirPaths) {
    state->DoString(R"(keep = {}
for i = 1, 30 do keep[i] = {i} end
function MakeHolder() local hidden = {} return function() return hidden end end
Holder = MakeHolder()
co = coroutine.create(function() local mine = {} coroutine.yield() end)
coroutine.resume(co)
weak = setmetatable({}, {__mode = "v"})
weak[1] = {}
)",
                    "@leak.lua");
    const Json s = Snapshot("now");
    EXPECT_TRUE(s["sitesTracked"].get<bool>());
    const Json kept = Group(s, "table", "leak.lua:2");
    ASSERT_FALSE(kept.is_null()) << s.dump(1);
    EXPECT_EQ(kept["count"], 30);
    EXPECT_EQ(kept["paths"][0]["path"], "_G.keep[*]");
    const Json up = Group(s, "table", "leak.lua:3");
    ASSERT_FALSE(up.is_null());
    EXPECT_EQ(up["paths"][0]["path"], "_G.Holder.<upvalue hidden>");
    const Json mine = Group(s, "table", "leak.lua:5");
    ASSERT_FALSE(mine.is_null());
    EXPECT_EQ(mine["paths"][0]["path"], "_G.co.<local mine>");
    EXPECT_TRUE(Group(s, "table", "leak.lua:8").is_null()) << "held only by a weak table";
    EXPECT_FALSE(Group(s, "function", "leak.lua:3").is_null()) << "functions go by their definition";
}

TEST_F(HeapSnapshots, ADiffNamesWhatGrewAndWhatHoldsIt) {
    state->DoString("records = {}\nfunction Add(n) for i = 1, n do records[#records + 1] = {at = i} end end",
                    "@game/records.lua");
    state->Call("Add", std::vector<Value>{Value(5)});
    const std::string before = LuaHeapSnapshot::Take(L(), "before");
    state->Call("Add", std::vector<Value>{Value(40)});
    const std::string after = LuaHeapSnapshot::Take(L(), "after");
    const std::string diff = LuaHeapSnapshot::Diff(before, after);
    EXPECT_NE(diff.find("+40 tables allocated at game/records.lua:2 (5 -> 45)"), std::string::npos) << diff;
    EXPECT_NE(diff.find("held by _G.records[*]"), std::string::npos) << diff;
    EXPECT_THROW(LuaHeapSnapshot::Diff("{}", after), Error);
    EXPECT_THROW(LuaHeapSnapshot::Diff(before, "not json"), Error);
    // The script's call takes a plain name only.
    EXPECT_NE(ErrorOf("Engine.Debug.HeapSnapshot('../../etc/x')").find("bad argument #1"), std::string::npos);
}

}  // namespace
}  // namespace Engine::LuaTests
