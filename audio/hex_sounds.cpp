/*
 * Advances the Hex round's sounds by one frame and reports cues. The cursed ambience fades up
 * while the listener is outside the current circle and down otherwise. A change of plan number
 * resets the timers and queues the opening call. Each new shrinking stage queues a spoken line,
 * and a line is released only when input.voices_quiet is set. While the round is live, the code
 * also places the edge sound on the circle and, when the ambience is mostly audible, draws random
 * details from hashes of the seed.
 */
#include "audio/hex_sounds.h"

#include <algorithm>
#include <cmath>

#include "core/draw_math.h"
#include "core/hash_mix.h"

namespace qm {

namespace {

constexpr int32_t LINE_UPON = 0;
constexpr int32_t LINE_FIRST_SPREAD = 1;
constexpr int32_t LINE_LATER_SPREAD = 2;
// Below this smoothed level the listener is mostly inside: no details.
constexpr float DETAIL_LEVEL = 0.5f;

// The top 24 bits of a hash as a fraction in [0, 1).
float unit(uint32_t h) { return static_cast<float>(h >> 8) / 16777216.0f; }

}  // namespace

HexSoundCues hex_sounds_tick(HexSoundState& state, const HexSoundVars& vars, const HexSoundInput& input, float dt,
                             uint32_t seed) {
  HexSoundCues out;
  // Live needs a plan, an active Hex and being in game; when not live, the ambience only falls.
  const bool live = input.plan != 0 && input.hex.active != 0 && input.in_game;
  const float rate = dt / std::max(vars.amb_fade, 0.001f);
  const bool rising = live && hex_outside(input.hex.current, input.listener);
  const float level = std::clamp(rising ? state.level + rate : state.level - rate, 0.0f, 1.0f);

  // A new plan, including a change to 0, restarts the opening call and the timers. The stage is
  // taken from the input, so stages already reached don't sting.
  if (input.plan != state.plan) {
    state.plan = input.plan;
    state.upon_pending = input.plan != 0;
    state.upon_timer = vars.upon_delay;
    state.stage = input.hex.stage;
    state.line_pending = -1;
    state.line_timer = 0.0f;
    state.detail_timer = vars.detail_min;
  }
  state.level = level;
  out.level = ease_smooth(level);
  // With no plan, only the fading level is reported.
  if (input.plan == 0) return out;

  if (input.round_over) {
    state.upon_pending = false;
    state.line_pending = -1;
  }
  // Only a rise in stage while shrinking stings; a rise at round end is recorded but stays silent.
  if (input.hex.stage > state.stage && input.hex.shrinking != 0) {
    state.stage = input.hex.stage;
    if (!input.round_over) {
      out.spread_sting = true;
      state.line_pending = state.stage == 1 ? LINE_FIRST_SPREAD : LINE_LATER_SPREAD;
      state.line_timer = vars.line_wait;
      // A spread line replaces an opening call that is still pending.
      state.upon_pending = false;
    }
  }

  bool spoke = false;
  if (state.line_pending >= 0) {
    if (input.voices_quiet) {
      out.line = state.line_pending;
      state.line_pending = -1;
      spoke = true;
    } else {
      state.line_timer -= dt;
      // A line not spoken within line_wait seconds is dropped, not delayed further.
      if (state.line_timer <= 0.0f) state.line_pending = -1;
    }
  }
  if (!spoke && state.upon_pending) {
    state.upon_timer -= dt;
    // The opening call waits at least upon_delay, then for quiet voices with no limit, and never
    // in the frame a spread line is spoken.
    if (state.upon_timer <= 0.0f && input.voices_quiet) {
      out.round_sting = true;
      out.line = LINE_UPON;
      state.upon_pending = false;
    }
  }

  if (!live) return out;
  const HexCircle& c = input.hex.current;
  const float dx = input.listener.x - c.x;
  const float dy = input.listener.y - c.y;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Measured from either side of the edge: the gain is 1 within line_near and 0 beyond line_far.
  // With the defaults, 325 from the edge gives t = 0.5.
  const float t = std::clamp((std::fabs(d - c.radius) - vars.line_near) / std::max(vars.line_far - vars.line_near, 0.001f),
                             0.0f, 1.0f);
  out.edge_gain = 1.0f - ease_smooth(t);
  // At the centre there is no direction, so the point due +x of the centre is used.
  if (d <= 0.01f) {
    out.edge = Vec3{c.x + c.radius, c.y, input.listener.z};
  } else {
    out.edge = Vec3{c.x + c.radius * dx / d, c.y + c.radius * dy / d, input.listener.z};
  }

  if (out.level < DETAIL_LEVEL) {
    // The timer is topped up to at least detail_min, so a detail cannot fire the moment the
    // listener steps out.
    state.detail_timer = std::max(state.detail_timer, vars.detail_min);
    return out;
  }
  state.detail_timer -= dt;
  if (state.detail_timer <= 0.0f) {
    // Three chained hashes give separate draws for the detail, its pan and the next wait.
    const uint32_t a = hash_finalise(seed ^ 0x9E3779B9u);
    const uint32_t b = hash_finalise(a + 0x7F4A7C15u);
    const uint32_t k = hash_finalise(b + 0x632BE59Bu);
    out.detail = static_cast<int32_t>(a % 3u);
    out.detail_pan = unit(b) * 2.0f - 1.0f;
    state.detail_timer = vars.detail_min + unit(k) * (std::max(vars.detail_max, vars.detail_min) - vars.detail_min);
  }
  return out;
}

}  // namespace qm
