/*
 * Turns air currents into wisps and falling bursts into leaves, with every random choice taken
 * from the U hash of fixed keys, so the output depends only on the inputs and the clock.
 * air_wisps_build ranks the first 64 currents by squared distance from the eye and passes each
 * current that matches the weather mask to current_wisps. current_wisps writes dashed pieces along
 * spiralling lines inside the current's tube, then point lights. Both stop once the span is full.
 * leaf_at places a single leaf of a burst by its age.
 */
#include "presentation/air_wisps.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"

namespace qm {

namespace {

// Currents sorted by distance each frame; later ones keep their order.
constexpr size_t kSorted = 64;
// Loop bounds for currents far longer than any map holds: the output fills
// long before, but skipped points would otherwise run on.
constexpr float kMaxSteps = 1048576.0f;

// The lowbias32 mix mapped to 0 <= u < 1.
float U(uint32_t k) {
  // Keeping only the low 24 bits lets the float conversion stay exact, so the largest result is
  // 16777215/16777216, just under 1.
  uint32_t x = k;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return static_cast<float>(x & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// Projects the eye onto each segment, with t clamped so the point stays on the segment, and keeps
// the least squared distance. A current with fewer than two points gets 1e30, which ranks it last.
float distance2_to_line(const AirCurrent& c, Vec3 eye) {
  if (c.points.size() < 2) return 1e30f;
  float best = 1e30f;
  for (size_t i = 0; i + 1 < c.points.size(); ++i) {
    const Vec3 a = c.points[i];
    const Vec3 ab = vec3_sub(c.points[i + 1], a);
    const float len2 = vec3_dot(ab, ab);
    float t = len2 > 0.0f ? vec3_dot(vec3_sub(eye, a), ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const Vec3 d = vec3_sub(eye, vec3_add(a, vec3_scale(ab, t)));
    best = std::min(best, vec3_dot(d, d));
  }
  return best;
}

// Truncates a count: 0.9 gives 0 and 3.7 gives 3. The cap bounds the loops that follow.
int wisp_steps(float v) { return v >= 1.0f ? static_cast<int>(std::min(v, kMaxSteps)) : 0; }

// The frame round the current at a point: a level side and an up.
void frame_at(Vec3 t, Vec3* side, Vec3* up) {
  // The side is the tangent turned level, (t.y, -t.x, 0). A nearly vertical tangent has no level
  // part, so the x axis is used instead.
  Vec3 s{t.y, -t.x, 0.0f};
  const float len = std::sqrt(s.x * s.x + s.y * s.y);
  s = len < 0.001f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{s.x / len, s.y / len, 0.0f};
  *side = s;
  *up = vec3_cross(s, t);
}

struct Current {
  const AirCurrent* c = nullptr;
  uint32_t index = 0;
  float outside = 0.0f;  // how far the eye is outside the tube
};

// Writes the wisps of one current; false once out is full.
bool current_wisps(const Current& cur, const AirWispVars& vars, Vec3 eye, Vec3 forward, float time,
                   std::span<AirWisp> out, uint32_t* n, const PropFrustum* frustum) {
  const AirCurrent& c = *cur.c;
  if (c.points.size() < 2) return true;
  const float R = c.radius;
  const float T = c.length;
  if (!(T > 0.0f)) return true;
  // Culls the whole current at once against a sphere whose radius is half its box's diagonal plus
  // a margin.
  if (frustum) {
    const Vec3 centre = vec3_scale(vec3_add(c.mins, c.maxs), 0.5f);
    const float half = std::sqrt(vec3_dot(vec3_sub(c.maxs, c.mins), vec3_sub(c.maxs, c.mins))) * 0.5f;
    if (!prop_frustum_sees(*frustum, centre, half + 102.0f)) return true;
  }
  const Vec3 first = c.points.front();
  const Vec3 last = c.points.back();
  // An upright current has a rise of more than half the straight distance between its ends. It
  // spins twice as fast, turns more tightly, widens with height and fades differently.
  const bool upright = std::fabs(last.z - first.z) > 0.5f * vec3_distance(first, last);
  const float d = vars.density * c.density;
  // Always at least 8 lines. For example, R 140 at density 1 gives 20.
  const int lines = std::max(wisp_steps(R / 7.0f * d), 8);
  const float A = vars.spin * time * kTwoPi * (upright ? 2.0f : 1.0f);
  const float E = std::min(0.25f * T, 260.0f);
  const uint32_t kc = cur.index * 7919u;
  const float w = cur.outside;
  // Returns the fade strength, where 1 or more is full. An upright current fades over E at its top
  // and over its first 6% at the bottom. Otherwise only ends not joined to another current fade; a
  // current joined at both ends gets 1e30/E and never fades.
  auto fade_at = [&](float L) {
    if (upright) return std::min((T - L) / E, L / (0.06f * T));
    float f = 1e30f;
    if (!c.joined_in) f = std::min(f, L);
    if (!c.joined_out) f = std::min(f, T - L);
    return f / E;
  };
  auto behind = [&](Vec3 p) { return vec3_dot(forward, vec3_sub(p, eye)) < -(R + 200.0f); };

  for (int l = 0; l < lines; ++l) {
    const uint32_t lu = static_cast<uint32_t>(l);
    const uint32_t kl = kc + lu * 104729u;
    // a depends only on the line's index, so the same lines are kept every frame. With the eye
    // 1400 outside the tube, only lines with a < 0.25 remain.
    const float a = U(977u + lu * 0x9E3779B1u);
    if (w > 700.0f && !(a < (700.0f / w) * (700.0f / w))) continue;
    const float kind = U(kl + 4);
    float width_factor = 0.0f;
    float dash = 0.0f;
    // About 45% of lines get short dashes, 35% long ones, and 20% wide ones.
    if (kind < 0.45f) {
      width_factor = 0.5f + 0.4f * U(kl + 6);
      dash = 50.0f + 140.0f * U(kl + 5);
    } else if (kind < 0.8f) {
      width_factor = 0.6f + 0.5f * U(kl + 6);
      dash = 240.0f + 520.0f * U(kl + 5);
    } else {
      width_factor = 1.5f + 1.9f * U(kl + 6);
      dash = 70.0f + 200.0f * U(kl + 5);
    }
    // K is the distance along the current over which a line makes one turn.
    const float K = upright ? 100.0f + 140.0f * U(kl) : 900.0f + 1500.0f * U(kl);
    const float g = U(kl + 8);
    float bright = 0.0f;
    float shade = 0.0f;
    if (g < 0.6f) {
      bright = 0.6f + 0.3f * U(kl + 9);
      shade = 0.06f + 0.16f * U(kl + 10);
    } else if (g < 0.85f) {
      bright = 0.45f + 0.3f * U(kl + 9);
      shade = 0.28f + 0.22f * U(kl + 10);
    } else {
      bright = 0.45f + 0.3f * U(kl + 9);
      shade = 0.6f + 0.3f * U(kl + 10);
    }
    // v is the spacing of samples along the current. An upright current keeps about 31% of its
    // lines, and since K is at most 240 there, v is K/12, which gives twelve samples a turn.
    float v = 46.0f;
    if (upright) {
      if (!(U(kc + 3 + 7 * lu) < 0.30797103f)) continue;
      v = std::min(K / 12.0f, 46.0f);
    }
    const float r0 = (0.55f + 0.45f * U(kl + 1)) * R * 0.92f;
    const float f0 = U(kl + 2) * kTwoPi;
    const float F = (0.8f + 0.6f * U(kl + 3)) * vars.flow * time;
    // P is a dash plus its gap, and q is the dash's share. Each period's lit share u ranges from
    // half to one and a half times q.
    const float P = dash * (1.6f + 2.2f * U(kl + 7));
    const float q = dash / P;
    // A short current still gets two samples. For example, T 100 with v 46 floors to 2.
    int M = wisp_steps(std::floor(T / v));
    if (M < 3) M = 2;
    for (int m = 0; m < M; ++m) {
      if (*n >= out.size()) return false;
      const float s = static_cast<float>(m) * v;
      const float dashes = std::floor(s / P);
      const uint32_t i = static_cast<uint32_t>(dashes);
      const float u = q * (U(kc + 31u * lu + 977u * i) + 0.5f);
      const float h = s / P - dashes;
      if (h >= u) continue;
      // The dash pattern is fixed in s, while L shifts by the flow F and wraps over the length, so
      // the dashes travel along the current.
      const float L = std::fmod(F + s, T);
      const float fade = fade_at(L);
      if (!(fade > 0.02f)) continue;
      const AirCurrentSpot spot = air_current_point(c, L);
      const Vec3 p = spot.point;
      const Vec3 t = spot.dir;
      if (behind(p)) continue;
      const float D = vec3_distance(p, eye);
      float z = 1.0f;
      // Beyond 700, a sample is thinned by the line's own a, and it widens by (D/700)^0.75 so that
      // distant lines stay visible.
      if (D > 700.0f) {
        if (!(a < (700.0f / D) * (700.0f / D))) continue;
        z = std::pow(D / 700.0f, 0.75f);
      }
      const float y = std::max(0.0012f * D, 1.0f);
      float G = 1.0f;
      float G1 = 0.0f;
      // An upright current's radius grows as (L/T)^0.75 from its foot. G1 is the derivative of
      // that over L, which tilts the streak outward.
      if (upright) {
        const float e = std::max(L / T, 0.01f);
        G = std::pow(e, 0.75f);
        G1 = 0.75f * std::pow(e, -0.25f) / T;
      }
      const float N = r0 * G;
      // W is how far a line moves around the tube per unit along the current.
      const float W = N * kTwoPi / K;
      const float width = width_factor * y * z;
      // The cull radius covers the width, the radius and a bound on the streak's reach.
      if (frustum && !prop_frustum_sees(*frustum, p, width + N + 0.85f * v * (r0 * G1 + W + 1.0f) + 16.0f)) continue;
      Vec3 side;
      Vec3 up;
      frame_at(t, &side, &up);
      // The angle combines the spin over time, the line's own phase and the twist along the
      // current.
      const float ang = A + f0 + L / K * kTwoPi;
      const float ca = std::cos(ang);
      const float sa = std::sin(ang);
      const Vec3 radial = vec3_add(vec3_scale(side, ca), vec3_scale(up, sa));
      AirWisp& wisp = out[(*n)++];
      wisp.pos = vec3_add(p, vec3_scale(radial, N));
      const Vec3 around = vec3_sub(vec3_scale(up, ca), vec3_scale(side, sa));
      // The streak is the helix's derivative along L (outward, around and along), scaled to 0.85
      // of the spacing so that consecutive pieces nearly touch.
      wisp.streak = vec3_scale(vec3_add(vec3_add(vec3_scale(radial, r0 * G1), vec3_scale(around, W)), t), 0.85f * v);
      wisp.width = width;
      // A sine hump over the dash, softened by the square root, is faded out from 270 units in to
      // 30 units from the eye.
      wisp.alpha = std::sqrt(std::max(std::sin(h / u * 3.1415925f), 0.0f)) * std::min(fade, 1.0f) * bright *
                   vars.brightness * std::clamp((vec3_distance(wisp.pos, eye) - 30.0f) / 240.0f, 0.0f, 1.0f);
      wisp.shade = shade;
    }
  }

  // The number of lights grows with radius times length, with density capped at 2. For example, R
  // 224, T 1000 and density 1 give 300 lights.
  const int lights = wisp_steps(std::min(d, 2.0f) * R / 224.0f * T * 0.3f);
  for (int li = 0; li < lights; ++li) {
    if (*n >= out.size()) return false;
    const uint32_t iu = static_cast<uint32_t>(li);
    const uint32_t k = kc + 5003u + iu * 2654435u;
    const float b = U(977u + iu * 0x9E3779B1u);
    if (w > 700.0f && !(b < (700.0f / w) * (700.0f / w))) continue;
    // A start fraction plus the laps travelled at 1 to 1.8 times the flow; its fractional part
    // gives L.
    const float turns = U(k + 1) + (0.8f * U(k) + 1.0f) * vars.flow * time / T;
    const float L = (turns - std::floor(turns)) * T;
    const float fade = fade_at(L);
    if (!(fade > 0.02f)) continue;
    const AirCurrentSpot spot = air_current_point(c, L);
    const Vec3 p = spot.point;
    if (behind(p)) continue;
    const float D = vec3_distance(p, eye);
    if (D > 700.0f && !(b < (700.0f / D) * (700.0f / D))) continue;
    const float y = std::max(0.0012f * D, 1.0f);
    if (frustum && !prop_frustum_sees(*frustum, p, R + y * 1.35f + 16.0f)) continue;
    Vec3 side;
    Vec3 up;
    frame_at(spot.dir, &side, &up);
    const float G = upright ? std::pow(std::max(L / T, 0.01f), 0.75f) : 1.0f;
    const float ang = A + U(k + 2) * kTwoPi + L / (700.0f * U(k + 3) + 320.0f) * kTwoPi;
    // Taking the square root of a uniform value spreads the lights evenly over the disc's area.
    const float radius = std::sqrt(U(k + 4)) * R * 0.92f * G;
    AirWisp& wisp = out[(*n)++];
    wisp.pos = vec3_add(p, vec3_scale(vec3_add(vec3_scale(side, std::cos(ang)), vec3_scale(up, std::sin(ang))), radius));
    // A zero streak marks the wisp as a light.
    wisp.streak = Vec3{};
    wisp.width = (0.45f + 0.9f * U(k + 7)) * y;
    wisp.shade = 0.55f + 0.3f * U(k + 8);
    // The twinkle keeps alpha between 0.35 and 1 of its full value.
    const float twinkle = std::sin(U(k + 6) * kTwoPi + (2.0f * U(k + 5) + 1.0f) * time);
    wisp.alpha = std::min(fade, 1.0f) * ((0.5f * twinkle + 0.5f) * 0.65f + 0.35f) * vars.brightness;
  }
  return true;
}

}  // namespace

uint32_t air_wisps_build(std::span<const AirCurrent> currents, uint8_t weather, const AirWispVars& vars, Vec3 eye,
                         Vec3 forward, float seconds, std::span<AirWisp> out, const PropFrustum* frustum) {
  // The nearest of the first 64 first, so a full span keeps what is near.
  const size_t sorted = std::min(currents.size(), kSorted);
  // Fixed arrays avoid allocation. Currents past the 64th stay in list order and keep an outside
  // of 0, so they are never thinned as a whole.
  float dist[kSorted];
  uint32_t order[kSorted];
  for (size_t i = 0; i < sorted; ++i) {
    dist[i] = distance2_to_line(currents[i], eye);
    order[i] = static_cast<uint32_t>(i);
  }
  // Insertion sort: equal distances keep their order, and nothing allocates.
  for (size_t i = 1; i < sorted; ++i) {
    for (size_t j = i; j > 0 && dist[order[j - 1]] > dist[order[j]]; --j) std::swap(order[j - 1], order[j]);
  }
  uint32_t n = 0;
  for (size_t k = 0; k < currents.size(); ++k) {
    Current cur;
    if (k < sorted) {
      cur.index = order[k];
      // This is the distance from the eye to the tube's surface, which is 0 when the eye is inside
      // the tube.
      cur.outside = std::max(std::sqrt(dist[cur.index]) - currents[cur.index].radius, 0.0f);
    } else {
      cur.index = static_cast<uint32_t>(k);
    }
    cur.c = &currents[cur.index];
    if ((cur.c->weathers & weather) == 0) continue;
    // current_wisps returns false only once out is full.
    if (!current_wisps(cur, vars, eye, forward, seconds, out, &n, frustum)) break;
  }
  return n;
}

FallingLeaf leaf_at(uint32_t key, int index, float age, float strength) {
  FallingLeaf leaf;
  // Ages below 0, at or above 2.4, or NaN give the default leaf, whose alpha is 0.
  if (!(age >= 0.0f) || age >= 2.4f) return leaf;
  const uint32_t a = key + static_cast<uint32_t>(index) * 7919u;
  auto V = [a](uint32_t n) { return U(a + n); };
  const float st = std::clamp(strength, 0.6f, 1.6f);
  const float ph = V(0) * kTwoPi;
  // The outward distance approaches st·(60..220)·0.45 with a time constant of 0.45 s.
  const float r = st * (60.0f + 160.0f * V(1)) * 0.45f * (1.0f - std::exp(-age / 0.45f));
  // A sideways sway perpendicular to the outward direction, growing in over the first half second
  // or so.
  const float o = 18.0f * V(5) * std::sin(V(7) * kTwoPi + (3.0f * V(6) + 3.0f) * age) * (1.0f - std::exp(-2.0f * age));
  const float b = 50.0f + 40.0f * V(3);
  // Thrown up and out, then sinking at b units a second.
  const float z = (b + st * (160.0f + 240.0f * V(2))) * 0.4f * (1.0f - std::exp(-age / 0.4f)) - b * age;
  leaf.offset = Vec3{std::cos(ph) * r - std::sin(ph) * o, std::sin(ph) * r + std::cos(ph) * o, z};
  auto unit = [](Vec3 v) {
    const float len = std::sqrt(vec3_dot(v, v));
    return len > 0.0f ? vec3_scale(v, 1.0f / len) : v;
  };
  // The edge turns in the plane of P and C, the latter perpendicular to P, at 5 to 12 radians a
  // second, with a half-length of 6 to 11.
  const Vec3 P = unit(Vec3{V(8) - 0.5f, V(9) - 0.5f, V(10) - 0.49f});
  const Vec3 Q = unit(Vec3{V(11) - 0.5f, V(12) + 0.1f, V(13) - 0.5f});
  const Vec3 C = unit(vec3_cross(P, Q));
  const float s = V(14) * kTwoPi + (7.0f * V(15) + 5.0f) * age;
  leaf.edge = vec3_scale(vec3_add(vec3_scale(P, std::cos(s)), vec3_scale(C, std::sin(s))), 6.0f + 5.0f * V(16));
  leaf.width = 3.0f + 2.0f * V(17);
  static const float kColours[4][3] = {
      {0.84f, 0.40f, 0.10f}, {0.66f, 0.17f, 0.07f}, {0.86f, 0.60f, 0.16f}, {0.50f, 0.26f, 0.11f}};
  const int row = std::min(static_cast<int>(V(18) * 4.0f), 3);
  const float f = 0.85f + 0.25f * V(19);
  leaf.color[0] = std::min(kColours[row][0] * f, 1.0f);
  leaf.color[1] = kColours[row][1] * f;
  leaf.color[2] = kColours[row][2] * f;
  // The leaf fades in over its first 0.05 s and out over its last 0.6 s. It also fades as z falls
  // from 20 to 40 below the burst.
  leaf.alpha = std::clamp(age / 0.05f, 0.0f, 1.0f) * std::clamp((2.4f - age) / 0.6f, 0.0f, 1.0f) *
               std::clamp((z + 40.0f) / 20.0f, 0.0f, 1.0f);
  return leaf;
}

}  // namespace qm
