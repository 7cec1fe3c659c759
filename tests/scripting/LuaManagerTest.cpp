// The Lua VM host on the fixture game packed by the test: start-up, the loader's bundles, its faults,
// restart, calls by name and memory.
#include <gtest/gtest.h>

#include "engine/bundle/AssetBundleWriter.h"
#include "engine/core/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "scripting/LuaListener.h"
#include "scripting/ScriptCall.h"
#include "tests/scripting/ScriptingKit.h"
#include "ui/LayerManager.h"
#include "util/Util.h"

namespace ScriptingTest {
namespace {

using Engine::LogLevel;
using Quarzel::LuaLoader;
using Quarzel::Util;

// The subclass adds nothing to HostScripts. TEST_F takes the suite's name from the fixture class,
// so this gives these tests a suite name of their own.
class LuaHost : public HostScripts {};

// The script bundles of the processor the host was built for: "lua32" on a 32-bit one.
const std::string MODE = sizeof(void*) == 4 ? "lua32" : "lua64";

// Bundle names in the order the loader iterates them. Callers compare the whole list, so an extra
// bundle fails a test just as a missing one does.
std::vector<std::string> Keys(const LuaLoader& loader) {
    std::vector<std::string> keys;
    for (auto& [k, v] : loader.searchBundles()) keys.push_back(k);
    return keys;
}

TEST_F(LuaHost, StartupRunsMainBuildsTheScreenAndAttachesTheLooper) {
    Pack();
    Startup();
    // A failed start-up leaves its reason in the log, so the last entry goes into the failure
    // message. The empty check is needed because back() on an empty container is undefined.
    ASSERT_TRUE(lua->isInit) << (log.Entries().empty() ? "" : log.Entries().back().text);
    EXPECT_EQ(LuaLoader::mode, MODE);
    EXPECT_EQ(Keys(*lua->loader), (std::vector<std::string>{MODE, MODE + "_logic", MODE + "_ui"}));
    EXPECT_EQ(Global("FIXTURE_MAIN_RAN"), Value(true));
    EXPECT_EQ(Global("FIXTURE_UNIT"), Value("hero"));
    EXPECT_EQ(Global("FIXTURE_VIEW"), Value("UI/Login/LoginView.prefab"));
    EXPECT_TRUE(AppFacade::Instance().GetManager<Quarzel::NetworkManager>()->isInit);

    // The looper drives the scripts' Update from the next frame on.
    ASSERT_TRUE(lua->loop);
    // Update is defined after start-up has attached the looper, so the count also shows that a
    // function set later is picked up. Three frames must give exactly 3: one call per frame.
    lua->lua->DoString("frames = 0 function Update(dt, udt) frames = frames + 1 end");
    rt->RunFrames(3);
    EXPECT_EQ(Global("frames"), Value(int64_t(3)));
}

TEST_F(LuaHost, MainBuildsItsScreenInTheModuleLayer) {
    Pack();
    // The UI root and its layers, as Splash makes them.
    auto uiRoot = Engine::GameObject::CreateUI("UIRoot");
    uiRoot->AddComponent<Engine::UI::Canvas>();
    // The layers have to exist before Startup, because main.lua builds its panel during start-up
    // and the lookup below expects it under UIModule.
    AppFacade::Instance().AddManager<Quarzel::LayerManager>()->Initialize();
    Startup();
    ASSERT_TRUE(lua->isInit);
    auto panel = uiRoot->transform()->Find("UIModule/FixturePanel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->gameObjectRaw()->GetComponent<Engine::UI::Image>());
    auto title = panel->Find("Title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->gameObjectRaw()->GetComponent<Engine::UI::Text>()->text(), "UI/Login/LoginView.prefab");
    auto button = panel->Find("StartButton");
    ASSERT_TRUE(button);
    auto listener = button->gameObjectRaw()->GetComponent<Quarzel::LuaListener>();
    ASSERT_TRUE(listener);
    // The clicks go straight to the listener, with no event system or raycast involved. Two calls
    // must leave the script's counter at 2.
    Engine::EventSystems::PointerEventData e;
    listener->OnPointerClick(e);
    listener->OnPointerClick(e);
    EXPECT_EQ(Global("FIXTURE_CLICKS"), Value(int64_t(2)));
}

// "LuaConfig" may list both word sizes and end in a line feed: only this size's bundles are searched, keyed
// without the extension.
TEST_F(LuaHost, OnlyTheWordSizesBundlesOfTheListAreSearched) {
    // The two lists differ only in the final line feed. On a 64-bit build both must give the keys
    // lua64 and lua64_logic, with no empty key from the text after the last line feed.
    for (std::string list : {"lua32.ab\nlua32_logic.ab\nlua64.ab\nlua64_logic.ab",
                             "lua32.ab\nlua32_logic.ab\nlua64.ab\nlua64_logic.ab\n"}) {
        SCOPED_TRACE(list);
        // Each turn repeats SetUp's facade steps, because the fixture is set up once per test and
        // not once per turn. The splash command is removed before the facade's Startup, as there.
        Engine::Mvc::Facade::ResetForTests();
        AppFacade::Instance().RemoveCommand(Quarzel::NotiConst::SPLASH);
        AppFacade::Instance().Startup(main);
        // The fixture's Startup adds the managers only while this reference is empty, so without
        // clearing it the reset facade would get none.
        lua = nullptr;
        const fs::path cache = Pack();
        Engine::AssetBundleWriter writer;
        writer.Add("LuaConfig", Engine::AssetType::TextAsset, list);
        writer.Write((cache / "luaconfig.ab").string());
        // Pack has already copied its own luaconfig.ab to the cache folder, so the replacement is
        // written to both places. It must come after Pack, which overwrites both.
        writer.Write(AppConst::CachePath() + "luaconfig.ab");
        // main.lua requires ui.login, which lives in a bundle the list leaves out.
        Startup();
        EXPECT_EQ(Keys(*lua->loader), (std::vector<std::string>{MODE, MODE + "_logic"}));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "module 'ui.login' not found"));
        // This turn's host is destroyed before the next turn adds another.
        Engine::Object::DestroyImmediate(lua.Shared());
        rt->Tick();
    }
}

// Each missing piece stops start-up with its name in the log; nothing after it runs and the host goes on.
TEST_F(LuaHost, MissingPiecesStopStartupNamingThem) {
    // One way to break start-up. "spoil" damages the packed bundles and is null for the cases that
    // edit scripts instead; those are picked by comparing "what" with the same text in the loop,
    // so the two must be changed together. "named" is the part of the error that has to appear in
    // the log.
    struct Case {
        const char* what;
        std::function<void(HostScripts&, const fs::path& cache)> spoil;
        const char* named;
    };
    const Case cases[] = {
        {"no luaconfig.ab",
         [](HostScripts&, const fs::path& cache) {
             fs::remove(cache / "luaconfig.ab");
             fs::remove(AppConst::CachePath() + "luaconfig.ab");
         },
         "luaconfig.ab could not be loaded"},
        {"no LuaConfig asset",
         [](HostScripts&, const fs::path& cache) {
             Engine::AssetBundleWriter writer;
             // The bundle itself is valid and loads, so start-up gets past the load error of the
             // case before and fails on the missing asset name.
             writer.Add("Other", Engine::AssetType::TextAsset, "lua64.ab");
             writer.Write((cache / "luaconfig.ab").string());
             writer.Write(AppConst::CachePath() + "luaconfig.ab");
         },
         "luaconfig.ab has no text asset \"LuaConfig\""},
        {"no main.lua", nullptr, "entry file main.lua is not in the script bundles"},
        {"no function main", nullptr, "main.lua defines no global function main"},
        {"main.lua raises", nullptr, "running main.lua failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::Mvc::Facade::ResetForTests();
        AppFacade::Instance().RemoveCommand(Quarzel::NotiConst::SPLASH);
        AppFacade::Instance().Startup(main);
        lua = nullptr;
        // Without this, the "Startup stopped: " entry of an earlier case would satisfy the check
        // of a later one.
        log.Clear();
        const std::string what = c.what;
        // The project copy is restored for each case, since a main.lua deleted or rewritten by one
        // case would otherwise still be in place for the next.
        fs::remove_all(root / "project");
        fs::copy(SourceDir() / "tests/fixtures/game", root / "project", fs::copy_options::recursive);
        // Script edits must come before Pack, which builds the bundles from them. An empty text
        // deletes the file.
        if (what == "no main.lua") Script("main.lua", "");
        if (what == "no function main") Script("main.lua", "function start() end\n");
        if (what == "main.lua raises") Script("main.lua", "error('broken fixture')\n");
        const fs::path cache = Pack();
        if (c.spoil) c.spoil(*this, cache);
        Startup();
        EXPECT_TRUE(log.Contains(LogLevel::Error, std::string("Startup stopped: ")));
        EXPECT_TRUE(log.Contains(LogLevel::Error, c.named))
            << (log.Entries().empty() ? "" : log.Entries().back().text);
        EXPECT_FALSE(lua->isInit);
        EXPECT_FALSE(lua->loop);
        // The same flag is true after a good start, so false here shows that start-up ended before
        // it reached the network manager.
        EXPECT_FALSE(AppFacade::Instance().GetManager<Quarzel::NetworkManager>()->isInit);
        rt->RunFrames(2);
        Engine::Object::DestroyImmediate(lua.Shared());
        rt->Tick();
    }
}

// A require whose bundle is absent, whose bundle lacks the script, or whose bundle was unloaded behind the
// loader's back is an ordinary "module not found" script error.
TEST_F(LuaHost, MissingScriptsAreScriptErrorsNeverCrashes) {
    Pack();
    Startup();
    ASSERT_TRUE(lua->isInit);
    // pcall turns a failed require into false plus its message, so the caller gets a pair to
    // inspect and no C++ exception. On success the second item is the module's value as text.
    auto tryRequire = [&](const std::string& module) {
        auto r = lua->lua->DoString("local ok, e = pcall(require, '" + module + "') return ok, e");
        return std::make_pair(r.at(0), r.at(1).ToString());
    };
    // In turn: a script missing from a bundle that exists, a bundle that does not exist, and a
    // path that climbs out of its folder. The last must fail even though main.lua exists.
    for (const char* module : {"logic.battle.nothere", "nobundle.thing", "logic/../main"}) {
        auto [ok, message] = tryRequire(module);
        EXPECT_EQ(ok, Value(false)) << module;
        EXPECT_NE(message.find("module '" + std::string(module) + "' not found"), std::string::npos)
            << message;
    }
    EXPECT_EQ(tryRequire("logic.battle.unit").first, Value(true));
    AppFacade::Instance().GetManager<Quarzel::AssetManager>()->UnloadAllAssetBundle(false);
    // require returns a module found in package.loaded without asking the loader. Clearing the
    // entry forces a new search, which now meets the unloaded bundles.
    lua->lua->DoString("package.loaded['logic.battle.unit'] = nil");
    EXPECT_EQ(tryRequire("logic.battle.unit").first, Value(false));
    // No pcall surrounds this call, so the same kind of failure reaches C++ as an exception.
    EXPECT_THROW(lua->DoFile("main.lua"), Engine::LuaError);
}

TEST_F(LuaHost, RestartGivesAFreshStateInWhichMainRunsAgain) {
    Pack();
    Startup();
    ASSERT_TRUE(lua->isInit);
    lua->lua->DoString("function keep() return 1 end OLD_STATE = true");
    auto kept = lua->lua->GetFunction("keep");
    ASSERT_TRUE(kept->IsAlive());
    // Kept for comparing addresses only; it must not be dereferenced once the restart has closed
    // the old state.
    const Engine::LuaState* before = lua->lua.get();

    // Asked from a script: the state closes on the next frame, once that script has returned.
    lua->lua->DoString("function restart(m) m:Restart() return 'asked' end");
    auto asked = lua->CallFunction("restart", std::vector<Value>{Value(lua)});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->at(0), Value("asked"));
    for (int i = 0; i < 4; ++i) rt->Tick();
    ASSERT_TRUE(lua->lua);
    EXPECT_NE(lua->lua.get(), before);
    EXPECT_FALSE(kept->IsAlive()) << "a reference into the old state reads as dead";
    // Calling a function of the closed state gives an empty result instead of touching freed
    // memory.
    EXPECT_FALSE(kept->PCall({}));
    kept.reset();
    EXPECT_EQ(LuaLoader::mode, MODE);
    EXPECT_FALSE(lua->loop) << "Restart does not initialise";
    EXPECT_EQ(Global("OLD_STATE"), Value());
    EXPECT_EQ(Global("FIXTURE_MAIN_RAN"), Value());

    // The restart flow's Startup.
    Startup();
    // The host reference was still set, so the fixture added no managers: the same LuaManager ran
    // main.lua again in its new state.
    EXPECT_EQ(Global("FIXTURE_MAIN_RAN"), Value(true));
    EXPECT_TRUE(lua->loop);
    EXPECT_EQ(Global("OLD_STATE"), Value());
}

TEST_F(LuaHost, CloseDropsStateLoaderAndLooper) {
    Pack();
    Startup();
    ASSERT_TRUE(lua->isInit);
    auto listener = Quarzel::LuaListener::Get(Engine::GameObject::Create("Button"));
    // The listener now holds a script function that outlives its state. If it were still called
    // when the button is destroyed after Close, its error text would show up in the log.
    listener->onDestroy = std::dynamic_pointer_cast<Engine::LuaFunction>(
        lua->lua->DoString("return function() error('after close') end").at(0).ToObject().Shared());
    // Closing from inside a script is refused as a script error.
    lua->lua->DoString("function close(m) return pcall(m.Close, m) end");
    auto inside = lua->CallFunction("close", std::vector<Value>{Value(lua)});
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->at(0), Value(false));

