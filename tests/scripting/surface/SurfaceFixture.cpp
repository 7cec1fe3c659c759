/*
 * Builds the world a surface test runs in and takes it down again. SetUp first resets the
 * process-wide facade and tweens, which outlive a single test, then makes the runtime and the Lua
 * state. TearDown drops the state before the runtime. ErrorOf and SetGlobal work on that state, so
 * they need SetUp to have run.
 */
#include "tests/scripting/surface/SurfaceFixture.h"

#include <cstdlib>

#include "app/HostTypes.h"
#include "base/AppFacade.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaStack.h"
#include "engine/tween/Shortcuts.h"

namespace SurfaceTest {

namespace {
std::string SourceDir() {
    // The environment variable wins over the path compiled in.
    if (const char* dir = std::getenv("QZ_SOURCE_DIR")) return dir;
    return QZ_SOURCE_DIR;
}
}  // namespace

void Surface::SetUp() {
    Quarzel::RegisterHostTypes();
    Engine::Mvc::Facade::ResetForTests();
    Quarzel::AppFacade::Instance();
    Engine::Tweening::TweenManager::Clear();
    runtime = std::make_unique<Engine::Runtime>();
    runtime->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
    Engine::Tweening::AttachTo(*runtime);
    Engine::LuaFileUtils::Instance().AddSearchPath(SourceDir() + "/engine/lua/lua");
    state = std::make_unique<Engine::LuaState>();
    state->Start();
}

void Surface::TearDown() {
    state.reset();
    Engine::Tweening::TweenManager::Clear();
    runtime.reset();
    Engine::Mvc::Facade::ResetForTests();
}

std::string Surface::ErrorOf(std::string_view code) {
    try {
        state->DoString(code);
    } catch (const Engine::LuaError& e) {
        std::string text = e.what();
        // Without a traceback find gives npos, and substr keeps the whole message.
        return text.substr(0, text.find("\nstack traceback"));
    }
    return "";
}

void Surface::SetGlobal(const char* name, const Engine::Value& value) {
    // lua_setglobal pops the pushed value, which leaves the stack as it was.
    Engine::LuaDetail::PushValue(state->L(), value);
    lua_setglobal(state->L(), name);
}

}  // namespace SurfaceTest
