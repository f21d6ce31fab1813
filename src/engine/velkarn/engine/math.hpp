/*
 * Plain float value types with inline arithmetic: operators take their operands by copy and return
 * new values, and only the compound assignments change an object in place. Directions come from
 * subtracting points and normalizing. Rotations are built from degree angles, chained by
 * multiplication and then applied to vectors, which relies on the quaternion staying at unit
 * length.
 */
#pragma once
// Small vector and rotation types for the scene graph. Y is up; the arena lies on the XZ plane.
#include <cmath>

namespace vk {

struct Vec2 {
    float x = 0, y = 0;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3& operator+=(Vec3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3& operator-=(Vec3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator*(float s, Vec3 a) { return a * s; }
    friend Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    // Exact comparison without tolerance, so results that differ only by rounding are unequal.
    friend bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float length_squared() const { return x * x + y * y + z * z; }
    Vec3 normalized() const {
        float l = length();
        // A vector too short to have a direction gives zero instead of a division by almost
        // nothing, so callers can get a result that is not unit length.
        return l > 1e-9f ? *this / l : Vec3{};
    }
};

inline float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Order matters: swapping the arguments flips the sign. X cross Y gives +Z.
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline float distance(Vec3 a, Vec3 b) {
    return (a - b).length();
}
// t is not clamped: 0.5 gives the midpoint, 1.5 goes past b.
inline Vec3 lerp(Vec3 a, Vec3 b, float t) {
    return a + (b - a) * t;
}

// Moves from a towards b by at most max_step, never past b.
inline Vec3 move_towards(Vec3 a, Vec3 b, float max_step) {
    Vec3 d = b - a;
    float l = d.length();
    // Returning b itself makes arrival exact, free of rounding. With 10 units to go and a step of
    // 4, the calls cover 4, 4, then land on b.
    if (l <= max_step || l < 1e-9f) return b;
    return a + d / l * max_step;
}

struct Quat {
    float w = 1, x = 0, y = 0, z = 0;

    // Euler angles in degrees, applied Z, then X, then Y.
    static Quat from_euler(Vec3 deg) {
        // Pi/360 rather than pi/180, because a quaternion holds half angles: 90 degrees becomes 45
        // degrees in radians.
        constexpr float k = 3.14159265358979f / 360.f;
        float cx = std::cos(deg.x * k), sx = std::sin(deg.x * k);
        float cy = std::cos(deg.y * k), sy = std::sin(deg.y * k);
        float cz = std::cos(deg.z * k), sz = std::sin(deg.z * k);
        return {cy * cx * cz + sy * sx * sz, cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz,
                cy * cx * sz - sy * sx * cz};
    }
    // a * b turns by b first, then by a.
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
    }
    // Expands q * v * conjugate(q) into two cross products, valid only for a unit quaternion. With
    // 90 degrees about Y, (0,0,1) gives t = (1.414,0,0) and ends at (1,0,0).
    Vec3 rotate(Vec3 v) const {
        Vec3 u{x, y, z};
        Vec3 t = cross(u, v) * 2.f;
        return v + t * w + cross(u, t);
    }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(Color p, Color q) { return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a; }
};

}  // namespace vk