    lua->Close();
    EXPECT_FALSE(lua->lua);
    EXPECT_FALSE(lua->loader);
    EXPECT_FALSE(lua->loop);
    // During a run the global file reader is the host's LuaLoader. The cast gives null for another
    // type, so this checks that Close has taken the loader out of that global place.
    EXPECT_FALSE(dynamic_cast<LuaLoader*>(&Engine::LuaFileUtils::Instance()));
    EXPECT_FALSE(lua->CallFunction("main"));
    lua->LuaGC();
    Quarzel::ScriptCall::ClearMemory();
    // Destroy takes effect during the following tick, which is when onDestroy would fire.
    Engine::Object::Destroy(listener->gameObject().Shared());
    rt->Tick();
    EXPECT_FALSE(log.Contains(LogLevel::Error, "after close"));
    lua->Close();  // twice is harmless
}

TEST_F(LuaHost, CallsByNameReachDottedFunctionsAndMissNothing) {
    Pack();
    Startup();
    ASSERT_TRUE(lua->isInit);
    lua->lua->DoString(R"(
        calls = {}
        sdkmanager = {}
        function sdkmanager.onmessage(code, payload)
            calls[#calls + 1] = code .. "|" .. payload
            return "ok", 2
        end
        function onmessage() calls[#calls + 1] = "global" end
    )");
    // The module and function names together reach sdkmanager.onmessage, and both of its return
    // values come back, the number as an integer.
    auto results =
        Quarzel::ScriptCall::CallMethod("sdkmanager", "onmessage", std::vector<Value>{Value("LOGIN"), Value("u1")});
    ASSERT_TRUE(results);
    EXPECT_EQ(*results, (std::vector<Value>{Value("ok"), Value(int64_t(2))}));

    struct Miss {
        const char* module;
        const char* func;
    };
    // An empty module must not fall back to the global onmessage, and a full dotted path given as
    // the module must not work with an empty function name. The other two lack the function or the
    // table.
    for (const Miss& m : {Miss{"", "onmessage"}, Miss{"sdkmanager", "nothere"}, Miss{"nomodule", "onmessage"},
                          Miss{"sdkmanager.onmessage", ""}}) {
        SCOPED_TRACE(std::string(m.module) + "." + m.func);
        log.Clear();
        EXPECT_FALSE(Quarzel::ScriptCall::CallMethod(m.module, m.func));
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "does not exist"));
    }
    EXPECT_FALSE(lua->CallFunction("nothere.atall"));
    // Global puts "return " before its text, so expressions such as #calls work too.
    EXPECT_EQ(Global("#calls"), Value(int64_t(1))) << "a miss calls nothing (not the global onmessage)";
    EXPECT_EQ(Global("calls[1]"), Value("LOGIN|u1"));

    lua->lua->DoString("function twice(x) return x * 2 end");
    auto r = lua->CallFunction("twice", std::vector<Value>{Value(int64_t(21))});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at(0), Value(int64_t(42)));
}

