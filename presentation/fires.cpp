/*
 * Reads "env_fire" entities from the map into Fire records and computes every visual of a fire at
 * a given moment from hashes. Nothing is stored between frames. fires_from_map checks origin,
 * size, kind, weather and time, and skips any fire that fails with one warning. Each drawing
 * function reseeds from fire_seed(index), so the same fire, index and clock always give the same
 * output. Sparks and smoke repeat in lives: a counter l grows with time, its fraction a is the age
 * within the current life, and life_key changes the hash key at each new life so every flight
 * differs.
 */
#include "presentation/fires.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "core/draw_math.h"
#include "core/hash_mix.h"
#include "core/text.h"
#include "core/weather.h"

namespace qm {

namespace {

// Each list index gets its own seed. The arithmetic wraps on purpose.
uint32_t fire_seed(int index) { return static_cast<uint32_t>(index) * 0x9E3779B1u + 0x9E3779B9u; }

// The key of the life a cycling mote is in: each life flies differently.
uint32_t life_key(uint32_t key, float l) {
  // Example: l = 2.7 is life 2, so the key is XORed with 2 times the multiplier.
  const float lives = std::floor(l);
  // Clocks far beyond any match wrap like the counter would.
  const uint32_t n = std::fabs(lives) < 9e18f ? static_cast<uint32_t>(static_cast<int64_t>(lives)) : 0u;
  return key ^ (n * 0x9E3779B1u);
}

std::string fire_head(std::string_view origin, const char* key, std::string_view text) {
  return "an env_fire at \"" + one_line(origin) + "\" with " + key + " \"" + one_line(text) + "\": ";
}

}  // namespace

std::vector<Fire> fires_from_map(const MapFile& map, std::vector<std::string>* warnings) {
  std::vector<Fire> fires;
  for (const MapEntity& e : map.entities) {
    if (e.value("classname") != "env_fire") continue;
    Fire fire;
    const std::string_view origin = e.value("origin");
    const std::string size(e.value("_size"));
    float s = 0.0f;
    // The range test also rejects NaN, because every comparison with NaN is false. A size of 200,
    // or one with no number in front, is rejected.
    if (!e.vec3("origin", &fire.origin) || std::sscanf(size.c_str(), "%f", &s) != 1 || !(s >= 4.0f && s <= 160.0f)) {
      warnings->push_back(fire_head(origin, "_size", size) + "needs an origin and a flame height of 4..160");
      continue;
    }
    fire.size = s;
    const std::string_view kind = e.value("_kind");
    if (kind == "campfire") {
      fire.kind = FIRE_CAMPFIRE;
    } else if (!kind.empty() && kind != "torch") {
      warnings->push_back(fire_head(origin, "_kind", kind) + "not torch or campfire");
      continue;
    }
    const std::string_view weather = e.value("weather");
    if (!weather.empty() && !weather_set_from_list(weather, &fire.weather)) {
      warnings->push_back(fire_head(origin, "weather", weather) + "not weather names");
      continue;
    }
    const std::string_view time = e.value("time");
    if (!time.empty() && !time_set_from_list(time, &fire.time)) {
      warnings->push_back(fire_head(origin, "time", time) + "not day or night");
      continue;
    }
    fires.push_back(fire);
  }
  return fires;
}

bool fire_burns(const Fire& fire, uint8_t weather, bool night) {
  if ((fire.weather & weather) == 0) return false;
  // A weather mask of 0 or 255 accepts either time bit. Any other mask needs bit 2 at night and
  // bit 1 by day.
  const uint8_t now = (weather == 0 || weather == 255) ? 3 : (night ? 2 : 1);
  return (fire.time & now) != 0;
}

int fire_tongues(const Fire& fire, int index, float time, FlameTongue* out) {
  const bool camp = fire.kind == FIRE_CAMPFIRE;
  const int n = camp ? 7 : 3;
  const uint32_t s = fire_seed(index);
  const float S = fire.size;
  const float t = time;
  for (int j = 0; j < n; ++j) {
    // Spacing the key offsets gives each tongue its own hash values.
    const uint32_t o = static_cast<uint32_t>(j) * 7919u;
    auto V = [&](uint32_t k) { return hash_unit(s + o + k); };
    // h is the tongue's own phase, in radians. It also sets the direction the tongue leans.
    const float h = V(2) * kTwoPi;
    const float m = std::sin(h + (V(7) * 3.0f + 5.0f) * t);
    const float r = std::sin(2.0f * h + (V(8) * 6.0f + 11.0f) * t);
    const float v = std::sin(h + (V(9) + 1.3f) * t);
    const float w = std::sin(4.7f * t + 3.0f * h);
    float angle = 0.0f;
    if (camp) {
      // A campfire spreads tongues 1..6 around a full circle, with jitter. Tongue 0 has radial 0,
      // so its angle has no effect.
      angle = (static_cast<float>(j - 1) / 6.0f) * kTwoPi + 0.4f * V(6);
    } else {
      angle = (j == 1 ? 0.6f : 3.7f) + V(6);
    }
    float radial = 0.0f;
    float width = 0.0f;
    if (camp) {
      radial = j == 0 ? 0.0f : V(5) * 0.08f + 0.2f;
      width = j == 0 ? 0.36f : V(4) * 0.08f + 0.24f;
    } else {
      radial = j == 0 ? 0.0f : 0.1f;
      width = j == 0 ? 0.5f : 0.32f;
    }
    FlameTongue& f = out[j];
    // The foot sits 4% of the flame height below the origin.
    f.base = Vec3{fire.origin.x + std::cos(angle) * S * radial, fire.origin.y + std::sin(angle) * S * radial,
                  fire.origin.z - 0.04f * S};
    // mm sways between 0.70 and 1.02 of the flame height.
    const float mm = 0.1f * m + 0.86f + 0.06f * r;
    float k = 1.0f;
    // Side tongues are shorter than the centre one: 0.55..0.85 of it for a campfire, 0.55..0.70
    // for a torch.
    if (j > 0) k = camp ? V(3) * 0.3f + 0.55f : V(3) * 0.15f + 0.55f;
    const float L = mm * S * k;
    const float lean = 0.1f * v + 0.04f * w;
    // The lean tips the axis sideways by up to 0.14 of its length, in the direction h + 1.1.
    f.axis = Vec3{std::cos(h + 1.1f) * lean * L, std::sin(h + 1.1f) * lean * L, L};
    f.half_width = (0.08f * mm + 0.92f) * S * width * 0.5f;
    f.phase = V(11) * 37.0f + 1.6f * t * (V(10) * 0.2f + 0.9f);
    f.brightness = j == 0 ? 0.95f : 0.85f;
  }
  return n;
}

int fire_sparks(const Fire& fire, int index, float time, FireMote* out) {
  const bool camp = fire.kind == FIRE_CAMPFIRE;
  const int n = camp ? 6 : 3;
  const float S = fire.size;
  // e is the radius of the disc that sparks start from.
  const float e = camp ? S * 0.22f : S * 0.08f;
  uint32_t c = fire_seed(index) ^ 0x5BD1E995u;
  for (int i = 0; i < n; ++i, c += 104729u) {
    // Each spark's life lasts 0.7..1.3 s. Its start offset puts the sparks out of step with each
    // other.
    const float period = hash_unit(c) * 0.6f + 0.7f;
    const float l = hash_unit(c + 1) + time / period;
    const float a = l - std::floor(l);
    const uint32_t r = life_key(c, l);
    const float u = hash_unit(r + 3) * kTwoPi;
    const float v = std::sin(6.0f * a + u);
    // The square root spreads start points evenly over the disc rather than bunching them at the
    // centre.
    const float F = std::sqrt(hash_unit(r + 5));
    const float H = hash_unit(r + 9) * S * 0.35f;
    const float J = (hash_unit(r + 7) * 1.3f + 1.2f) * S;
    FireMote& m = out[i];
    m.pos = Vec3{fire.origin.x + e * F * std::cos(u) + a * H * std::cos(u + 0.9f * v),
                 fire.origin.y + e * F * std::sin(u) + a * H * std::sin(u + 0.9f * v),
                 fire.origin.z + 0.25f * S + (a - 0.35f * a * a) * J};
    m.color[0] = 1.0f;
    m.color[1] = 0.85f - 0.55f * a;
    m.color[2] = 0.45f - 0.4f * a;
    m.size = hash_unit(r + 11) * 0.25f + 0.35f;
    // Alpha fades in over the first eighth of a life, then falls linearly. Example: a = 0.5 gives
    // 0.5 x 1 x 0.95 = 0.475.
    m.alpha = std::max(1.0f - a, 0.0f) * std::min(8.0f * a, 1.0f) * 0.95f;
    m.drift[0] = std::cos(u + 0.9f * v) * S * 0.02f;
    m.drift[1] = std::sin(u + 0.9f * v) * S * 0.02f;
    // The streak never goes below 0.6 units.
    m.streak = std::max((1.0f - 0.7f * a) * J * 0.012f, 0.6f);
  }
  return n;
}

int fire_smoke(const Fire& fire, int index, float time, FireMote* out) {
  if (fire.kind != FIRE_CAMPFIRE) return 0;
  const float S = fire.size;
  for (int n = 0; n < 3; ++n) {
    const uint32_t q = (fire_seed(index) ^ 0x27D4EB2Fu) + static_cast<uint32_t>(n) * 15485863u;
    // Each puff lives 3.2 s, and its hash start offset staggers the three puffs.
    const float l = time / 3.2f + hash_unit(q + 1);
    const float a = l - std::floor(l);
    const uint32_t r = life_key(q, l);
    const float b = hash_unit(r + 3) * kTwoPi;
    FireMote& m = out[n];
    // Puffs drift towards +x as they rise, by up to 0.15 S, plus a random sideways spread.
    m.pos = Vec3{fire.origin.x + S * a * (0.15f + 0.3f * std::cos(b)), fire.origin.y + S * a * 0.3f * std::sin(b),
                 fire.origin.z + (2.2f * a + 0.9f) * S};
    const float g = hash_unit(r + 5) * 0.1f + 0.32f;
    m.color[0] = m.color[1] = m.color[2] = g;
    m.size = (0.45f * a + 0.22f) * S;
    // The same fade-in and fade-out shape as the sparks, peaking at 0.2.
    m.alpha = (1.0f - a) * std::min(4.0f * a, 1.0f) * 0.2f;
    m.drift[0] = m.drift[1] = 0.0f;
    m.streak = 0.0f;
  }
  return 3;
}

FireMote fire_glow(const Fire& fire, int index, float time) {
  const float S = fire.size;
  const float g = hash_unit(fire_seed(index) + 13) * kTwoPi;
  FireMote m;
  m.pos = Vec3{fire.origin.x, fire.origin.y, fire.origin.z + 0.38f * S};
  m.size = fire.kind == FIRE_CAMPFIRE ? S * 0.95f : S * 0.8f;
  m.color[0] = 1.0f;
  m.color[1] = 0.55f;
  m.color[2] = 0.18f;
  // Alpha flickers between 0.10 and 0.22. Its phase g is fixed for each fire.
  m.alpha = 0.16f + 0.04f * std::sin(8.3f * time + g) + 0.02f * std::sin(19.0f * time + g);
  return m;
}

}  // namespace qm
