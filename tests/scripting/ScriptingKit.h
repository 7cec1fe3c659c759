#pragma once
// Two settings for the scripting tests:
// - HostScripts: the facade with its main object (no splash), the asset manager and the Lua host over a
//   copy of the fixture game packed by the test, with the runtime's base script in its bundles; cases
//   edit the copy's scripts or bundles before packing to show a fault.
// - BareState: an Engine::LuaState reading the base script from the source tree, a canvas and an event
//   system, for the event bridges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/HostTypes.h"
#include "assets/AssetManager.h"
#include "base/AppConst.h"
#include "base/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaState.h"
#include "engine/mvc/Facade.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Input.h"
#include "scripting/LuaManager.h"
#include "services/ByteBuffer.h"
#include "services/NetworkManager.h"
#include "services/SoundManager.h"
#include "services/TimerManager.h"
#include "tools/Packer.h"

namespace Engine {
// Readable values in failure messages.
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << v.ToString();
}
}  // namespace Engine

namespace ScriptingTest {

namespace fs = std::filesystem;
using Engine::Ref;
using Engine::Value;
using Quarzel::AppConst;
using Quarzel::AppFacade;
using Quarzel::LuaManager;

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline fs::path SourceDir() {
    return fs::path(QZ_SOURCE_DIR);
}

// Runs a chunk and gives its first result (nil when it returns nothing).
inline Value Eval(Engine::LuaState& L, const std::string& code) {
    auto results = L.DoString(code);
    return results.empty() ? Value() : results.front();
}

class HostScripts : public ::testing::Test {
protected:
    void SetUp() override {
        auto name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = fs::temp_directory_path() / ("qz-scripting-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root);
        fs::create_directories(root / "data");
        Engine::Application::SetPersistentDataPath((root / "data").string());
        Engine::Screen::SetSize(720, 1280);
        Quarzel::RegisterHostTypes();
        Engine::Mvc::Facade::ResetForTests();
        AppConst::AppVersion = "1.0.0";
        rt = std::make_unique<Engine::Runtime>();
        rt->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        main = Engine::GameObject::Create("Main");
        // The facade's main object without the splash and preload of a real start.
        auto& facade = AppFacade::Instance();
        facade.RemoveCommand(Quarzel::NotiConst::SPLASH);
        facade.Startup(main);
        fs::copy(SourceDir() / "tests/fixtures/game", root / "project", fs::copy_options::recursive);
    }

    void TearDown() override {
        main.Reset();
        rt.reset();
        Engine::Mvc::Facade::ResetForTests();
        fs::remove_all(root);
    }

    // A script of the project copy (path under Lua/); an empty text removes the file.
    void Script(const std::string& path, const std::string& text) {
        if (text.empty())
            fs::remove(root / "project/Lua" / path);
        else
            WriteFile(root / "project/Lua" / path, text);
    }

    // Packs the project copy with the runtime's Lua, points the shipped folder at it and prepares the cache
    // folder as a first start does (the configuration files copied).
    fs::path Pack() {
        Quarzel::Tools::PackOptions options;
        options.project = root / "project";
        options.out = root / "packed";
        options.luaLibs = {SourceDir() / "engine/lua/lua", SourceDir() / "engine/sproto/lua"};
        Quarzel::Tools::Pack(options);
        const fs::path shipped = root / "packed/shipped";
        Engine::Application::SetStreamingAssetsPath(shipped.string());
        fs::create_directories(AppConst::CachePath());
        for (const char* f : {"index.ab", "assetconfig.ab", "luaconfig.ab", "version.txt"})
            fs::copy_file(shipped / "cache" / f, fs::path(AppConst::CachePath()) / f,
                          fs::copy_options::overwrite_existing);
        return shipped / "cache";
    }

    // The managers Startup initialises, in Preload's order; then Startup itself.
    void AddManagers() {
        auto& facade = AppFacade::Instance();
        lua = facade.AddManager<LuaManager>();
        facade.AddManager<Quarzel::NetworkManager>();
        facade.AddManager<Quarzel::AssetManager>();
    }
    void Startup() {
        if (!lua) AddManagers();
        AppFacade::Instance().SendNotification(Quarzel::NotiConst::STARTUP);
    }

    Value Global(const std::string& name) { return Eval(*lua->lua, "return " + name); }

    fs::path root;
    std::unique_ptr<Engine::Runtime> rt;
    Ref<Engine::GameObject> main;
    Ref<LuaManager> lua;
    Engine::LogCapture log;
};

class BareState : public ::testing::Test {
protected:
    BareState() {
        Engine::Screen::SetSize(720, 1280);
        Quarzel::RegisterHostTypes();
        Engine::LuaFileUtils::Instance().AddSearchPath((SourceDir() / "engine/lua/lua").string());
        state = std::make_unique<Engine::LuaState>();
        state->Start();
        canvas = Engine::GameObject::CreateUI("Canvas");
        canvas->AddComponent<Engine::UI::Canvas>();
        canvas->AddComponent<Engine::UI::GraphicRaycaster>();
        eventSystem =
            Engine::GameObject::Create("EventSystem")->AddComponent<Engine::EventSystems::EventSystem>();
    }
    ~BareState() override {
        state.reset();
        Engine::Input::Reset();
    }

    // Input is delivered at the next frame's input phase, as the window's is.
    void Down(Engine::Vector2 p) {
        Engine::Input::SendPointerDown(0, p);
        rt.Tick();
    }
    void Move(Engine::Vector2 p) {
        Engine::Input::SendPointerMove(0, p);
        rt.Tick();
    }
    void Up(Engine::Vector2 p) {
        Engine::Input::SendPointerUp(0, p);
        rt.Tick();
    }

    Value Run(const std::string& code) { return Eval(*state, code); }

    Engine::LogCapture log;
    Engine::Runtime rt;
    std::unique_ptr<Engine::LuaState> state;
    Ref<Engine::GameObject> canvas;
    Ref<Engine::EventSystems::EventSystem> eventSystem;
};

}  // namespace ScriptingTest
