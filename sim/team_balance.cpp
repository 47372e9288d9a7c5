/*
 * Chooses which members to move off the larger side until Trolls and Hunters differ by at most the
 * allowed gap, writing member indices into picks and returning how many. The members array is not
 * changed, and the counts assume each pick switches sides. Fixed members are never picked, and
 * each pick prefers bots, then the highest id.
 */
#include "sim/team_balance.h"

#include <cstdlib>

#include "sim/team.h"

namespace qm {

namespace {

bool already_picked(const int32_t* picks, int32_t written, int32_t index) {
  for (int32_t i = 0; i < written; ++i) {
    if (picks[i] == index) return true;
  }
  return false;
}

// Whether `later` is moved before `chosen`: bots first, then the higher id.
bool goes_before(const BalanceMember& later, const BalanceMember& chosen) {
  if (later.bot == 1 && (chosen.bot & 1) == 0) return true;
  return later.bot == chosen.bot && later.id > chosen.id;
}

}  // namespace

int32_t team_balance_pick(const BalanceMember* members, int32_t count, int32_t limit, int32_t* picks,
                          int32_t max_picks) {
  if (max_picks < 1 || count < 1 || members == nullptr || picks == nullptr) return 0;
  int32_t trolls = 0;
  int32_t hunters = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (members[i].team == TEAM_TROLLS) trolls += 1;
    if (members[i].team == TEAM_HUNTERS) hunters += 1;
  }
  // A limit below 2 counts as 1. Example: 6 Trolls, 2 Hunters and allowed 1: two picks from the
  // Trolls leave 4 and 4.
  const int32_t allowed = limit >= 2 ? limit : 1;

  int32_t written = 0;
  while (std::abs(trolls - hunters) > allowed) {
    const uint8_t bigger = trolls > hunters ? TEAM_TROLLS : TEAM_HUNTERS;
    int32_t chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
      const BalanceMember& m = members[i];
      if (m.team != bigger || (m.fixed & 1) != 0 || already_picked(picks, written, i)) continue;
      if (chosen < 0 || goes_before(m, members[chosen])) chosen = i;
    }
    // Stops early when the bigger side has no movable member left.
    if (chosen < 0) break;
    picks[written++] = chosen;
    if (bigger == TEAM_TROLLS) {
      trolls -= 1;
      hunters += 1;
    } else {
      hunters -= 1;
      trolls += 1;
    }
    if (written == max_picks) break;
  }
  return written;
}

}  // namespace qm
