/*
 * Checks the server bot's movement layer at two scales. Some cases build a ServerBot and NavGrid
 * by hand and call one routine directly, such as turning, lining up, hop checks, giving up a link,
 * planning or ladder exits. Other cases run a Walker through many ticks and check where the bot
 * ends up and what it reported. Walker::step follows a fixed order each tick: bot_think, then
 * pmove_tick, then it takes the failed-link and dead-end reports and clears them, then it advances
 * the tick. Each Walker owns its world, grid and clock, so cases share no state.
 */
#include "server/bot_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/angles.h"
#include "server/bot_brain.h"
#include "server/bot_plan.h"
#include "server/nav_cover.h"
#include "server/nav_grid.h"
#include "server/nav_path.h"
#include "server/nav_steer.h"
#include "sim/game_world.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "tests/nav_fixtures.h"

namespace qm::bot_move_test {
namespace {

using test::HandLink;
using test::nav_box;
using test::nav_map;
using test::nav_node_at;

// Distance in the horizontal plane only; height differences between the bot's origin and a node
// are ignored.
float across(Vec3 a, Vec3 b) { return std::hypot(b.x - a.x, b.y - a.y); }
// Horizontal speed, so falling or jumping does not count toward "it runs".
float speed_of(const MoveState& m) { return std::hypot(m.velocity.x, m.velocity.y); }

// A floor `half` units each way from the origin, walled all round.
std::string walled_floor(float half, std::vector<std::string> more = {}) {
  // The floor slab spans half+16 each way and lies 16 thick below z 0. Four walls 16 thick and 256
  // high sit just outside ±half. For half 320 the floor is 672 square and the walkable inside is
  // 640 square. Extra boxes passed in come first in the map.
  const float h = half;
  more.push_back(nav_box({-h - 16, -h - 16, -16}, {h + 16, h + 16, 0}));
  more.push_back(nav_box({-h - 16, -h - 16, 0}, {-h, h + 16, 256}));
  more.push_back(nav_box({h, -h - 16, 0}, {h + 16, h + 16, 256}));
  more.push_back(nav_box({-h, -h - 16, 0}, {h, -h, 256}));
  more.push_back(nav_box({-h, h, 0}, {h, h + 16, 256}));
  return nav_map(more);
}

// One bot on a small map, moved by its own commands through the movement
// tick as the server would, with the server's two reports (given-up links
// and dead ends) taken and counted.
struct Walker {
  // Owned here so that settings.world can point at it for the Walker's whole life.
  GameWorld world;
  NavGrid grid;
  MoveVars vars;
  BotSettings settings;
  ServerBot bot;
  // Server tick handed to bot_think and stamped as the spawn tick. It advances only at the end of
  // step.
  uint32_t now = 0;
  // Count of dead-end reports taken from the brain since construction.
  int dead_ends = 0;
  // Link indices the bot gave up, in the order reported; each was also passed to nav_link_failed.
  std::vector<uint32_t> failed_links;

  // Builds the grid from the map with the same drop limit the bot is given. Keeping the two equal
  // means the bot's hop and ledge checks agree with the links the grid was built with.
  explicit Walker(const std::string& map, float max_drop = 210.0f) : world(test::nav_world(map)) {
    grid = test::nav_built(world, max_drop);
    settings.world = &world.solid;
    settings.max_drop = max_drop;
  }
  // Uses a hand-made grid as given. settings.max_drop keeps its default, because no grid build
  // needs it.
  Walker(const std::string& map, NavGrid hand) : world(test::nav_world(map)), grid(std::move(hand)) {
    settings.world = &world.solid;
  }
  // Copying would leave settings.world pointing at the other Walker's world, so copy and
  // assignment are removed.
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // A fresh bot of the role, ready to decide at once.
  ServerBot& place(uint8_t role, Vec3 origin, float yaw = 0.0f, uint32_t id = 3) {
    // Replaces any earlier bot completely. Only the id, role, team, spawned movement, view and
    // spawn tick carry into bot_init.
    bot = ServerBot{};
    bot.id = id;
    bot.role = role;
    bot.team = role == BOT_ROLE_SEEKER ? TEAM_HUNTERS : TEAM_TROLLS;
    bot.move = pmove_spawn(vars, world.solid, origin, yaw);
    bot.view = ViewAngles{0.0f, yaw};
    bot.spawn_tick = now;
    bot_init(bot);
    // Cleared after bot_init so the first step decides at once instead of idling.
    bot.brain.wait_ticks = 0;
    return bot;
  }

  // The input is computed before the movement tick and applied to it. The reports the brain left
  // are then consumed, so each give-up or dead end is counted exactly once. The input is returned
  // so callers can check buttons and keys.
  MoveInput step() {
    const MoveInput in = bot_think(bot, &grid, settings, now, nullptr);
    MoveEvents events;
    events.count = 0;
    pmove_tick(vars, world.solid, in, bot.move, events, {});
    // The reset to -1 (and dead_end to 0 below) is what marks a report as consumed; without it the
    // same link would be failed on every later tick.
    if (bot.brain.failed_link >= 0) {
      failed_links.push_back(static_cast<uint32_t>(bot.brain.failed_link));
      nav_link_failed(grid, static_cast<uint32_t>(bot.brain.failed_link));
      bot.brain.failed_link = -1;
    }
    if (bot.brain.dead_end != 0) {
      ++dead_ends;
      bot.brain.dead_end = 0;
    }
    ++now;
    return in;
  }

