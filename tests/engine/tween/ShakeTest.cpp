// Rotation shake: stays within its strength, fades, returns exactly to the start, repeats with a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/tween/TweenFixture.h"

namespace Engine::Tweening {
namespace {

using ShakeTest = TweenTest;

// `times` and `offsets` run in parallel, one entry per frame. Offsets are relative to the start,
// while `last` keeps the raw angles, so the exact return can be checked without a subtraction in
// between.
struct ShakeRun {
    std::vector<float> times;
    std::vector<Vector3> offsets;
    Vector3 last;
};

// Shakes a rotation starting at `start` for one second at 60 frames per second (and a bit longer).
template <class Strength>
ShakeRun Shaken(Vector3 start, Strength strength, int vibrato, float randomness, bool fadeOut) {
    // The tween's getter and setter refer to this local, so the shake has to be over before the
    // function returns. The 70 frames below cover about 1.17 s of a 1 s shake.
    Vector3 angles = start;
    ShakeRun run;
    float now = 0;
    // The strength keeps the type the caller gave it, as a float and a Vector3 bound the shake
    // differently: by the offset's length or axis by axis.
    Shake([&] { return angles; }, [&](Vector3 v) { angles = v; }, 1.0f, strength, vibrato, randomness,
          fadeOut);
    for (int frame = 0; frame < 70; ++frame) {
        TweenManager::Update(1.0f / 60, 1.0f / 60);
        now += 1.0f / 60;
        run.times.push_back(now);
        run.offsets.push_back(angles - start);
    }
    run.last = angles;
    return run;
}

TEST_F(ShakeTest, StaysWithinStrengthAndReturnsExactlyToTheStart) {
    const Vector3 start(10, 20, 30);
    struct {
        const char* name;
        Vector3 strength;
        bool uniform;  // given as a float: the offset's length is bounded
        int vibrato;
        float randomness;
        bool fadeOut;
    } cases[] = {
        {"float strength", Vector3(20, 20, 20), true, 10, 90, true},
        {"float strength, fast, no fade", Vector3(20, 20, 20), true, 100, 20, false},
        {"z only (a UI shake)", Vector3(0, 0, 15), false, 10, 90, true},
        {"uneven axes", Vector3(5, 10, 0), false, 30, 180, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::Clear();
        ShakeRun run = c.uniform ? Shaken(start, c.strength.x, c.vibrato, c.randomness, c.fadeOut)
                                 : Shaken(start, c.strength, c.vibrato, c.randomness, c.fadeOut);
        float largest = 0;
        for (const Vector3& o : run.offsets) {
            // The small margin absorbs rounding from adding the offset to the start and
            // subtracting it again. An axis with strength 0 must stay still within that margin.
            EXPECT_LE(std::fabs(o.x), c.strength.x + 1e-3f);
            EXPECT_LE(std::fabs(o.y), c.strength.y + 1e-3f);
            EXPECT_LE(std::fabs(o.z), c.strength.z + 1e-3f);
            if (c.uniform) {
                // The axis checks alone would let a diagonal offset reach 20 * sqrt(3), about
                // 34.6; a float strength limits the whole length to 20.
                EXPECT_LE(o.magnitude(), c.strength.x + 1e-3f);
            }
            largest = std::max(largest, std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)}));
        }
        float strongest = std::max({c.strength.x, c.strength.y, c.strength.z});
        // The checks above are upper bounds, which a shake that never moves would pass. This one
        // asks for a real movement, such as more than 6 degrees for a strength of 20.
        EXPECT_GT(largest, strongest * 0.3f) << "it does shake";
        // Exactly back: the same bits, not merely close.
        EXPECT_EQ(run.last.x, start.x);
        EXPECT_EQ(run.last.y, start.y);
        EXPECT_EQ(run.last.z, start.z);
    }
}

TEST_F(ShakeTest, FadeOutShrinksTheOffsetsTowardsTheEnd) {
    for (bool fadeOut : {true, false}) {
        SCOPED_TRACE(fadeOut ? "fade out" : "no fade");
        TweenManager::Clear();
        ShakeRun run = Shaken(Vector3(), 20.0f, 10, 90, fadeOut);
        float lateLargest = 0;
        for (size_t i = 0; i < run.times.size(); ++i) {
            // Looks only at the last fifth of the shake. With fading, at most 1 - 0.8 = 0.2 of the
            // strength is left there, so 4 degrees; without it, offsets above 10 must still occur.
            // The end itself is left out, as the value is back at the start by then.
            if (run.times[i] >= 0.8f && run.times[i] < 1.0f) {
                lateLargest = std::max(lateLargest, run.offsets[i].magnitude());
            }
        }
        if (fadeOut) {
            EXPECT_LE(lateLargest, 20 * 0.2f + 1e-3f) << "the last fifth is at most a fifth of the strength";
        } else {
            EXPECT_GT(lateLargest, 20 * 0.5f);
        }
    }
}

TEST_F(ShakeTest, SameSeedSameShake) {
    auto offsetsWithSeed = [](std::uint64_t seed) {
        TweenManager::Clear();
        // Seeded anew for each run, so that both runs with 42 draw the same random numbers from
        // the beginning.
        TweenManager::SetSeed(seed);
        return Shaken(Vector3(), 20.0f, 10, 90, true).offsets;
    };
    auto first = offsetsWithSeed(42);
    auto again = offsetsWithSeed(42);
    auto other = offsetsWithSeed(43);
    ASSERT_EQ(first.size(), again.size());
    bool differs = false;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].x, again[i].x);
        EXPECT_EQ(first[i].y, again[i].y);
        EXPECT_EQ(first[i].z, again[i].z);
        // One differing frame is enough. Without this check, a shake that ignored the seed would
        // pass.
        differs = differs || first[i] != other[i];
    }
    EXPECT_TRUE(differs);
}

TEST_F(ShakeTest, StartValueIsReadWhenTheShakeStarts) {
    Vector3 angles(0, 0, 0);
    Shake([&] { return angles; }, [&](Vector3 v) { angles = v; }, 0.5f, 10.0f)->SetDelay(0.25f);
    // Moves the start while the delay is running. At 0.3 s the shake is 0.05 s old and must stay
    // within 10 degrees of 45; a start read at creation would keep it around 0, at least 35
    // degrees away.
    angles = Vector3(0, 0, 45);
    TweenManager::Update(0.3f, 0.3f);
    EXPECT_LE((angles - Vector3(0, 0, 45)).magnitude(), 10 + 1e-3f);
    // Far past the end in one frame, and the value still lands exactly on the start that was read
    // late.
    TweenManager::Update(5, 5);
    EXPECT_EQ(angles.z, 45.0f);
}

}  // namespace
}  // namespace Engine::Tweening
