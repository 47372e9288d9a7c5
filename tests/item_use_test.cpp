/*
 * Tests item use on the server: stick swings, medicine, fireworks, smoke bombs and the ladder
 * check on a swing's path. Each test builds a TickField, places bodies, rebuilds the ActorTable
 * and calls use_item with an actor index and a button mask. It then checks the hands state,
 * vitals, inventory, logs and the ServerTickResult. Index 0 is the local player and added bodies
 * follow in the order they were added, so the first bot is index 1. The table must be rebuilt
 * after any body is added or moved, or use_item works from stale positions.
 */
#include "server/item_use.h"

#include <gtest/gtest.h>

#include <string>

#include "server/tick_actors.h"
#include "server_tick_fixtures.h"
#include "sim/brush.h"
#include "sim/item_world.h"
#include "sim/round_pay.h"

namespace qm::item_use_test {
namespace {

using test::TickField;

// Fixture for most tests. result is never reset between calls, so flags such as hit_given add up
// over every use within one test.
struct ItemUse : ::testing::Test {
  TickField f;
  ServerTickResult result;
  ActorTable actors;

  // A fixture that failed to start stops the test here, before any body is added.
  void SetUp() override { ASSERT_TRUE(f.started); }

  // Read fresh on each call, so a cvar changed through f.run takes effect on the next use.
  ItemVars vars() const { return item_vars_from_cvars(f.commands.cvars); }
  void at_tick(uint32_t t) { f.server->tick = t; }

