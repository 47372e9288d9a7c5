#include "sim/score.h"

#include "core/cvar_read.h"

#include <algorithm>
#include <limits>

namespace qm {

namespace {

// The chase in ticks, at least 100 so the survival share never divides by
// zero; saturating for a chase too long to count (only a hand-made ScoreVars
// can hold one).
uint64_t chase_ticks_of(float chase_seconds) {
  const float seconds = chase_seconds >= 1.0f ? chase_seconds : 1.0f;  // NaN counts as 1 s too
  const float ticks = seconds * 100.0f + 0.5f;
  if (ticks >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(ticks);
}

}  // namespace

ScoreVars score_vars_from_cvars(const CvarRegistry& registry) {
  ScoreVars v;
  cvar_read_int(registry, "mp_score_kill", &v.kill);
  cvar_read_int(registry, "mp_score_assist", &v.assist);
  cvar_read_int(registry, "mp_score_round_win", &v.round_win);
  cvar_read_int(registry, "mp_score_survive_round", &v.survive_round);
  const Cvar* roundtime = cvar_find(registry, "mp_roundtime");
  if (cvar_has_number(roundtime)) v.chase_seconds = roundtime->value * 60.0f;
  return v;
}

int32_t stats_score(const PlayerStats& stats, const ScoreVars& vars) {
  const uint64_t chase_ticks = chase_ticks_of(vars.chase_seconds);
  const uint64_t per_chase = static_cast<uint64_t>(std::max(vars.survive_round, 0));
  const uint64_t bonus = static_cast<uint64_t>(stats.survival_ticks) * per_chase / chase_ticks;
  // 32-bit arithmetic that wraps rather than overflows a signed int.
  const uint32_t score = static_cast<uint32_t>(vars.kill) * stats.kills +
                         static_cast<uint32_t>(vars.assist) * stats.assists +
                         static_cast<uint32_t>(vars.round_win) * stats.round_wins + static_cast<uint32_t>(bonus);
  return static_cast<int32_t>(score);
}

void hitters_add(Hitters& hitters, uint32_t id) {
  const int count = std::min<int>(hitters.count, HITTERS_MAX);
  if (count >= HITTERS_MAX) return;
  for (int i = 0; i < count; ++i) {
    if (hitters.ids[i] == id) return;
  }
  hitters.ids[count] = id;
  hitters.count = static_cast<uint8_t>(count + 1);
}

void hitters_clear(Hitters& hitters) { hitters.count = 0; }

}  // namespace qm
