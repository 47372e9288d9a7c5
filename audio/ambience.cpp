/*
 * Computes each frame's ambience mix and one-off call cues from the listener's surroundings and
 * the weather. ambience_tick asks layer_targets for one target level per layer and moves each
 * stored level towards it by at most dt/blend. It then runs birds, thunder and winter_calls in
 * that order. Each keeps its own countdowns in AmbienceState and can set its own cue fields in the
 * result. All randomness comes from different bit shifts of the one per-frame seed, so the same
 * seed and state always give the same cues.
 */
#include "audio/ambience.h"

#include <algorithm>

#include "core/draw_math.h"

namespace qm {

namespace {

// Cue indices the winter birds take in turn; 1 is left out because it is the wolf's call.
constexpr int WINTER_BIRD_CALLS[3] = {0, 2, 3};
constexpr int WINTER_WOLF_CALL = 1;

// How close to water: 0 at `far` and beyond, 1 at `near` and closer.
float closeness(float distance, float near, float far) {
  // The divisor is held at 1 or more, so near >= far cannot divide by zero or reverse the ramp.
  // Example: near 200, far 900, distance 550 gives (900 - 550) / 700 = 0.5 before easing.
  return ease_smooth(std::clamp((far - distance) / std::max(far - near, 1.0f), 0.0f, 1.0f));
}

// A timer drawn from lo to lo + range by the low bits of `bits` (0..999).
float draw(float lo, float range, uint32_t bits) {
  // Only 1000 steps across the range. Example: lo 15, range 15, bits 2500 gives 2500 % 1000 = 500,
  // so 22.5 seconds.
  return lo + static_cast<float>(bits % 1000u) * range / 1000.0f;
}

// bits % 201 gives 0..200, which maps to -1..1 in steps of 0.01.
float pan_from(uint32_t bits) { return static_cast<float>(static_cast<int>(bits % 201u) - 100) / 100.0f; }

std::array<float, AMBIENCE_LAYER_COUNT> layer_targets(const AmbienceVars& v, const AmbienceInput& in) {
  const float t_pool = closeness(in.pool_distance, v.pool_near, v.pool_far);
  const float t_water = closeness(in.water_distance, v.water_near, v.water_far);
  const float uw = v.underwater_level;
  // Layers not set below stay 0, so each case names only the layers it turns on; in a cave the
  // forest, water and wind stay silent.
  std::array<float, AMBIENCE_LAYER_COUNT> t{};

  if (in.underwater) {
    t[AMBIENCE_FOREST] = uw;
  } else if (!in.cave) {
    // Each kind of nearby water can only lower the forest, and the lower result wins; right beside
    // a pool (t_pool 1) the forest is forest_near_pool.
    t[AMBIENCE_FOREST] = std::min(1.0f - (1.0f - v.forest_near_pool) * t_pool,
                                  1.0f - (1.0f - v.forest_near_water) * t_water);
  }
  if (!in.cave && !in.underwater) {
    t[AMBIENCE_WATER] = std::max(t_pool, v.water_share * t_water);
    // Wind rises with the listener's height; with the defaults, ear_z 710 gives (710 - 560) / 300
    // = 0.5.
    t[AMBIENCE_WIND] = std::clamp((in.ear_z - v.wind_low) / std::max(v.wind_high - v.wind_low, 1.0f), 0.0f, 1.0f);
  }
  // Being under water overrides the cave, so the cave layer is silent below water.
  t[AMBIENCE_CAVE] = in.cave && !in.underwater ? 1.0f : 0.0f;

  if (in.rain && !in.cave) {
    if (in.underwater) {
      t[AMBIENCE_RAIN] = uw;
      t[AMBIENCE_RAIN_LEAVES] = uw;
    } else if (in.sheltered) {
      t[AMBIENCE_RAIN] = v.rain_cover;
    } else {
      t[AMBIENCE_RAIN] = 1.0f;
      t[AMBIENCE_RAIN_LEAVES] = 1.0f;
    }
  }
  if (in.snow && !in.cave) {
    t[AMBIENCE_WINTER] = in.underwater ? uw : 1.0f;
    t[AMBIENCE_WINTER_FIELD] = t[AMBIENCE_WINTER];
  }
  // Crickets copy the winter level on snowy nights only, so they are also 0 in caves.
  if (in.snow && in.night) t[AMBIENCE_CRICKETS] = t[AMBIENCE_WINTER];
  return t;
}

void birds(AmbienceState& s, const AmbienceVars& v, const AmbienceInput& in, float dt, uint32_t seed,
           AmbienceCues& out) {
  const float range = std::max(v.bird_max - v.bird_min, 0.0f);
  // The first call after start waits a full draw between bird_min and bird_max.
  if (s.bird_timer < 0.0f) s.bird_timer = draw(v.bird_min, range, seed);
  s.bird_timer -= dt;
  if (s.bird_timer > 0.0f) return;
  s.bird_timer = draw(v.bird_min, range, seed >> 10);
  // The timer is redrawn even when no bird is heard, so calls keep their rhythm and simply go
  // unplayed while low, in a cave or under water.
  if (in.high && !in.cave && !in.underwater) {
    out.bird = static_cast<int32_t>((seed >> 20) & 1u);
    out.bird_pan = pan_from(seed >> 4);
  }
}

void thunder(AmbienceState& s, const AmbienceVars& v, const AmbienceInput& in, float dt, uint32_t seed,
             AmbienceCues& out) {
  // Leaving the rain resets the timer and the clip sequence, so the next rain starts with a fresh
  // wait.
  if (!in.rain) {
    s.thunder_timer = -1.0f;
    s.thunder_next = -1;
    return;
  }
  // Bounds given in the wrong order are accepted by ordering them here.
  const float lo = std::min(v.thunder_min, v.thunder_max);
  const float hi = std::max(v.thunder_min, v.thunder_max);
  if (s.thunder_timer < 0.0f) {
    // The first thunder of a rain waits one full draw.
    s.thunder_timer = draw(lo, hi - lo, seed >> 5);
    s.thunder_next = static_cast<int32_t>((seed >> 16) % 5u);
    return;
  }
  s.thunder_timer -= dt;
  if (s.thunder_timer > 0.0f) return;
  out.thunder = std::clamp(s.thunder_next, 0, 4);
  // Clips play in turn from a random start, wrapping from 4 back to 0.
  s.thunder_next = (out.thunder + 1) % 5;
  s.thunder_timer = draw(lo, hi - lo, seed >> 2);
  const float var = std::clamp(v.thunder_variation, 0.0f, 0.5f);
  // The gain lies within 1 ± var: with var 0.1, a draw of 999 gives 1.1 and a draw of 0 gives 0.9.
  out.thunder_gain = 1.0f - var + 2.0f * var * static_cast<float>((seed >> 21) % 1000u) / 999.0f;
}

void winter_calls(AmbienceState& s, const AmbienceVars& v, const AmbienceInput& in, float dt, uint32_t seed,
                  AmbienceCues& out) {
  if (!in.snow) {
    s.wolf_timer = -1.0f;
    s.winter_bird_timer = -1.0f;
    s.winter_bird_next = -1;
    return;
  }
  const float lo = std::min(v.winter_call_min, v.winter_call_max);
  const float hi = std::max(v.winter_call_min, v.winter_call_max);
  if (s.wolf_timer < 0.0f) {
    s.wolf_timer = draw(lo, hi - lo, seed >> 3);
    s.winter_bird_timer = draw(lo, hi - lo, seed >> 11);
    s.winter_bird_next = static_cast<int32_t>((seed >> 14) % 3u);
    return;
  }
  const bool heard = !in.cave && !in.underwater;
  // One pan serves whichever call plays this frame.
  const float pan = pan_from(seed >> 9);
  s.wolf_timer -= dt;
  // At night the bird timer runs winter_birds_night times as fast, held to at least 0.1 so it
  // never stops.
  s.winter_bird_timer -= dt * (in.night ? std::max(v.winter_birds_night, 0.1f) : 1.0f);
  if (s.wolf_timer <= 0.0f) {
    s.wolf_timer = draw(lo, hi - lo, seed >> 6);
    if (heard) {
      // One call a frame: the birds wait for the next.
      out.winter_call = WINTER_WOLF_CALL;
      out.winter_call_pan = pan;
      return;
    }
  }
  if (s.winter_bird_timer <= 0.0f) {
    s.winter_bird_timer = draw(lo, hi - lo, seed >> 17);
    if (heard) {
      const int32_t next = std::clamp(s.winter_bird_next, 0, 2);
      out.winter_call = WINTER_BIRD_CALLS[next];
      out.winter_call_pan = pan;
      s.winter_bird_next = (next + 1) % 3;
    }
  }
}

}  // namespace

AmbienceCues ambience_tick(AmbienceState& state, const AmbienceVars& vars, const AmbienceInput& input, float dt,
                           uint32_t seed) {
  AmbienceCues out;
  const std::array<float, AMBIENCE_LAYER_COUNT> target = layer_targets(vars, input);
  // A blend of 0 or less snaps every layer straight to its target. Example: blend 2 and dt 0.5
  // give a step of 0.25, so a layer goes from 0 to 1 in four frames.
  const float step = vars.blend > 0.0f ? dt / vars.blend : 1.0f;
  for (int i = 0; i < AMBIENCE_LAYER_COUNT; ++i) {
    float& level = state.levels[i];
    if (level < target[i]) {
      level = std::min(level + step, target[i]);
    } else {
      level = std::max(level - step, target[i]);
    }
    out.levels[i] = level;
  }
  birds(state, vars, input, dt, seed, out);
  thunder(state, vars, input, dt, seed, out);
  winter_calls(state, vars, input, dt, seed, out);
  return out;
}

bool zone_listed(std::string_view zone, std::string_view list) {
  // Words are taken one space at a time; repeated spaces give empty words, which are skipped, and
  // an empty list matches nothing.
  while (!list.empty()) {
    const size_t space = list.find(' ');
    const std::string_view word = list.substr(0, space);
    list = space == std::string_view::npos ? std::string_view{} : list.substr(space + 1);
    if (word.empty() || word.size() > zone.size()) continue;
    if (zone.substr(0, word.size()) != word) continue;
    // Example: the word "cliff/caves" is a prefix of "cliff/cavesides", but the next character is
    // 's', not '/', so it does not match.
    if (word.size() == zone.size() || zone[word.size()] == '/') return true;
  }
  return false;
}

}  // namespace qm