  // One call of item use for actor k at the server's current tick.
  void use(uint32_t k, uint16_t buttons) {
    // Rebuilt on every call so bodies added, moved or changed since the last use are seen.
    actor_table_build(*f.server, actors);
    use_item(*f.server, actors, k, buttons, vars(), result);
  }
  ServerBot& bot(size_t i) { return f.server->bots[i]; }
};

// With the default settings a troll 60 ahead at eye level takes one stick hit: 100 hp falls to 60
// and the hitter earns 20.
TEST_F(ItemUse, StickHitsTheEnemyInFront) {
  ServerBot& troll = f.add_body(TEAM_TROLLS, Vec3{60, 0, 36});
  const int32_t money = f.server->player_inventory.money;
  at_tick(10);
  use(0, IN_ATTACK);
  EXPECT_EQ(troll.vitals.hp, 60.0f);
  EXPECT_EQ(troll.vitals.cause, DAMAGE_STICK);
  ASSERT_EQ(troll.hitters.count, 1);
  EXPECT_EQ(troll.hitters.ids[0], 0u);
  EXPECT_EQ(f.server->player_stats.hits, 1);
  EXPECT_EQ(f.server->player_inventory.money, money + 20);
  EXPECT_EQ(f.server->items.hit_count, 1u);
  EXPECT_EQ(result.hit_given, 1);
  const ItemHands& h = f.server->player_hands;
  EXPECT_EQ(h.swung, 1);
  EXPECT_EQ(h.last_swing_hit, 1);
  EXPECT_EQ(h.last_swing_tick, 10u);
  EXPECT_EQ(h.use_motion, 1);
  EXPECT_EQ(h.used_item, ITEM_STICK);
  EXPECT_EQ(h.use_count, 1);
  // Standing on the ground the hitter is slowed at once.
  EXPECT_EQ(h.slow_until, 10u + ticks_after(vars().stick_slow_time));
  EXPECT_EQ(h.slow_on_landing, 0);
}

// The teammate at 50 is well inside reach but is skipped because it is on the hitter's own team.
TEST_F(ItemUse, StickMissesTeammatesAndThoseOutOfReach) {
  ServerBot& mate = f.add_body(TEAM_HUNTERS, Vec3{50, 0, 36});
  ServerBot& far = f.add_body(TEAM_TROLLS, Vec3{140, 0, 36});  // grown box from x = 116: past the 64 reach
  use(0, IN_ATTACK);
  EXPECT_EQ(mate.vitals.hp, 100.0f);
  EXPECT_EQ(far.vitals.hp, 100.0f);
  EXPECT_EQ(f.server->player_hands.swung, 1);  // a miss is a swing all the same
  EXPECT_EQ(f.server->player_hands.last_swing_hit, 0);
  EXPECT_EQ(result.hit_given, 0);
}

// A 256 range puts both trolls in reach; the one at 120 is entered first along the ray, so the one
// at 200 is spared.
TEST_F(ItemUse, TheNearerEntryWinsAndEqualEntriesGoToTheLater) {
  f.run("mp_stick_range 256");
  ServerBot& behind = f.add_body(TEAM_TROLLS, Vec3{200, 0, 36});
  ServerBot& nearer = f.add_body(TEAM_TROLLS, Vec3{120, 0, 36});
  use(0, IN_ATTACK);
  EXPECT_EQ(behind.vitals.hp, 100.0f);
  EXPECT_EQ(nearer.vitals.hp, 60.0f);

  // Side by side at the same distance the ray enters both boxes at once.
  TickField g;
  ServerBot& left = g.add_body(TEAM_TROLLS, Vec3{60, 20, 36});
  ServerBot& right = g.add_body(TEAM_TROLLS, Vec3{60, -20, 36});
  ActorTable t;
  actor_table_build(*g.server, t);
  ServerTickResult r;
  use_item(*g.server, t, 0, IN_ATTACK, item_vars_from_cvars(g.commands.cvars), r);
  EXPECT_EQ(left.vitals.hp, 100.0f);
  EXPECT_EQ(right.vitals.hp, 60.0f);
}

// player_hands is reset before each later swing so the previous swing's cool-down does not refuse
// it.
TEST_F(ItemUse, WallsAndLaddersStopTheStick) {
  f.run("mp_stick_range 256");
  // Across the wall (x = -610..-600).
  f.place_player(Vec3{-560, 600, 36}, 180.0f);
  ServerBot& walled = f.add_body(TEAM_TROLLS, Vec3{-660, 600, 36});
  use(0, IN_ATTACK);
  EXPECT_EQ(walled.vitals.hp, 100.0f);

  // Through the ladder (x = 596..604): ladders are not solid, yet they stop it.
  f.place_player(Vec3{540, -600, 36}, 0.0f);
  ServerBot& laddered = f.add_body(TEAM_TROLLS, Vec3{660, -600, 36});
  f.server->player_hands = ItemHands{};
  use(0, IN_ATTACK);
  EXPECT_EQ(laddered.vitals.hp, 100.0f);

  // The same swing beside the ladder lands.
  f.place_player(Vec3{540, -300, 36}, 0.0f);
  ServerBot& open = f.add_body(TEAM_TROLLS, Vec3{660, -300, 36});
  f.server->player_hands = ItemHands{};
  use(0, IN_ATTACK);
  EXPECT_EQ(open.vitals.hp, 60.0f);
}

// stick_target is called directly with the eye inside the wall; -1 means no target was found.
TEST_F(ItemUse, MuzzleInsideAWallReachesNobody) {
  ServerBot& troll = f.add_body(TEAM_TROLLS, Vec3{-640, 600, 36});
  // Put the body where the eye is inside the wall: no spawn would allow it.
  f.server->player_move.origin = Vec3{-605, 600, 36};
  f.server->player_move.yaw = 180.0f;
  actor_table_build(*f.server, actors);
  EXPECT_EQ(stick_target(*f.server, actors, 0, Vec3{-605, 600, 53}, Vec3{-1, 0, 0}, vars()), -1);
  EXPECT_EQ(troll.vitals.hp, 100.0f);
}

// A ground_entity of -1 means airborne: the slow is deferred (slow_on_landing) and slow_until
// stays 0.
TEST_F(ItemUse, AHitFromTheAirSlowsFromTheLanding) {
  f.add_body(TEAM_TROLLS, Vec3{60, 0, 36});
  f.server->player_move.ground_entity = -1;
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->player_hands.last_swing_hit, 1);
  EXPECT_EQ(f.server->player_hands.slow_on_landing, 1);
  EXPECT_EQ(f.server->player_hands.slow_until, 0u);
}

// 40 hp dies to one 40-point hit. The kill pays 20 on top of the hit's 20, empties the victim's
// smoke and clears its hitters, the absent id 99 included.
TEST_F(ItemUse, AStickKillPaysCountsAndSoundsTheFirstKill) {
  ServerBot& troll = f.add_body(TEAM_TROLLS, Vec3{60, 0, 36}, 180.0f, "Moss");
  troll.vitals.hp = 40.0f;
  inventory_give(troll.inventory, ITEM_SMOKE, 2);
  hitters_add(troll.hitters, 99);  // a hitter who has left by now
  const int32_t money = f.server->player_inventory.money;
  at_tick(500);
  use(0, IN_ATTACK);
  ASSERT_EQ(troll.vitals.dead, 1);
  EXPECT_EQ(troll.inventory.count[ITEM_SMOKE], 0);
  EXPECT_EQ(f.server->player_inventory.money, money + 40);  // hit and kill
  EXPECT_EQ(f.server->player_stats.kills, 1);
  EXPECT_EQ(troll.stats.deaths, 1);
  EXPECT_EQ(troll.hitters.count, 0);
  EXPECT_EQ(f.server->player_streak, 1);
  EXPECT_EQ(f.server->first_kill_done, 1);
  ASSERT_EQ(f.server->death_notices.count, 1u);
  const DeathNotice& n = f.server->death_notices.entries[0];
  EXPECT_EQ(n.cause, DAMAGE_STICK);
  EXPECT_EQ(n.killer, 0u);
  EXPECT_EQ(n.victim, troll.id);
  EXPECT_EQ(n.killer_team, TEAM_HUNTERS);
  EXPECT_EQ(n.victim_team, TEAM_TROLLS);
  EXPECT_EQ(n.streak, 1);
  EXPECT_EQ(n.sound, 1);  // the round's first kill
  EXPECT_TRUE(f.logged("New Morvandel Player killed Moss with a stick"));
  EXPECT_EQ(result.player_died, 0);

  // A second kill in the same round is no longer the first.
  ServerBot& other = f.add_body(TEAM_TROLLS, Vec3{0, 60, 36});
  other.vitals.hp = 10.0f;
  f.server->player_move.yaw = 90.0f;
  at_tick(800);
  use(0, 0);
  use(0, IN_ATTACK);
  ASSERT_EQ(other.vitals.dead, 1);
  const DeathNotice& second = f.server->death_notices.entries[1];
  EXPECT_EQ(second.streak, 2);
  EXPECT_EQ(second.sound, 2);
}

// The local player is a troll here and the hunter bot is index 1. damage_taken is 30, not the
// stick's 40: only the remaining hp is counted.
TEST_F(ItemUse, ABotsStickKillsTheLocalPlayer) {
  TickField g(TEAM_TROLLS);
  ServerBot& hunter = g.add_body(TEAM_HUNTERS, Vec3{60, 0, 36}, 180.0f, "Ash");
  hunter.move.yaw = 180.0f;
  g.server->player_vitals.hp = 30.0f;
  ActorTable t;
  actor_table_build(*g.server, t);
  ServerTickResult r;
  use_item(*g.server, t, 1, IN_ATTACK, item_vars_from_cvars(g.commands.cvars), r);
  EXPECT_EQ(g.server->player_vitals.dead, 1);
  EXPECT_EQ(r.player_died, 1);
  EXPECT_EQ(r.center_text, "You died: Ash's stick");
  EXPECT_EQ(r.damage_taken, 30.0f);
  EXPECT_EQ(r.hit_given, 0);  // the local player did not swing
  EXPECT_EQ(hunter.streak, 1);
  EXPECT_EQ(hunter.stats.kills, 1);
}

// A tick is 0.01 s. The miss at 100 is ready again at 150. The fresh press at 161 is refused and
// logged as 0.11 s after that swing; the press at 171 falls in the same cool-down and is refused
// silently. The swing at 200 lets the press at 202 log again.
TEST_F(ItemUse, HoldingAttackSwingsAtTheRateAndRefusesOncePerCoolDown) {
  // Nobody near: a miss waits mp_stick_rate (0.5 s).
  at_tick(100);
  use(0, IN_ATTACK);
  ASSERT_EQ(f.server->player_hands.use_count, 1);
  for (uint32_t t = 101; t < 150; ++t) {
    at_tick(t);
    use(0, IN_ATTACK);
  }
  EXPECT_EQ(f.server->player_hands.use_count, 1);
  EXPECT_EQ(f.log_count("QM-ITEM-10"), 0u);  // held, never freshly pressed
  at_tick(150);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->player_hands.use_count, 2);

