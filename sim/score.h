// A participant's counters for the current match, the score the scoreboard
// shows from them, and the short list of players that hit someone (for
// assists when that someone dies).
//
//   ScoreVars sv = score_vars_from_cvars(cs.cvars);  // on every use
//   stats.kills += 1;
//   const int32_t score = stats_score(stats, sv);
//
//   hitters_add(victim_hitters, attacker_id);        // on every stick hit
//   ... credit an assist to every listed id but the killer ...
//   hitters_clear(victim_hitters);                   // at the victim's spawn
#pragma once

#include <array>
#include <cstdint>

#include "core/cvar.h"

namespace qm {

// Score settings of one use; the defaults are the fallbacks of missing cvars
// and equal the registered defaults.
struct ScoreVars {
  int32_t kill = 2;
  int32_t assist = 1;
  int32_t round_win = 1;
  int32_t survive_round = 14;   // points for living through a whole chase as a Troll
  float chase_seconds = 240.0f;  // the chase length the survival share is measured against
};

// Cleared at every match start. The 16-bit counters wrap.
struct PlayerStats {
  uint16_t kills = 0;
  uint16_t assists = 0;  // deaths of players this one had hit
  uint16_t deaths = 0;
  uint16_t round_wins = 0;  // rounds its side won while it was on that side
  uint16_t hits = 0;        // hits it landed
  uint32_t survival_ticks = 0;  // chase ticks spent alive as a Troll
  uint16_t survivals = 0;       // rounds the Trolls won with it alive as a Troll
};

constexpr int HITTERS_MAX = 8;

// Ids in the order they first hit; once 8 are listed later hitters are not
// recorded (and earn no assist).
struct Hitters {
  std::array<uint32_t, HITTERS_MAX> ids{};
  uint8_t count = 0;
};

// A field takes its cvar when the cvar exists and reads as a number; whole
// numbers truncate toward zero. chase_seconds is mp_roundtime x 60.
ScoreVars score_vars_from_cvars(const CvarRegistry& registry);

// kill x kills + assist x assists + round_win x round_wins + the survival
// share (survive_round for a whole chase, rounded down). Deaths and hits do
// not count. A chase shorter than a second counts as one second.
int32_t stats_score(const PlayerStats& stats, const ScoreVars& vars);

// Adds an id not yet listed while fewer than 8 are listed.
void hitters_add(Hitters& hitters, uint32_t id);
void hitters_clear(Hitters& hitters);

}  // namespace qm
