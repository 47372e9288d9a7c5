#include "core/angles.h"

#include <cmath>

namespace qm {

namespace {

// The double nearest to pi / 180.
constexpr double DEG_TO_RAD = 0.017453292519943295;

// Taylor coefficients of sine and cosine on [-pi/4, pi/4]: the doubles nearest
// to +-1/n!. Changing any of them changes the simulation's bits.
constexpr double S15 = 7.647163731819816e-13;
constexpr double S13 = -1.6059043836821613e-10;
constexpr double S11 = 2.505210838544172e-08;
constexpr double S9 = -2.7557319223985893e-06;
constexpr double S7 = 0.0001984126984126984;
constexpr double S5 = -0.008333333333333333;
constexpr double S3 = 0.16666666666666666;

constexpr double C16 = 4.779477332387385e-14;
constexpr double C14 = -1.1470745597729725e-11;
constexpr double C12 = 2.08767569878681e-09;
constexpr double C10 = -2.755731922398589e-07;
constexpr double C8 = 2.48015873015873e-05;
constexpr double C6 = -0.001388888888888889;
constexpr double C4 = 0.041666666666666664;

// Arctangent series on [0, tan 15]: alternating 1/(2k+1), highest first.
constexpr double ATAN_COEFFS[] = {
    1.0 / 25.0, -1.0 / 23.0, 1.0 / 21.0, -1.0 / 19.0, 1.0 / 17.0, -1.0 / 15.0,
    1.0 / 13.0, -1.0 / 11.0, 1.0 / 9.0,  -1.0 / 7.0,  1.0 / 5.0,  -1.0 / 3.0,
};
constexpr double TAN_15 = 0.2679491924311227;
constexpr double SQRT_3 = 1.7320508075688772;
constexpr double PI_6 = 0.5235987755982988;
constexpr double PI_2 = 1.5707963267948966;
constexpr double PI = 3.141592653589793;

// The double nearest to 65536 / 360, and exactly 360 / 65536.
constexpr double ANGLE_TO_STEPS = 182.04444444444445;
constexpr double STEPS_TO_ANGLE = 0.0054931640625;

}  // namespace

void det_sincos_deg(double degrees, double* sine, double* cosine) {
  // fmod of an infinity is NaN, and a NaN must not reach the integer
  // conversion of the quadrant below.
  if (!std::isfinite(degrees)) {
    *sine = NAN;
    *cosine = NAN;
    return;
  }
  double x = std::fmod(degrees, 360.0);
  if (x < 0.0) x = x + 360.0;
  const int64_t q = static_cast<int64_t>(std::floor(x / 90.0 + 0.5));
  const double r = x - static_cast<double>(q) * 90.0;  // in [-45, 45]

  const double t = r * DEG_TO_RAD;
  const double z = t * t;

  double p = z * S15;
  p = p + S13;
  p = z * p;
  p = p + S11;
  p = z * p;
  p = p + S9;
  p = z * p;
  p = p + S7;
  p = z * p;
  p = p + S5;
  p = z * p;
  p = p + S3;
  const double s = t - (t * z) * p;

  p = z * C16;
  p = p + C14;
  p = z * p;
  p = p + C12;
  p = z * p;
  p = p + C10;
  p = z * p;
  p = p + C8;
  p = z * p;
  p = p + C6;
  p = z * p;
  p = p + C4;
  p = z * p;
  p = p + (-0.5);
  const double zp = z * p;
  const double c = zp + 1.0;

  // Negation is written 0 - v so that a zero result is +0, never -0.
  switch (q & 3) {
    case 0:
      *sine = s;
      *cosine = c;
      break;
    case 1:
      *sine = c;
      *cosine = 0.0 - s;
      break;
    case 2:
      *sine = 0.0 - s;
      *cosine = 0.0 - c;
      break;
    default:
      *sine = 0.0 - c;
      *cosine = s;
      break;
  }
}

double det_sin_deg(double degrees) {
  double s, c;
  det_sincos_deg(degrees, &s, &c);
  return s;
}

double det_cos_deg(double degrees) {
  double s, c;
  det_sincos_deg(degrees, &s, &c);
  return c;
}

double det_atan2_deg(double y, double x) {
  if (y == 0.0 && x == 0.0) return 0.0;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  double t = ay <= ax ? ay / ax : ax / ay;

  // Above tan 15 degrees, rotate by 30 degrees so the series stays short.
  double base = 0.0;
  if (t > TAN_15) {
    const double num = t * SQRT_3 + (-1.0);
    const double den = t + SQRT_3;
    t = num / den;
    base = PI_6;
  }

  const double h = t * t;
  double p = h * ATAN_COEFFS[0];
  for (int i = 1; i < 12; ++i) {
    p = p + ATAN_COEFFS[i];
    if (i < 11) p = h * p;
  }
  const double head = base + t;
  const double tail = (t * h) * p;
  double a = head + tail;

  if (ay > ax) a = PI_2 - a;
  if (x < 0.0) a = PI - a;
  if (y < 0.0) a = -a;
  return a / DEG_TO_RAD;
}

void angle_vectors(ViewAngles angles, Vec3* forward, Vec3* right, Vec3* up) {
  double sp, cp, sy, cy;
  det_sincos_deg(static_cast<double>(angles.pitch), &sp, &cp);
  det_sincos_deg(static_cast<double>(angles.yaw), &sy, &cy);
  if (forward) {
    forward->x = static_cast<float>(cp * cy);
    forward->y = static_cast<float>(cp * sy);
    forward->z = static_cast<float>(0.0 - sp);
  }
  if (right) {
    right->x = static_cast<float>(sy);
    right->y = static_cast<float>(0.0 - cy);
    right->z = 0.0f;
  }
  if (up) {
    up->x = static_cast<float>(sp * cy);
    up->y = static_cast<float>(sp * sy);
    up->z = static_cast<float>(cp);
  }
}

uint16_t quantize_angle(float degrees) {
  double v = static_cast<double>(degrees) * ANGLE_TO_STEPS;
  v = v + 0.5;
  const double n = std::floor(v);
  // The low 16 bits of floor(v) in two's complement, taken without a 64-bit
  // conversion so that huge angles cannot overflow it; fmod of integers is
  // exact. A NaN or infinite angle has no direction and reads as 0.
  if (!std::isfinite(n)) return 0;
  double m = std::fmod(n, 65536.0);
  if (m < 0.0) m = m + 65536.0;
  return static_cast<uint16_t>(static_cast<int32_t>(m));
}

float dequantize_angle(uint16_t value) {
  const double d = static_cast<double>(value) * STEPS_TO_ANGLE;
  return static_cast<float>(d < 180.0 ? d : d - 360.0);
}

float wrap_angle_180(float degrees) {
  double d = std::fmod(static_cast<double>(degrees) + 180.0, 360.0);
  if (d < 0.0) d = d + 360.0;
  return static_cast<float>(d - 180.0);
}

}  // namespace qm