  // A missing node fails the running case but still returns NAV_NO_SPOT, so callers that index
  // with it should stop first.
  uint32_t node_at(Vec3 p) const {
    const uint32_t n = nav_nearest(grid, p);
    EXPECT_NE(n, NAV_NO_SPOT) << "no place near " << p.x << " " << p.y << " " << p.z;
    return n;
  }
  // True only when the nearest node carries NAV_HOME and the bot stands on ground (ground_entity
  // not -1); a bot falling past a home node does not count.
  bool on_home() const {
    const uint32_t n = nav_nearest(grid, bot.move.origin);
    return n != NAV_NO_SPOT && (grid.nodes[n].flags & NAV_HOME) != 0 && bot.move.ground_entity != -1;
  }
};

// --- Turning -------------------------------------------------------------------------------------------------

TEST(BotTurn, WrapsIntoTheHalfOpenCircle) {
  struct Case {
    float in, out;
  };
  // The result lies in (-180, 180]: -180 maps to 180, 540 to 180, -190 to 170, and 725 and -725 to
  // 5 and -5.
  const Case cases[] = {{180, 180}, {-180, 180}, {540, 180}, {-190, 170}, {360, 0}, {725, 5}, {-725, -5}, {179.5f, 179.5f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(wrap_degrees(c.in), c.out) << c.in;
}

TEST(BotTurn, TurnsTheShortWayByAtMostAStep) {
  struct Case {
    float yaw, target, step, want;
  };
  const Case cases[] = {
      {170, -170, 30, -170},  // across the back: 20 degrees, not 340
      {170, -170, 5, 175},    //
      {-179, 179, 10, 179},   // two degrees the other way round
      {0, 90, 8, 8},          //
      {0, -180, 8, 8},        // straight behind counts as +180
      {10, 10, 8, 10},        //
  };
  // Only yaw is set; pitch starts and targets at 0, so pitch must stay 0.
  for (const Case& c : cases) {
    ViewAngles v{0.0f, c.yaw};
    turn_toward(v, ViewAngles{0.0f, c.target}, c.step);
    EXPECT_FLOAT_EQ(v.yaw, c.want) << c.yaw << " -> " << c.target;
  }
  // A negative step leaves both axes as they were, even with a 70-degree pitch and 40-degree yaw
  // gap.
  ViewAngles still{3.0f, 40.0f};
  turn_toward(still, ViewAngles{70.0f, 0.0f}, -8.0f);
  EXPECT_FLOAT_EQ(still.yaw, 40.0f) << "a negative step turns nothing";
  EXPECT_FLOAT_EQ(still.pitch, 3.0f);
  // Pitch is limited by the same step: 0 toward 70 by 8 gives 8, then 8 toward 5 is only 3 away
  // and lands on 5 exactly.
  ViewAngles v{0.0f, 0.0f};
  turn_toward(v, ViewAngles{70.0f, 0.0f}, 8.0f);
  EXPECT_FLOAT_EQ(v.pitch, 8.0f);
  turn_toward(v, ViewAngles{5.0f, 0.0f}, 8.0f);
  EXPECT_FLOAT_EQ(v.pitch, 5.0f);
}

// --- Lining up -----------------------------------------------------------------------------------------------

TEST(BotLineUp, StopsAtTheStartOrLetsAGoodRunGo) {
  // The link starts at the origin and runs along +x.
  const Vec3 from{0, 0, 36};
  // The link under test runs 100 units along +x at standing height.
  const Vec3 to{100, 0, 36};
  // `sets` is whether line_up returns true and writes an input. `buttons` and the quarters are the
  // expected keys, and yaw is the expected facing in degrees.
  struct Case {
    const char* what;
    Vec3 origin, velocity;
    bool on_ground, moving_ok;
    int32_t ticks_before;
    bool sets;
    uint16_t buttons;
    uint8_t forward_q, back_q;
    float yaw;
  };
  // The yaws follow from the velocity. 2.86 is atan2(10, 200) and 20 is roughly atan2(68, 188) ≈
  // 19.9, so the bot brakes facing the way it slides. A stop 30 off the line with 100 units per
  // second sideways gives yaw 90. Airborne, or after 150 ticks already spent, line_up writes
  // nothing.
  const Case cases[] = {
      {"standing at the start", {1, 1, 36}, {10, 0, 0}, true, false, 0, false, 0, 0, 0, 0},
      {"far: runs there", {-100, 0, 36}, {}, true, false, 0, true, IN_FORWARD, 4, 0, 0},
      {"near: walks there", {0, -60, 36}, {}, true, false, 0, true, IN_FORWARD | IN_WALK, 4, 0, 90},
      {"close: creeps", {0, 30, 36}, {}, true, false, 0, true, IN_FORWARD | IN_WALK, 1, 0, -90},
      {"close and moving: brakes", {0, 30, 36}, {0, 100, 0}, true, false, 0, true, IN_BACK, 0, 4, 90},
      {"moving along the line: goes", {-20, 2, 36}, {200, 10, 0}, true, true, 0, false, 0, 0, 0, 0},
      {"moving along but may not: brakes", {-20, 2, 36}, {200, 10, 0}, true, false, 0, true, IN_BACK, 0, 4, 2.86f},
      {"moving 20 degrees off: lines up", {-20, 2, 36}, {188, 68, 0}, true, true, 0, true, IN_BACK, 0, 4, 20},
      {"off the line: lines up", {-20, 6, 36}, {200, 0, 0}, true, true, 0, true, IN_BACK, 0, 4, 0},
      {"airborne: goes", {-100, 0, 36}, {}, false, false, 0, false, 0, 0, 0, 0},
      {"tried for 150 ticks: goes", {-100, 0, 36}, {}, true, false, 150, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ServerBot bot;
    bot.move.origin = c.origin;
    bot.move.velocity = c.velocity;
    bot.move.ground_entity = c.on_ground ? 0 : -1;
    // A pitch of 10 and an odd yaw are seeded so that a yaw of the expected value and a pitch of 0
    // can only come from line_up.
    bot.view = ViewAngles{10.0f, 123.0f};
    bot.brain.line_up_ticks = c.ticks_before;
    // Tick 7 must come back as the input's tick.
    const bool sets = line_up(bot, from, to, c.moving_ok, 7);
    EXPECT_EQ(sets, c.sets) << c.what;
    // When line_up declines, the input is not examined.
    if (!sets) continue;
    EXPECT_EQ(bot.input.buttons, c.buttons) << c.what;
    EXPECT_EQ(bot.input.key_quarters[0], c.forward_q) << c.what;
    EXPECT_EQ(bot.input.key_quarters[1], c.back_q) << c.what;
    EXPECT_EQ(bot.input.tick, 7u) << c.what;
    EXPECT_NEAR(dequantize_angle(bot.input.yaw), c.yaw, 0.5f) << c.what;
    EXPECT_EQ(bot.input.pitch, quantize_angle(0.0f)) << c.what;
    EXPECT_NEAR(bot.view.yaw, c.yaw, 0.5f) << c.what;
    // Every call that writes an input counts one more line-up tick.
    EXPECT_EQ(bot.brain.line_up_ticks, c.ticks_before + 1) << c.what;
  }
}

// --- Hops -----------------------------------------------------------------------------------------------------

TEST(BotHop, LandsOnlyWhereEveryWayHasGroundWithinTheDrop) {
  // A floor with a hole 64 units from the bot: 100 deep on the left, 400
  // deep on the right; walls close by are no way to hop at all.
  const std::string map = nav_map({
      nav_box({-512, -512, -16}, {-64, 512, 0}),  // floor west of the holes
      nav_box({-64, -512, -116}, {64, 0, -100}),  // shallow hole's bottom, south
      nav_box({-64, 0, -416}, {64, 512, -400}),   // deep hole's bottom, north
      nav_box({64, -512, -16}, {512, 512, 0}),    // floor east of the holes
  });
  // The holes span x -64..64. The south bottom's top is at z -100 and the north bottom's top at z
  // -400, so the bot's ground below is 100 or 400 deep.
  const GameWorld world = test::nav_world(map);
  struct Case {
    Vec3 origin;
    float max_drop;
    bool lands;
  };
  const Case cases[] = {
      {{-300, 0, 36}, 210, true},    // open floor all round
      {{-100, -200, 36}, 210, true},  // beside the shallow hole
      {{-100, -200, 36}, 90, false},  // the shallow hole is too deep for this drop
      {{-100, 200, 36}, 210, false},  // beside the deep hole
  };
  // Each bot spawns at its origin, so the hop check starts from a grounded movement state.
  for (const Case& c : cases) {
    ServerBot bot;
    bot.move = pmove_spawn(MoveVars{}, world.solid, c.origin, 0.0f);
    EXPECT_EQ(hop_lands(bot, world.solid, c.max_drop), c.lands) << c.origin.x << " " << c.origin.y << " " << c.max_drop;
  }
  // Boxed in by walls on every side closer than 32: nothing to test, so safe.
  const GameWorld closet = test::nav_world(nav_map({nav_box({-64, -64, -16}, {64, 64, 0}),
                                                    nav_box({-64, -64, 0}, {-40, 64, 128}),
                                                    nav_box({40, -64, 0}, {64, 64, 128}),
                                                    nav_box({-40, -64, 0}, {40, -40, 128}),
                                                    nav_box({-40, 40, 0}, {40, 64, 128})}));
  // Walls at ±40 leave no open direction around the bot. A drop limit of only 10 would fail any
  // real drop, so the expected true shows that with nothing to test the answer is "lands".
  ServerBot boxed;
  boxed.move = pmove_spawn(MoveVars{}, closet.solid, Vec3{0, 0, 36}, 0.0f);
  EXPECT_TRUE(hop_lands(boxed, closet.solid, 10.0f));
}

// --- Giving up ------------------------------------------------------------------------------------------------

// A, B and C in a row, and D above B: A to C runs through B (64) or round by
// D (about 90).
NavGrid detour_grid() {
  // Nodes 0..3 are A, B, C and D. The four links are one-way: A→B, B→C, A→D and D→C. A-B-C is
  // 32+32 = 64, while A-D-C is two diagonals of √(32²+32²) ≈ 45.25 each, about 90.5.
  return test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME), nav_node_at(48, 16, 36, NAV_HOME),
                              nav_node_at(80, 16, 36, NAV_HOME), nav_node_at(48, 48, 36, NAV_HOME)},
                             {{0, 1, -1}, {1, 2, -1}, {0, 3, -1}, {3, 2, -1}}, 4, 4);
}

TEST(BotGiveUp, AvoidsTheLinkForThirtySecondsAndBacksOff) {
  NavGrid grid = detour_grid();
  ServerBot bot;
  bot.id = 5;
  bot_init(bot);
  bot.move.origin = Vec3{16, 16, 36};
  bot.move.ground_entity = 0;
  bot.view.yaw = 0.0f;
  // A's first link is the first one listed from node 0, which is A→B.
  const uint32_t a_to_b = grid.nodes[0].first_link;
  ASSERT_EQ(grid.links[a_to_b].to, 1u);

  ASSERT_TRUE(plan_to(bot, grid, 0, 2, 100));
  EXPECT_EQ(bot.brain.path, (std::vector<uint32_t>{1, 2})) << "through B while nothing is avoided";
  // failed_from is expected to copy path_from, so it is set to A before giving up.
  bot.brain.path_from = 0;
  // At tick 100 the bot is on the ground, so giving up also starts a backing-off phase. avoid_dir
  // is the unit vector from A to B, (1, 0), and the back-off yaw points roughly the other way,
  // near 180.
  give_up(bot, grid, &grid.links[a_to_b], 100);
  EXPECT_EQ(bot.brain.failed_link, static_cast<int32_t>(a_to_b));
  EXPECT_EQ(bot.brain.failed_from, 0u);
  EXPECT_EQ(bot.brain.on_path, 0);
  EXPECT_FLOAT_EQ(bot.brain.avoid_dir.x, 1.0f);
  EXPECT_FLOAT_EQ(bot.brain.avoid_dir.y, 0.0f);
  EXPECT_EQ(bot.brain.back_off_ticks, 60);
  EXPECT_LE(std::fabs(wrap_degrees(bot.brain.back_off_yaw - 180.0f)), 40.0f) << "roughly away from the link";

  // The avoidance runs 3000 ticks from tick 100, so it lasts until 3100. At 3099 the plan still
  // takes the longer way by D.
  ASSERT_TRUE(plan_to(bot, grid, 0, 2, 3099));
  EXPECT_EQ(bot.brain.path, (std::vector<uint32_t>{3, 2})) << "round by D while A to B is avoided";
  EXPECT_FLOAT_EQ(bot.brain.avoid_dir.x, 0.0f) << "setting off forgets the direction";
  // At tick 3100 the entry has expired; expiry at exactly the stored tick means the stored value
  // is exclusive.
  ASSERT_TRUE(plan_to(bot, grid, 0, 2, 3100));
  EXPECT_EQ(bot.brain.path, (std::vector<uint32_t>{1, 2})) << "after 3000 ticks A to B is taken again";

  // Airborne: no backing off; the ring of four drops its oldest entry.
  bot.move.ground_entity = -1;
  bot.brain.back_off_ticks = 0;
  // The ring already holds A→B from tick 100 in slot 0. Links 0..3 at ticks 200..203 fill slots 1,
  // 2, 3 and then 0. Slot 0 ends as link 3 until 3203, and the next slot is 1.
  for (uint32_t i = 0; i < 4; ++i) give_up(bot, grid, &grid.links[i], 200 + i);
  EXPECT_EQ(bot.brain.back_off_ticks, 0);
  EXPECT_EQ(bot.brain.avoid_links[0], 3u) << "the fifth link replaced the first";
  EXPECT_EQ(bot.brain.avoid_until[0], 203u + 3000u);
  EXPECT_EQ(bot.brain.avoid_next, 1);
  // At 3200 slot 1 (link 0, until 3200) has expired. The rest come out in slot order: slot 0 link
  // 3, slot 2 link 1, slot 3 link 2.
  const AvoidList avoid = avoid_list(bot.brain, 3200);
  ASSERT_EQ(avoid.count, 3u) << "the link of tick 200 has run out";
  EXPECT_EQ(avoid.links[0], 3u);
  EXPECT_EQ(avoid.links[1], 1u);
  EXPECT_EQ(avoid.links[2], 2u);

  // Without a link only the path goes.
  bot.brain.failed_link = -1;
  bot.brain.on_path = 1;
  give_up(bot, grid, nullptr, 300);
  EXPECT_EQ(bot.brain.on_path, 0);
  EXPECT_EQ(bot.brain.failed_link, -1);
}

TEST(BotGiveUp, AWallTheGridDoesNotKnowFailsTheLinkAndTheBotBacksOffHopping) {
  // The grid says A walks straight to B; a wall stands between them.
  const std::string map = nav_map({nav_box({-600, -600, -16}, {600, 600, 0}), nav_box({34, 0, 0}, {42, 600, 200})});
  // The grid joins A and B with links both ways 96 units apart. The wall at x 34..42 spans y
  // 0..600 and stands 200 high, so the bot at y 16 cannot pass and cannot hop over.
  Walker w(map, test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME), nav_node_at(112, 16, 36, NAV_HOME)},
                                    {{0, 1, -1}, {1, 0, -1}}, 16, 16));
  w.place(BOT_ROLE_SEEKER, Vec3{16, 16, 36});
  ASSERT_TRUE(plan_to(w.bot, w.grid, 0, 1, w.now));
  bool hopped = false;
  uint32_t gave_up_at = 0;
  // Stops at the first reported give-up, so gave_up_at is the tick just after the step that
  // reported it.
  for (int i = 0; i < 400 && w.failed_links.empty(); ++i) {
    const MoveInput in = w.step();
    // A jump pressed while exactly one slow check has been counted is the hop tried before giving
    // up.
    if (w.bot.brain.slow_count == 1 && (in.buttons & IN_JUMP) != 0) hopped = true;
    gave_up_at = w.now;
  }
  ASSERT_EQ(w.failed_links.size(), 1u) << "two slow checks in a row give the link up";
  EXPECT_EQ(w.failed_links[0], w.grid.nodes[0].first_link);
  // Walker::step passed the link to nav_link_failed, which is expected to have counted one failure
  // for it.
  EXPECT_EQ(w.grid.link_failures[w.failed_links[0]], 1);
  // The report must come between ticks 200 and 210 of the walk.
  EXPECT_GE(gave_up_at, 200u);
  EXPECT_LE(gave_up_at, 210u);
  EXPECT_TRUE(hopped) << "after one slow check the bot hops on open floor";
  EXPECT_EQ(w.bot.brain.on_path, 0);
}

