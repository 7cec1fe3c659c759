#pragma once
// A fixed-step runtime (60 frames a second) with the host's types, tweens and, on request, 2D physics.
#include <gtest/gtest.h>

#include <memory>

#include "app/HostTypes.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Physics2D.h"
#include "engine/tween/Shortcuts.h"

namespace PiecesTest {

class Pieces : public ::testing::Test {
protected:
    void SetUp() override {
        Quarzel::RegisterHostTypes();
        Engine::Tweening::TweenManager::Clear();
        runtime = std::make_unique<Engine::Runtime>();
        runtime->SetClock(Engine::ClockMode::FixedStep, 1.0 / 60);
        // The pieces draw from the engine's random numbers: seeded, as the host seeds them under the
        // fixed step, so every run draws the same and a count near its bound is not left to chance.
        Engine::Random::InitState(1);
        Engine::Tweening::AttachTo(*runtime);
    }
    void TearDown() override {
        Engine::Physics2D::Detach();
        Engine::Tweening::TweenManager::Clear();
        runtime.reset();
    }
    void WithPhysics() { Engine::Physics2D::AttachTo(*runtime); }
    // Runs frames until `seconds` of game time have passed since the runtime started.
    void RunTo(double seconds) {
        while (runtime->time().time < seconds - 1e-9) runtime->Tick();
    }
    static Engine::Ref<Engine::Transform> Child(const Engine::Ref<Engine::GameObject>& parent, const char* name) {
        auto go = Engine::GameObject::Create(name);
        go->transform()->SetParent(parent->transform(), false);
        return go->transform();
    }

    std::unique_ptr<Engine::Runtime> runtime;
};

}  // namespace PiecesTest
