// Angle maths that gives the same bits on every machine.
//
// The server, the client's prediction, the bots and the navigation build all
// run one movement code and must agree to the last bit, which the platform's
// sin/cos/atan2 do not promise. These are built only from operations IEEE 754
// rounds exactly (add, subtract, multiply, divide, fmod, floor), evaluated in a
// fixed order; the build forbids fused multiply-add so -O0 and -O2 agree.
//
//   double s, c;
//   det_sincos_deg(30.0, &s, &c);
//   Vec3 fwd;
//   angle_vectors(ViewAngles{10.0f, 90.0f}, &fwd, nullptr, nullptr);
//   uint16_t q = quantize_angle(-90.0f);  // 49152
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace qm {

// A view direction in degrees. Positive pitch looks down; yaw turns
// counter-clockwise about z with 0 along +x. There is no roll.
struct ViewAngles {
  float pitch = 0.0f;
  float yaw = 0.0f;
};

// Sine and cosine of an angle in degrees; both pointers are required. Zero
// results are always +0. A NaN or infinite angle gives NaN for both.
void det_sincos_deg(double degrees, double* sine, double* cosine);
double det_sin_deg(double degrees);
double det_cos_deg(double degrees);

// The angle of the point (x, y) in degrees, in [-180, 180]; (0, 0) gives 0.
double det_atan2_deg(double y, double x);

// Forward, right and up unit vectors of a view; any output may be null.
// Right never has a z part. Always exactly two sine/cosine evaluations.
void angle_vectors(ViewAngles angles, Vec3* forward, Vec3* right, Vec3* up);

// 16-bit angles: 65536 steps per turn, as move inputs and snapshots carry them.
uint16_t quantize_angle(float degrees);
float dequantize_angle(uint16_t value);  // in [-180, 180)

// The same direction in [-180, 180).
float wrap_angle_180(float degrees);

}  // namespace qm
