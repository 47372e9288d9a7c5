/*
 * Drives the local server's tick through TickField's small test map and checks what each tick
 * reports and changes. It covers one-shot spawn reports, walking, jump rating with its random
 * draw, freeze time, respawning, fall, drowning and hex damage, deaths with their texts and
 * notices, teleports, falling out of the world, unsticking teleport destinations, semiclip, item
 * use by phase and the hand cvar. Bodies added with add_body stand still unless a test moves them,
 * so each result comes from the player's input and the server's own rules. Time is counted at 100
 * ticks a second, as the respawn and freeze cases show.
 */
#include "server/server_tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <string>

#include "core/cvar.h"
#include "server/freeze_time.h"
#include "server/tick_actors.h"
#include "server_tick_fixtures.h"
#include "sim/hex.h"
#include "sim/jumpstats.h"
#include "sim/jumpstats_vars.h"
#include "sim/rounds.h"
#include "sim/vitals.h"

namespace qm::server_tick_test {
namespace {

using test::TickField;

// Runs ticks until pred holds or `limit` ticks passed; returns the result of
// the last tick run.
template <typename Pred>
ServerTickResult tick_until(TickField& f, Pred pred, int limit, const MoveInput* in = nullptr) {
  // The result returned is from the last tick run, which may not satisfy `pred` if `limit` ran
  // out. Callers assert on it themselves.
  ServerTickResult r;
  for (int i = 0; i < limit; ++i) {
    r = in != nullptr ? f.tick(*in) : f.tick();
    if (pred(r)) break;
  }
  return r;
}

TEST(ServerTick, ReportsTheSpawnOnceAndCountsTicks) {
  TickField f;
  ASSERT_TRUE(f.started);
  f.place_player(Vec3{0, 0, 36}, 45.0f);
  // These pending texts and flags are handed out on the next tick only. The second tick shows them
  // cleared.
  f.server->player_message = "Bought: a firework";
  f.server->buy_feedback = 1;
  f.server->note_text = "New match";
  f.server->note_shown = 3;
  const uint32_t before = f.server->tick;

  // The first tick after the fixture's respawn carries the view reset and spawn note, and points
  // the view along the placed yaw.
  ServerTickResult first = f.tick(f.input(0, 45.0f));
  EXPECT_EQ(first.view_reset, 1);
  EXPECT_EQ(first.view_yaw, 45.0f);
  EXPECT_EQ(first.center_text, "New match");
  EXPECT_EQ(first.note_shown, 3);
  EXPECT_EQ(first.player_text, "Bought: a firework");
  EXPECT_EQ(first.buy_feedback, 1);
  EXPECT_EQ(first.spawn_note, 1);  // a respawn on a side
  EXPECT_EQ(first.last_troll_id, -1);
  EXPECT_EQ(f.server->tick, before + 1);

  ServerTickResult second = f.tick(f.input(0, 45.0f));
  EXPECT_EQ(second.view_reset, 0);
  EXPECT_TRUE(second.center_text.empty());
  EXPECT_TRUE(second.player_text.empty());
  EXPECT_EQ(second.buy_feedback, 0);
  EXPECT_EQ(second.spawn_note, 0);
  EXPECT_EQ(f.server->tick, before + 2);
}

TEST(ServerTick, ThePlayerWalksAlongItsView) {
  TickField f;
  const Vec3 start = f.server->player_move.origin;
  ServerTickResult r;
  // The view yaw passes through quantize_angle, so the final yaw equals the round-tripped 90°
  // rather than 90 exactly. Walking along +y must leave x where it was.
  for (int i = 0; i < 50; ++i) r = f.tick(f.input(IN_FORWARD, 90.0f));
  const Vec3 end = f.server->player_move.origin;
  EXPECT_GT(end.y - start.y, 50.0f);
  EXPECT_NEAR(end.x, start.x, 0.01f);
  EXPECT_EQ(f.server->player_move.yaw, dequantize_angle(quantize_angle(90.0f)));
}

TEST(ServerTick, AFinishedJumpIsRatedAndGetsItsClip) {
  TickField f;
  // A body's jump output set by hand is wiped after one tick. This shows that participants'
  // outputs are cleared every tick.
  ServerBot& other = f.add_body(TEAM_TROLLS, Vec3{-500, -500, 36});
  other.jump_output.has_result = 1;
  other.jump_output.has_takeoff = 1;
  f.tick();
  EXPECT_EQ(other.jump_output.has_result, 0);  // a participant's output lasts one tick
  EXPECT_EQ(other.jump_output.has_takeoff, 0);

  bool took_off = false;
  ServerTickResult landed;
  for (int i = 0; i < 300 && landed.jump_output.has_result == 0; ++i) {
    // Runs forward and presses jump once, on tick 60, then waits for the tick that reports a
    // finished jump.
    const uint16_t jump = (i == 60) ? IN_JUMP : 0;
    const uint32_t rng_before = f.server->rng;
    ServerTickResult r = f.tick(f.input(static_cast<uint16_t>(IN_FORWARD | jump), 0.0f));
    took_off = took_off || r.jump_output.has_takeoff != 0;
    if (r.jump_output.has_result != 0) {
      landed = r;
      // The landing tick steps the server's xorshift state exactly once. The sound is picked from
      // that stepped value, so the test can reproduce the pick.
      uint32_t stepped = rng_before;
      xorshift32_next(stepped);
      EXPECT_EQ(f.server->rng, stepped);  // one draw for the clip
      const JumpTierVars tv = jump_tier_vars_from_cvars(f.commands.cvars);
      EXPECT_EQ(r.jump_output.tier, jump_tier(r.jump_output.result, tv));
      EXPECT_EQ(r.jump_output.sound,
                static_cast<uint8_t>(jump_sound_pick(jump_sound_level(r.jump_output.result, tv), stepped)));
      EXPECT_EQ(r.jump_output.heard_by_all, jump_sound_public(r.jump_output.result, tv) ? 1 : 0);
    } else {
      // Without a finished jump the sound is 255 and the random state is untouched.
      EXPECT_EQ(r.jump_output.sound, 255);
      EXPECT_EQ(f.server->rng, rng_before);
    }
  }
  EXPECT_TRUE(took_off);
  EXPECT_EQ(landed.jump_output.has_result, 1);
  EXPECT_EQ(landed.second_jump_output.has_result, 0);
}

TEST(ServerTick, PosShowsWhereTheTickLeftThePlayer) {
  TickField f;
  f.place_player(Vec3{0, 0, 36}, 0.0f);
  // Lifted to z 300 with no ground entity, the player falls during the tick. Only z and the z
  // velocity change, and the pos line prints exactly those.
  f.server->player_move.origin = Vec3{12.5f, -3.25f, 300.0f};
  f.server->player_move.ground_entity = -1;
  f.tick();
  const MoveState& m = f.server->player_move;
  char expect[200];
  std::snprintf(expect, sizeof expect, "origin 12.500 -3.250 %.3f  velocity 0.000 0.000 %.3f  ground -1",
                static_cast<double>(m.origin.z), static_cast<double>(m.velocity.z));
  EXPECT_LT(m.velocity.z, 0.0f);
  EXPECT_EQ(f.run("pos"), std::vector<std::string>{expect});
}

TEST(ServerTick, FrozenPlayersLookRoundButNeitherMoveNorSwing) {
  TickField f;
  f.run("mp_freezetime_hunters 20");
  f.add_body(TEAM_TROLLS, Vec3{40, 0, 36});
  // The spawn is set to now with a 20-second freeze, so more than 19.9 seconds remain for all 30
  // ticks.
  f.server->player_spawn_tick = f.server->tick;
  const Vec3 start = f.server->player_move.origin;
  EXPECT_GT(local_server_freeze_left(*f.server, TEAM_HUNTERS, f.server->player_spawn_tick), 19.9f);
  // Every action is held, yet only the view may change. The troll 40 units ahead keeps its 100 hp.
  for (int i = 0; i < 30; ++i) f.tick(f.input(IN_FORWARD | IN_JUMP | IN_ATTACK | IN_USE | IN_ATTACK2, 30.0f));
  EXPECT_EQ(f.server->player_move.origin.x, start.x);
  EXPECT_EQ(f.server->player_move.origin.y, start.y);
  EXPECT_EQ(f.server->player_move.origin.z, start.z);
  EXPECT_EQ(f.server->player_move.yaw, dequantize_angle(quantize_angle(30.0f)));
  EXPECT_EQ(f.server->player_hands.use_count, 0);
  EXPECT_EQ(f.server->bots[0].vitals.hp, 100.0f);

  // Once the freeze is over the same command moves and swings.
  f.run("mp_freezetime_hunters 0");
  // The buttons are released for one tick before being held again.
  f.tick(f.input(0, 0.0f));
  for (int i = 0; i < 5; ++i) f.tick(f.input(IN_FORWARD | IN_ATTACK, 0.0f));
  EXPECT_GT(f.server->player_move.origin.x, start.x);
  EXPECT_EQ(f.server->player_hands.use_count, 1);
  // One swing takes the troll from 100 to 60 hp.
  EXPECT_EQ(f.server->bots[0].vitals.hp, 60.0f);
}

// Freeze left is the side's setting minus the seconds since spawn, at 100 ticks a second, and is
// never below 0. For example, at tick 1000 a Hunter spawned at 500 has 20 − 5 = 15 left. A Troll
// spawned at 900 has 3 − 1 = 2. A Troll spawned at 0 gets 0.
TEST(FreezeLeft, BySideAndPhase) {
  TickField f;
  f.run("mp_freezetime_hunters 20; mp_freezetime_trolls 3");
  f.server->tick = 1000;
  struct Case {
    uint8_t phase;
    Team side;
    uint32_t spawn;
    float left;
  };
  const Case cases[] = {
      {ROUND_PHASE_FREE_PLAY, TEAM_HUNTERS, 1000, 20.0f}, {ROUND_PHASE_CHASE, TEAM_HUNTERS, 500, 15.0f},
      {ROUND_PHASE_FREEZE, TEAM_TROLLS, 900, 2.0f},       {ROUND_PHASE_FREEZE, TEAM_TROLLS, 0, 0.0f},
      {ROUND_PHASE_FREEZE, TEAM_NONE, 1000, 0.0f},        {ROUND_PHASE_OVER, TEAM_HUNTERS, 1000, 0.0f},
  };
  for (const Case& c : cases) {
    f.server->rounds.phase = c.phase;
    EXPECT_FLOAT_EQ(local_server_freeze_left(*f.server, c.side, c.spawn), c.left)
        << int(c.phase) << " " << int(c.side) << " " << c.spawn;
  }
  // After a match the pause holds everyone, whatever the side.
  f.server->rounds.phase = ROUND_PHASE_MATCH_OVER;
  // After a match, the pause counts from the phase start instead of the spawn. At tick 1000 with
  // phase_start 900, one second has gone and 19 remain.
  f.server->rounds.phase_start = 900;
  EXPECT_FLOAT_EQ(local_server_freeze_left(*f.server, TEAM_TROLLS, 1000), 19.0f);
  // A negative or missing setting holds nobody.
  f.server->rounds.phase = ROUND_PHASE_FREE_PLAY;
  // With the cvar pointer cleared, nobody is held.
  f.server->freezetime_hunters_cvar = nullptr;
  EXPECT_EQ(local_server_freeze_left(*f.server, TEAM_HUNTERS, 1000), 0.0f);
}

TEST(ServerTick, TheDeadRespawnAfterTheDelayOnlyInFreePlay) {
  TickField f;
  // 0.5 seconds is 50 ticks. The player must stay dead through each of them and come back on the
  // next.
  f.run("mp_respawn_time 0.5");
  f.tick();
  const uint32_t died = f.server->tick;
  health_damage(f.server->player_vitals, 1000.0f, DAMAGE_RULE, died, 0);
  f.server->player_hands.attack_held = 1;
  for (uint32_t t = died; t < died + 50; ++t) {
    ASSERT_EQ(f.server->tick, t);
    f.tick();
    ASSERT_EQ(f.server->player_vitals.dead, 1) << "tick " << t;
  }
  // The held attack is cleared while dead, so nothing fires on respawn.
  EXPECT_EQ(f.server->player_hands.attack_held, 0);
  f.tick();  // tick died + 50: the delay has passed
  EXPECT_EQ(f.server->player_vitals.dead, 0);
  // The tick after the revival reports a view reset, the same as a spawn.
  EXPECT_EQ(f.tick().view_reset, 1);

  // In a round the dead wait for the round driver, which keeps this one
  // running: both sides still have someone alive.
  f.run("mp_mode hns");
  f.add_body(TEAM_HUNTERS, Vec3{-300, 300, 36});
  f.add_body(TEAM_TROLLS, Vec3{300, 300, 36});
  f.server->rounds.phase = ROUND_PHASE_CHASE;
  f.server->rounds.phase_start = f.server->tick;
  f.server->rounds.round = 1;
  health_damage(f.server->player_vitals, 1000.0f, DAMAGE_RULE, f.server->tick, 0);
  for (int i = 0; i < 200; ++i) f.tick();
  EXPECT_EQ(f.server->rounds.phase, ROUND_PHASE_CHASE);
  EXPECT_EQ(f.server->player_vitals.dead, 1);
}

// Drops the player from `height` above the floor at (x, y) and runs until it
// lands; returns the landing tick's result.
// With a phase, every tick runs in it.
ServerTickResult drop(TickField& f, float x, float y, float height, int phase = -1) {
  // The height is added to 36, the spawn height on the floor.
  f.place_player(Vec3{x, y, 36.0f + height}, 0.0f);
  // The first tick takes the respawn report left by the fixture, so the fall is counted from the
  // next one.
  f.tick();  // the respawn report
  return tick_until(
      f,
      [&f, phase](const ServerTickResult& r) {
        // `pred` runs after each tick, so the phase it sets applies to the ticks that follow. This
        // is why callers that pass a phase set it once before the first tick as well.
        if (phase >= 0) f.server->rounds.phase = static_cast<uint8_t>(phase);
        for (int32_t i = 0; i < r.events.count; ++i) {
          if (r.events.events[static_cast<size_t>(i)].kind == MOVE_EVENT_LAND) return true;
        }
        return false;
      },
      500);
}

// Reads the speed carried by the tick's land event. A tick with no landing gives 0.
float landing_speed(const ServerTickResult& r) {
  for (int32_t i = 0; i < r.events.count; ++i) {
    const MoveEvent& e = r.events.events[static_cast<size_t>(i)];
    if (e.kind == MOVE_EVENT_LAND) return e.value;
  }
  return 0.0f;
}

TEST(ServerTick, FallsHurtExceptOnSoftGroundAndAtARoundsEnd) {
  TickField f;
  const HealthVars hv = health_vars_from_cvars(f.commands.cvars, f.move_vars().fall_safe_speed);
  ServerTickResult r = drop(f, 0, 0, 400);
  // The expected damage comes from the same fall_damage rule and the reported landing speed, so
  // the test follows any change to the vars.
  const float expect = fall_damage(landing_speed(r), 0, hv);
  ASSERT_GT(expect, 0.0f);
  EXPECT_EQ(r.damage_taken, expect);
  EXPECT_EQ(f.server->player_vitals.hp, 100.0f - expect);
  EXPECT_EQ(r.player_died, 0);

  TickField soft;
  r = drop(soft, 800, 800, 400);  // onto the soft landing
  // The landing is faster than the safe speed, so the zero damage comes from the soft ground, not
  // from a slow fall.
  EXPECT_GT(landing_speed(r), hv.fall_safe_speed);
  EXPECT_EQ(r.damage_taken, 0.0f);
  EXPECT_EQ(soft.server->player_vitals.hp, 100.0f);

  TickField over;
  over.server->rounds.phase = ROUND_PHASE_OVER;
  r = drop(over, 0, 0, 400, ROUND_PHASE_OVER);
  EXPECT_EQ(r.damage_taken, 0.0f);
  EXPECT_EQ(over.server->player_vitals.hp, 100.0f);
}

TEST(ServerTick, AFatalFallKillsWithItsTexts) {
  TickField f;
  ServerBot& hitter = f.add_body(TEAM_TROLLS, Vec3{-300, -300, 36});
  hitters_add(f.server->player_hitters, hitter.id);
  const int32_t hitter_money = hitter.inventory.money;
  // A 1500-unit drop deals more than the full 100 hp. The troll in the hitter list gets an assist
  // and 20 money for it, even though no one is recorded as the killer.
  ServerTickResult r = drop(f, 0, 0, 1500);
  EXPECT_EQ(r.player_died, 1);
  EXPECT_EQ(f.server->player_vitals.dead, 1);
  EXPECT_EQ(r.damage_taken, 100.0f);
  EXPECT_EQ(r.center_text, "You died: a fall");
  EXPECT_TRUE(f.logged("you died: a fall from 100 damage"));
  EXPECT_EQ(f.server->player_move.velocity.z, 0.0f);
  EXPECT_EQ(f.server->player_stats.deaths, 1);
  EXPECT_EQ(f.server->player_hitters.count, 0);
  EXPECT_EQ(hitter.stats.assists, 1);
  EXPECT_EQ(hitter.inventory.money, hitter_money + 20);
  EXPECT_EQ(f.server->player_inventory.count[ITEM_STICK], 1);  // a Hunter keeps its stick
  ASSERT_EQ(f.server->death_notices.count, 1u);
  const DeathNotice& n = f.server->death_notices.entries[0];
  EXPECT_EQ(n.cause, DAMAGE_FALL);
  EXPECT_EQ(n.killer, NO_KILLER);
  EXPECT_EQ(n.victim, 0u);
  EXPECT_EQ(n.victim_team, TEAM_HUNTERS);
  EXPECT_EQ(std::string(n.victim_name.data()), "New Morvandel Player");
}

TEST(ServerTick, DrowningKillsInDeepWater) {
  TickField f;
  // With 1 second of air and 60 damage every half second, the second hit kills. The player starts
  // at z 200, inside the pool, which goes up to 400.
  f.run("mp_drown_air 1; mp_drown_interval 0.5; mp_drown_damage 60");
  f.place_player(Vec3{-800, -800, 200}, 0.0f);
  ServerTickResult r = tick_until(f, [](const ServerTickResult& t) { return t.player_died != 0; }, 400);
  ASSERT_EQ(r.player_died, 1);
  EXPECT_EQ(r.center_text, "You drowned");
  EXPECT_TRUE(f.logged("you died: drowned"));
  EXPECT_EQ(f.server->death_notices.entries[0].cause, DAMAGE_DROWN);
  // Dead, the breath starts over.
  f.tick();
  // Once the player is dead, the underwater tick count is reset.
  EXPECT_EQ(f.server->player_breath.under_ticks, 0u);
}

TEST(ServerTick, NoclipNeverDrowns) {
  TickField f;
  f.run("mp_drown_air 1; mp_drown_interval 0.5; mp_drown_damage 60");
  f.place_player(Vec3{-800, -800, 200}, 0.0f);
  f.server->player_move.move_type = MOVE_TYPE_NOCLIP;
  for (int i = 0; i < 300; ++i) f.tick();
  EXPECT_EQ(f.server->player_vitals.hp, 100.0f);
}

// A Hex whose circles, all radius 64 at (800, 800), hold from the start and
// hit once every 10 ticks outside them.
void close_hex(TickField& f, float hit) {
  // The zero delay, warning and shrink times make the circles hold at once. Intervals of 0.1 s
  // mean a hit every 10 ticks at 100 ticks a second.
  f.run("mp_hex_delay 0; mp_hex_warn 0; mp_hex_shrink_1 0; mp_hex_shrink_2 0; mp_hex_shrink_3 0");
  f.run("mp_hex_interval_1 0.1; mp_hex_interval_2 0.1; mp_hex_interval_3 0.1; mp_hex_hit " + test::num(hit));
  Hex& h = f.server->hex;
  h.level = 1;
  h.armed = 1;
  h.start_tick = f.server->tick;
  // Circle 0 has a radius of 5000 and covers the whole field. Every later stage uses the 64-unit
  // circle at (800, 800), so the origin lies outside it.
  h.circles[0] = HexCircle{0, 0, 5000};
  for (int i = 1; i <= HEX_STAGES; ++i) h.circles[static_cast<size_t>(i)] = HexCircle{800, 800, 64};
}

TEST(ServerTick, TheHexHurtsPlayersOutsideItsCircle) {
  TickField f;
  close_hex(f, 100.0f);
  // A 100-damage hit kills at the first interval, well within 20 ticks.
  ServerTickResult r = tick_until(f, [](const ServerTickResult& t) { return t.player_died != 0; }, 20);
  ASSERT_EQ(r.player_died, 1);
  EXPECT_EQ(r.damage_taken, 100.0f);
  EXPECT_EQ(r.center_text, "The hex got you");
  EXPECT_TRUE(f.logged("you died: the hex"));
  EXPECT_EQ(f.server->death_notices.entries[0].cause, DAMAGE_HEX);

  // Inside the circle, or without a side, nothing happens.
  TickField inside;
  close_hex(inside, 100.0f);
  inside.place_player(Vec3{800, 800, 36}, 0.0f);
  for (int i = 0; i < 30; ++i) inside.tick();
  EXPECT_EQ(inside.server->player_vitals.hp, 100.0f);
  TickField sideless(TEAM_NONE);
  close_hex(sideless, 100.0f);
  for (int i = 0; i < 30; ++i) sideless.tick();
  EXPECT_EQ(sideless.server->player_vitals.hp, 100.0f);
}

TEST(ServerTick, TeleportsCarryTheLivingAndTheDead) {
  TickField f;
  // The first tick takes the respawn report, so the next tick's view reset comes from the teleport
  // alone.
  f.tick();
  // (-868, 732) is the centre of the gate box, which spans x -900..-836 and y 700..764.
  f.place_player(Vec3{-868, 732, 36}, 0.0f);
  ServerTickResult r = f.tick();
  EXPECT_EQ(f.server->player_move.origin.x, test::ARRIVAL.x);
  EXPECT_EQ(f.server->player_move.origin.y, test::ARRIVAL.y);
  EXPECT_EQ(r.view_reset, 1);
  EXPECT_EQ(r.view_yaw, test::ARRIVAL_YAW);
  EXPECT_EQ(r.center_text, "Across the field");

  // A body lying in the trigger goes too; the trigger's text stands in for
  // a destination without one.
  f.server->world.destinations[0].message.clear();
  f.place_player(Vec3{-868, 732, 36}, 0.0f);
  health_damage(f.server->player_vitals, 1000.0f, DAMAGE_RULE, f.server->tick, 0);
  r = f.tick();
  EXPECT_EQ(f.server->player_move.origin.x, test::ARRIVAL.x);
  EXPECT_EQ(r.center_text, "The gate hums");
  EXPECT_EQ(f.server->player_vitals.dead, 1);

  // Noclip flies through.
  TickField n;
  n.place_player(Vec3{-868, 732, 36}, 0.0f);
  n.server->player_move.move_type = MOVE_TYPE_NOCLIP;
  // The first tick under noclip takes the respawn report. On the second tick, noclip passes
  // through the gate with no view reset and stays near -868.
  n.tick();
  r = n.tick();
  EXPECT_EQ(r.view_reset, 0);
  EXPECT_NEAR(n.server->player_move.origin.x, -868.0f, 1.0f);
}

TEST(ServerTick, WhoFallsOutOfTheWorldDiesOfTheFall) {
  TickField f;
  f.run("mp_respawn_time 0.5");
  // The field's floor is the lowest brush: its underside is at z -16.
  EXPECT_EQ(f.server->world.fall_out_z, -16.0f - FALL_OUT_DEPTH);
  // At x 1400 the body is beyond the floor's edge at 1024. The player starts at 1000 and walks off
  // along +x.
  ServerBot& body = f.add_body(TEAM_TROLLS, Vec3{1400, 0, 36}, 0.0f, "Stray");
  f.place_player(Vec3{1000, 0, 36}, 0.0f);
  f.tick();  // the respawn report
  int ticks = 0;
  ServerTickResult r;
  while (f.server->player_vitals.dead == 0 && ticks < 1000) {
    r = f.tick(f.input(IN_FORWARD, 0.0f));
    ++ticks;
  }
  ASSERT_EQ(f.server->player_vitals.dead, 1) << "still falling at z " << f.server->player_move.origin.z;
  EXPECT_EQ(r.player_died, 1);
  EXPECT_EQ(r.center_text, "You died: a fall");
  // The death is logged once, even though ticks keep running after it.
  EXPECT_EQ(f.log_count("you died: a fall from 100 damage"), 1u);
  EXPECT_EQ(f.server->player_stats.deaths, 1);
  EXPECT_LT(f.server->player_move.origin.z, f.server->world.fall_out_z + 40.0f);
  // The body out beyond the edge went the same way, with its own line.
  EXPECT_EQ(body.vitals.dead, 1);
  EXPECT_EQ(f.log_count("Stray died: a fall"), 1u);
  ASSERT_EQ(f.server->death_notices.count, 2u);
  EXPECT_EQ(f.server->death_notices.entries[0].cause, DAMAGE_FALL);
  EXPECT_EQ(f.server->death_notices.entries[1].cause, DAMAGE_FALL);
  // In free play the player comes back after the delay, on the field.
  for (int i = 0; i < 60; ++i) f.tick();
  EXPECT_EQ(f.server->player_vitals.dead, 0);
  EXPECT_GT(f.server->player_move.origin.z, 0.0f);

  // Noclip flies wherever it likes.
  TickField n;
  n.place_player(Vec3{0, 0, -5000}, 0.0f);
  n.server->player_move.move_type = MOVE_TYPE_NOCLIP;
  for (int i = 0; i < 5; ++i) n.tick();
  EXPECT_EQ(n.server->player_vitals.dead, 0);
}

TEST(ServerTick, ATeleportIntoSolidArrivesAtTheNearestFreeSpot) {
  // The field, with a second gate whose destination lies 28 units into the
  // floor and a third whose destination is buried deep in a block (its name
  // ends in a control byte, which the warning must not print raw).
  std::string map = test::field_map();
  // This block spans 400..800 on x and y and 0..400 on z. Its centre point (600, 600, 200) lies
  // 200 units from every face, so no free spot is within 64 units.
  map += test::brush_entity("worldspawn", "", test::box_brush(Vec3{400, 400, 0}, Vec3{800, 800, 400}));
  map += test::brush_entity("trigger_teleport", "\"target\" \"sunk\"\n",
                            test::box_brush(Vec3{-900, 300, 0}, Vec3{-836, 364, 100}, "trigger"));
  map += test::point_entity("info_teleport_destination", "\"targetname\" \"sunk\"\n\"origin\" \"-300 300 8\"\n");
  map += test::point_entity("info_teleport_destination", "\"targetname\" \"buried\x1B\"\n\"origin\" \"600 600 200\"\n");
  CommandSystem commands;
  command_system_init(commands);
  LocalServer server;
  std::string err;
  ASSERT_TRUE(local_server_start(server, commands, map, &err)) << err;
  // The log is copied right after starting, so only the warnings from loading are counted.
  const std::vector<std::string> told(commands.log.begin(), commands.log.end());

  const TeleportDestination* sunk = find_destination(server.world, "sunk");
  ASSERT_NE(sunk, nullptr);
  // Straight up is tried first at each distance: 32 clears the floor.
  EXPECT_EQ(sunk->origin.x, -300.0f);
  EXPECT_EQ(sunk->origin.y, 300.0f);
  // The sunk destination at z 8 moves straight up by 32, to 40.
  EXPECT_EQ(sunk->origin.z, 40.0f);
  // A hull resting exactly on the floor touches it: a unit up, as a spawn's
  // unstick would put it.
  EXPECT_EQ(find_destination(server.world, "far")->origin.z, 37.0f);
  // A buried destination keeps its origin and is reported once. The control byte in its name is
  // printed as \x1B.
  EXPECT_EQ(find_destination(server.world, "buried\x1B")->origin.z, 200.0f);
  EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const std::string& l) { return l.starts_with("QM-MAP-07"); }),
            1);
  EXPECT_NE(std::find(told.begin(), told.end(),
                      "QM-MAP-07 teleport destination \"buried\\x1B\" at 600 600 200 is inside solid with no free spot "
                      "within 64 units"),
            told.end());

  // Through the gate the player lands on the floor and walks off.
  const MoveVars vars = movevars_from_cvars(commands.cvars);
  // (-868, 332) is the centre of the second gate, so a single tick sends the player to the unstuck
  // destination.
  server.player_move = pmove_spawn(vars, server.world.solid, Vec3{-868, 332, 36}, 0.0f);
  MoveInput in;
  in.tick = server.tick;
  (void)local_server_tick(server, in);
  EXPECT_EQ(server.player_move.origin.z, 40.0f);
  in.buttons = IN_FORWARD;
  in.key_quarters[0] = 4;
  for (int i = 0; i < 100; ++i) {
    in.tick = server.tick;
    (void)local_server_tick(server, in);
  }
  // The arrival at x -300 must be free to move, which walking past -200 shows.
  EXPECT_GT(server.player_move.origin.x, -200.0f) << "the arrival walks away";
  local_server_stop(server);
}

