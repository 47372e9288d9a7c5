/*
 * Checks the per-tick turns of server bots and remote participants on the shared test tick field.
 * Bots are bodies given a role, a spawn tick and a fresh brain; remotes are bodies flagged remote
 * whose input each test writes itself. Some tests run the whole server tick with `f.tick()`.
 * Others run only `tick_bots_and_remotes` through `participants_tick`, with a navigation grid of
 * the test's choosing or none, and then advance the server tick by hand. The cases cover mirroring
 * of the movement chain, freeze time, shopping, stick swings, given-up links, dead ends, dancing,
 * fall deaths and respawns, shared teleports, the notice setting and the filling of sense targets.
 */
#include "server/bot_tick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/angles.h"
#include "server/bot_brain.h"
#include "server/nav_grid.h"
#include "server/tick_actors.h"
#include "server_tick_fixtures.h"
#include "sim/items.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/pmove.h"
#include "sim/rounds.h"

namespace qm::bot_tick_test {
namespace {

// The tick field in free play, so that no match starts whoever is on the
// sides.
struct TickField : test::TickField {
  TickField() {
    // The command runs only when the field started; each test asserts `started` itself, so a
    // failed start shows up there rather than here.
    if (started) run("mp_mode kz");
  }
};

// A bot that thinks for itself, made the way a bot joins: a body with a
// fresh brain.
ServerBot& add_bot(TickField& f, Team team, Vec3 origin, float yaw, const char* name) {
  ServerBot& b = f.add_body(team, origin, yaw, name);
  // Hunters get the seeker role and every other team the runner role.
  b.role = team == TEAM_HUNTERS ? BOT_ROLE_SEEKER : BOT_ROLE_RUNNER;
  // `spawn_tick` must be set before `bot_init`; the respawn test rebuilds a brain from just `id`
  // and `spawn_tick` and expects the same brain rng.
  b.spawn_tick = f.server->tick;
  bot_init(b);
  return b;
}

ServerBot& add_remote(TickField& f, Team team, Vec3 origin, float yaw) {
  ServerBot& b = f.add_body(team, origin, yaw, "Visitor");
  // No brain is made; the remote's `input` is whatever the test writes before each tick.
  b.remote = 1;
  b.spawn_tick = f.server->tick;
  return b;
}

// The turns of the other participants alone, with a grid of the test's
// choosing; the server's tick moves on as after a whole tick.
ServerTickResult participants_tick(TickField& f, NavGrid* grid) {
  LocalServer& s = *f.server;
  ServerTickResult r;
  const TickSettings settings = tick_settings_read(s);
  ActorTable actors;
  actor_table_build(s, actors);
  // Results and side effects of the participants' turns land in `r` and on the server; no other
  // part of the tick runs.
  tick_bots_and_remotes(s, actors, settings, grid, r);
  // Done by hand because only part of the tick ran; without it, tick-based timers such as
  // `dance_until` would be computed against a tick that never moves.
  s.tick += 1;
  return r;
}

// A grid of two places 64 units apart with a jump link between them: enough
// for bots to think, and a link to give up.
NavGrid two_place_grid() {
  NavGrid g;
  g.nodes.resize(2);
  g.nodes[0].pos = {400, 400, 36};
  // Node 0 owns the only link, a jump to node 1.
  g.nodes[0].link_count = 1;
  g.nodes[1].pos = {464, 400, 36};
  // Node 1 starts just past that single link and has no links of its own.
  g.nodes[1].first_link = 1;
  NavLink l;
  l.to = 1;
  l.kind = NAV_LINK_JUMP;
  g.links.push_back(l);
  // One failure counter per link, all starting at zero; the given-up-link test reads and presets
  // index 0.
  g.link_failures.assign(1, 0);
  return g;
}

float horizontal_speed(const MoveState& m) {
  return std::sqrt(m.velocity.x * m.velocity.x + m.velocity.y * m.velocity.y);
}

TEST(BotTick, RemotePlayerMovesExactlyAsTheMovementChainDoes) {
  TickField f;
  ASSERT_TRUE(f.started);
  ServerBot& remote = add_remote(f, TEAM_TROLLS, {-300, 300, 36}, 0.0f);
  // Slowed as after a stick hit, so the slow steps of the chain count too.
  remote.hands.slow_until = 1000000;
  MoveState mirror = remote.move;
  ItemHands mirror_hands = remote.hands;
  const MoveVars mv = f.move_vars();
  const ItemVars iv = item_vars_from_cvars(f.commands.cvars);
  for (int i = 0; i < 80; ++i) {
    // Read before `f.tick()` advances the server, so the mirror uses the same tick number the
    // server used for this move.
    const uint32_t tick = f.server->tick;
    // Forward plus strafe for 40 ticks, then forward plus jump, with the yaw turning one degree
    // per tick from 10.
    MoveInput in = f.input(i < 40 ? IN_FORWARD | IN_MOVELEFT : IN_FORWARD | IN_JUMP, 10.0f + i);
    remote.input = in;
    f.tick();
    MoveEvents ev;
    const MoveInput moved = slowed_input(mirror_hands, mirror, in, iv, tick);
    // An empty brush span is passed, so the mirror collides with the world alone.
    pmove_tick(mv, f.server->world.solid, moved, mirror, ev, std::span<const CollisionBrush>());
    cap_slowed_speed(mirror_hands, mirror, mv, iv, tick);
    // Any divergence of the server's movement from the chain `slowed_input` → `pmove_tick` →
    // `cap_slowed_speed` fails on the first differing tick.
    ASSERT_EQ(move_state_hash(remote.move), move_state_hash(mirror)) << "tick " << i;
    ASSERT_EQ(remote.events.count, ev.count) << "tick " << i;
  }
  const float dx = remote.move.origin.x + 300.0f;
  const float dy = remote.move.origin.y - 300.0f;
  EXPECT_GT(std::sqrt(dx * dx + dy * dy), 20.0f);  // it did move, slowed
}

TEST(BotTick, FrozenRemotePlayerOnlyTurns) {
  TickField f;
  ASSERT_TRUE(f.started);
  // Set before the body is added, so the freeze is in force from its spawn tick.
  f.run("mp_freezetime_trolls 5");
  ServerBot& remote = add_remote(f, TEAM_TROLLS, {-300, 300, 36}, 0.0f);
  const Vec3 start = remote.move.origin;
  for (int i = 0; i < 50; ++i) {
    remote.input = f.input(IN_FORWARD | IN_JUMP | IN_ATTACK, 90.0f);
    f.tick();
  }
  EXPECT_EQ(remote.move.origin.x, start.x);
  EXPECT_EQ(remote.move.origin.y, start.y);
  // The yaw still follows the input, but it goes through angle quantization on the way.
  EXPECT_EQ(remote.move.yaw, dequantize_angle(quantize_angle(90.0f)));
}

TEST(BotTick, BotsStandWhileThereIsNoGrid) {
  TickField f;
  ASSERT_TRUE(f.started);
  ServerBot& bot = add_bot(f, TEAM_TROLLS, {-300, 300, 36}, 30.0f, "Stander");
  const Vec3 start = bot.move.origin;
  for (int i = 0; i < 200; ++i) f.tick();
  EXPECT_EQ(bot.move.origin.x, start.x);
  EXPECT_EQ(bot.move.origin.y, start.y);
  EXPECT_EQ(horizontal_speed(bot.move), 0.0f);
  EXPECT_EQ(bot.view.yaw, 30.0f);
  EXPECT_EQ(bot.input.buttons, 0);
  // The bot's input is still written every tick, stamped with the tick just processed, even though
  // its buttons stay empty.
  EXPECT_EQ(bot.input.tick, f.server->tick - 1);
}

TEST(BotTick, BotsShopOnceWithinTheBuyTime) {
  for (const char* items : {"1", "0"}) {
    TickField f;
    ASSERT_TRUE(f.started);
    f.run(std::string("bot_items ") + items);
    ServerBot& bot = add_bot(f, TEAM_HUNTERS, {-300, 300, 36}, 0.0f, "Shopper");
    // Funds are supplied so the purchase depends only on the `bot_items` setting.
    bot.inventory.money = 1000;
    // The buy is due at `ceil(500 * buy_moment)` ticks; for a `buy_moment` of 0.5 that is 250.
    // Nothing is bought after 249 ticks, and the buy is checked three ticks later.
    const uint32_t due = static_cast<uint32_t>(std::ceil(500.0f * bot.brain.buy_moment));
    for (uint32_t i = 0; i + 1 < due; ++i) f.tick();
    EXPECT_EQ(bot.brain.bought, 0) << items;
    for (int i = 0; i < 3; ++i) f.tick();
    const bool on = items[0] == '1';
    EXPECT_EQ(bot.brain.bought, on ? 1 : 0) << items;
    EXPECT_EQ(bot.inventory.count[ITEM_FIREWORK] > 0, on) << items;
    EXPECT_EQ(bot.inventory.count[ITEM_MEDICINE] > 0, on) << items;
  }
}

// A Hunter bot and a Troll 50 units from it, `offset` degrees off its view.
struct MeleeCase {
  TickField f;
  ServerBot* hunter = nullptr;
  ServerBot* troll = nullptr;
  explicit MeleeCase(float offset) {
    hunter = &add_bot(f, TEAM_HUNTERS, {-300, 300, 36}, 0.0f, "Swinger");
    // The stick is put in hand so that a swing can be observed through `hands.swung`.
    inventory_select(hunter->inventory, ITEM_STICK);
    double s = 0.0;
    double c = 0.0;
    det_sincos_deg(offset, &s, &c);
    // The troll stands 50 units from the hunter at `offset` degrees from its yaw of 0; offset 0
    // puts it at (-250, 300, 36).
    const Vec3 at{-300.0f + 50.0f * static_cast<float>(c), 300.0f + 50.0f * static_cast<float>(s), 36.0f};
    troll = &f.add_body(TEAM_TROLLS, at, 0.0f, "Target");
  }
};

TEST(BotTick, BotsSwingAtTrollsInReachAndInsideTheirMeleeCone) {
  struct Case {
    float offset;
    bool swings;
  };
  // Offsets of 25 degrees either side are swung at and 40 is not, so the edge of the melee cone
  // lies between those two.
  const Case cases[] = {{0.0f, true}, {25.0f, true}, {-25.0f, true}, {40.0f, false}, {180.0f, false}};
  for (const Case& c : cases) {
    MeleeCase m(c.offset);
    ASSERT_TRUE(m.f.started);
    m.f.tick();
    EXPECT_EQ(m.hunter->hands.swung, c.swings ? 1 : 0) << c.offset;
    EXPECT_EQ(m.troll->vitals.hp < m.troll->vitals.max_hp, c.swings) << c.offset;
  }
}

TEST(BotTick, FrozenBotsAndEndedRoundsUseNoStick) {
  {
    MeleeCase m(0.0f);
    ASSERT_TRUE(m.f.started);
    m.f.run("mp_freezetime_hunters 10");
    // Restarting the hunter's spawn tick after the freeze setting makes all 20 ticks fall inside
    // its freeze.
    m.hunter->spawn_tick = m.f.server->tick;
    for (int i = 0; i < 20; ++i) m.f.tick();
    EXPECT_EQ(m.hunter->hands.swung, 0);
    EXPECT_EQ(m.troll->vitals.hp, m.troll->vitals.max_hp);
  }
  {
    MeleeCase m(0.0f);
    ASSERT_TRUE(m.f.started);
    m.f.server->rounds.phase = ROUND_PHASE_OVER;
    // Only the participants' turns are driven, with the phase held at over throughout.
    for (int i = 0; i < 20; ++i) participants_tick(m.f, nullptr);
    EXPECT_EQ(m.hunter->hands.swung, 0);
    EXPECT_EQ(m.troll->vitals.hp, m.troll->vitals.max_hp);
  }
}

TEST(BotTick, GivenUpLinksAreCountedAndLogged) {
  TickField f;
  ASSERT_TRUE(f.started);
  NavGrid grid = two_place_grid();
  ServerBot& bot = add_bot(f, TEAM_TROLLS, {-300, 300, 36}, 0.0f, "Climber");

  // Link 0 and node 0 both exist, so this failure is counted, logged with both node positions and
  // cleared to -1.
  bot.brain.failed_link = 0;
  bot.brain.failed_from = 0;
  participants_tick(f, &grid);
  EXPECT_EQ(bot.brain.failed_link, -1);
  EXPECT_TRUE(f.logged("QM-BOT-04 Climber gave up a jump from 400 400 36 to 464 400 36 (failure 1)"));
  EXPECT_EQ(grid.link_failures[0], 1);

  // Presetting nine failures makes the next one the tenth, which changes the log code and adds the
  // note about taking the link last.
  grid.link_failures[0] = 9;
  bot.brain.failed_link = 0;
  participants_tick(f, &grid);
  EXPECT_TRUE(f.logged("QM-BOT-05 Climber gave up a jump from 400 400 36 to 464 400 36 (failure 10): the bots "
                       "take it only when no other way is left"));

  // Links or places the grid does not have are forgotten quietly.
  const size_t lines = f.commands.log.size();
  // The grid has one link and two nodes, so link 7 here and node 5 below are out of range; each is
  // cleared with no log line and no counter change.
  bot.brain.failed_link = 7;
  participants_tick(f, &grid);
  bot.brain.failed_link = 0;
  bot.brain.failed_from = 5;
  participants_tick(f, &grid);
  EXPECT_EQ(bot.brain.failed_link, -1);
  EXPECT_EQ(f.commands.log.size(), lines);
  EXPECT_EQ(grid.link_failures[0], 10);
}

TEST(BotTick, DeadEndsAreLoggedOnce) {
  TickField f;
  ASSERT_TRUE(f.started);
  ServerBot& bot = add_bot(f, TEAM_TROLLS, {-300, 300, 36}, 0.0f, "Stuck");
  // A single dead-end report must produce one log line across two ticks and be cleared.
  bot.brain.dead_end = 1;
  f.tick();
  f.tick();
  EXPECT_EQ(bot.brain.dead_end, 0);
  EXPECT_EQ(f.log_count("QM-BOT-06 Stuck is in a dead end at -300 300 36 (no way on under bot_max_drop): "
                        "it heads off it"),
            1u);
}

TEST(BotTick, BotsDanceOnlyStandingStillOnTheGround) {
  struct Case {
    const char* what;
    float speed;
    bool airborne;
    bool dances;
  };
  const Case cases[] = {
      {"standing", 0.0f, false, true},
      {"sliding", 60.0f, false, false},
      {"in the air", 0.0f, true, false},
  };
  for (const Case& c : cases) {
    TickField f;
    ASSERT_TRUE(f.started);
    // The airborne case starts at z 200, above the standing height of 36, so that bot is off the
    // ground on this tick.
    ServerBot& bot = add_bot(f, TEAM_TROLLS, {-300, 300, c.airborne ? 200.0f : 36.0f}, 0.0f, "Dancer");
    bot.move.velocity.x = c.speed;
    bot.brain.dance_request = 1;
    // A zero wait lets the dance request be handled on this very tick.
    bot.brain.wait_ticks = 0;
    uint32_t rng = f.server->rng;
    const uint32_t tick = f.server->tick;
    participants_tick(f, nullptr);
    EXPECT_EQ(bot.dance_count, c.dances ? 1 : 0) << c.what;
    EXPECT_EQ(bot.brain.dance_request, c.dances ? 0 : 1) << c.what;
    if (!c.dances) continue;
    // The dance move is the low two bits (0 to 3) of the next xorshift32 value from the pre-tick
    // server rng; the server rng afterwards must match the local copy, so exactly that one draw
    // was spent.
    EXPECT_EQ(bot.hands.dance_move, xorshift32_next(rng) & 3u) << c.what;
    EXPECT_EQ(f.server->rng, rng) << c.what;
    EXPECT_EQ(bot.brain.dance_until, tick + 800) << c.what;
    EXPECT_EQ(bot.brain.wait_ticks, 800) << c.what;
  }
}

TEST(BotTick, BotsDieOfFallsAndRespawnWithAFreshBrain) {
  TickField f;
  ASSERT_TRUE(f.started);
  // Starting at z 1500 gives a fall long enough to kill; the flee mood is there to show that
  // respawn resets it.
  ServerBot& bot = add_bot(f, TEAM_TROLLS, {-300, 300, 1500}, 0.0f, "Faller");
  bot.brain.mood = BOT_MOOD_FLEE;
  for (int i = 0; i < 400 && bot.vitals.dead == 0; ++i) f.tick();
  ASSERT_EQ(bot.vitals.dead, 1);
  EXPECT_TRUE(f.logged("Faller died: a fall"));
  const uint32_t died = bot.vitals.death_tick;
  // The bot must stay dead for a full 400 ticks after `death_tick` and come back on the following
  // tick.
  while (f.server->tick - died < 400) {
    f.tick();
    ASSERT_EQ(bot.vitals.dead, 1);
  }
  f.tick();
  EXPECT_EQ(bot.vitals.dead, 0);
  EXPECT_EQ(bot.brain.mood, BOT_MOOD_CALM);
  ServerBot fresh;
  fresh.id = bot.id;
  fresh.spawn_tick = bot.spawn_tick;
  bot_init(fresh);
  // A respawned brain matches one built fresh from the same `id` and the new `spawn_tick`.
  EXPECT_EQ(bot.brain.rng, fresh.brain.rng);
  EXPECT_EQ(bot.spawn_tick, died + 400);
}

TEST(BotTick, TwoBotsInOneTeleportBothArrive) {
  TickField f;
  ASSERT_TRUE(f.started);
  // These two start points, a few units apart, are both caught by the field's teleport in the same
  // tick.
  ServerBot& a = add_bot(f, TEAM_TROLLS, {-868, 732, 36}, 0.0f, "First");
  ServerBot& b = add_bot(f, TEAM_TROLLS, {-860, 740, 36}, 0.0f, "Second");
  const uint8_t lives = a.lives;
  f.tick();
  for (const ServerBot* p : {&a, &b}) {
    EXPECT_EQ(p->move.origin.x, test::ARRIVAL.x) << p->name;
    EXPECT_EQ(p->move.origin.y, test::ARRIVAL.y) << p->name;
    EXPECT_EQ(p->view.yaw, test::ARRIVAL_YAW) << p->name;
    // Arrival through the teleport adds one life to each bot.
    EXPECT_EQ(p->lives, lives + 1) << p->name;
  }
}

TEST(BotTick, BotNoticeOffLeavesBotsUnaware) {
  for (const char* notice : {"1", "0"}) {
    TickField f;
    ASSERT_TRUE(f.started);
    f.run(std::string("bot_notice ") + notice);
    NavGrid grid = two_place_grid();
    ServerBot& hunter = add_bot(f, TEAM_HUNTERS, {-300, 300, 36}, 0.0f, "Watcher");
    f.add_body(TEAM_TROLLS, {100, 300, 36}, 0.0f, "Seen");
    // The grid gives the bots something to think with; the troll stands 400 units along the
    // hunter's view at yaw 0.
    for (int i = 0; i < 12; ++i) participants_tick(f, &grid);
    EXPECT_EQ(hunter.brain.mood, notice[0] == '1' ? BOT_MOOD_CHASE : BOT_MOOD_CALM) << notice;
  }
}

TEST(BotTick, SensesSeeEveryActorAndDefaultsBeyond) {
  TickField f;
  ASSERT_TRUE(f.started);
  ServerBot& troll = f.add_body(TEAM_TROLLS, {100, 200, 36}, 0.0f, "Seen");
  troll.move.velocity = {5, 6, 0};
  troll.move.hull = HULL_DUCK;
  troll.vitals.dead = 1;
  ActorTable actors;
  actor_table_build(*f.server, actors);
  std::array<BotTarget, SERVER_PLAYERS_MAX> targets;
  // A stale id in a slot beyond the actors checks that filling overwrites it with defaults.
  targets[5].id = 99;
  bot_targets_fill(actors, targets);
  EXPECT_EQ(targets[0].id, 0u);
  EXPECT_EQ(targets[0].team, TEAM_HUNTERS);
  // Slot 0 comes out as id 0 on the hunters, so the added troll fills slot 1.
  EXPECT_EQ(targets[1].id, troll.id);
  EXPECT_EQ(targets[1].team, TEAM_TROLLS);
  // A dead body reports `alive` 0, and the duck hull reports `ducked` 1.
  EXPECT_EQ(targets[1].alive, 0);
  EXPECT_EQ(targets[1].origin.y, 200.0f);
  EXPECT_EQ(targets[1].velocity.y, 6.0f);
  EXPECT_EQ(targets[1].ducked, 1);
  // Slots past the last actor are reset to a default target: id 0, alive, view height 17 and on
  // the ground.
  EXPECT_EQ(targets[5].id, 0u);
  EXPECT_EQ(targets[5].alive, 1);
  EXPECT_EQ(targets[5].view_height, 17.0f);
  EXPECT_EQ(targets[5].on_ground, 1);
}

}  // namespace
}  // namespace qm::bot_tick_test