TEST(BotGiveUp, OnTheGroundTheBotBackPedalsThenTurnsAway) {
  // A 640-square walled floor with one link from A to B along +x.
  Walker w(walled_floor(320), test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME), nav_node_at(48, 16, 36, NAV_HOME)},
                                                  {{0, 1, -1}}, 24, 24));
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{16, 16, 36}, 0.0f);
  bot.brain.path_from = 0;
  give_up(bot, w.grid, &w.grid.links[0], w.now);
  ASSERT_EQ(bot.brain.back_off_ticks, 60);
  // Cleared so Walker::step does not report this give-up to the grid.
  bot.brain.failed_link = -1;
  const float yaw_before = bot.view.yaw;
  // The first 25 of the 60 back-off ticks press only full back at a fixed yaw, which moves the bot
  // from x 16 to below x 8.
  for (int i = 0; i < 25; ++i) {
    const MoveInput in = w.step();
    EXPECT_EQ(in.buttons, IN_BACK) << i;
    EXPECT_EQ(in.key_quarters[1], 4) << i;
  }
  EXPECT_FLOAT_EQ(bot.view.yaw, yaw_before);
  EXPECT_LT(bot.move.origin.x, 8.0f) << "it backed away from the link";
  float last = bot.view.yaw;
  // The other 35 ticks press nothing and turn at most 8 degrees per tick. By the end the view
  // matches back_off_yaw and the counter has run out (25 + 35 = 60).
  for (int i = 0; i < 35; ++i) {
    const MoveInput in = w.step();
    EXPECT_EQ(in.buttons, 0) << i;
    EXPECT_LE(std::fabs(wrap_degrees(bot.view.yaw - last)), 8.0f + 1e-3f) << i;
    last = bot.view.yaw;
  }
  EXPECT_NEAR(wrap_degrees(bot.view.yaw - bot.brain.back_off_yaw), 0.0f, 1e-3f);
  EXPECT_EQ(bot.brain.back_off_ticks, 0);
}

