#pragma once
// The value side of a rotation shake (private to the tween library): random offsets around the start
// value, drawn once when the shake starts.
//
// The shake visits round(vibrato x duration) segments (at least 2) of equal length, moving linearly from
// one offset to the next. The first offset points in a random direction; each next one points back
// the opposite way, turned by a random angle of up to `randomness` degrees. An offset is that unit
// direction scaled axis by axis by the strength, so it never leaves the box of the strength; axes with a
// strength of 0 never move. With fadeOut the offsets shrink linearly towards 0 over the segments. The
// first and last offsets are 0, so the shake returns exactly to the start value.
#include <vector>

#include "engine/tween/TweenValue.h"

namespace Engine::Tweening {

class ShakeValue final : public TweenValue {
public:
    ShakeValue(Getter<Vector3> getter, Setter<Vector3> setter, float duration, Vector3 strength, int vibrato,
               float randomness, bool fadeOut);

    void Capture(bool relative, bool from) override;
    void Apply(float eased) override;
    void Release() override;

private:
    Vector3 RandomDirection() const;
    Vector3 TurnedBack(Vector3 previous) const;
    Vector3 Masked(Vector3 v) const;

    Getter<Vector3> mGetter;
    Setter<Vector3> mSetter;
    Vector3 mStrength;
    Vector3 mMask;
    int mSegments;
    float mRandomness;
    bool mFadeOut;
    Vector3 mStart;
    // Offsets from the start value, mSegments + 1 of them.
    std::vector<Vector3> mPoints;
};

}  // namespace Engine::Tweening
