/*
 * Checks team_balance_pick, which returns indices of members to move off the bigger side so that
 * Trolls and Hunters end up differing by no more than the limit. Each move shrinks the gap by two,
 * so 5 against 1 at limit 1 needs two moves to reach 3 against 3. The table fixes the order: bots
 * before humans, the highest id first within each, and fixed members are never picked. Members on
 * neither side are not counted, a limit below 1 acts as 1, and max_picks caps how many indices are
 * written.
 */
#include "sim/team_balance.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/team.h"

namespace qm::team_balance_test {
namespace {

constexpr uint8_t T = TEAM_TROLLS;
constexpr uint8_t H = TEAM_HUNTERS;

// Going by the table's results, the second field marks a bot and the third marks a member that may
// never move.
BalanceMember human(uint32_t id, uint8_t team) { return BalanceMember{id, 0, 0, team}; }
BalanceMember bot(uint32_t id, uint8_t team) { return BalanceMember{id, 1, 0, team}; }
BalanceMember fixed(uint32_t id, uint8_t team) { return BalanceMember{id, 0, 1, team}; }

// The buffer holds 64 entries preset to -1, so max_picks must stay at or below 64. The result is
// cut to the returned count, so only the written indices remain.
std::vector<int32_t> pick(const std::vector<BalanceMember>& members, int32_t limit, int32_t max_picks = 64) {
  std::vector<int32_t> picks(64, -1);
  const int32_t n =
      team_balance_pick(members.data(), static_cast<int32_t>(members.size()), limit, picks.data(), max_picks);
  picks.resize(n);
  return picks;
}

// Picks are indices into members, not ids. In the bots-first case bot 9 is index 2, bot 3 is index
// 1 and human 7 is index 0, moved while 7 against 0 comes down to 4 against 3.
TEST(TeamBalance, Table) {
  struct Case {
    const char* what;
    std::vector<BalanceMember> members;
    int32_t limit;
    int32_t max_picks;
    std::vector<int32_t> picks;
  };
  const Case cases[] = {
      {"5 against 1, limit 1: two move to make 3 against 3",
       {human(1, T), human(2, T), human(3, T), human(4, T), human(5, T), human(6, H)}, 1, 64, {4, 3}},
      {"3 against 1 is within a limit of 2", {human(1, T), human(2, T), human(3, T), human(4, H)}, 2, 64, {}},
      {"3 against 1 with limit 1 moves one", {human(1, T), human(2, T), human(3, T), human(4, H)}, 1, 64, {2}},
      {"a limit of 0 counts as 1", {human(1, T), human(2, T), human(3, T), human(4, H)}, 0, 64, {2}},
      {"a negative limit counts as 1", {human(1, T), human(2, T), human(3, T), human(4, H)}, -5, 64, {2}},
      {"every Troll fixed: nothing moves", {fixed(1, T), fixed(2, T), fixed(3, T), fixed(4, T)}, 1, 64, {}},
      {"bots first, the highest id first, then humans",
       {human(7, T), bot(3, T), bot(9, T), human(1, T), human(2, T), human(4, T), human(5, T)}, 1, 64, {2, 1, 0}},
      {"members off the sides count for neither and never move",
       {BalanceMember{99, 1, 0, TEAM_NONE}, BalanceMember{98, 1, 0, 7}, human(1, T), human(2, T), human(3, H)}, 1,
       64, {}},
      {"the Hunters can be the bigger side",
       {human(1, T), bot(2, H), human(3, H), bot(4, H), human(20, H)}, 1, 64, {3}},
      {"max_picks 1 with a difference of 6", {bot(1, T), bot(2, T), bot(3, T), bot(4, T), bot(5, T), bot(6, T)}, 1,
       1, {5}},
      {"a fixed member is passed over for the next",
       {fixed(50, T), human(1, T), human(2, T), human(3, T), human(4, H)}, 1, 64, {3}},
      {"too few movable members: it stops when none is left",
       {fixed(1, T), fixed(2, T), human(3, T), fixed(4, T), fixed(5, T)}, 1, 64, {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(pick(c.members, c.limit, c.max_picks), c.picks) << c.what;
}

// Zero max_picks, zero members or a null array makes it return 0 without touching picks. With
// room, 3 against 0 at limit 1 needs one move to reach 2 against 1.
TEST(TeamBalance, NothingToDoWithoutMembersOrRoom) {
  const BalanceMember members[] = {human(1, T), human(2, T), human(3, T)};
  int32_t picks[4] = {-1, -1, -1, -1};
  EXPECT_EQ(team_balance_pick(members, 3, 1, picks, 0), 0);
  EXPECT_EQ(team_balance_pick(members, 0, 1, picks, 4), 0);
  EXPECT_EQ(team_balance_pick(nullptr, 3, 1, picks, 4), 0);
  EXPECT_EQ(team_balance_pick(members, 3, 1, nullptr, 4), 0);
  EXPECT_EQ(picks[0], -1);
  EXPECT_EQ(team_balance_pick(members, 3, 1, picks, 4), 1);
}

}  // namespace
}  // namespace qm::team_balance_test
