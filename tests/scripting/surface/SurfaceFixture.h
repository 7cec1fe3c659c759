#pragma once
// A fixed-step runtime with the host's types registered, tweens stepping, a fresh application facade and
// one started Lua state; the log is captured.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaState.h"
#include "engine/types/Value.h"

namespace SurfaceTest {

class Surface : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<Engine::Value> Run(std::string_view code) { return state->DoString(code); }
    Engine::Value Eval(std::string_view expression) {
        auto results = Run("return " + std::string(expression));
        return results.empty() ? Engine::Value() : results.front();
    }
    std::string Str(std::string_view expression) { return Eval(expression).Get<std::string>(); }
    bool True(std::string_view expression) { return Eval(expression).Get<bool>(); }
    // The message a chunk fails with (without the traceback), or "" when it runs.
    std::string ErrorOf(std::string_view code);
    void SetGlobal(const char* name, const Engine::Value& value);

    Engine::LogCapture log;
    std::unique_ptr<Engine::Runtime> runtime;
    std::unique_ptr<Engine::LuaState> state;
};

}  // namespace SurfaceTest