  // Two fresh presses inside one cool-down print one refusal.
  at_tick(160);
  use(0, 0);
  at_tick(161);
  use(0, IN_ATTACK);
  at_tick(170);
  use(0, 0);
  at_tick(171);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.log_count("QM-ITEM-10"), 1u);
  EXPECT_TRUE(f.logged(
      "QM-ITEM-10 New Morvandel Player: swing refused, 0.11 s after the last (a miss; waits 0.50 s, 2.00 s near "
      "or after a hit)"));
  // After the next swing a refusal may be printed again.
  at_tick(200);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->player_hands.use_count, 3);
  at_tick(201);
  use(0, 0);
  at_tick(202);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.log_count("QM-ITEM-10"), 2u);
}

// After a hit, or with an enemy close in front when swinging, the next swing waits 200 ticks;
// otherwise it waits 50. From these cases the near range in front lies between 300 and 400.
TEST_F(ItemUse, AHitOrAnEnemyInSightMakesTheStickWaitLonger) {
  struct Case {
    const char* what;
    Vec3 troll;
    bool hit_first;
    uint32_t ready_after;
  };
  const Case cases[] = {
      {"a hit", Vec3{60, 0, 36}, true, 200},
      {"an enemy close in front", Vec3{300, 0, 36}, false, 200},
      {"an enemy close behind", Vec3{-300, 0, 36}, false, 50},
      {"an enemy beyond the near range", Vec3{400, 0, 36}, false, 50},
  };
  for (const Case& c : cases) {
    TickField g;
    g.add_body(TEAM_TROLLS, c.troll);
    const ItemVars iv = item_vars_from_cvars(g.commands.cvars);
    ActorTable t;
    actor_table_build(*g.server, t);
    ServerTickResult r;
    // Tick 1000 keeps the swing clear of any cool-down from tick 0.
    g.server->tick = 1000;
    use_item(*g.server, t, 0, IN_ATTACK, iv, r);
    EXPECT_EQ(g.server->player_hands.last_swing_hit, c.hit_first ? 1 : 0) << c.what;
    // One tick short of the wait must still be refused and the exact tick must be ready, which
    // pins the boundary.
    g.server->tick = 1000 + c.ready_after - 1;
    EXPECT_FALSE(stick_ready(*g.server, t, 0, iv)) << c.what;
    g.server->tick = 1000 + c.ready_after;
    EXPECT_TRUE(stick_ready(*g.server, t, 0, iv)) << c.what;
  }
}

