// A round-by-round record of one match for match history: who played, on
// which side, and what each player did in each round, stored as stat deltas
// per player and round.
//
//   auto record = std::make_unique<MatchRecord>();  // large: keep it on the heap, reuse it
//   match_record_begin(*record, rounds, score_vars, tick, presences.list.data(), presences.count);  // match start
//   match_record_round_start(*record, rounds, tick, list, count);                // every later round start
//   match_record_chase(*record, rounds, tick);                                   // the chase begins
//   match_record_round_end(*record, rounds, tick, list, count, trolls_alive);    // a round ends
//   match_record_join(*record, presence);  match_record_leave(*record, presence, rounds.round, in_play);
//   match_record_drop(*record);                                                  // the match was dropped
//
// Every player's `base` holds its counters as of the last rebase; a line gets
// the difference to the counters now. The capacities are fixed: a player,
// round or line that does not fit sets `overflow` and is left out, and the
// record keeps what it had.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/rounds.h"
#include "sim/score.h"

namespace qm {

constexpr int MATCH_PLAYERS_MAX = 128;
constexpr int MATCH_ROUNDS_MAX = 99;
constexpr int MATCH_LINES_MAX = 4096;
constexpr int MATCH_PRESENCES_MAX = 65;
constexpr int MATCH_NAME_BYTES = 25;

// Flag bits of a MatchLine.
enum : uint8_t {
  MATCH_LINE_PLAYED = 1,    // did not sit the round out
  MATCH_LINE_SURVIVED = 2,  // lived through the whole chase as a Troll
  MATCH_LINE_WON = 4,       // its side won
  MATCH_LINE_LEFT = 8,      // left during the round
};

// One participant as the server reports it.
struct MatchPresence {
  uint32_t id = 0;     // 0 is the local player
  uint64_t key = 0;    // a remote player's first identity value; 0 for bots and the local player
  uint64_t key2 = 0;   // its second identity value; 0 when none
  std::string_view name;
  uint8_t bot = 0;
  uint8_t team = 0;    // Team
  uint8_t no_pay = 0;  // bit 0: sits the current round out
  uint8_t dead = 0;
  const PlayerStats* stats = nullptr;  // live counters, or none
};

struct MatchPresences {
  std::array<MatchPresence, MATCH_PRESENCES_MAX> list{};
  int32_t count = 0;
};

struct MatchRound {
  uint8_t result = 0;        // RoundResult
  uint8_t trolls_group = 0;  // the group hiding in that round
  uint8_t trolls_alive = 0;  // at the round's end
  uint32_t start_tick = 0;
  uint32_t chase_tick = 0;  // 0 until the chase began
  uint32_t end_tick = 0;    // 0 until the round ended
};

struct MatchPlayer {
  uint32_t id = 0;
  uint64_t key = 0;
  uint64_t key2 = 0;
  std::array<char, MATCH_NAME_BYTES + 1> name{};  // zero-terminated
  uint8_t bot = 0;
  uint8_t present = 0;  // in the game now
  PlayerStats base;     // what the next line's deltas are measured from
};

struct MatchLine {
  uint8_t player = 0;  // index into player_list
  uint8_t round = 0;   // 1 to 99
  uint8_t team = 0;    // Team in that round
  uint8_t flags = 0;   // MATCH_LINE_ bits
  int16_t score = 0;   // stats_score of stats, clamped to int16
  PlayerStats stats;   // what the player did in the round
};

struct MatchRecord {
  uint8_t active = 0;    // a match is being recorded
  uint8_t finished = 0;  // the recorded match reached its end
  uint8_t overflow = 0;  // a capacity was exceeded; cleared only by match_record_begin
  uint32_t match = 0;    // the Rounds' match count at the start
  std::array<uint8_t, 2> team_names{};
  std::array<int32_t, 2> wins{};  // after the last recorded round
  int32_t winner = -1;            // group of a finished match; -1 for a draw or unfinished
  ScoreVars score_vars;           // as at the match start
  int32_t round_count = 0;        // the highest round number recorded
  int32_t player_count = 0;
  int32_t line_count = 0;
  std::array<MatchRound, MATCH_ROUNDS_MAX> round_list{};  // entry r - 1 is round r
  std::array<MatchPlayer, MATCH_PLAYERS_MAX> player_list{};
  std::array<MatchLine, MATCH_LINES_MAX> line_list{};  // in the order written, rounds ascending
};

// One player's sums over its lines.
struct MatchTotals {
  PlayerStats stats;
  int32_t score = 0;
  int32_t rounds_played = 0;  // lines with MATCH_LINE_PLAYED
  int32_t first_round = 0;
  int32_t last_round = 0;
  int32_t last_group = -1;  // group of its last line; -1 when that line gives none
  uint8_t left_early = 0;
};

// Starts recording a match: clears the record, records the Rounds' current
// round and takes every presence's counters as its base.
void match_record_begin(MatchRecord& record, const Rounds& rounds, const ScoreVars& score_vars, uint32_t now,
                        const MatchPresence* list, int32_t count);

// The functions below do nothing unless a match is being recorded.

// Records the start of the Rounds' current round and rebases every presence.
void match_record_round_start(MatchRecord& record, const Rounds& rounds, uint32_t now, const MatchPresence* list,
                              int32_t count);

void match_record_chase(MatchRecord& record, const Rounds& rounds, uint32_t now);

// Writes the ended round and a line for every presence on a side; a decided
// match finishes the record.
void match_record_round_end(MatchRecord& record, const Rounds& rounds, uint32_t now, const MatchPresence* list,
                            int32_t count, int32_t trolls_alive);

void match_record_join(MatchRecord& record, const MatchPresence& presence);

// Marks the player gone; one who leaves a round it was in play for gets the
// round's line so far, flagged as left.
void match_record_leave(MatchRecord& record, const MatchPresence& presence, int32_t round, bool in_play);

// Stops recording and forgets the contents.
void match_record_drop(MatchRecord& record);

// The group (0 or 1) of a line's side in its round; -1 when the line has no
// side or names a round not recorded.
int32_t match_line_team(const MatchRecord& record, const MatchLine& line);

// Sums of a player's lines (by player_list index).
MatchTotals match_player_totals(const MatchRecord& record, int32_t player);

}  // namespace qm
