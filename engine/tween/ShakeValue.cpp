/*
 * Builds a path of offsets once and then plays it back. Capture reads the start value and fills
 * mPoints, chaining RandomDirection and TurnedBack; Apply only interpolates between neighbouring
 * points, so a given eased value yields the same offset each time until the next Capture.
 */
#include "engine/tween/ShakeValue.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/tween/TweenManager.h"

namespace Engine::Tweening {

namespace {

// Keeps a silly vibrato from allocating without bound.
constexpr int MAX_SEGMENTS = 10000;

float SafeStrength(float s) {
    return std::isfinite(s) ? std::fabs(s) : 0.0f;
}

}  // namespace

// The mask is computed from the cleaned mStrength, which works because mStrength is declared
// before it.
ShakeValue::ShakeValue(Getter<Vector3> getter, Setter<Vector3> setter, float duration, Vector3 strength,
                       int vibrato, float randomness, bool fadeOut)
    : mGetter(std::move(getter)),
      mSetter(std::move(setter)),
      mStrength(SafeStrength(strength.x), SafeStrength(strength.y), SafeStrength(strength.z)),
      mMask(mStrength.x > 0 ? 1.0f : 0.0f, mStrength.y > 0 ? 1.0f : 0.0f, mStrength.z > 0 ? 1.0f : 0.0f),
      mSegments(2),
      mRandomness(std::isfinite(randomness) ? std::clamp(randomness, 0.0f, 180.0f) : 0.0f),
      mFadeOut(fadeOut) {
    // Vibrato 10 over 0.5 seconds gives 5 segments; over 0.1 seconds the product is 1 and the
    // default of 2 stays.
    double segments = static_cast<double>(vibrato) * (std::isfinite(duration) ? duration : 0.0);
    if (segments > 2) mSegments = static_cast<int>(std::min<double>(std::lround(segments), MAX_SEGMENTS));
}

Vector3 ShakeValue::Masked(Vector3 v) const {
    return Vector3(v.x * mMask.x, v.y * mMask.y, v.z * mMask.z);
}

Vector3 ShakeValue::RandomDirection() const {
    for (int attempt = 0; attempt < 8; ++attempt) {
        float z = 2 * TweenManager::Random() - 1;
        float phi = 2 * Mathf::PI * TweenManager::Random();
        // Rounding could push 1 - z * z below 0, and the root would then be NaN.
        float r = std::sqrt(std::max(0.0f, 1 - z * z));
        Vector3 v = Masked(Vector3(r * std::cos(phi), r * std::sin(phi), z));
        // Masking can leave almost nothing to normalize, so short results are drawn again. After
        // eight tries the first enabled axis is used.
        if (v.magnitude() > 1e-3f) return v.normalized();
    }
    if (mMask.x > 0) return Vector3::right();
    if (mMask.y > 0) return Vector3::up();
    return Vector3::forward();
}

Vector3 ShakeValue::TurnedBack(Vector3 previous) const {
    Vector3 back = -previous;
    float angle = TweenManager::Random() * mRandomness;
    Vector3 axis = Vector3::Cross(back, RandomDirection());
    // Parallel vectors have no usable cross product, which is the usual case when one axis is
    // enabled. For back = (1, 0, 0) the substitute gives the axis (0, -2, 1).
    if (axis.magnitude() < 1e-3f)
        axis = Vector3::Cross(back, Vector3(back.y, back.z, back.x) + Vector3::one());
    Vector3 turned = Masked(Quaternion::AngleAxis(angle, axis) * back);
    return turned.magnitude() > 1e-3f ? turned.normalized() : back;
}

void ShakeValue::Capture(bool, bool) {
    mStart = mGetter();
    // Points 0 and mSegments keep this zero; the loop fills only those between.
    mPoints.assign(static_cast<size_t>(mSegments) + 1, Vector3::zero());
    if (mMask == Vector3::zero()) return;
    Vector3 direction = RandomDirection();
    for (int i = 1; i < mSegments; ++i) {
        if (i > 1) direction = TurnedBack(direction);
        // With 5 segments the factors are 0.8, 0.6, 0.4 and 0.2.
        float fade = mFadeOut ? static_cast<float>(mSegments - i) / mSegments : 1.0f;
        mPoints[i] = Vector3::Scale(direction, mStrength) * fade;
    }
}

void ShakeValue::Apply(float eased) {
    // Eases that overshoot, and NaN, land on the start value instead of indexing outside mPoints.
    if (!(eased > 0) || eased >= 1 || mPoints.empty()) {
        mSetter(mStart);
        return;
    }
    float position = eased * mSegments;
    // For eased = 0.5 and 5 segments, position 2.5 is halfway from point 2 to point 3. The min
    // guards against a product that rounds up to mSegments.
    int segment = std::min(mSegments - 1, static_cast<int>(position));
    Vector3 offset = Vector3::LerpUnclamped(mPoints[segment], mPoints[segment + 1], position - segment);
    mSetter(mStart + offset);
}

void ShakeValue::Release() {
    mGetter = nullptr;
    mSetter = nullptr;
}

}  // namespace Engine::Tweening
