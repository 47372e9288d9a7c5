/*
 * Tests credit_death, which counts the victim's death, gives the kill to the killer when that
 * player is still present, credits every other listed hitter with an assist and the assist reward
 * capped by mp_maxmoney, and empties the hitter list. TickField supplies the server, its local
 * player and bot bodies; each case fills a hitter list with hitters_add before the call.
 */
#include "server/death_credit.h"

#include <gtest/gtest.h>

#include "server_tick_fixtures.h"

namespace qm::death_credit_test {
namespace {

using test::TickField;

TEST(CreditDeath, KillerGetsTheKillOtherHittersTheirAssists) {
  TickField f;
  ServerBot& victim = f.add_body(TEAM_TROLLS, Vec3{-300, 0, 36});
  ServerBot& second = f.add_body(TEAM_HUNTERS, Vec3{300, 0, 36});
  hitters_add(victim.hitters, LOCAL_PLAYER_ID);
  hitters_add(victim.hitters, second.id);
  // An id with no body stands for a hitter that has left: it gets nothing and is still cleared
  // from the list.
  hitters_add(victim.hitters, 77);  // has left the server: skipped
  const ItemVars iv = item_vars_from_cvars(f.commands.cvars);
  const int32_t my_money = f.server->player_inventory.money;
  const int32_t second_money = second.inventory.money;

  credit_death(*f.server, victim.stats, victim.hitters, LOCAL_PLAYER_ID, iv);
  EXPECT_EQ(victim.stats.deaths, 1);
  // Being in the hitter list does not give the killer an assist on top of the kill.
  EXPECT_EQ(victim.hitters.count, 0);
  EXPECT_EQ(f.server->player_stats.kills, 1);
  EXPECT_EQ(f.server->player_stats.assists, 0);
  EXPECT_EQ(f.server->player_inventory.money, my_money);  // the killer's money is paid at the hit
  EXPECT_EQ(second.stats.assists, 1);
  EXPECT_EQ(second.stats.kills, 0);
  EXPECT_EQ(second.inventory.money, second_money + iv.reward_assist);
}

TEST(CreditDeath, ADeathNobodyCausedPaysEveryHitterAndStopsAtTheMostMoney) {
  TickField f(TEAM_TROLLS);
  ServerBot& a = f.add_body(TEAM_HUNTERS, Vec3{300, 0, 36});
  ServerBot& b = f.add_body(TEAM_HUNTERS, Vec3{300, 100, 36});
  // The cap is set before item_vars_from_cvars, so iv reads 16000.
  f.run("mp_maxmoney 16000");
  const ItemVars iv = item_vars_from_cvars(f.commands.cvars);
  a.inventory.money = 15990;
  b.inventory.money = 0;
  hitters_add(f.server->player_hitters, a.id);
  hitters_add(f.server->player_hitters, b.id);

  credit_death(*f.server, f.server->player_stats, f.server->player_hitters, NO_PLAYER, iv);
  EXPECT_EQ(f.server->player_stats.deaths, 1);
  EXPECT_EQ(a.stats.assists, 1);
  EXPECT_EQ(b.stats.assists, 1);
  EXPECT_EQ(a.stats.kills + b.stats.kills, 0);
  // 15990 plus the reward is capped at 16000, so this holds only if reward_assist is at least 10.
  EXPECT_EQ(a.inventory.money, 16000);
  EXPECT_EQ(b.inventory.money, iv.reward_assist);
  EXPECT_EQ(f.server->player_hitters.count, 0);
}

TEST(CreditDeath, AKillerWhoHasLeftCountsForNobody) {
  TickField f;
  ServerBot& victim = f.add_body(TEAM_TROLLS, Vec3{-300, 0, 36});
  // Id 55 has no body: the death still counts, and no one's kills go up.
  credit_death(*f.server, victim.stats, victim.hitters, 55, item_vars_from_cvars(f.commands.cvars));
  EXPECT_EQ(victim.stats.deaths, 1);
  EXPECT_EQ(f.server->player_stats.kills, 0);
}

}  // namespace
}  // namespace qm::death_credit_test