TEST(ServerTick, SemiclipLetsTeammatesThroughAndEnemiesBlock) {
  TickField f;
  f.add_body(TEAM_HUNTERS, Vec3{100, 0, 36});  // a teammate
  f.add_body(TEAM_TROLLS, Vec3{0, 150, 36});   // an enemy in range
  f.add_body(TEAM_TROLLS, Vec3{0, 250, 36});   // beyond 192 units
  f.add_body(TEAM_NONE, Vec3{0, -100, 36});    // on no side
  ServerBot& dead = f.add_body(TEAM_TROLLS, Vec3{-100, 0, 36});
  dead.vitals.dead = 1;
  ActorTable actors;
  // Actor 0 is the player, followed by the bots in the order they were added: teammate, near
  // enemy, far enemy, sideless body, dead troll.
  actor_table_build(*f.server, actors);
  ASSERT_EQ(actors.count, 6u);
  // With semiclip on, only the enemy within 192 units blocks. With it off, the teammate blocks
  // too. The far, sideless and dead bodies never block.
  EXPECT_EQ(blocking_bodies(*f.server, actors, 0, true).size(), 1u);
  EXPECT_EQ(blocking_bodies(*f.server, actors, 0, false).size(), 2u);
  const std::span<const CollisionBrush> bodies = blocking_bodies(*f.server, actors, 0, true);
  const Vec3 enemy = f.server->bots[1].move.origin;
  // A body's box reaches 16 units to each side and 36 above its origin.
  EXPECT_EQ(bodies[0].mins.y, enemy.y - 16.0f);
  EXPECT_EQ(bodies[0].maxs.z, enemy.z + 36.0f);
  // The dead and the sideless are blocked by nobody.
  EXPECT_EQ(blocking_bodies(*f.server, actors, 5, false).size(), 0u);
  EXPECT_EQ(blocking_bodies(*f.server, actors, 4, false).size(), 0u);

  // Walking into them: the teammate is passed, the enemy stops the player.
  TickField walk;
  walk.add_body(TEAM_HUNTERS, Vec3{100, 0, 36});
  walk.add_body(TEAM_TROLLS, Vec3{0, 100, 36});
  for (int i = 0; i < 100; ++i) walk.tick(walk.input(IN_FORWARD, 0.0f));
  EXPECT_GT(walk.server->player_move.origin.x, 150.0f);
  walk.place_player(Vec3{0, 0, 36}, 90.0f);
  for (int i = 0; i < 100; ++i) walk.tick(walk.input(IN_FORWARD, 90.0f));
  // Two 16-unit halves meet, so the player stops at least 32 units short of the enemy at y 100.
  EXPECT_LE(walk.server->player_move.origin.y, 100.0f - 32.0f);

  // With semiclip off, and with the cvar missing, teammates count as on.
  walk.run("mp_semiclip 0");
  // With semiclip off, the check reads false. With the cvar pointer cleared, it reads true, as the
  // comment above puts it.
  EXPECT_FALSE(server_semiclip(*walk.server));
  walk.server->semiclip_cvar = nullptr;
  EXPECT_TRUE(server_semiclip(*walk.server));
}

