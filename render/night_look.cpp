/*
 * Turns the night settings into a light tint and a sky colour, grades colours, and gives each
 * frame's brightness of lightning and firework flashes. night_tint is shared by night_uniform and
 * night_sky, so the world and the sky lean the same way. A whole lightning strike is derived from
 * its seed through strike_hash, so nothing carries over between frames.
 */
#include "render/night_look.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

struct Tint {
  float r, g, b;
};

// The moon tint at full blue multiplies red by 0.72, green by 0.86 and blue
// by 1.3; less blue moves part of the way there.
Tint night_tint(const NightLook& look) {
  const float b = std::clamp(look.brightness, 0.05f, 1.0f);
  const float c = std::clamp(look.blue, 0.0f, 1.0f);
  // With brightness 0.6 and blue 0.4 this gives (0.533, 0.566, 0.672).
  return Tint{b * (1.0f - 0.28f * c), b * (1.0f - 0.14f * c), b * (1.0f + 0.3f * c)};
}

// The lowbias32 mix mapped to 0..1 with both ends reached.
float strike_hash(uint32_t k) {
  uint32_t x = k;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  // The low 24 bits are divided by 2^24 - 1, so 0 maps to 0 and 0xFFFFFF to exactly 1.
  return static_cast<float>(x & 0xFFFFFFu) / 16777215.0f;
}

}  // namespace

float grade_color(const float grade[4], float rgb[3]) {
  const float gamma = grade[0];
  const float brightness = grade[1];
  const float contrast = grade[2];
  const float saturation = grade[3];
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = (rgb[i] * brightness - 0.5f) * contrast + 0.5f;
  const float luma = 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
  // The clamp at 0 keeps pow from getting a negative base.
  for (int i = 0; i < 3; ++i) rgb[i] = std::pow(std::max(luma + (v[i] - luma) * saturation, 0.0f), 1.0f / gamma);
  return rgb[2];
}

void night_uniform(bool night, const NightLook& look, float out[4]) {
  if (!night) {
    out[0] = out[1] = out[2] = 1.0f;
    out[3] = 0.0f;
    return;
  }
  const Tint t = night_tint(look);
  out[0] = t.r;
  out[1] = t.g;
  out[2] = t.b;
  out[3] = 1.0f;
}

void night_sky(bool night, const NightLook& look, const float sky[3], float out[3]) {
  if (!night) {
    out[0] = sky[0];
    out[1] = sky[1];
    out[2] = sky[2];
    return;
  }
  const Tint t = night_tint(look);
  const float k = std::clamp(look.sky, 0.0f, 1.0f);
  out[0] = sky[0] * t.r * k;
  out[1] = sky[1] * t.g * k;
  out[2] = sky[2] * t.b * k;
}

float lightning_level(float t, uint32_t seed) {
  // Written as !(t >= 0) so that a NaN time also gives no light.
  if (!(t >= 0.0f) || t > 0.9f) return 0.0f;
  // Scaling by 2.999 gives 0, 1 or 2 even for a hash of exactly 1, and the loop runs after + 1
  // times: one to three later flashes.
  const int after = static_cast<int>(strike_hash(3u * seed + 1u) * 2.999f);
  const float first = strike_hash(7u * seed + 2u) * 0.07f + 0.05f;
  float level = 0.0f;
  // The first flash starts at full strength and falls with the square of its share of its length.
  if (t < first) level = std::max(1.0f - (t / first) * (t / first), 0.0f);
  float start = first + 0.08f + strike_hash(5u * seed + 4u) * 0.14f;
  // Gap, length and strength each have their own counter, stepped by a different amount per flash,
  // so they come from different hash inputs.
  uint32_t m = 5u * seed + 23u;
  uint32_t o = 7u * seed + 15u;
  uint32_t r = 11u * seed + 20u;
  for (int i = 0; i <= after; ++i) {
    const float length = strike_hash(o) * 0.07f + 0.05f;
    const float u = t - start;
    // A flash that would outlast the strike is left out.
    if (u >= 0.0f && u < length && start + length <= 0.9f) {
      level = std::max(level, (1.0f - (u / length) * (u / length)) * (strike_hash(r) * 0.35f + 0.55f));
    }
    start += length + 0.08f + strike_hash(m) * 0.14f;
    m += 19u;
    o += 13u;
    r += 17u;
  }
  return std::clamp(level, 0.0f, 1.0f);
}

float firework_glow(float t, float duration) {
  // The negated tests also turn NaN inputs into 0; a zero duration gives 0.
  if (!(duration > 0.0f) || !(t >= 0.0f) || t >= duration) return 0.0f;
  const float left = 1.0f - t / duration;
  return left * left;
}

}  // namespace qm
