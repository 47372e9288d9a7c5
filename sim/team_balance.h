// Automatic team balance: which participants move from the bigger side to the
// smaller one so that the sides differ by at most a limit. The caller builds
// the member list and carries out the moves.
//
//   BalanceMember members[64];  // one per participant; the local player fixed
//   int32_t picks[64];
//   const int32_t n = team_balance_pick(members, count, limit, picks, 64);
//   for (int32_t i = 0; i < n; ++i) ... move members[picks[i]] to the other side ...
#pragma once

#include <cstdint>

namespace qm {

struct BalanceMember {
  uint32_t id = 0;
  uint8_t bot = 0;    // 1 for a bot; bots move before humans
  uint8_t fixed = 0;  // bit 0: never moved
  uint8_t team = 0;   // Team; values other than Trolls and Hunters count for neither side
};

// Writes member indices into picks in the order they are to be moved and
// returns how many. Moves go one at a time from the bigger side while the
// sides differ by more than the limit (a limit below 2 counts as 1); on each
// side bots go first and the highest id first. Fixed members never move. At
// most max_picks are written.
int32_t team_balance_pick(const BalanceMember* members, int32_t count, int32_t limit, int32_t* picks,
                          int32_t max_picks);

}  // namespace qm
