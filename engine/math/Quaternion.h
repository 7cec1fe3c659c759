#pragma once
// Rotations as unit quaternions. Euler angles are in degrees and applied z, then x, then y, the order game
// developers know from the engine convention; EulerAngles() gives each angle in [0, 360).
#include <cmath>

#include "engine/math/Vector.h"

namespace Engine {

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

    static Quaternion AngleAxis(float degrees, Vector3 axis) {
        Vector3 n = axis.normalized();
        float h = degrees * Mathf::Deg2Rad * 0.5f;
        float s = std::sin(h);
        return {n.x * s, n.y * s, n.z * s, std::cos(h)};
    }

    static Quaternion Euler(float ex, float ey, float ez) {
        return AngleAxis(ey, Vector3::up()) * AngleAxis(ex, Vector3::right()) * AngleAxis(ez, Vector3::forward());
    }
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }

    Vector3 EulerAngles() const {
        // Rotation matrix entries of the z-x-y composition; see Euler().
        float m12 = 2 * (y * z - w * x);
        float ex, ey, ez;
        if (std::fabs(m12) < 0.999999f) {
            ex = std::asin(-m12);
            ey = std::atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y));
            ez = std::atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z));
        } else {
            // Looking straight up or down: z folds into y.
            ex = m12 < 0 ? Mathf::PI / 2 : -Mathf::PI / 2;
            ey = std::atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z));
            ez = 0;
        }
        return {Mathf::Repeat360(ex * Mathf::Rad2Deg), Mathf::Repeat360(ey * Mathf::Rad2Deg),
                Mathf::Repeat360(ez * Mathf::Rad2Deg)};
    }

    Quaternion Inverse() const {
        float n = x * x + y * y + z * z + w * w;
        if (n < 1e-20f) return identity();
        return {-x / n, -y / n, -z / n, w / n};
    }
    Quaternion Normalized() const {
        float n = std::sqrt(x * x + y * y + z * z + w * w);
        if (n < 1e-20f) return identity();
        return {x / n, y / n, z / n, w / n};
    }
    static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    // Angle in degrees between two rotations.
    static float Angle(Quaternion a, Quaternion b) {
        float d = std::fabs(Dot(a, b));
        return d >= 1 ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
    }
    static Quaternion Slerp(Quaternion a, Quaternion b, float t) {
        t = Mathf::Clamp01(t);
        float d = Dot(a, b);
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
        return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    }

    constexpr Quaternion operator*(Quaternion q) const {
        return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
    }
    Vector3 operator*(Vector3 v) const {
        // v' = v + 2w(u x v) + 2 u x (u x v), with u the vector part.
        Vector3 u(x, y, z);
        Vector3 t = Vector3::Cross(u, v) * 2.0f;
        return v + t * w + Vector3::Cross(u, t);
    }
    // Same rotation (q and -q included) within a small tolerance.
    bool operator==(Quaternion o) const { return std::fabs(Dot(*this, o)) > 1.0f - 1e-6f; }
    bool operator!=(Quaternion o) const { return !(*this == o); }
};

}  // namespace Engine