// --- Planning -------------------------------------------------------------------------------------------------

TEST(BotPlanning, ARunnerOnAMapWithoutHidingSpotsTakesARandomPlace) {
  // An open floor far from any wall: no place gives cover, so no spot.
  Walker w(nav_map({nav_box({-400, -400, -16}, {400, 400, 0})}));
  ASSERT_TRUE(w.grid.spots.empty());
  w.place(BOT_ROLE_RUNNER, Vec3{0, 0, 36});
  const uint32_t node = w.node_at(w.bot.move.origin);
  // With no spot to hold, plan still finds a path; the spot stays NAV_NO_SPOT.
  ASSERT_TRUE(plan(w.bot, w.grid, node, w.now));
  EXPECT_EQ(w.bot.brain.on_path, 1);
  EXPECT_FALSE(w.bot.brain.path.empty());
  EXPECT_EQ(w.bot.brain.spot, NAV_NO_SPOT);
  // And the bot goes there.
  for (int i = 0; i < 1500 && w.bot.brain.on_path != 0; ++i) w.step();
  EXPECT_EQ(w.bot.brain.on_path, 0);
  EXPECT_TRUE(w.failed_links.empty());
}

TEST(BotPlanning, ThreeFailuresOnTheGroundWanderWithNewHeadings) {
  // One place and nowhere to go from it.
  Walker w(nav_map({nav_box({-16, -16, -16}, {2000, 2000, 0})}),
           test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME)}, {}, 8, 8));
  w.place(BOT_ROLE_SEEKER, Vec3{16, 16, 36}, 30.0f);
  std::vector<uint32_t> failures;
  for (int i = 0; i < 400 && w.bot.brain.wander_ticks == 0; ++i) {
    const int32_t before = w.bot.brain.plan_failures;
    w.step();
    // step has already advanced now, so now - 1 is the tick whose decision changed the count.
    if (w.bot.brain.plan_failures != before) failures.push_back(w.now - 1);
  }
  ASSERT_EQ(w.bot.brain.wander_ticks, 150);
  // The count rises twice and then returns to zero, three changes in all. The reset comes with the
  // single dead-end report and the start of 150 wander ticks.
  ASSERT_EQ(failures.size(), 3u) << "counted up twice, then reset";
  // After a failed plan the bot waits 50 ticks and replans on the 51st.
  EXPECT_EQ(failures[1] - failures[0], 51u) << "50 ticks of waiting between plans";
  EXPECT_EQ(w.dead_ends, 1);
  EXPECT_EQ(w.bot.brain.wait_ticks, 0);

  std::vector<float> headings{w.bot.brain.look_yaw};
  float fastest = 0.0f;
  // While wandering the view is set straight to look_yaw with no turn limit, and forward stays
  // pressed. The heading changes when 100, 50 and 0 ticks are left, giving four headings counting
  // the first.
  for (int i = 0; i < 150; ++i) {
    const float heading = w.bot.brain.look_yaw;
    const MoveInput in = w.step();
    fastest = std::max(fastest, speed_of(w.bot.move));
    EXPECT_FLOAT_EQ(w.bot.view.yaw, heading) << i;
    EXPECT_NE(in.buttons & IN_FORWARD, 0) << i;
    if (w.bot.brain.look_yaw != heading) headings.push_back(w.bot.brain.look_yaw);
  }
  EXPECT_EQ(headings.size(), 4u) << "a new heading at 100, 50 and 0 ticks left";
  EXPECT_EQ(w.bot.brain.wander_ticks, 0);
  EXPECT_GT(fastest, 150.0f) << "it runs";
}

// A bot that has to wait for path work (another's search carried over
// ticks, then its own) sets off later, along the very path it would have
// taken at once without any budget.
TEST(BotPlanning, WaitingForPathWorkChangesWhenTheBotSetsOffNotWhere) {
  // 3000 nodes in a row 32 apart, linked both ways, on a grid N wide and 1 high, on a floor long
  // enough for all of them.
  constexpr uint32_t N = 3000;
  std::vector<NavNode> nodes;
  std::vector<HandLink> links;
  for (uint32_t i = 0; i < N; ++i) nodes.push_back(nav_node_at(16.0f + 32.0f * static_cast<float>(i), 16, 36, NAV_HOME));
  for (uint32_t i = 0; i + 1 < N; ++i) {
    links.push_back({i, i + 1, -1.0f});
    links.push_back({i + 1, i, -1.0f});
  }
  const std::string map = nav_map({nav_box({-16, -16, -16}, {32.0f * N + 16, 64, 0})});
  Walker free_walker(map, test::nav_hand_grid(nodes, links, static_cast<int32_t>(N), 1));
  // Two identical worlds: the free one never gets a budget tick, the other has one each step.
  Walker budget_walker(map, test::nav_hand_grid(nodes, links, static_cast<int32_t>(N), 1));
  // The first bot whose random place lies more than a tick's work away.
  uint32_t id = 3;
  // Tries ids until the bot's first plan is longer than one tick's budget. now is rewound so every
  // try decides at tick 0, as the budget walker's bot will.
  for (; id < 40; ++id) {
    free_walker.now = 0;
    free_walker.place(BOT_ROLE_SEEKER, Vec3{16, 16, 36}, 0.0f, id);
    free_walker.step();
    ASSERT_EQ(free_walker.bot.brain.on_path, 1);
    if (free_walker.bot.brain.path.size() > static_cast<size_t>(NAV_PATH_TICK_BUDGET)) break;
  }
  const std::vector<uint32_t> wanted = free_walker.bot.brain.path;
  ASSERT_GT(wanted.size(), static_cast<size_t>(NAV_PATH_TICK_BUDGET)) << "a way that takes more than one tick's work";
  budget_walker.place(BOT_ROLE_SEEKER, Vec3{16, 16, 36}, 0.0f, id);

  NavGrid& grid = budget_walker.grid;
  // Refills the budget for this tick before anyone searches.
  nav_path_budget_tick(grid, budget_walker.now);
  std::vector<uint32_t> other;
  other.reserve(N);
  // A search for asker 99 across all N nodes cannot finish on one tick's budget, so it returns
  // false and marks the grid starved. It then takes the next ticks' budget ahead of the bot.
  grid.path_asker = 99;
  ASSERT_FALSE(nav_path(grid, N - 1, 0, &other, {}));
  ASSERT_EQ(grid.path_starved, 1);
  uint32_t waited = 0;
  // Each tick refills the budget and then lets the bot think. The bot must stand with no buttons
  // until its own search finishes, and the budget never goes negative.
  while (budget_walker.bot.brain.on_path == 0 && waited < 100) {
    nav_path_budget_tick(grid, budget_walker.now);
    const MoveInput in = budget_walker.step();
    EXPECT_GE(grid.path_budget, 0);
    if (budget_walker.bot.brain.on_path == 0) {
      EXPECT_EQ(in.buttons, 0) << "it stands while it waits";
      ++waited;
    }
  }
  // The wait must last at least about the other search's N nodes plus the bot's own path length,
  // divided by the per-tick budget, less 2 ticks of slack.
  EXPECT_GT(waited, (N + wanted.size()) / NAV_PATH_TICK_BUDGET - 2);
  EXPECT_EQ(budget_walker.bot.brain.path, wanted);
  // Equal random state shows waiting did not make the bot draw a different destination.
  EXPECT_EQ(budget_walker.bot.brain.plan_rng, free_walker.bot.brain.plan_rng);
}

