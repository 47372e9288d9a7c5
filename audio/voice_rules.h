// The rules that keep spoken lines from talking over each other and that sync
// the round countdown: a quiet clock for voices, the two round-start lines,
// a player's voice character, which kills are voiced, and the countdown
// watch that starts the countdown clips in step with the freeze clock.
//
//   voice_quiet_update(quiet, now, !any_voice_sounding);      // once a frame
//   if (voice_quiet_for(quiet, now, 0.5f)) say the next line, then voice_quiet_reset(quiet);
//   RoundVoicePair p = round_voice_pair(voices, n, seed);      // lines 0..11 are ids 4..15
//   CountdownCues c = countdown_tick(watch, left, left_before, running, round);
//
// Voice characters: 0 male Troll, 1 female Troll, 2 male Hunter, 3 female
// Hunter (ROUND_VOICE_CHARACTERS), -1 none. Times are game-clock ns.
#pragma once

#include <cstdint>

#include "sim/round_pay.h"
#include "sim/team.h"

namespace qm {

struct VoiceQuiet {
  bool quiet = false;  // no voice line is sounding
  uint64_t since = 0;  // when the quiet began
};

void voice_quiet_update(VoiceQuiet& q, uint64_t now, bool quiet);
// A line was just started.
void voice_quiet_reset(VoiceQuiet& q);
// Quiet for at least `seconds` by now.
bool voice_quiet_for(const VoiceQuiet& q, uint64_t now, float seconds);

// Round-start lines are character x 3 + variant; line L is sound 4 + L.
struct RoundVoicePair {
  int32_t first_line = -1;
  int32_t second_line = -1;
  int32_t first_index = -1;  // into the voices given
  int32_t second_index = -1;
};

// The first speaker and line from the seed, and a different speaker for the
// second line, never repeating the first line word for word.
RoundVoicePair round_voice_pair(const int32_t* voices, int32_t count, uint32_t seed);

// From the side and the looks bits (1: female Troll, 2: female Hunter).
int32_t voice_character(Team team, uint8_t looks);

// A Hunter's stick kill of a Troll, which the Hunter comments on.
bool kill_voiced(const DeathNotice& notice);

struct CountdownWatch {
  float clock = 0.0f;  // the seconds left seen last
  bool running = false;
  uint32_t round = 0;
};

struct CountdownCues {
  bool restart = false;     // stop the countdown clips
  float past_10_5 = -1.0f;  // seconds the clock ran past 10.5 s when it crossed it now; -1 not
  float past_10 = -1.0f;    // the same for 10 s
};

// The countdown voice is synced to the 10.5 s mark of the freeze clock and
// the ticks to the 10 s mark; the cue says how far into each clip to start.
CountdownCues countdown_tick(CountdownWatch& watch, float left, float left_before, bool running, uint32_t round);

// Records whether the countdown runs; true when it just stopped.
bool countdown_halt(CountdownWatch& watch, bool running);

}  // namespace qm
