#pragma once
// The value side of a Tweener (private to the tween library): reads the start value once and writes the
// value for an eased fraction. The accessors are built once, at creation, so a step only calls them.
#include <cmath>
#include <functional>
#include <utility>

#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "engine/tween/Tweener.h"

namespace Engine::Tweening {

class TweenValue {
public:
    virtual ~TweenValue() = default;
    // Reads the start value; `relative` and `from` are the tweener's options.
    virtual void Capture(bool relative, bool from) = 0;
    // Writes the value at eased fraction `eased` (0 = start, 1 = end, beyond for overshooting eases).
    virtual void Apply(float eased) = 0;
    // Drops the accessors.
    virtual void Release() = 0;
};

namespace Values {

inline float Interpolate(float a, float b, float t) {
    return a + (b - a) * t;
}
// Whole numbers round to nearest, halves away from zero.
inline int Interpolate(int a, int b, float t) {
    return static_cast<int>(std::lround(a + (static_cast<double>(b) - a) * t));
}
inline Vector2 Interpolate(Vector2 a, Vector2 b, float t) {
    return Vector2::LerpUnclamped(a, b, t);
}
inline Vector3 Interpolate(Vector3 a, Vector3 b, float t) {
    return Vector3::LerpUnclamped(a, b, t);
}
inline Color Interpolate(Color a, Color b, float t) {
    return Color::LerpUnclamped(a, b, t);
}
// Spherical, and unclamped so Back and Elastic overshoot the rotation too.
inline Quaternion Interpolate(Quaternion a, Quaternion b, float t) {
    float d = Quaternion::Dot(a, b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    if (d > 0.9995f) {
        return Quaternion(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t)
            .Normalized();
    }
    float th = std::acos(d), s = std::sin(th);
    float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
    return Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb)
        .Normalized();
}

template <class T>
T Offset(T start, T by) {
    return start + by;
}
// A relative rotation is applied after the start rotation.
inline Quaternion Offset(Quaternion start, Quaternion by) {
    return (start * by).Normalized();
}

}  // namespace Values

template <class T>
class ValueOf final : public TweenValue {
public:
    ValueOf(Getter<T> getter, Setter<T> setter, T endValue)
        : mGetter(std::move(getter)), mSetter(std::move(setter)), mGiven(endValue) {}

    void Capture(bool relative, bool from) override {
        T current = mGetter();
        T other = relative ? Values::Offset(current, mGiven) : mGiven;
        mStart = from ? other : current;
        mEnd = from ? current : other;
    }
    void Apply(float eased) override {
        if (eased == 0) {
            mSetter(mStart);
        } else if (eased == 1) {
            mSetter(mEnd);
        } else {
            mSetter(Values::Interpolate(mStart, mEnd, eased));
        }
    }
    void Release() override {
        mGetter = nullptr;
        mSetter = nullptr;
    }

private:
    Getter<T> mGetter;
    Setter<T> mSetter;
    T mGiven;
    T mStart{};
    T mEnd{};
};

// A rotation driven through its Euler angles (degrees), angle by angle from the angles the rotation
// reports at the start; so 350 to 10 turns the long way round, as the numbers say.
class EulerOf final : public TweenValue {
public:
    EulerOf(Getter<Quaternion> getter, Setter<Quaternion> setter, Vector3 endEuler)
        : mGetter(std::move(getter)), mSetter(std::move(setter)), mGiven(endEuler) {}

    void Capture(bool relative, bool from) override {
        Vector3 current = mGetter().EulerAngles();
        Vector3 other = relative ? current + mGiven : mGiven;
        mStart = from ? other : current;
        mEnd = from ? current : other;
    }
    void Apply(float eased) override {
        Vector3 e = eased == 0 ? mStart : (eased == 1 ? mEnd : Vector3::LerpUnclamped(mStart, mEnd, eased));
        mSetter(Quaternion::Euler(e));
    }
    void Release() override {
        mGetter = nullptr;
        mSetter = nullptr;
    }

private:
    Getter<Quaternion> mGetter;
    Setter<Quaternion> mSetter;
    Vector3 mGiven;
    Vector3 mStart;
    Vector3 mEnd;
};

}  // namespace Engine::Tweening
