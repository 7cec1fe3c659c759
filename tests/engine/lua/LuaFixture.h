#pragma once
// A fixed-step runtime with one open Lua state (base script run), the log captured, and a few registered
// test classes in the module table "Tests".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MonoBehaviour.h"
#include "engine/core/Runtime.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaBindings.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaFileUtils.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "engine/types/TypeRegistry.h"

namespace Engine::LuaTests {

// A behaviour with a member of each kind the binder carries, callbacks included.
class Counter : public MonoBehaviour {
public:
    QZ_COMPONENT(Counter, "Tests.Counter")
    int count = 0;
    float scale = 1;
    int level = 0;
    std::string label;
    Ref<GameObject> target;
    Value data;
    LuaAction onDone;
    LuaActionInt onCount;

    void Add(int n) {
        count += n;
        if (onCount) onCount(count);
    }
    float Scaled(float by) const { return scale * by; }
    int Level() const { return level; }
    void SetLevel(int n) {
        if (n < 0) throw Error("the level must be 0 or more");
        level = n;
    }
    void Jam() { throw Error("the counter jammed"); }
    void Finish() {
        if (onDone) onDone();
    }
};

// A plain constructible object; counts the live ones, so tests see when Lua lets go.
class Gadget : public Object {
public:
    QZ_TYPE_NAME("Tests.Gadget")
    Gadget() { ++Live(); }
    Gadget(const Gadget& o) : Object(o), size(o.size) { ++Live(); }
    ~Gadget() override { --Live(); }
    static int& Live() {
        static int live = 0;
        return live;
    }
    int size = 0;
};

// Registered, but kept out of the module tables: reachable through reflection only.
class Secret : public Object {
public:
    QZ_TYPE_NAME("Tests.Secret")
    static std::string Reveal(int n) { return "secret " + std::to_string(n); }
};

// Registered with its class table built on first use.
class Lazy : public Object {
public:
    QZ_TYPE_NAME("Tests.Lazy")
};

void RegisterTestTypes();

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a chunk; its results.
    std::vector<Value> Run(std::string_view code) { return state->DoString(code); }
    // The value of one expression.
    Value Eval(std::string_view expression) {
        auto results = Run("return " + std::string(expression));
        return results.empty() ? Value() : results.front();
    }
    // The message a chunk fails with, or "" when it runs.
    std::string ErrorOf(std::string_view code);
    // Sets a global to an engine value (an object, a vector...).
    void SetGlobal(const char* name, const Value& value);
    lua_State* L() const { return state->L(); }

    LogCapture log;
    Runtime runtime;
    std::unique_ptr<LuaState> state;
};

std::string SourceDir();

}  // namespace Engine::LuaTests