// --- Walking home ---------------------------------------------------------------------------------------------

TEST(BotWalkHome, AWalledOffRoomWithoutLedgesRunsAtHomeThenWanders) {
  // A closed room beside a larger one, parted by a wall nobody can cross:
  // the small room is no home, has no exit and not one ledge.
  const std::string map = nav_map({
      nav_box({-600, -200, -16}, {200, 200, 0}),
      nav_box({-616, -216, 0}, {216, -200, 256}), nav_box({-616, 200, 0}, {216, 216, 256}),
      nav_box({-616, -200, 0}, {-600, 200, 256}), nav_box({200, -200, 0}, {216, 200, 256}),
      nav_box({40, -200, 0}, {56, 200, 256}),  // the parting wall at x 40..56
  });
  // Grid built with the default 210 drop limit.
  Walker w(map);
  // The small room is x 56..200, east of the parting wall.
  const uint32_t small = w.node_at(Vec3{120, 0, 36});
  const uint32_t area = w.grid.nodes[small].area;
  ASSERT_EQ(w.grid.nodes[small].flags & NAV_HOME, 0);
  ASSERT_TRUE(w.grid.area_ledges[area].empty());
  ASSERT_EQ(w.grid.area_exit_from[area], NAV_NO_SPOT);

  w.place(BOT_ROLE_SEEKER, Vec3{120, 0, 36}, 0.0f);
  w.step();
  EXPECT_EQ(w.dead_ends, 1) << "the dead end is reported at once";
  // After the first step the running has started and counted one tick.
  EXPECT_EQ(w.bot.brain.home_walk_ticks, 1);
  // A yaw more than 90 degrees from 0 points toward -x, where the home room lies.
  EXPECT_GT(std::fabs(wrap_degrees(w.bot.view.yaw)), 90.0f) << "it runs toward the home room, west";
  int ticks = 1;
  while (w.bot.brain.wander_ticks == 0 && ticks < 1000) {
    w.step();
    ++ticks;
  }
  // The loop counts the first step too. The run lasts 401 ticks and wandering begins on step 402,
  // when a second dead end is reported.
  EXPECT_EQ(ticks, 402) << "401 ticks of running, then wandering";
  EXPECT_EQ(w.bot.brain.wander_ticks, 150);
  EXPECT_EQ(w.bot.brain.home_walk_ticks, 0);
  EXPECT_EQ(w.dead_ends, 2);
}

// A floor 640 square; on it plateau A (368 square, 96 high) and on that
// tower B (60 square, 70 higher). With drops limited to 40 no link joins the
// levels: A and B are areas without home, each with a ledge to walk off.
std::string plateaus_map() {
  // Floor top at z 0, plateau top at 96, tower top at 166; both rises (96 and 70) exceed the 40
  // drop.
  return nav_map({nav_box({-320, -320, -16}, {320, 320, 0}), nav_box({-184, -184, 0}, {184, 184, 96}),
                  nav_box({-30, -30, 96}, {30, 30, 166})});
}

TEST(BotWalkHome, APlateauBotWalksToItsExitLedgeAndOffItHome) {
  Walker w(plateaus_map(), 40.0f);
  // z 132 is standing height on the plateau top (96 + 36).
  const uint32_t start = w.node_at(Vec3{112, 112, 132});
  const uint32_t area = w.grid.nodes[start].area;
  ASSERT_EQ(w.grid.nodes[start].flags & NAV_HOME, 0);
  ASSERT_NE(w.grid.area_exit_from[area], NAV_NO_SPOT);

  w.place(BOT_ROLE_SEEKER, Vec3{112, 112, 132});
  w.step();
  EXPECT_EQ(w.dead_ends, 1);
  EXPECT_EQ(w.bot.brain.going_home, 1);
  // The home walk plans to the area's exit node.
  EXPECT_EQ(w.bot.brain.path.back(), w.grid.area_exit_from[area]) << "the path leads to the exit ledge";
  int ticks = 0;
  while (!w.on_home() && ticks < 1500) {
    w.step();
    ++ticks;
  }
  EXPECT_TRUE(w.on_home()) << "still at " << w.bot.move.origin.x << " " << w.bot.move.origin.y << " "
                           << w.bot.move.origin.z;
  // Walking off the ledge home must not raise a second dead-end report.
  EXPECT_EQ(w.dead_ends, 1) << "reported once for the stay";
  EXPECT_EQ(w.bot.brain.going_home, 0);
  // The stay ends once the bot, free again, stands at home.
  for (int i = 0; i < 2000 && w.bot.brain.home_reported != 0; ++i) w.step();
  EXPECT_EQ(w.bot.brain.home_reported, 0);
  EXPECT_EQ(w.bot.brain.home_walk_ticks, 0);
  EXPECT_EQ(w.dead_ends, 1);
}

TEST(BotWalkHome, ALedgeAreaWithoutAnExitPicksOneOfItsLedges) {
  // The plateau again, but its exit forgotten: the bot walks to a random
  // ledge of its area first.
  Walker w(plateaus_map(), 40.0f);
  const uint32_t start = w.node_at(Vec3{112, 112, 132});
  const uint32_t area = w.grid.nodes[start].area;
  // Clearing both exit fields makes the area look like it has no exit, so the bot must fall back
  // to its ledges.
  w.grid.area_exit_from[area] = NAV_NO_SPOT;
  w.grid.area_exit_toward[area] = NAV_NO_SPOT;
  // The reference stays valid because the grid's vectors are not changed after this.
  const std::vector<uint32_t>& ledges = w.grid.area_ledges[area];
  ASSERT_FALSE(ledges.empty());
  w.place(BOT_ROLE_SEEKER, Vec3{112, 112, 132});
  w.step();
  EXPECT_EQ(w.dead_ends, 1);
  ASSERT_EQ(w.bot.brain.going_home, 1);
  EXPECT_NE(std::find(ledges.begin(), ledges.end(), w.bot.brain.path.back()), ledges.end());
}

// --- Arriving and looking round -------------------------------------------------------------------------------

