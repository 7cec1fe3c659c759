// The update classes called from a script.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/HostTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "tests/update/ZipFixture.h"
#include "update/GameConfig.h"
#include "update/ThreadManager.h"

namespace {

using namespace Quarzel;
namespace fs = std::filesystem;

// A Lua script uses the configuration store and the extraction worker through their registered
// types, and the results are checked from the host side. The host types are registered and the
// script search path is set before the Lua state starts. The first script writes settings and
// returns them through the typed getters. After that a manager component and a zip archive are
// handed over as Lua globals, a second script queues an extraction, and frames are run until its
// callback has recorded the final event.
TEST(UpdateScripts, GameConfigAndThreadManagerFromLua) {
    Engine::LogCapture log;
    Engine::Runtime runtime;
    runtime.SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    RegisterHostTypes();
    Engine::LuaFileUtils::Instance().AddSearchPath(std::string(QZ_SOURCE_DIR) + "/engine/lua/lua");
    Engine::LuaState state;
    state.Start();

    // The C++ literal is raw, so Lua itself turns \n into the line feed that separates the two
    // settings. The values passed to Add are a Lua boolean and a number, which must reach the
    // matching overloads: false is stored as "False", not as a number or an empty text.
    auto results = state.DoString(R"(
        GameConfig.Set(" SCRIPT_A = 1 \n SCRIPT_B=no")
        GameConfig.Set({"SCRIPT_C=x=y"})
        GameConfig.Add("SCRIPT_D", false)
        GameConfig.Add("SCRIPT_E", 2.5)
        ThreadEvent.New()
        return GameConfig.GetInt("SCRIPT_A"), GameConfig.GetBool("SCRIPT_B"), GameConfig.Get("SCRIPT_C"),
               GameConfig.Get("SCRIPT_D"), GameConfig.GetFloat("SCRIPT_E"), GameConfig.GetBool("SCRIPT_MISSING"))");
    // Asserted rather than expected, since the lines below index all six results.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].ToInteger(), 1);
    EXPECT_FALSE(results[1].Get<bool>());
    EXPECT_EQ(results[2].Get<std::string>(), "x");
    EXPECT_EQ(results[3].Get<std::string>(), "False");
    EXPECT_EQ(results[4].ToNumber(), 2.5);
    EXPECT_FALSE(results[5].Get<bool>());
    EXPECT_EQ(GameConfig::Get("SCRIPT_D"), "False") << "one store for host and scripts";

    // A script queues an extraction; its callback gets the events on the main thread.
    const fs::path dir = fs::temp_directory_path() / ("qz-script-zip-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto go = Engine::GameObject::Create("Threads");
    go->AddComponent<ThreadManager>();
    // One frame lets the component start its worker before the script queues a job.
    runtime.RunFrames(1);
    auto archive = UpdateTest::StoredZip({{"a/b.ab", "bee"}, {"c.ab", "sea"}});
    // The script receives the very component that sits on the game object, wrapped as an engine
    // object, not a second manager.
    Engine::LuaDetail::PushValue(
        state.L(), Engine::Value(Engine::Ref<Engine::Object>(std::static_pointer_cast<Engine::Object>(
                       go->GetComponent<ThreadManager>().Shared()))));
    lua_setglobal(state.L(), "threads");
    // The length is passed explicitly because zip data contains zero bytes, at which a plain C
    // string would end.
    lua_pushlstring(state.L(), reinterpret_cast<const char*>(archive.data()), archive.size());
    lua_setglobal(state.L(), "archive");
    state.DoString(
        "events = {} local ev = ThreadEvent.New() ev.Key = 'ExtractFile' ev.evParams = {archive, '" +
        (dir.string() + "/") +
        "'} threads:AddEvent(ev, function(data) events[#events + 1] = data.evName end)");
    // The job is pending work: the frame after it was queued sees all of its events.
    for (int frame = 0; frame < 3; ++frame) {
        runtime.RunFrames(1);
        // Before the first callback the list is empty and the script returns nil, so the kind is
        // checked before the value is read as a string.
        auto last = state.DoString("return events[#events]");
        if (!last.empty() && last[0].kind() == Engine::ValueKind::String &&
            last[0].Get<std::string>() == "ExtractFinish")
            break;
    }
    // The archive has two entries, and the last progress event must come directly before the
    // finishing one.
    auto events = state.DoString("return events[#events - 1], events[#events]");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Get<std::string>(), "ExtractUpdate");
    EXPECT_EQ(events[1].Get<std::string>(), "ExtractFinish");
    EXPECT_TRUE(fs::exists(dir / "a" / "b.ab"));
    EXPECT_TRUE(fs::exists(dir / "c.ab"));
    // pcall returns false and the message, and select(2, ...) keeps the message. A nil event has
    // to raise a Lua error that names the expected type.
    auto refused = state.DoString("return select(2, pcall(function() threads:AddEvent(nil, print) end))");
    EXPECT_NE(refused.at(0).Get<std::string>().find("ThreadEvent expected"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