TEST_F(LuaHost, ScriptCallsBeforeTheHostExistDoNothing) {
    // SetUp starts the facade but adds no managers, so no Lua host is registered yet. This case
    // stays silent, whereas a missing function in a running host logs a warning.
    EXPECT_FALSE(Quarzel::ScriptCall::CallMethod("sdkmanager", "onmessage", std::vector<Value>{Value("LOGIN"), Value("")}));
    EXPECT_TRUE(log.Entries().empty());
    Quarzel::ScriptCall::ClearMemory();
}

TEST_F(LuaHost, ClearMemoryCollectsTheScriptsGarbage) {
    Pack();
    Startup();
    ASSERT_TRUE(lua->isInit);
    // A weak-valued table does not keep its entry alive, and stopping the collector prevents an
    // automatic pass from removing it. The entry can then disappear only through the explicit
    // calls being tested.
    lua->lua->DoString("weak = setmetatable({}, { __mode = 'v' }) weak[1] = {} collectgarbage('stop')");
    // The comparison is made in Lua so that just a boolean comes back; a reference to the table
    // held in C++ could keep it alive.
    EXPECT_EQ(Global("weak[1] ~= nil"), Value(true));
    Quarzel::ScriptCall::ClearMemory();
    EXPECT_EQ(Global("weak[1]"), Value());
    lua->lua->DoString("weak[1] = {}");
    lua->LuaGC();
    EXPECT_EQ(Global("weak[1]"), Value());
}

}  // namespace
}  // namespace ScriptingTest
