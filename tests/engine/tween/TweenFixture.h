#pragma once
// Every tween test starts and ends with an empty manager and a fixed random seed.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/tween/Tweening.h"

namespace Engine::Tweening {

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        TweenManager::Clear();
        TweenManager::SetSeed(1);
    }
    void TearDown() override { TweenManager::Clear(); }

    static void Step(float dt) { TweenManager::Update(dt, dt); }
};

// A float property that remembers every write.
struct Prop {
    float value = 0;
    int reads = 0;
    std::vector<float> writes;

    Getter<float> Get() {
        return [this] {
            ++reads;
            return value;
        };
    }
    Setter<float> Set() {
        return [this](float v) {
            value = v;
            writes.push_back(v);
        };
    }
};

}  // namespace Engine::Tweening