TEST(BotArrival, RestsByTheSpotItReached) {
  // The bot stands at B, the end of its path from A; B's spot is set per case.
  struct Case {
    const char* what;
    uint8_t role;
    // Kinds are the NAV_COVER values; -1 means the brain holds no spot.
    int spot_kind;  // -1: no spot
    bool ducked_place;
    // Inclusive range the arrival wait must fall in; arc is the expected look arc in degrees.
    int32_t wait_min, wait_max;
    float arc;
    uint8_t crouched;
  };
  // Cover spots give waits of 500..1999. Crouch, bush and roof get a 120 arc and always crouch. A
  // corner gets 60 and crouches only at a duck node. No spot gives 100..299 with a 70 arc. A
  // seeker never crouches.
  const Case cases[] = {
      {"crouch spot", BOT_ROLE_RUNNER, NAV_COVER_CROUCH, true, 500, 1999, 120, 1},
      {"bush spot", BOT_ROLE_RUNNER, NAV_COVER_BUSH, false, 500, 1999, 120, 1},
      {"roof spot", BOT_ROLE_RUNNER, NAV_COVER_ROOF, false, 500, 1999, 120, 1},
      {"corner spot", BOT_ROLE_RUNNER, NAV_COVER_CORNER, false, 500, 1999, 60, 0},
      {"corner spot at a low place", BOT_ROLE_RUNNER, NAV_COVER_CORNER, true, 500, 1999, 60, 1},
      {"no spot", BOT_ROLE_RUNNER, -1, false, 100, 299, 70, 0},
      {"no spot, low place", BOT_ROLE_RUNNER, -1, true, 100, 299, 70, 1},
      {"a seeker at a low place", BOT_ROLE_SEEKER, -1, true, 100, 299, 70, 0},
  };
  for (const Case& c : cases) {
    // A duck node sits at z 18, the crouched standing height, instead of 36.
    const float bz = c.ducked_place ? 18.0f : 36.0f;
    NavGrid grid = test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME),
                                        nav_node_at(48, 16, bz, NAV_HOME | (c.ducked_place ? NAV_DUCK : 0))},
                                       {{0, 1, -1}}, 4, 4);
    if (c.spot_kind >= 0) {
      NavSpot spot;
      spot.node = 1;
      spot.kind = static_cast<uint8_t>(c.spot_kind);
      spot.grade = 3;
      // A facing of 135 differs from the bot's yaw of 10, so look_yaw shows which one the arrival
      // used.
      spot.facing = 135.0f;
      grid.spots.push_back(spot);
    }
    Walker w(nav_map({nav_box({-16, -16, -16}, {200, 200, 0})}), std::move(grid));
    ServerBot& bot = w.place(c.role, Vec3{48, 16, 36}, 10.0f);
    // A low place starts the bot already crouched in the duck hull at z 18.
    if (c.ducked_place) {
      bot.move.hull = HULL_DUCK;
      bot.move.ducked = 1;
      bot.move.origin.z = 18.0f;
    }
    // Cleared before arriving.
    bot.brain.calm_until = 0;
    bot.brain.spot = c.spot_kind >= 0 ? 0 : NAV_NO_SPOT;
    // A one-step path to B from A, with the bot already at B, so the first step counts as arrival.
    bot.brain.path.assign({1});
    bot.brain.path_from = 0;
    bot.brain.on_path = 1;
    const MoveInput in = w.step();
    EXPECT_EQ(bot.brain.on_path, 0) << c.what;
    EXPECT_GE(bot.brain.wait_ticks, c.wait_min) << c.what;
    EXPECT_LE(bot.brain.wait_ticks, c.wait_max) << c.what;
    EXPECT_FLOAT_EQ(bot.brain.look_arc, c.arc) << c.what;
    // With a spot the look yaw is its facing; without one it stays the bot's own yaw of 10.
    EXPECT_FLOAT_EQ(bot.brain.look_yaw, c.spot_kind >= 0 ? 135.0f : 10.0f) << c.what;
    EXPECT_EQ(bot.brain.wait_crouched, c.crouched) << c.what;
    EXPECT_EQ(in.buttons, 0) << c.what;
  }
}

TEST(BotArrival, ACalmRunnerHoldsACornerAndLooksRoundItsFacing) {
  Walker w(test::nav_two_rooms_map());
  ASSERT_FALSE(w.grid.spots.empty());
  ServerBot& bot = w.place(BOT_ROLE_RUNNER, Vec3{-208, -16, 36});
  int ticks = 0;
  // Steps until the runner is waiting at a spot it has reached, up to 3000 ticks.
  while (!(bot.brain.on_path == 0 && bot.brain.wait_ticks > 0 && bot.brain.spot != NAV_NO_SPOT) && ticks < 3000) {
    w.step();
    ++ticks;
  }
  ASSERT_NE(bot.brain.spot, NAV_NO_SPOT) << "no spot reached in " << ticks << " ticks";
  const NavSpot& spot = w.grid.spots[bot.brain.spot];
  // The spot records this bot as its holder.
  EXPECT_EQ(spot.holder, bot.id);
  ASSERT_EQ(spot.kind, NAV_COVER_CORNER);
  EXPECT_TRUE(nav_reached(w.grid, bot.move, spot.node));
  EXPECT_GE(bot.brain.wait_ticks, 499);
  EXPECT_LT(bot.brain.wait_ticks, 2000);
  EXPECT_FLOAT_EQ(bot.brain.look_yaw, spot.facing);
  EXPECT_FLOAT_EQ(bot.brain.look_arc, 60.0f);
  EXPECT_EQ(bot.brain.wait_crouched, 0);
  // Once stopped and turned round, it keeps within 60 degrees of the open side.
  for (int i = 0; i < 100; ++i) w.step();
  // Stops one tick before the wait runs out. Until then the yaw stays within 60 of the facing,
  // with a small tolerance, and no movement key is held.
  for (int i = 0; i < 400 && bot.brain.wait_ticks > 1; ++i) {
    const MoveInput in = w.step();
    EXPECT_LE(std::fabs(wrap_degrees(bot.view.yaw - spot.facing)), 60.01f) << i;
    EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{})) << i;
  }
}

// --- Lining up for a jump -------------------------------------------------------------------------------------

// A floor with a crate 40 high: its top is a jump away.
std::string crate_map() {
  // The crate spans x 60..188 and y -64..64; its top is 40 high, so a standing node on it sits at
  // z 76.
  return walled_floor(320, {nav_box({60, -64, 0}, {188, 64, 40})});
}

TEST(BotLineUp, AJumpIsTakenFromAStandAtItsStart) {
  Walker w(crate_map());
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{-200, 100, 36}, 0.0f);
  const uint32_t top = w.node_at(Vec3{144, 0, 76});
  // Plans directly to the crate top, bypassing the bot's own destination choice.
  ASSERT_TRUE(plan_to(bot, w.grid, w.node_at(bot.move.origin), top, w.now));
  int jump_links = 0;
  bool walked_in = false;
  std::set<uint32_t> checked;  // path steps whose jump was looked at
  for (int i = 0; i < 1500 && bot.brain.on_path != 0; ++i) {
    const MoveInput in = w.step();
    const BotBrain& b = bot.brain;
    // Only ticks with a current path step and a jump link from path_from to it are examined.
    if (b.on_path == 0 || b.path_step >= b.path.size()) continue;
    const NavLink* link = nav_link(w.grid, b.path_from, b.path[b.path_step]);
    if (link == nullptr || link->kind != NAV_LINK_JUMP) continue;
    const Vec3 start = w.grid.nodes[b.path_from].pos;
    // While still lining up within 80 units of the jump's start, any walk press counts.
    if (b.lined_up == 0 && b.line_up_ticks > 0 && across(bot.move.origin, start) < 80.0f) {
      walked_in = walked_in || (in.buttons & IN_WALK) != 0;
    }
    // The insert succeeds once per path step, so each jump is checked only on the first tick it is
    // lined up. The bot must then be within NAV_PROOF_OFFSET of the start and jump on that same
    // tick.
    if (b.lined_up != 0 && checked.insert(b.path_step).second) {
      ++jump_links;
      EXPECT_LE(across(bot.move.origin, start), NAV_PROOF_OFFSET + 0.5f) << "lined up off the start";
      EXPECT_NE(in.buttons & IN_JUMP, 0) << "the jump follows at once";
    }
  }
  EXPECT_GE(jump_links, 1);
  EXPECT_TRUE(walked_in) << "the last stretch to a jump is walked";
  EXPECT_EQ(bot.brain.on_path, 0);
  EXPECT_TRUE(nav_reached(w.grid, bot.move, top)) << "on the crate";
  EXPECT_TRUE(w.failed_links.empty());
}

