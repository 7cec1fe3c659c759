#pragma once
// The frame looper: a behaviour that calls the scripts' global per-frame handlers when they exist:
//   Update(deltaTime, unscaledDeltaTime)   each frame, with the behaviours' Update
//   LateUpdate()                           each frame, with LateUpdate
//   FixedUpdate(fixedDeltaTime)            each fixed step
// The functions are looked up by name every time, so scripts may define or replace them at any moment.
// An error in a handler is logged with its traceback and the frame goes on.
#include <memory>

#include "engine/core/MonoBehaviour.h"
#include "engine/lua/LuaStateToken.h"

namespace Engine {

class LuaState;

class LuaLooper : public MonoBehaviour {
public:
    QZ_COMPONENT(LuaLooper, "LuaLooper")
    LuaLooper() = default;
    LuaLooper(const LuaLooper& other) : MonoBehaviour(other), mToken(other.mToken) {}

    // From the next frame on, drives this state's scripts.
    void SetLuaState(LuaState& state);
    // Stops calling the scripts (the state is about to close).
    void Shutdown() { mToken.reset(); }
    bool running() const { return mToken && mToken->alive(); }

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

private:
    void CallGlobal(const char* name, int nargs, float a = 0, float b = 0);
    std::shared_ptr<LuaStateToken> mToken;
};

}  // namespace Engine
