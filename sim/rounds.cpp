/*
 * Runs the match as a state machine: rounds_tick moves a Rounds value through free play, freeze,
 * chase, the round-over pause and the match-over pause, and returns one event per transition.
 * Settings are looked up once into RoundCvars and reread into RoundVars on each use, each field
 * keeping its default unless its cvar holds a number. Wins belong to groups 0 and 1, and
 * trolls_group maps the hiding side onto a group, so a swap moves sides without moving wins.
 * rounds_end_round and rounds_end_match force an end only while a round is in play, and later
 * ticks run the usual pauses.
 */
#include "sim/rounds.h"

#include <string_view>

#include "core/cvar_read.h"
#include "sim/vitals.h"

namespace qm {

const std::array<const char*, TEAM_NAME_COUNT> TEAM_NAMES = {
    "Skibidi Club", "Bangaranga",    "WolfGang",      "Bombardiro Crocodilos", "Tralalero Tralala",
    "BunnyHoppers", "One Trick Ponies", "Goblin Gang", "Misfits",              "Nightcrawlers",
    "Mayhem",       "Little Devils", "Boneheads",     "Chaos Crew",            "Dark Clan",
    "OneBang",      "Honk Squad",    "Fairy Court",   "Banana Bandits",        "Gremlin Gang",
    "Goofy Gang",   "Speedy Rats",   "Outlaws",       "Rascals",               "Mad Dogs",
    "Jungle Wizzards",
};

namespace {

// Leaves the field, normally its RoundVars default, untouched when the cvar is missing or not a
// number.
void rounds_read_int(const Cvar* cvar, int32_t* field) {
  if (cvar_has_number(cvar)) *field = truncate_i32(cvar->value);
}

// `scale` turns the cvar's unit into seconds (60 for minutes).
void rounds_read_ticks(const Cvar* cvar, float scale, uint32_t* field) {
  // Example: mp_roundtime 4 at scale 60 is 240 s, which becomes 24000 ticks.
  if (cvar_has_number(cvar)) *field = ticks_after(cvar->value * scale);
}

// A malformed group byte (a mirrored struct) still names one of the two.
int group_of(uint8_t g) { return g != 0 ? 1 : 0; }

// Free play: no match, no round, no wins, group 0 hiding.
void reset(Rounds& r) {
  // Only the match counter survives; phase, round, wins, groups, team_names and round_starts all
  // return to their defaults.
  const uint32_t matches = r.matches;
  r = Rounds{};
  r.matches = matches;
}

// Round 1 of a new match, freeze time from now.
void start_match(Rounds& r, uint32_t now, uint8_t kind) {
  // Starting from a fresh value zeroes both groups' wins and puts group 0 on the hiding side.
  const uint32_t matches = r.matches;
  r = Rounds{};
  r.matches = matches + 1;
  r.start_kind = kind;
  r.phase = ROUND_PHASE_FREEZE;
  r.phase_start = now;
  r.round = 1;
}

void end_round(Rounds& r, const RoundVars& vars, uint32_t now, uint8_t result) {
  r.phase = ROUND_PHASE_OVER;
  r.phase_start = now;
  r.result = result;
  // A draw adds no win. Example with win_limit 8: group 0 hiding at {7, 5} and a Trolls win gives
  // {8, 5}, so the match is decided.
  const int hiders = group_of(r.trolls_group);
  if (result == ROUND_TROLLS_WIN) r.wins[hiders] += 1;
  if (result == ROUND_HUNTERS_WIN) r.wins[1 - hiders] += 1;
  r.match_decided =
      (r.wins[0] >= vars.win_limit || r.wins[1] >= vars.win_limit || r.round >= vars.max_rounds) ? 1 : 0;
  // Sides swap only after a Hunters win in a match that goes on, and only with
  // mp_swap_on_seeker_win set.
  r.swap_pending = (result == ROUND_HUNTERS_WIN && !r.match_decided && vars.swap_on_seeker_win == 1) ? 1 : 0;
}

bool round_running(const Rounds& r) { return r.phase == ROUND_PHASE_FREEZE || r.phase == ROUND_PHASE_CHASE; }

}  // namespace

RoundCvars round_cvars_find(const CvarRegistry& registry) {
  RoundCvars c;
  c.mp_mode = cvar_find(registry, "mp_mode");
  c.mp_freezetime_hunters = cvar_find(registry, "mp_freezetime_hunters");
  c.mp_roundtime = cvar_find(registry, "mp_roundtime");
  c.mp_round_restart_delay = cvar_find(registry, "mp_round_restart_delay");
  c.mp_maxrounds = cvar_find(registry, "mp_maxrounds");
  c.mp_winlimit = cvar_find(registry, "mp_winlimit");
  c.mp_swap_on_seeker_win = cvar_find(registry, "mp_swap_on_seeker_win");
  c.mp_match_end_time = cvar_find(registry, "mp_match_end_time");
  c.mp_minplayers = cvar_find(registry, "mp_minplayers");
  return c;
}

RoundVars round_vars(const RoundCvars& c) {
  RoundVars v;
  // Exactly these three bytes: "HNS" or "hns " is some other mode.
  if (c.mp_mode != nullptr) v.on = c.mp_mode->text == std::string_view("hns") ? 1 : 0;
  rounds_read_int(c.mp_minplayers, &v.min_players);
  rounds_read_ticks(c.mp_freezetime_hunters, 1.0f, &v.freeze_ticks);
  rounds_read_ticks(c.mp_roundtime, 60.0f, &v.round_ticks);
  rounds_read_ticks(c.mp_round_restart_delay, 1.0f, &v.restart_ticks);
  rounds_read_ticks(c.mp_match_end_time, 1.0f, &v.match_end_ticks);
  rounds_read_int(c.mp_maxrounds, &v.max_rounds);
  rounds_read_int(c.mp_winlimit, &v.win_limit);
  // Any nonzero number, even 0.5, turns the swap on.
  if (cvar_has_number(c.mp_swap_on_seeker_win)) v.swap_on_seeker_win = c.mp_swap_on_seeker_win->value != 0.0f ? 1 : 0;
  return v;
}

// Looks every cvar up again on each call.
RoundVars round_vars_from_cvars(const CvarRegistry& registry) { return round_vars(round_cvars_find(registry)); }

int rounds_tick(Rounds& r, const RoundVars& vars, uint32_t now, SideCount trolls, SideCount hunters) {
  // At least two players are needed whatever min_players says. The sum is taken in 64 bits so two
  // large counts cannot overflow.
  const int64_t need = vars.min_players > 2 ? vars.min_players : 2;
  const bool both = trolls.players > 0 && hunters.players > 0;
  const int64_t players = static_cast<int64_t>(trolls.players) + hunters.players;

  if (vars.on == 0 || players < need) {
    // Reports DROPPED only on the tick that leaves a match; later ticks in free play report
    // nothing.
    if (r.phase == ROUND_PHASE_FREE_PLAY) return ROUND_EVENT_NONE;
    reset(r);
    return ROUND_EVENT_DROPPED;
  }
  // This check also covers the match-over pause, so an emptied side drops that pause back to free
  // play.
  if (r.phase != ROUND_PHASE_FREE_PLAY && !both) {
    reset(r);
    return ROUND_EVENT_DROPPED;
  }
  // As an unsigned difference, this stays right across a wrap of the tick counter.
  const uint32_t elapsed = now - r.phase_start;

  switch (r.phase) {
    case ROUND_PHASE_FREE_PLAY: {
      // Starts even with one side empty: the driver deals the sides at this
      // event, and a side still empty drops the match on the next tick.
      const uint8_t kind = (r.matches == 0 && vars.keep_first_sides == 1 && both) ? 0 : 2;
      start_match(r, now, kind);
      return ROUND_EVENT_MATCH_START;
    }
    case ROUND_PHASE_FREEZE:
    case ROUND_PHASE_CHASE:
      // Eliminations are checked before the timers, so a side wiped out on the tick the freeze
      // ends ends the round instead of starting the chase. Both sides empty is a draw.
      if (trolls.alive < 1 || hunters.alive < 1) {
        const uint8_t result = (trolls.alive < 1 && hunters.alive < 1) ? ROUND_DRAW
                               : trolls.alive < 1                      ? ROUND_HUNTERS_WIN
                                                                       : ROUND_TROLLS_WIN;
        end_round(r, vars, now, result);
        return ROUND_EVENT_ROUND_END;
      }
      // The chase clock starts only when the freeze time is over.
      if (r.phase == ROUND_PHASE_FREEZE) {
        // Example: freeze_ticks 2000 from tick 1000 keeps freezing through tick 2999 and reports
        // CHASE at 3000.
        if (elapsed < vars.freeze_ticks) return ROUND_EVENT_NONE;
        r.phase = ROUND_PHASE_CHASE;
        r.phase_start = now;
        return ROUND_EVENT_CHASE;
      }
      if (elapsed < vars.round_ticks) return ROUND_EVENT_NONE;
      end_round(r, vars, now, ROUND_TROLLS_WIN);  // the Trolls held out
      return ROUND_EVENT_ROUND_END;
    case ROUND_PHASE_OVER:
      if (elapsed < vars.restart_ticks) return ROUND_EVENT_NONE;
      if (r.match_decided == 1) {
        r.phase = ROUND_PHASE_MATCH_OVER;
        r.phase_start = now;
        return ROUND_EVENT_MATCH_END;
      }
      // swapped tells this round's start whether the groups traded sides, and the flag pending
      // from the last round is consumed here.
      r.swapped = r.swap_pending;
      if (r.swap_pending == 1) r.trolls_group = static_cast<uint8_t>(1 - group_of(r.trolls_group));
      r.swap_pending = 0;
      r.round += 1;
      r.phase = ROUND_PHASE_FREEZE;
      r.phase_start = now;
      r.result = ROUND_RESULT_NONE;
      return ROUND_EVENT_ROUND_START;
    case ROUND_PHASE_MATCH_OVER:
      if (elapsed < vars.match_end_ticks) return ROUND_EVENT_NONE;
      start_match(r, now, 1);  // group 0 hides first again
      return ROUND_EVENT_MATCH_START;
    // An unknown phase byte changes nothing.
    default:
      return ROUND_EVENT_NONE;
  }
}

int rounds_end_round(Rounds& r, const RoundVars& vars, uint32_t now, RoundResult result) {
  if (!round_running(r)) return ROUND_EVENT_NONE;
  end_round(r, vars, now, result);
  return ROUND_EVENT_ROUND_END;
}

int rounds_end_match(Rounds& r, const RoundVars& vars, uint32_t now) {
  (void)vars;
  if (!round_running(r)) return ROUND_EVENT_NONE;
  // A tie goes to the group hiding.
  const int hiders = group_of(r.trolls_group);
  const int hunters = 1 - hiders;
  // Example: wins {3, 3} with group 1 hiding gives the round to group 1, making {3, 4}.
  if (r.wins[hunters] > r.wins[hiders]) {
    r.result = ROUND_HUNTERS_WIN;
    r.wins[hunters] += 1;
  } else {
    r.result = ROUND_TROLLS_WIN;
    r.wins[hiders] += 1;
  }
  r.phase = ROUND_PHASE_OVER;
  r.phase_start = now;
  r.match_decided = 1;
  // No swap is pending, because a decided match goes to the match-over pause once restart_ticks
  // pass.
  r.swap_pending = 0;
  return ROUND_EVENT_ROUND_END;
}

float rounds_time_left(const Rounds& r, const RoundVars& vars, uint32_t now) {
  uint32_t length = 0;
  switch (r.phase) {
    case ROUND_PHASE_FREEZE: length = vars.freeze_ticks; break;
    case ROUND_PHASE_CHASE: length = vars.round_ticks; break;
    case ROUND_PHASE_OVER: length = vars.restart_ticks; break;
    case ROUND_PHASE_MATCH_OVER: length = vars.match_end_ticks; break;
    default: return 0.0f;
  }
  const uint32_t elapsed = now - r.phase_start;
  if (elapsed >= length) return 0.0f;
  // Ticks are hundredths of a second: 6000 ticks into a 24000-tick chase leave 180 seconds.
  return static_cast<float>(length - elapsed) * 0.01f;
}

// Goes through rounds_team_on, so it follows the current trolls_group.
int32_t rounds_side_wins(const Rounds& r, bool trolls) { return r.wins[rounds_team_on(r, trolls)]; }

int32_t rounds_team_on(const Rounds& r, bool trolls) {
  const int hiders = group_of(r.trolls_group);
  return trolls ? hiders : 1 - hiders;
}

void rounds_pick_team_names(Rounds& r, uint32_t seed) {
  const uint32_t a = seed % 26u;
  // An offset of 1 to 25 from the first name: the two always differ.
  const uint32_t b = (a + 1u + (seed / 26u) % 25u) % 26u;
  // Example: seed 100 gives a = 22 and b = (22 + 1 + 3) mod 26 = 0.
  r.team_names = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
}

const char* rounds_team_name(const Rounds& r, int32_t group) {
  // The modulo keeps any stored index byte inside the 26 names.
  return TEAM_NAMES[r.team_names[group == 0 ? 0 : 1] % TEAM_NAME_COUNT];
}

}  // namespace qm
