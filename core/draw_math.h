// Small vector and easing arithmetic the drawing side (render, presentation,
// session, audio) shares: one definition each, so the files of a library can
// compile together without each carrying its own copy.
//
// Not for the simulation, which spells every operation out where it happens
// (vec3.h); these are free to change order for readability.
#pragma once

#include <cmath>

#include "core/vec3.h"

namespace qm {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kDeg = 180.0f / kPi;  // degrees per radian
constexpr float kRad = kPi / 180.0f;  // radians per degree

inline Vec3 vec3_add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 vec3_sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 vec3_scale(Vec3 a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }
inline float vec3_dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 vec3_cross(Vec3 a, Vec3 b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float vec3_length(Vec3 a) { return std::sqrt(vec3_dot(a, a)); }
inline float vec3_length_xy(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float float_lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 vec3_lerp(Vec3 a, Vec3 b, float t) {
  return Vec3{float_lerp(a.x, b.x, t), float_lerp(a.y, b.y, t), float_lerp(a.z, b.z, t)};
}

// x clamped to [lo, hi].
inline float clamp_range(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// The smooth 0..1 ease 3x^2 - 2x^3, for x already in 0..1.
inline float ease_smooth(float x) { return x * x * (3.0f - 2.0f * x); }

}  // namespace qm