TEST(ServerTick, ItemsAreUsedOnlyWhileARoundCanBePlayed) {
  TickField f;
  // In the over phase an attack does nothing. After a release tick in free play, the same press
  // uses the stick once.
  f.server->rounds.phase = ROUND_PHASE_OVER;
  f.tick(f.input(IN_ATTACK));
  EXPECT_EQ(f.server->player_hands.use_count, 0);
  f.server->rounds.phase = ROUND_PHASE_FREE_PLAY;
  f.tick(f.input(0));
  f.tick(f.input(IN_ATTACK));
  EXPECT_EQ(f.server->player_hands.use_count, 1);
}

TEST(ServerTick, TheHandSettingFollowsTheClientCvar) {
  TickField f;
  f.server->player_looks = LOOKS_FEMALE_TROLL | LOOKS_LEFT_HAND;
  // With no cl_righthand registered the left-hand bit is dropped. With the cvar at 0 the bit is
  // set, and at 1 it is cleared again.
  f.tick();  // no cl_righthand on this console: right-handed
  EXPECT_EQ(f.server->player_looks, LOOKS_FEMALE_TROLL);
  CvarDef def;
  def.name = "cl_righthand";
  def.default_text = "0";
  cvar_register(f.commands.cvars, def);
  f.tick();
  EXPECT_EQ(f.server->player_looks, LOOKS_FEMALE_TROLL | LOOKS_LEFT_HAND);
  f.run("cl_righthand 1");
  f.tick();
  EXPECT_EQ(f.server->player_looks, LOOKS_FEMALE_TROLL);
}

TEST(ServerTick, TheLocalPlayersStickReachesABodyBeforeItsTurn) {
  TickField f;
  ServerBot& troll = f.add_body(TEAM_TROLLS, Vec3{60, 0, 36}, 180.0f, "Reed");
  // The troll is 60 units ahead with 40 hp, so one stick hit on this tick kills it.
  troll.vitals.hp = 40.0f;
  f.tick();
  ServerTickResult r = f.tick(f.input(IN_ATTACK, 0.0f));
  EXPECT_EQ(r.hit_given, 1);
  EXPECT_EQ(troll.vitals.dead, 1);
  EXPECT_TRUE(f.logged("New Morvandel Player killed Reed with a stick"));
}

}  // namespace
}  // namespace qm::server_tick_test
