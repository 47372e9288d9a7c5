/*
 * Checks what starting a new game resets and keeps. PlayedGame puts a server into a worn state,
 * then the restartgame command or local_server_new_game is run, and positions, money, items,
 * brains, hitters and streaks are compared with what they were. Scores, spawn slots, dance counts
 * and hit marks are expected to survive. In a match the command instead ends the match record and
 * resets the rounds without moving anyone. With the action recorder installed, the command is
 * refused and nothing changes.
 */
#include "server/new_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_hook_fake.h"
#include "participant_fixtures.h"
#include "server/participants.h"
#include "sim/item_world.h"
#include "sim/match_record.h"
#include "sim/rounds.h"
#include "sim/score.h"

namespace qm::new_game_test {
namespace {

using test::GameField;

// A game that has gone on a while: two Hunter bots and a Troll bot moved off
// their spawns, spent, hurt or dead, with scores, hitters and smoke about.
struct PlayedGame {
  GameField f{2, 2};

  PlayedGame() {
    f.run("bot_add_seeker 2; bot_add_runner 1");
    local_server_join_team(*f.server, TEAM_TROLLS);
    LocalServer& sv = *f.server;
    // Tick 3000 lets the test see that respawned bots stamp spawn_tick with the current tick.
    sv.tick = 3000;
    sv.first_kill_done = 1;
    sv.player_inventory.money = 7;
    sv.player_move.origin = Vec3{100, 100, 36};
    sv.player_stats.kills = 3;
    for (ServerBot& bot : sv.bots) {
      bot.move.origin = Vec3{-50, -50, 36};
      bot.view.pitch = 30.0f;
      bot.inventory.money = 5;
      bot.inventory.count[ITEM_MEDICINE] = 2;
      bot.stats.kills = 4;
      bot.stats.deaths = 2;
      bot.dance_count = 6;
      bot.hands.select_count = 9;
      bot.hands.dance_move = 3;
      bot.streak = 2;
      bot.brain.wait_ticks = 12345;
      // Every bot gets the local player as a hitter, so the new game can be seen to clear it.
      hitters_add(bot.hitters, LOCAL_PLAYER_ID);
    }
    // One dead bot with 0 hp checks that the new game revives it at full health.
    sv.bots[2].vitals.dead = 1;
    sv.bots[2].vitals.hp = 0.0f;
    sv.items.bomb_count = 2;
    sv.items.cloud_count = 1;
    sv.items.firework_count = 3;
    sv.items.hit_count = 5;
  }
};

TEST(NewGame, EveryoneBackAtTheirSpawnWithTheStartMoney) {
  PlayedGame g;
  LocalServer& sv = *g.f.server;
  // The slots are taken before the restart to prove they are kept.
  const std::vector<uint32_t> slots = {sv.bots[0].spawn_slot, sv.bots[1].spawn_slot, sv.bots[2].spawn_slot};
  const Rounds rounds = sv.rounds;
  EXPECT_EQ(g.f.said("restartgame"), "a new game: everyone back at their spawns with mp_startmoney");

  EXPECT_EQ(sv.first_kill_done, 0);
  EXPECT_EQ(sv.player_inventory.money, 100);
  EXPECT_FLOAT_EQ(sv.player_move.origin.x, -400.0f);
  EXPECT_EQ(sv.player_spawned, 1);
  EXPECT_EQ(sv.player_stats.kills, 3);  // scores stay

  const float seeker_y[] = {0.0f, 100.0f};
  for (size_t i = 0; i < sv.bots.size(); ++i) {
    const ServerBot& bot = sv.bots[i];
    const std::string who = bot.name;
    EXPECT_EQ(bot.spawn_slot, slots[i]) << who;  // kept, not dealt afresh
    const bool hunter = bot.team == TEAM_HUNTERS;
    EXPECT_FLOAT_EQ(bot.move.origin.x, hunter ? 400.0f : -400.0f) << who;
    // Hunter y follows spawn_slot % 2: even slots give 0, odd slots give 100. Trolls stand at y 0.
    EXPECT_FLOAT_EQ(bot.move.origin.y, hunter ? seeker_y[bot.spawn_slot % 2] : 0.0f) << who;
    EXPECT_FLOAT_EQ(bot.view.pitch, 0.0f) << who;
    EXPECT_FLOAT_EQ(bot.view.yaw, hunter ? 180.0f : 0.0f) << who;
    EXPECT_EQ(bot.lives, 2) << who;
    EXPECT_EQ(bot.spawn_tick, 3000u) << who;
    EXPECT_EQ(bot.vitals.dead, 0) << who;
    EXPECT_FLOAT_EQ(bot.vitals.hp, 100.0f) << who;
    EXPECT_EQ(bot.inventory.money, 100) << who;
    EXPECT_EQ(bot.inventory.count[ITEM_MEDICINE], 0) << who;  // only the side's free items
    EXPECT_EQ(bot.inventory.count[ITEM_STICK], hunter ? 1 : 0) << who;
    EXPECT_EQ(bot.inventory.selected, hunter ? ITEM_STICK : ITEM_HANDS) << who;
    EXPECT_EQ(bot.hands.select_count, 0) << who;
    EXPECT_EQ(bot.hands.dance_move, 0) << who;
    EXPECT_EQ(bot.dance_count, 6) << who;
    // Only a change is required: any fresh brain value other than the one set above passes.
    EXPECT_NE(bot.brain.wait_ticks, 12345) << who;  // a fresh brain
    EXPECT_EQ(bot.stats.kills, 4) << who;
    EXPECT_EQ(bot.stats.deaths, 2) << who;
    // Hits from the old game earn no assist in the new one.
    EXPECT_EQ(bot.hitters.count, 0) << who;
    EXPECT_EQ(bot.streak, 0) << who;
  }

  EXPECT_EQ(sv.items.bomb_count, 0u);
  EXPECT_EQ(sv.items.cloud_count, 0u);
  EXPECT_EQ(sv.items.firework_count, 0u);
  // Bombs, clouds and fireworks are cleared, but the hit marks are left.
  EXPECT_EQ(sv.items.hit_count, 5u);  // the marks stay
  EXPECT_EQ(sv.rounds.phase, rounds.phase);
  EXPECT_EQ(sv.rounds.matches, rounds.matches);
}

TEST(NewGame, RemotePlayersComeBackToo) {
  GameField f;
  ServerBot remote;
  remote.id = local_server_reserve_id(*f.server);
  remote.name = "Visitor";
  remote.remote = 1;
  remote.team = TEAM_TROLLS;
  remote.spawn_slot = 1;
  remote.vitals.dead = 1;
  f.server->bots.push_back(remote);
  // Calls the reset directly rather than through the command, with the remote bot as the only bot.
  local_server_new_game(*f.server);
  const ServerBot& r = f.server->bots[0];
  EXPECT_EQ(r.vitals.dead, 0);
  // A Troll in slot 1 lands at (-400, 100) and stays remote.
  EXPECT_FLOAT_EQ(r.move.origin.x, -400.0f);
  EXPECT_FLOAT_EQ(r.move.origin.y, 100.0f);
  EXPECT_EQ(r.remote, 1);
}

TEST(RestartGame, InAMatchItStartsANewMatch) {
  PlayedGame g;
  LocalServer& sv = *g.f.server;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  sv.rounds.round = 4;
  sv.rounds.wins = {2, 1};
  sv.rounds.matches = 3;
  sv.rounds.team_names = {7, 9};
  sv.rounds.trolls_group = 1;
  // Begins a match record so the restart can be seen to stop it.
  match_record_begin(*sv.match_record, sv.rounds, ScoreVars{}, sv.tick, nullptr, 0);
  ASSERT_EQ(sv.match_record->active, 1);
  const Vec3 where = sv.bots[0].move.origin;

  EXPECT_EQ(g.f.said("restartgame"), "a new match starts");
  EXPECT_EQ(sv.rounds.phase, ROUND_PHASE_FREE_PLAY);
  EXPECT_EQ(sv.rounds.round, 0);
  EXPECT_EQ(sv.rounds.wins[0] + sv.rounds.wins[1], 0);
  EXPECT_EQ(sv.rounds.matches, 3u);
  EXPECT_EQ(sv.rounds.team_names[0], 0);
  EXPECT_EQ(sv.rounds.team_names[1], 1);
  EXPECT_EQ(sv.rounds.trolls_group, 0);
  // The abandoned match is no longer recorded, as after a dropped one.
  EXPECT_EQ(sv.match_record->active, 0);
  EXPECT_EQ(sv.match_record->finished, 0);
  // The round driver starts the new match; nobody is moved here.
  EXPECT_FLOAT_EQ(sv.bots[0].move.origin.x, where.x);
  // Money keeps the PlayedGame value of 5, so no inventory was reset in this branch.
  EXPECT_EQ(sv.bots[0].inventory.money, 5);
}

TEST(RestartGame, RefusedOnline) {
  PlayedGame g;
  ActionRecorder actions;
  // With the recorder installed, the command is refused with QM-NET-13; no action is sent and
  // money stays 7.
  install_action_recorder(*g.f.server, actions);
  EXPECT_EQ(g.f.said("restartgame"), "QM-NET-13 restartgame: the server's command, not a player's (online)");
  EXPECT_EQ(g.f.server->player_inventory.money, 7);
  EXPECT_TRUE(actions.calls.empty());
}

}  // namespace
}  // namespace qm::new_game_test