// Indices 0, 1 and 2 are the local troll, a plain bot and a remote bot. At full hp no medicine is
// used and no cool-down is set. Only the local player (player_text) and the remote bot (message)
// are told, which is why exactly two log lines appear.
TEST_F(ItemUse, MedicineHealsOrStaysInTheBag) {
  TickField g(TEAM_TROLLS);
  ServerBot& bot = g.add_body(TEAM_TROLLS, Vec3{-300, 0, 36});
  ServerBot& remote = g.add_body(TEAM_TROLLS, Vec3{-300, 100, 36}, 0.0f, "Far");
  remote.remote = 1;
  for (Inventory* inv : {&g.server->player_inventory, &bot.inventory, &remote.inventory}) {
    inventory_give(*inv, ITEM_MEDICINE, 2);
    inventory_select(*inv, ITEM_MEDICINE);
  }
  const ItemVars iv = item_vars_from_cvars(g.commands.cvars);
  ActorTable t;
  actor_table_build(*g.server, t);
  ServerTickResult r;
  // Full health: nothing used, and only humans are told.
  use_item(*g.server, t, 0, IN_ATTACK, iv, r);
  use_item(*g.server, t, 1, IN_ATTACK, iv, r);
  use_item(*g.server, t, 2, IN_ATTACK, iv, r);
  const std::string full = "QM-ITEM-06 Full health: the medicine stays in the bag";
  EXPECT_EQ(r.player_text, full);
  EXPECT_EQ(remote.message, full);
  EXPECT_TRUE(g.logged(full));
  EXPECT_TRUE(g.logged("Far: " + full));
  EXPECT_EQ(g.log_count("Full health"), 2u);
  EXPECT_EQ(g.server->player_inventory.count[ITEM_MEDICINE], 2);
  EXPECT_EQ(bot.inventory.count[ITEM_MEDICINE], 2);
  EXPECT_EQ(g.server->player_hands.next_use_tick, 0u);

  struct Case {
    float hp;
    const char* heal;
    const char* text;
    float after;
  };
  // Healing caps at 100, so 95 + 30 shows +5. The HP text rounds the heal: 12.5 shows +13, while
  // hp really becomes 62.5.
  const Case cases[] = {
      {50.0f, "30", "+30 HP", 80.0f}, {95.0f, "30", "+5 HP", 100.0f}, {50.0f, "12.5", "+13 HP", 62.5f}};
  for (const Case& c : cases) {
    g.run(std::string("mp_medicine_heal ") + c.heal);
    const ItemVars heal_vars = item_vars_from_cvars(g.commands.cvars);
    inventory_give(g.server->player_inventory, ITEM_MEDICINE, 1);
    inventory_select(g.server->player_inventory, ITEM_MEDICINE);
    g.server->player_vitals.hp = c.hp;
    // Clearing attack_held makes each pass a fresh press, and adding 1000 ticks clears the
    // previous heal's 100-tick cool-down.
    g.server->player_hands.attack_held = 0;
    g.server->tick += 1000;
    const uint8_t before = g.server->player_inventory.count[ITEM_MEDICINE];
    ServerTickResult healed;
    use_item(*g.server, t, 0, IN_ATTACK, heal_vars, healed);
    EXPECT_EQ(healed.player_text, c.text) << c.heal;
    EXPECT_EQ(g.server->player_vitals.hp, c.after) << c.heal;
    EXPECT_EQ(g.server->player_inventory.count[ITEM_MEDICINE], before - 1) << c.heal;
    EXPECT_EQ(g.server->player_hands.next_use_tick, g.server->tick + 100) << c.heal;
    EXPECT_EQ(g.server->player_hands.use_motion, 3) << c.heal;
  }
  // A bot's heal is silent.
  bot.vitals.hp = 10.0f;
  ServerTickResult quiet;
  use_item(*g.server, t, 1, 0, iv, quiet);
  use_item(*g.server, t, 1, IN_ATTACK, iv, quiet);
  EXPECT_EQ(bot.vitals.hp, 40.0f);
  EXPECT_TRUE(quiet.player_text.empty());
}