// --- Chasing --------------------------------------------------------------------------------------------------

TEST(BotChase, ReplansOnWalkLinksAtMostEvery50TicksButNeverMidJump) {
  Walker w(crate_map());
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{-250, -250, 36}, 0.0f);
  BotBrain& b = bot.brain;
  // Mood, a seen target and its place are set by hand; with no senses passed, nothing updates
  // them.
  b.mood = BOT_MOOD_CHASE;
  b.target_seen = 1;  // no senses here: the Troll stays in sight
  b.target_pos = Vec3{144, 0, 76};
  b.target_tick = 0;
  std::vector<uint32_t> replans;
  float closest = 1e9f;
  for (int i = 0; i < 700; ++i) {
    const NavLink* link =
        b.on_path != 0 && b.path_step < b.path.size() ? nav_link(w.grid, b.path_from, b.path[b.path_step]) : nullptr;
    // Taken before the step: a jump link that is lined up or being lined up means a jump is under
    // way.
    const bool mid_jump = link != nullptr && link->kind == NAV_LINK_JUMP && (b.lined_up != 0 || b.line_up_ticks > 0);
    const uint32_t before = b.replan_tick;
    w.step();
    // A changed replan tick marks a replan on the tick just stepped.
    if (b.replan_tick != before) {
      replans.push_back(w.now - 1);
      EXPECT_FALSE(mid_jump) << "a jump under way is never cut short (tick " << w.now - 1 << ")";
    }
    closest = std::min(closest, across(bot.move.origin, b.target_pos));
  }
  ASSERT_GE(replans.size(), 4u);
  // Successive replans must be at least 50 ticks apart.
  for (size_t i = 1; i < replans.size(); ++i) EXPECT_GE(replans[i] - replans[i - 1], 50u) << i;
  EXPECT_LT(closest, 24.0f) << "it got to the Troll";
}

TEST(BotChase, ChargesStraightAndRestsWhenTheRunStalls) {
  // The movement is held still: a charge that gets nowhere.
  NavGrid grid = test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME)}, {}, 4, 4);
  BotSettings settings;
  ServerBot bot;
  bot.role = BOT_ROLE_SEEKER;
  bot.team = TEAM_HUNTERS;
  bot_init(bot);
  bot.move.origin = Vec3{0, 0, 36};
  bot.move.ground_entity = 0;
  bot.view = ViewAngles{0.0f, 90.0f};
  BotBrain& b = bot.brain;
  b.mood = BOT_MOOD_CHASE;
  b.target_seen = 1;
  b.charge = 1;
  b.target_pos = Vec3{300, 0, 36};
  b.target_tick = 500;
  b.on_path = 1;
  // At tick 500 the target lies along +x (yaw 0) and the bot faces 90, so one call turns 21.6
  // degrees to 68.4. Charging clears the path.
  MoveInput in = bot_move(bot, grid, settings, 500, nullptr);
  EXPECT_NEAR(bot.view.yaw, 90.0f - 21.6f, 1e-3f) << "turns at twice the turn speed";
  EXPECT_EQ(in.buttons, IN_FORWARD);
  EXPECT_EQ(in.key_quarters[0], 4);
  EXPECT_EQ(b.on_path, 0);
  std::vector<uint32_t> jumps;
  uint32_t now = 501;
  // Slow ticks count from 500. After 30 of them (500..529) jumping starts on even ticks at 530,
  // and the 100th (599) ends the charge.
  for (; b.charge != 0 && now < 700; ++now) {
    in = bot_move(bot, grid, settings, now, nullptr);
    EXPECT_NE(in.buttons & IN_FORWARD, 0) << now;
    if ((in.buttons & IN_JUMP) != 0) jumps.push_back(now);
  }
  ASSERT_FALSE(jumps.empty());
  EXPECT_EQ(jumps.front(), 530u) << "jumps start once 30 slow ticks are counted, on even ticks";
  EXPECT_EQ(now - 1, 599u) << "the hundredth slow tick ends the charge";
  // The next charge may not start until 200 ticks after the one that ended.
  EXPECT_EQ(b.charge_after, 599u + 200u);
  EXPECT_EQ(b.stuck_jump_ticks, 0);

  // Close by it stops pressing forward.
  b.charge = 1;
  b.target_pos = Vec3{30, 0, 36};
  in = bot_move(bot, grid, settings, now, nullptr);
  EXPECT_EQ(in.buttons, 0);
}

// --- The Hex --------------------------------------------------------------------------------------------------

TEST(BotHex, AWaitingBotOutsideTheCircleHeadsIntoIt) {
  Walker w(walled_floor(320));
  w.settings.hex_on = 1;
  // Circle centre (150, 0) with radius 200. The bot at x -250 is 400 from the centre, outside it.
  w.settings.hex_x = 150.0f;
  w.settings.hex_y = 0.0f;
  w.settings.hex_radius = 200.0f;
  ServerBot& bot = w.place(BOT_ROLE_RUNNER, Vec3{-250, 0, 36});
  // A long wait is set to show the circle cuts it short.
  bot.brain.wait_ticks = 500;
  w.step();
  ASSERT_EQ(bot.brain.on_path, 1) << "it stopped waiting and planned";
  const Vec3 end = w.grid.nodes[bot.brain.path.back()].pos;
  // The chosen place must lie within 136 of the centre, well inside the 200 radius.
  EXPECT_LE(across(end, Vec3{150, 0, 0}), 136.0f) << "to a place well inside";
  for (int i = 0; i < 800 && bot.brain.on_path != 0; ++i) w.step();
  EXPECT_LE(across(bot.move.origin, Vec3{150, 0, 0}), 150.0f);
}

TEST(BotHex, WithNoWayIntoTheCircleItTriesAgainEvery100Ticks) {
  Walker w(walled_floor(320));
  w.settings.hex_on = 1;
  // The centre at x 2000 lies beyond the 640-square floor, so no place is inside.
  w.settings.hex_x = 2000.0f;  // nowhere on this map
  w.settings.hex_y = 0.0f;
  w.settings.hex_radius = 300.0f;
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{0, 0, 36});
  std::vector<uint32_t> tries;
  for (int i = 0; i < 600; ++i) {
    const uint32_t before = bot.brain.hex_plan_tick;
    w.step();
    if (bot.brain.hex_plan_tick != before) {
      tries.push_back(w.now - 1);
      // Each failed try stamps the next allowed try 100 ticks later.
      EXPECT_EQ(bot.brain.hex_plan_tick, w.now - 1 + 100);
    }
  }
  ASSERT_GE(tries.size(), 3u);
  // The first try happens on the first tick.
  EXPECT_EQ(tries[0], 0u);
  for (size_t i = 1; i < tries.size(); ++i) EXPECT_GE(tries[i] - tries[i - 1], 100u);
}

// --- Ladders --------------------------------------------------------------------------------------------------

