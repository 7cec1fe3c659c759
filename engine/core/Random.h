#pragma once
// The engine's seedable random numbers: integer ranges exclude the maximum, float ranges include both ends.
#include <cstdint>
#include <random>

namespace Engine {

class Random {
public:
    static void InitState(uint32_t seed) { Engine().seed(seed); }
    // min <= result < max; min when max <= min.
    static int Range(int min, int max) {
        if (max <= min) return min;
        std::uniform_int_distribution<int64_t> d(min, static_cast<int64_t>(max) - 1);
        return static_cast<int>(d(Engine()));
    }
    // min <= result <= max (either bound may be larger).
    static float Range(float min, float max) { return min + (max - min) * value(); }
    // 0 <= value <= 1, both ends possible.
    static float value() {
        uint32_t bits = static_cast<uint32_t>(Engine()());
        return static_cast<float>(static_cast<double>(bits) / 4294967295.0);
    }

private:
    static std::mt19937& Engine() {
        static std::mt19937 engine{std::random_device{}()};
        return engine;
    }
};

}  // namespace Engine