// A firework launched at tick 10 sets next_use_tick to 110. At 200 the button is still held from
// tick 10, so nothing launches until a release and a new press.
TEST_F(ItemUse, FireworksAndSmokeNeedAFreshPress) {
  inventory_give(f.server->player_inventory, ITEM_FIREWORK, 2);
  inventory_select(f.server->player_inventory, ITEM_FIREWORK);
  at_tick(10);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->items.firework_count, 1u);
  EXPECT_EQ(f.server->player_inventory.count[ITEM_FIREWORK], 1);
  EXPECT_EQ(f.server->player_hands.next_use_tick, 110u);
  EXPECT_EQ(f.server->player_hands.use_motion, 4);
  EXPECT_TRUE(f.logged("New Morvandel Player launched a firework: a Troll was seen there"));
  // Still held once the wait is over: nothing.
  at_tick(200);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->player_inventory.count[ITEM_FIREWORK], 1);
  // Released and pressed again: the second goes up.
  use(0, 0);
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->items.firework_count, 2u);
  EXPECT_EQ(f.server->player_inventory.count[ITEM_FIREWORK], 0);
  // Each firework knows who launched it.
  ServerBot& hunter = f.add_body(TEAM_HUNTERS, Vec3{300, 0, 36});
  // The hunter must differ from the local player for the launcher check below to tell the two
  // apart.
  ASSERT_NE(hunter.id, LOCAL_PLAYER_ID);
  inventory_give(hunter.inventory, ITEM_FIREWORK, 1);
  inventory_select(hunter.inventory, ITEM_FIREWORK);
  // The hunter is the first added body, hence actor index 1.
  use(1, IN_ATTACK);
  ASSERT_EQ(f.server->items.firework_count, 3u);
  EXPECT_EQ(f.server->items.fireworks[0].launcher, LOCAL_PLAYER_ID);
  EXPECT_EQ(f.server->items.fireworks[2].launcher, hunter.id);

  TickField g(TEAM_TROLLS);
  inventory_give(g.server->player_inventory, ITEM_SMOKE, 2);
  inventory_select(g.server->player_inventory, ITEM_SMOKE);
  ActorTable t;
  actor_table_build(*g.server, t);
  ServerTickResult r;
  const ItemVars iv = item_vars_from_cvars(g.commands.cvars);
  // g's local player is a troll, who throws smoke. use_motion 2 marks a throw, against 4 for a
  // firework and 3 for medicine.
  use_item(*g.server, t, 0, IN_ATTACK, iv, r);
  EXPECT_EQ(g.server->items.bomb_count, 1u);
  EXPECT_EQ(g.server->player_hands.use_motion, 2);
  EXPECT_EQ(g.server->player_hands.used_item, ITEM_SMOKE);
  g.server->tick = 50;  // released and pressed, but before mp_item_rate has passed
  use_item(*g.server, t, 0, 0, iv, r);
  use_item(*g.server, t, 0, IN_ATTACK, iv, r);
  EXPECT_EQ(g.server->items.bomb_count, 1u);
  EXPECT_EQ(g.server->player_inventory.count[ITEM_SMOKE], 1);
}