TEST(BotLadder, GettingOffTakesTurnsEvery40Ticks) {
  // Two ladders near the bot, one beyond 96 units; the nearest gives the yaw.
  NavGrid grid = test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME)}, {}, 4, 4);
  // Distances from the bot at (0, 0): 50 for the first ladder, 30 for the second and 99 for the
  // third. The nearest within 96 is the second, so the yaw must be 180.
  grid.ladders.push_back(NavLadder{Vec3{50, 0, 100}, 90.0f, 0, 0, 0});
  grid.ladders.push_back(NavLadder{Vec3{0, 30, 100}, 180.0f, 0, 0, 0});
  grid.ladders.push_back(NavLadder{Vec3{-99, 0, 100}, -90.0f, 0, 0, 0});
  BotSettings settings;  // no world: the jump off is not checked
  struct Phase {
    uint32_t t;
    float pitch;
    uint16_t even_buttons;
    int key;  // -1 none
  };
  // With no known ladder yaw the exit cycles every 40 ticks. First comes a jump, pressed on even
  // ticks only, then left strafe (key 2), then right strafe (key 3), then forward with pitch 70 to
  // climb down (key 0). At 160 the jump comes round again.
  const Phase unknown[] = {{0, 0, IN_JUMP, -1},     {39, 0, 0, -1},           {40, 0, IN_MOVELEFT, 2},
                           {80, 0, IN_MOVERIGHT, 3}, {120, 70, IN_FORWARD, 0}, {160, 0, IN_JUMP, -1}};
  ServerBot bot;
  bot.move.origin = Vec3{0, 0, 100};
  bot.move.move_type = MOVE_TYPE_LADDER;
  bot.move.ground_entity = -1;
  bot.view = ViewAngles{0.0f, 45.0f};
  for (uint32_t t = 0; t <= 160; ++t) {
    // Ticks start at 1000, which is even, so tick parity matches t.
    const MoveInput in = bot_move(bot, grid, settings, 1000 + t, nullptr);
    for (const Phase& p : unknown) {
      if (p.t != t) continue;
      EXPECT_FLOAT_EQ(bot.view.yaw, 180.0f) << t;
      EXPECT_FLOAT_EQ(bot.view.pitch, p.pitch) << t;
      // A jump phase expects IN_JUMP only on even ticks; the other phases expect their buttons on
      // every tick.
      EXPECT_EQ(in.buttons, t % 2 == 0 || p.even_buttons != IN_JUMP ? p.even_buttons : 0) << t;
      for (int k = 0; k < 4; ++k) EXPECT_EQ(in.key_quarters[k], k == p.key ? 4 : 0) << t << " key " << k;
    }
  }
  // The yaw a ladder link gave starts with climbing down.
  ServerBot known;
  known.move = bot.move;
  known.brain.ladder_yaw_known = 1;
  known.brain.ladder_yaw = -90.0f;
  const MoveInput in = bot_move(known, grid, settings, 1000, nullptr);
  EXPECT_EQ(in.buttons, IN_FORWARD);
  EXPECT_FLOAT_EQ(known.view.pitch, 70.0f);
  EXPECT_FLOAT_EQ(known.view.yaw, -90.0f);
}

// A tower with a ladder up its west face (x 0..8); the floor runs west.
std::string ladder_map() {
  // The tower spans x 8..136 and stands 256 high, so its top standing node is at z 292. The ladder
  // entity covers x 0..8 on its west face.
  return nav_map({nav_box({-400, -200, -16}, {200, 200, 0}), nav_box({8, -64, 0}, {136, 64, 256})},
                 test::nav_entity("func_ladder", {nav_box({0, -32, 0}, {8, 32, 256}, "ladder")}));
}

TEST(BotLadder, JumpsOffOverGroundButClimbsDownOverADrop) {
  const GameWorld world = test::nav_world(ladder_map());
  NavGrid grid = test::nav_hand_grid({nav_node_at(16, 16, 36, NAV_HOME)}, {}, 4, 4);
  struct Case {
    float max_drop;
    float pitch;
    uint16_t buttons;
  };
  // Feet 64 above the floor.
  const Case cases[] = {{210, 0, IN_JUMP}, {40, 70, IN_FORWARD}};
  for (const Case& c : cases) {
    BotSettings settings;
    settings.world = &world.solid;
    settings.max_drop = c.max_drop;
    ServerBot bot;
    bot.move.origin = Vec3{-16, 0, 100};
    bot.move.move_type = MOVE_TYPE_LADDER;
    bot.move.ground_entity = -1;
    bot.brain.ladder_yaw = 0.0f;
    // ladder_yaw 0 faces the tower; with settings.world set, the drop below is checked against the
    // real world.
    const MoveInput in = leave_ladder(bot, grid, 2000, settings);
    EXPECT_FLOAT_EQ(bot.view.pitch, c.pitch) << c.max_drop;
    EXPECT_EQ(in.buttons, c.buttons) << c.max_drop;
  }
}

TEST(BotLadder, ABotOnALadderWithoutALadderLinkGetsOffIt) {
  Walker w(ladder_map());
  ASSERT_FALSE(w.grid.ladders.empty());
  // z 150 puts the bot partway up, beside the ladder.
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{-17, 0, 150}, 0.0f);
  // Pressed against the ladder it grips it.
  bot.move.move_type = MOVE_TYPE_LADDER;
  int ticks = 0;
  // Steps until the bot walks on the ground again, up to 400 ticks.
  while (!(bot.move.move_type == MOVE_TYPE_WALK && bot.move.ground_entity != -1) && ticks < 400) {
    w.step();
    ++ticks;
  }
  EXPECT_EQ(bot.move.move_type, MOVE_TYPE_WALK);
  EXPECT_NE(bot.move.ground_entity, -1) << "off the ladder and on the ground after " << ticks << " ticks";
  // One more tick on the ground is needed before the leave counter is cleared.
  w.step();
  EXPECT_EQ(bot.brain.ladder_leave_ticks, 0) << "cleared once supported";
}

TEST(BotLadder, ClimbsItsLadderLinkToTheTop) {
  Walker w(ladder_map());
  ASSERT_FALSE(w.grid.ladders.empty());
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{-150, 0, 36}, 0.0f);
  // Standing on the tower top (256 + 36).
  const uint32_t top = w.node_at(Vec3{72, 0, 292});
  ASSERT_TRUE(plan_to(bot, w.grid, w.node_at(bot.move.origin), top, w.now));
  // The path must finish at the top within 2000 ticks, with no link given up.
  for (int i = 0; i < 2000 && bot.brain.on_path != 0; ++i) w.step();
  EXPECT_TRUE(nav_reached(w.grid, bot.move, top)) << bot.move.origin.x << " " << bot.move.origin.z;
  EXPECT_TRUE(w.failed_links.empty());
}

// --- Waiting --------------------------------------------------------------------------------------------------

TEST(BotWait, BrakesThenSweepsItsView) {
  Walker w(walled_floor(320));
  ServerBot& bot = w.place(BOT_ROLE_SEEKER, Vec3{0, 0, 36}, 0.0f);
  // A 700-tick wait with a look centre of 45 and a ±70 arc, while sliding at 250 along +y.
  bot.brain.wait_ticks = 700;
  bot.brain.look_yaw = 45.0f;
  bot.brain.look_arc = 70.0f;
  bot.move.velocity = Vec3{0, 250, 0};
  MoveInput in = w.step();
  // Braking faces the slide, atan2(250, 0) = 90, and presses back.
  EXPECT_EQ(in.buttons, IN_BACK) << "brakes facing the way it slides";
  EXPECT_NEAR(bot.view.yaw, 90.0f, 1e-3f);
  // Steps until the slide falls to 20 or below, up to 100 ticks.
  for (int i = 0; i < 100 && speed_of(bot.move) > 20.0f; ++i) w.step();
  float low = 180.0f;
  float high = -180.0f;
  for (int i = 0; i < 450; ++i) {
    in = w.step();
    EXPECT_EQ(in.buttons, 0);
    // The first 60 ticks are left out so the turn from 90 into the arc can finish. After that the
    // yaw must stay within 45 ± 70 (-25..115) and cover more than 60 degrees of it.
    if (i >= 60) {
      low = std::min(low, bot.view.yaw);
      high = std::max(high, bot.view.yaw);
    }
  }
  EXPECT_GE(low, 45.0f - 70.0f - 0.01f);
  EXPECT_LE(high, 45.0f + 70.0f + 0.01f);
  EXPECT_GT(high - low, 60.0f) << "it looks round, not at one place";
  EXPECT_EQ(bot.brain.on_path, 0);
}

}  // namespace
}  // namespace qm::bot_move_test
