/*
 * Constants and small float functions that the vector, colour and quaternion code builds on.
 */
#pragma once
// Scalar helpers shared by the value types.
#include <algorithm>
#include <cmath>

namespace Engine::Mathf {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
inline constexpr float Epsilon = 1e-6f;

// The upper bound is applied last, so it wins if lo is greater than hi.
inline float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline bool Approximately(float a, float b) {
    // The tolerance grows with the larger magnitude, 0.001 at 1000, but stays at 8e-6 for
    // magnitudes below 8, so values near zero can still match.
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8);
}
// Angle in degrees brought into [0, 360).
inline float Repeat360(float degrees) {
    // fmod keeps the sign of its input: -450 gives -90, which the next step turns into 270.
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    return r;
}

}  // namespace Engine::Mathf