// Being dead blocks the swing, yet attack_held is still updated from the buttons.
TEST_F(ItemUse, TheDeadUseNothingButTheirButtonIsStillTracked) {
  f.add_body(TEAM_TROLLS, Vec3{60, 0, 36});
  f.server->player_vitals.dead = 1;
  use(0, IN_ATTACK);
  EXPECT_EQ(f.server->player_hands.swung, 0);
  EXPECT_EQ(f.server->player_hands.attack_held, 1);
}

TEST(LadderClear, FirstLadderAlongTheSegment) {
  const CollisionBrush ladder = make_box_brush(Vec3{10, -50, -50}, Vec3{12, 50, 50}, CONTENTS_LADDER);
  const CollisionBrush side_ladder = make_box_brush(Vec3{10, 200, -50}, Vec3{12, 300, 50}, CONTENTS_LADDER);
  const CollisionBrush wall = make_box_brush(Vec3{10, -50, -50}, Vec3{12, 50, 50}, CONTENTS_SOLID);
  // Min above max on every axis gives an empty box, so these cases have no swinger or victim box
  // to exclude.
  const Vec3 none_min{1, 1, 1}, none_max{-1, -1, -1};
  const Vec3 start{0, 0, 0}, end{100, 0, 0};
  struct Case {
    const char* what;
    std::vector<CollisionBrush> brushes;
    Vec3 a_min, a_max, b_min, b_max;
    float expect;
  };
  const Case cases[] = {
      // 101 steps of 100/101: the probe (half 2) first touches x = 10 at step 9.
      {"a ladder across", {ladder}, none_min, none_max, none_min, none_max, 9.0f / 101.0f},
      {"nothing", {}, none_min, none_max, none_min, none_max, 1.0f},
      {"a solid wall is no ladder", {wall}, none_min, none_max, none_min, none_max, 1.0f},
      {"a ladder off to the side", {side_ladder}, none_min, none_max, none_min, none_max, 1.0f},
      {"inside the swinger's box", {ladder}, Vec3{-16, -16, -16}, Vec3{16, 16, 16}, none_min, none_max, 1.0f},
      {"inside the victim's box", {ladder}, none_min, none_max, Vec3{5, -16, -16}, Vec3{30, 16, 16}, 1.0f},
  };
  for (const Case& c : cases) {
    // The fractions are compared exactly, so the stepping must give exactly 9/101 for the ladder
    // across and 1.0 for every clear case.
    EXPECT_EQ(ladder_clear(c.brushes, start, end, c.a_min, c.a_max, c.b_min, c.b_max), c.expect) << c.what;
  }
}

}  // namespace
}  // namespace qm::item_use_test
