// Rounds and matches of the mode "hns" as a pure state machine over a small
// value struct. It knows nothing of players, spawns, money or messages: it
// returns an event and the server's round driver reacts to it.
//
//   RoundCvars rc = round_cvars_find(cs.cvars);  // once, when the server starts
//   RoundVars rv = round_vars(rc);               // on every use: console changes count at once
//   rv.keep_first_sides = 1;
//   const int event = rounds_tick(rounds, rv, tick, SideCount{3, 2}, SideCount{2, 2});
//   if (event == ROUND_EVENT_ROUND_END) { ... rounds.result ... }
//
// A side is a Team (Trolls or Hunters). A group is one of the two player
// groups 0 and 1 that keep their identity for a whole match, own the round
// wins and carry a team name; trolls_group says which one hides right now.
#pragma once

#include <array>
#include <cstdint>

#include "core/cvar.h"

namespace qm {

enum RoundResult : uint8_t {
  ROUND_RESULT_NONE = 0,
  ROUND_TROLLS_WIN = 1,
  ROUND_HUNTERS_WIN = 2,
  ROUND_DRAW = 3,
};

enum RoundPhase : uint8_t {
  ROUND_PHASE_FREE_PLAY = 0,  // no match
  ROUND_PHASE_FREEZE = 1,     // the Hunters are held while the Trolls hide
  ROUND_PHASE_CHASE = 2,
  ROUND_PHASE_OVER = 3,        // the result is shown
  ROUND_PHASE_MATCH_OVER = 4,  // pause before the next match
};

// What rounds_tick, rounds_end_round and rounds_end_match report.
enum RoundEvent : int {
  ROUND_EVENT_NONE = 0,
  ROUND_EVENT_MATCH_START = 1,  // round 1, freeze time
  ROUND_EVENT_ROUND_START = 2,  // freeze time of the next round
  ROUND_EVENT_CHASE = 3,        // the freeze time ended
  ROUND_EVENT_ROUND_END = 4,    // `result` holds the outcome
  ROUND_EVENT_DROPPED = 5,      // back to free play, no winner
  ROUND_EVENT_MATCH_END = 6,    // pause before the next match
};

struct SideCount {
  int32_t players = 0;
  int32_t alive = 0;
};

// Each null when its cvar is not registered. Found once; never owned.
struct RoundCvars {
  const Cvar* mp_mode = nullptr;
  const Cvar* mp_freezetime_hunters = nullptr;
  const Cvar* mp_roundtime = nullptr;
  const Cvar* mp_round_restart_delay = nullptr;
  const Cvar* mp_maxrounds = nullptr;
  const Cvar* mp_winlimit = nullptr;
  const Cvar* mp_swap_on_seeker_win = nullptr;
  const Cvar* mp_match_end_time = nullptr;
  const Cvar* mp_minplayers = nullptr;
};

// The round settings of one use; the defaults are the fallbacks of missing
// cvars and equal the registered defaults.
struct RoundVars {
  uint8_t on = 1;  // mp_mode is exactly "hns"
  int32_t min_players = 2;
  // The first match keeps the sides the players set up when both already
  // have players. round_vars leaves it 0; the running game sets it to 1.
  uint8_t keep_first_sides = 0;
  uint32_t freeze_ticks = 2000;
  uint32_t round_ticks = 24000;
  uint32_t restart_ticks = 500;
  uint32_t match_end_ticks = 2000;
  int32_t max_rounds = 15;
  int32_t win_limit = 8;
  uint8_t swap_on_seeker_win = 1;
};

struct Rounds {
  uint8_t phase = ROUND_PHASE_FREE_PLAY;  // RoundPhase
  uint32_t phase_start = 0;               // server tick the phase began
  int32_t round = 0;                      // from 1 within a match; 0 in free play
  std::array<int32_t, 2> wins{};          // of group 0 and group 1
  uint8_t trolls_group = 0;               // the group hiding now; the other hunts
  uint8_t result = ROUND_RESULT_NONE;     // of the round that ended; 0 while one runs
  uint8_t match_decided = 0;  // the round that ended reached a limit: the match ends after the pause
  uint8_t swap_pending = 0;   // the sides swap before the next round
  uint8_t swapped = 0;        // the sides swapped at the start of this round
  uint32_t matches = 0;       // matches started on this server; the machine never resets it
  // How this match began: 0 first match with the sides kept, 1 after a
  // finished match, 2 out of free play; 0 in free play.
  uint8_t start_kind = 0;
  std::array<uint8_t, 2> team_names{0, 1};  // TEAM_NAMES indices of group 0 and group 1
  uint32_t round_starts = 0;  // rounds started, kept by an online game's mirror
};

constexpr int TEAM_NAME_COUNT = 26;
extern const std::array<const char*, TEAM_NAME_COUNT> TEAM_NAMES;

RoundCvars round_cvars_find(const CvarRegistry& registry);

// A cvar counts when it is registered and its text is a number; seconds
// become ticks as seconds x 100 + 0.5, whole numbers truncate toward zero.
RoundVars round_vars(const RoundCvars& cvars);
RoundVars round_vars_from_cvars(const CvarRegistry& registry);

// One server tick of the machine; `now` is the server tick.
int rounds_tick(Rounds& r, const RoundVars& vars, uint32_t now, SideCount trolls, SideCount hunters);

// Ends the running round (freeze or chase) with `result` at once: event 4,
// else 0 and nothing changed.
int rounds_end_round(Rounds& r, const RoundVars& vars, uint32_t now, RoundResult result);

// Ends the match at once: the running round goes to the group ahead (a tie
// to the group hiding) and the match is decided. Event 4, else 0.
int rounds_end_match(Rounds& r, const RoundVars& vars, uint32_t now);

// A round is being played: its freeze time or its chase.
inline bool rounds_in_play(const Rounds& r) {
  return r.phase == ROUND_PHASE_FREEZE || r.phase == ROUND_PHASE_CHASE;
}

// Seconds left in the current phase; 0 in free play and once run out.
float rounds_time_left(const Rounds& r, const RoundVars& vars, uint32_t now);

// Round wins of the group now hiding (trolls) or hunting.
int32_t rounds_side_wins(const Rounds& r, bool trolls);

// The group (0 or 1) now hiding (trolls) or hunting.
int32_t rounds_team_on(const Rounds& r, bool trolls);

// Two different team names from a seed.
void rounds_pick_team_names(Rounds& r, uint32_t seed);

// The display name of group 0 (0) or group 1 (any other value).
const char* rounds_team_name(const Rounds& r, int32_t group);

}  // namespace qm
