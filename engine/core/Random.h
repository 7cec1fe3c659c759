#pragma once
// The engine's seedable random numbers: integer ranges exclude the maximum, float ranges include both ends.
// A seed gives the same numbers with every standard library (the generator is the standard's Mersenne
// twister; ranges are drawn from its raw output here, not through the library's distributions), so a
// fixed-step run on a phone and on a desktop deals the same cards.
#include <cstdint>
#include <random>

namespace Engine {

class Random {
public:
    // Starts the sequence again from seed.
    static void InitState(uint32_t seed) {
        Engine().seed(seed);
        Seed() = seed;
    }
    // The seed the sequence last started from (the hardware's when nothing set one).
    static uint32_t seed() {
        Engine();
        return Seed();
    }
    // min <= result < max; min when max <= min.
    static int Range(int min, int max) {
        if (max <= min) return min;
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
        // Rejection keeps every value equally likely: draws at or above the last whole multiple of span
        // are thrown away.
        const uint64_t limit = (uint64_t{1} << 32) / span * span;
        uint64_t draw;
        do draw = Engine()();
        while (draw >= limit);
        return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(draw % span));
    }
    // min <= result <= max (either bound may be larger).
    static float Range(float min, float max) { return min + (max - min) * value(); }
    // 0 <= value <= 1, both ends possible.
    static float value() {
        uint32_t bits = static_cast<uint32_t>(Engine()());
        return static_cast<float>(static_cast<double>(bits) / 4294967295.0);
    }

private:
    static uint32_t& Seed() {
        static uint32_t seed = 0;
        return seed;
    }
    static std::mt19937& Engine() {
        static std::mt19937 engine = [] {
            const uint32_t s = std::random_device{}();
            Seed() = s;
            return std::mt19937{s};
        }();
        return engine;
    }
};

}  // namespace Engine
