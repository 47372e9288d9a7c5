/*
 * Tests how the server takes in, tracks and answers remote players through the RoundField fixture.
 * It covers joining with local_server_add_remote, leaving and coming back through the rejoin table
 * with local_server_remove_remote, per-player commands with local_server_remote_action, and a chat
 * line going through the chat store. Each test builds its own RoundField and checks that it
 * started. It sets cvars with run and drives ticks until the round phase it needs. It then
 * compares the lines announced between mark and since with exact strings. The add, find and act
 * helpers wrap the server calls so that a refused join or a missing id shows up as a gtest failure
 * with the reason attached.
 */
#include "server/remote_players.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/angles.h"
#include "core/cvar.h"
#include "round_fixtures.h"
#include "server/chat_store.h"
#include "server/match_flow.h"
#include "server/spawns.h"
#include "sim/items.h"
#include "sim/move_state.h"
#include "sim/round_pay.h"
#include "sim/rounds.h"
#include "sim/score.h"

namespace qm::remote_players_test {
namespace {

using test::RoundField;
using Lines = std::vector<std::string>;

// Fixes every cvar the phase-driven tests depend on: two players to start, a ten second Hunter
// freeze, no autobalance, 20 s of buy time, start money 100 and an assist reward of 20.
// SuicideByPhase checks that reward as the Hound's payout, and Rejoin checks the 100 as a fresh
// player's money.
void match_settings(RoundField& f) {
  f.run("mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 10; mp_freezetime_trolls 0; mp_roundtime 0.5; "
        "mp_round_restart_delay 1; mp_match_end_time 1; mp_winlimit 9; mp_maxrounds 20; mp_autoteambalance 0; "
        "mp_swap_on_seeker_win 0; mp_buytime 20; mp_join_autobuy_time 0; mp_startmoney 100; mp_maxmoney 16000; "
        "mp_reward_assist 20");
}

// The local player a Troll and one Hunter bot, a match in the given phase.
void reach(RoundField& f, uint8_t phase) {
  match_settings(f);
  f.join(TEAM_TROLLS);
  f.add(TEAM_HUNTERS, false, "Hound");
  // drive_until advances ticks until the phase is reached. The ASSERT after it is fatal only
  // inside this helper, so callers continue even if the phase was never reached.
  f.drive_until(phase);
  ASSERT_EQ(f.server->rounds.phase, phase);
}

// Passing 0 as the id lets the server pick next_id. A key of 0 means the leaver gets no rejoin
// entry. The second key is always key ^ 0xABCD, which AddRemote reads back from key[1]. A refused
// join returns 0, and err says why.
uint32_t add(RoundField& f, std::string_view name, uint64_t key = 0, uint8_t looks = 0) {
  std::string err;
  const uint32_t id = local_server_add_remote(*f.server, name, looks, &err, 0, key, key ^ 0xABCDu);
  EXPECT_NE(id, 0u) << err;
  return id;
}

ServerBot& find(RoundField& f, uint32_t id) {
  ServerBot* p = local_server_find(*f.server, id);
  EXPECT_NE(p, nullptr) << id;
  return *p;
}

// Only the lines announced by this one action are returned, because since(mark) skips everything
// logged before the call.
Lines act(RoundField& f, ServerBot& p, uint8_t code, uint8_t arg, std::string_view text = "") {
  const size_t mark = f.mark();
  local_server_remote_action(*f.server, p, code, arg, text);
  return f.since(mark);
}

TEST(AddRemote, JoinsFreePlayWithACleanUniqueNameOnTheSmallerSide) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  ASSERT_EQ(s.player_name, "New Morvandel Player");
  const uint32_t next = s.next_id;
  size_t mark = f.mark();
  // Leading, trailing and doubled spaces are expected to collapse to "Ada Byron". The test expects
  // a looks argument of 0xFF to be stored as 7, with character 3.
  const uint32_t id = add(f, "  Ada   Byron ", 42, 0xFF);
  EXPECT_EQ(id, next);
  EXPECT_EQ(f.since(mark), Lines{"Ada Byron connected (Troll)"});
  const ServerBot& ada = find(f, id);
  EXPECT_EQ(ada.remote, 1);
  EXPECT_EQ(ada.team, TEAM_TROLLS);
  EXPECT_EQ(ada.role, BOT_ROLE_RUNNER);
  EXPECT_EQ(ada.initial_role, BOT_ROLE_RUNNER);
  EXPECT_EQ(ada.looks, 7);
  EXPECT_EQ(ada.character, 3);
  EXPECT_EQ(ada.key[0], 42u);
  EXPECT_EQ(ada.key[1], 42u ^ 0xABCDu);
  EXPECT_EQ(ada.lives, 1);
  EXPECT_EQ(ada.spawn_tick, s.tick);
  EXPECT_EQ(ada.vitals.dead, 0);
  // The join position and angle come from the Troll spawn list at the player's spawn_slot. The
  // view keeps the exact angle, while the input yaw holds its quantized form.
  const SpawnPoint& spot = side_spawns(s.world, TEAM_TROLLS)[ada.spawn_slot];
  EXPECT_EQ(ada.move.origin.x, spot.origin.x);
  EXPECT_EQ(ada.view.yaw, spot.angle);
  EXPECT_EQ(ada.input.yaw, quantize_angle(spot.angle));
  EXPECT_EQ(ada.inventory.money, 100);

  // One Troll now: the next goes to the Hunters; the local player's name is
  // taken too, and a name cleaning refuses becomes the default.
  mark = f.mark();
  // The local player's name counts as taken, so this join becomes "<name> 2". "Ada!" fails
  // cleaning and falls back to the default name, which ends up as " 3" because the plain name and
  // " 2" are both in use.
  const uint32_t second = add(f, s.player_name);
  EXPECT_EQ(find(f, second).name, s.player_name + " 2");
  EXPECT_EQ(find(f, second).team, TEAM_HUNTERS);
  EXPECT_EQ(find(f, add(f, "Ada!")).name, "New Morvandel Player 3");

  // A given id is used as given.
  std::string err;
  EXPECT_EQ(local_server_add_remote(s, "Cy", 0, &err, 900, 0, 0), 900u);
  EXPECT_NE(local_server_find(s, 900), nullptr);
}

TEST(AddRemote, AFullServerRefusesAndChangesNothing) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  // A limit of 2 is filled by the local player plus one bot. So the refused join leaves the bot
  // count at 1, keeps next_id, and reports the exact QM-NET-09 text.
  f.run("sv_maxplayers 2");
  f.join(TEAM_TROLLS);
  f.add(TEAM_HUNTERS);
  const uint32_t next = s.next_id;
  std::string err;
  EXPECT_EQ(local_server_add_remote(s, "Ada", 0, &err, 0, 5, 6), 0u);
  EXPECT_EQ(err, "QM-NET-09 the server is full: 2 players (sv_maxplayers)");
  EXPECT_EQ(s.bots.size(), 1u);
  EXPECT_EQ(s.next_id, next);

  // Without a side the local player still takes one of the tick's 64 places:
  // a 64th ServerBot would move with nothing able to touch it.
  RoundField g;
  ASSERT_TRUE(g.started) << g.error;
  g.run("sv_maxplayers 64");
  // SERVER_PLAYERS_MAX - 2 bots plus the local player leave exactly one place. "Last" takes it,
  // and "Over" is refused, so bots ends at SERVER_PLAYERS_MAX - 1.
  for (int i = 0; i < SERVER_PLAYERS_MAX - 2; ++i) g.add(TEAM_TROLLS);
  EXPECT_NE(local_server_add_remote(*g.server, "Last", 0, &err, 0, 0, 0), 0u) << err;
  EXPECT_EQ(local_server_add_remote(*g.server, "Over", 0, &err, 0, 0, 0), 0u);
  EXPECT_EQ(err, "QM-NET-09 the server is full: 64 players (sv_maxplayers)");
  EXPECT_EQ(g.server->bots.size(), static_cast<size_t>(SERVER_PLAYERS_MAX - 1));
}

TEST(AddRemote, AJoinLateInTheFreezeGetsTheQuickAutoBuy) {
  struct Case {
    const char* buytime;
    bool buys;
  };
  // With mp_join_autobuy_time 5, a buytime of 4 leaves 3 s one second in, which is inside the
  // window, so the joiner buys. A buytime of 11 leaves 10 s, which is outside it, so the money
  // stays at 1000.
  for (const Case c : {Case{"4", true}, Case{"11", false}}) {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    reach(f, ROUND_PHASE_FREEZE);
    LocalServer& s = *f.server;
    f.run(std::string("mp_join_autobuy_time 5; mp_startmoney 1000; mp_buytime ") + c.buytime);
    // One second into the freeze: 3 s or 10 s of buy time left.
    while (s.tick < s.rounds.phase_start + 100) f.drive();
    ASSERT_EQ(s.rounds.phase, ROUND_PHASE_FREEZE);
    const size_t mark = f.mark();
    const ServerBot& p = find(f, add(f, "Ada"));
    // A join during the freeze is dated to the start of the phase, not to the current tick.
    EXPECT_EQ(p.spawn_tick, s.rounds.phase_start);
    EXPECT_EQ(f.since(mark), Lines{"Ada connected (Troll)"}) << c.buytime;
    if (c.buys) {
      EXPECT_EQ(p.message.rfind("You bought ", 0), 0u) << p.message;
      EXPECT_EQ(p.buy_feedback, 1);
      EXPECT_LT(p.inventory.money, 1000);
    } else {
      EXPECT_TRUE(p.message.empty()) << p.message;
      EXPECT_EQ(p.buy_feedback, 0);
      EXPECT_EQ(p.inventory.money, 1000);
    }
  }
}

TEST(AddRemote, AJoinInTheChaseOrAtARoundsEndWaitsForTheNextRound) {
  // Both cases first reach the chase. The OVER case then requests a Troll win and drives one tick.
  // In either case the joiner starts dead, with 0 hp and death_tick set to the current tick.
  for (const uint8_t phase : {ROUND_PHASE_CHASE, ROUND_PHASE_OVER}) {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    reach(f, ROUND_PHASE_CHASE);
    if (phase == ROUND_PHASE_OVER) {
      f.server->end_round_request = ROUND_TROLLS_WIN;
      f.drive();
    }
    const size_t mark = f.mark();
    const ServerBot& p = find(f, add(f, "Ada"));
    EXPECT_EQ(f.since(mark), Lines{"Ada connected (Troll, from the next round)"});
    EXPECT_EQ(p.vitals.dead, 1);
    EXPECT_EQ(p.vitals.hp, 0.0f);
    EXPECT_EQ(p.vitals.death_tick, f.server->tick);
  }
}

TEST(Rejoin, ALeaverComesBackIntoTheSameMatchAsItLeft) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_CHASE);
  LocalServer& s = *f.server;
  // One Hunter bot already: an automatic side would be the Trolls.
  ServerBot& bob = find(f, add(f, "Bob", 77));
  ASSERT_EQ(bob.team, TEAM_TROLLS);
  // The player is moved to the Hunters by hand, so the rejoin entry must record that side rather
  // than the automatic one.
  set_bot_team(bob, TEAM_HUNTERS);
  bob.inventory.money = 345;
  bob.stats.kills = 2;
  bob.vitals.dead = 1;
  const int32_t round = s.rounds.round;
  const uint32_t bob_id = bob.id;

  size_t mark = f.mark();
  // Leaving with a nonzero key mid-match writes entry 0 with the key, the current round and the
  // side.
  local_server_remove_remote(s, bob_id);
  EXPECT_EQ(f.since(mark), Lines{"Bob left"});
  EXPECT_EQ(local_server_find(s, bob_id), nullptr);
  EXPECT_EQ(s.rejoin[0].key, 77u);
  EXPECT_EQ(s.rejoin[0].round, static_cast<uint32_t>(round));
  EXPECT_EQ(s.rejoin[0].side, TEAM_HUNTERS);

  // Back in the same round: still dead, with what it had.
  mark = f.mark();
  // Coming back in the same round restores the death, side, seeker role, money and kills. The
  // entry's key is cleared, so it can be claimed only once.
  ServerBot& again = find(f, add(f, "Bob", 77));
  EXPECT_EQ(f.since(mark), Lines{"Bob connected again (Hunter, from the next round)"});
  EXPECT_EQ(again.vitals.dead, 1);
  EXPECT_EQ(again.team, TEAM_HUNTERS);
  EXPECT_EQ(again.role, BOT_ROLE_SEEKER);
  EXPECT_EQ(again.inventory.money, 345);
  EXPECT_EQ(again.stats.kills, 2);
  EXPECT_EQ(s.rejoin[0].key, 0u);

  // Left dead again, back in the next round's freeze: alive.
  local_server_remove_remote(s, again.id);
  while (!(s.rounds.phase == ROUND_PHASE_FREEZE && s.rounds.round == round + 1)) f.drive();
  mark = f.mark();
  const ServerBot& alive = find(f, add(f, "Bob", 77));
  EXPECT_EQ(f.since(mark), Lines{"Bob connected again (Hunter)"});
  EXPECT_EQ(alive.vitals.dead, 0);
  EXPECT_EQ(alive.team, TEAM_HUNTERS);
  EXPECT_EQ(alive.inventory.money, 345);
  EXPECT_EQ(alive.stats.kills, 2);
}

TEST(Rejoin, ANewMatchOrNoKeyOrFreePlayLeavesNothingToRestore) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_CHASE);
  LocalServer& s = *f.server;
  ServerBot& bob = find(f, add(f, "Bob", 77));
  bob.inventory.money = 345;
  local_server_remove_remote(s, bob.id);
  // With key 0 nothing is recorded, so entry 1 stays empty.
  ServerBot& keyless = find(f, add(f, "Cy", 0));
  local_server_remove_remote(s, keyless.id);
  EXPECT_EQ(s.rejoin[1].key, 0u);

  // Bumping matches makes Bob's entry belong to an earlier match. He returns as a new player, with
  // money equal to mp_startmoney 100 and no kills.
  s.rounds.matches += 1;  // a new match began since
  const size_t mark = f.mark();
  const ServerBot& back = find(f, add(f, "Bob", 77));
  EXPECT_EQ(f.since(mark).at(0).find("Bob connected ("), 0u);
  EXPECT_EQ(back.inventory.money, 100);
  EXPECT_EQ(back.stats.kills, 0);

  // Without reach the server is in free play, so a leaver with key 12 records nothing anywhere in
  // the table.
  RoundField g;
  ASSERT_TRUE(g.started) << g.error;
  const uint32_t id = add(g, "Dee", 12);
  local_server_remove_remote(*g.server, id);
  for (const RejoinEntry& e : g.server->rejoin) EXPECT_EQ(e.key, 0u);
}

TEST(Rejoin, LeaversReuseTheirEntryAndTheNewestTakesEntryZeroWhenAllAreTaken) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_CHASE);
  LocalServer& s = *f.server;
  // Every entry is filled by this match, so the only free slot is the one made stale just below.
  for (int i = 0; i < REJOIN_ENTRIES; ++i) {
    s.rejoin[i].key = 1000 + static_cast<uint64_t>(i);
    s.rejoin[i].match = s.rounds.matches;
  }
  // An entry of an earlier match is free.
  s.rejoin[5].match = s.rounds.matches - 1;
  // Bob has no entry of his own, so he takes stale entry 5 rather than overwriting entry 0.
  local_server_remove_remote(s, find(f, add(f, "Bob", 77)).id);
  EXPECT_EQ(s.rejoin[5].key, 77u);
  // Its own entry of this match, even later in the table (a second
  // connection with the same key left it there).
  s.rejoin[5].key = 1005;
  // Cy's key is planted at entry 9 while entry 5 is refilled. Leaving then reuses entry 9 and
  // leaves entry 0 untouched.
  const uint32_t cy = add(f, "Cy", 88);
  s.rejoin[9].key = 88;
  local_server_remove_remote(s, cy);
  EXPECT_EQ(s.rejoin[9].key, 88u);
  EXPECT_EQ(s.rejoin[0].key, 1000u);
  // Everything taken by others of this match.
  local_server_remove_remote(s, find(f, add(f, "Dee", 99)).id);
  EXPECT_EQ(s.rejoin[0].key, 99u);
}

TEST(RemoveRemote, NeverRemovesABotAndIgnoresUnknownIds) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  const ServerBot& bot = f.add(TEAM_HUNTERS);
  const uint32_t bot_id = bot.id;
  const uint32_t ada = add(f, "Ada");
  const size_t mark = f.mark();
  // Neither the bot's id nor the unknown id announces anything or removes a player; only Ada's id
  // takes effect.
  local_server_remove_remote(s, bot_id);
  local_server_remove_remote(s, 12345);
  EXPECT_TRUE(f.since(mark).empty());
  EXPECT_EQ(s.bots.size(), 2u);
  local_server_remove_remote(s, ada);
  ASSERT_EQ(s.bots.size(), 1u);
  EXPECT_EQ(s.bots[0].id, bot_id);
}

TEST(RemoteAction, BuyingAndChoosingAnswerThePlayer) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  f.run("mp_buytime 20; mp_startmoney 1000");
  ServerBot& p = find(f, add(f, "Ada"));  // a Troll
  ASSERT_EQ(p.team, TEAM_TROLLS);

  // Each reply is announced prefixed with the player's name and is also kept in message.
  // buy_feedback is 2 after a refusal and 1 after a purchase.
  EXPECT_EQ(act(f, p, REMOTE_ACTION_BUY, 9), Lines{"Ada: QM-ITEM-01 That isn't for sale"});
  EXPECT_EQ(p.message, "QM-ITEM-01 That isn't for sale");
  EXPECT_EQ(p.buy_feedback, 2);
  const Lines bought = act(f, p, REMOTE_ACTION_BUY, ITEM_SMOKE);
  ASSERT_EQ(bought.size(), 1u);
  EXPECT_EQ(bought[0].rfind("Ada: You bought Smoke bomb ($", 0), 0u) << bought[0];
  EXPECT_EQ(p.inventory.count[ITEM_SMOKE], 1);
  EXPECT_EQ(p.buy_feedback, 1);
  const Lines all = act(f, p, REMOTE_ACTION_BUY_ALL, 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].rfind("Ada: You bought ", 0), 0u) << all[0];

  // Taking things in hand: what it carries without a word, an item it lacks
  // with a reply, nothing past the catalogue and nothing while dead.
  const uint16_t selections = p.hands.select_count;
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_SELECT, ITEM_SMOKE).empty());
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_SELECT, ITEM_HANDS).empty());
  EXPECT_EQ(p.inventory.selected, ITEM_HANDS);
  // select_count grows once per accepted selection: two here.
  EXPECT_EQ(p.hands.select_count, selections + 2);
  // The Firework count is zeroed so the selection hits the "you have no" reply even if BUY_ALL
  // bought one.
  p.inventory.count[ITEM_FIREWORK] = 0;
  EXPECT_EQ(act(f, p, REMOTE_ACTION_SELECT, ITEM_FIREWORK),
            Lines{"Ada: QM-ITEM-08 you have no Firework (B: the buy menu)"});
  // message is cleared so the codes that follow can be shown to add nothing.
  p.message.clear();
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_SELECT, 7).empty());
  // Once dead, selecting is silent and leaves message empty, while buying answers with QM-ITEM-05.
  p.vitals.dead = 1;
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_SELECT, ITEM_FIREWORK).empty());
  EXPECT_TRUE(p.message.empty());
  EXPECT_EQ(act(f, p, REMOTE_ACTION_BUY, ITEM_SMOKE), Lines{"Ada: QM-ITEM-05 The dead can't shop"});
}

TEST(RemoteAction, DancesOnlyStandingStill) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  ServerBot& p = find(f, add(f, "Ada"));
  ASSERT_GE(p.move.ground_entity, 0);
  p.move.velocity = Vec3{3, 4, 0};  // 5 u/s: still enough
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_DANCE, 0).empty());
  EXPECT_EQ(p.dance_count, 1);
  EXPECT_LE(p.hands.dance_move, 3);
  // A speed of 6 is refused where 5 was accepted. dance_count stays 1, so a refusal does not count
  // as a dance.
  p.move.velocity = Vec3{6, 0, 0};
  EXPECT_EQ(act(f, p, REMOTE_ACTION_DANCE, 0),
            Lines{"Ada: QM-EMOTE-01 can't dance now: moving (stand still on the ground)"});
  EXPECT_EQ(p.dance_count, 1);
  p.move.velocity = Vec3{};
  p.move.ducked = 1;
  // The refusal text stays in message until the next action replaces it. The reasons are then
  // checked in turn: ducked, then not playing once the team is TEAM_NONE.
  EXPECT_EQ(p.message, "QM-EMOTE-01 can't dance now: moving (stand still on the ground)");
  act(f, p, REMOTE_ACTION_DANCE, 0);
  EXPECT_EQ(p.message, "QM-EMOTE-01 can't dance now: ducked (stand still on the ground)");
  p.team = TEAM_NONE;
  act(f, p, REMOTE_ACTION_DANCE, 0);
  EXPECT_EQ(p.message, "QM-EMOTE-01 can't dance now: not playing (stand still on the ground)");
}

TEST(RemoteAction, SuicideByPhase) {
  {
    RoundField f;
    ASSERT_TRUE(f.started) << f.error;
    ServerBot& p = find(f, add(f, "Ada"));
    const Vec3 spawn = p.move.origin;
    const uint8_t lives = p.lives;
    p.move.origin = Vec3{300, 300, 36};
    // In free play a suicide announces nothing. The player goes back to the spawn alive and gains
    // one life.
    EXPECT_TRUE(act(f, p, REMOTE_ACTION_KILL, 0).empty());
    EXPECT_EQ(p.move.origin.x, spawn.x);
    EXPECT_EQ(p.vitals.dead, 0);
    EXPECT_EQ(p.lives, lives + 1);
  }
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  reach(f, ROUND_PHASE_FREEZE);
  LocalServer& s = *f.server;
  ServerBot& p = find(f, add(f, "Ada"));
  // Listing the Hound as a hitter makes it earn an assist. That pays mp_reward_assist, which is
  // 20, on top of its money.
  hitters_add(p.hitters, s.bots[0].id);
  const int32_t hound_money = s.bots[0].inventory.money;
  EXPECT_EQ(act(f, p, REMOTE_ACTION_KILL, 0), Lines{"Ada killed themselves"});
  EXPECT_EQ(p.vitals.dead, 1);
  EXPECT_EQ(p.stats.deaths, 1);
  EXPECT_EQ(s.bots[0].stats.assists, 1);
  EXPECT_EQ(s.bots[0].inventory.money, hound_money + 20);
  // The newest death notice sits at (count - 1) modulo the ring size. A suicide records NO_KILLER.
  const DeathNotice& n = s.death_notices.entries[(s.death_notices.count - 1) % DEATH_NOTICE_RING];
  EXPECT_EQ(n.victim, p.id);
  EXPECT_EQ(n.killer, NO_KILLER);
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_KILL, 0).empty());  // already dead
  EXPECT_EQ(p.stats.deaths, 1);

  s.end_round_request = ROUND_TROLLS_WIN;
  f.drive();
  ServerBot& q = find(f, add(f, "Cy"));
  // A join at the round's end starts dead, so q is set alive by hand to reach the "round is over"
  // refusal.
  q.vitals.dead = 0;
  EXPECT_EQ(act(f, q, REMOTE_ACTION_KILL, 0), Lines{"Cy: nobody can die now: the round is over"});
  EXPECT_EQ(q.vitals.dead, 0);
}

TEST(RemoteAction, LooksCameraAndUnknownCodes) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  ServerBot& p = find(f, add(f, "Ada", 0, 0));
  // The looks change is silent and stored as LOOKS_LEFT_HAND, while character keeps 3.
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_LOOKS, 0xFF).empty());
  EXPECT_EQ(p.character, 3);
  EXPECT_EQ(p.looks, LOOKS_LEFT_HAND);  // the character waits for the next spawn

  struct Case {
    uint8_t arg;
    uint16_t distance;
  };
  // An argument of 3 gives 12, both 128 and 200 give 512, and 0 gives 0.
  for (const Case c : {Case{3, 12}, Case{128, 512}, Case{200, 512}, Case{0, 0}}) {
    act(f, p, REMOTE_ACTION_CAMERA, c.arg);
    EXPECT_EQ(p.camera_distance, c.distance) << int(c.arg);
  }

  const ServerBot before = p;
  // These codes are ignored even with text attached: no line is announced, and the name, message
  // and money are unchanged.
  for (const uint8_t code : {0, 7, 10, 255}) {
    EXPECT_TRUE(act(f, p, code, 1, "hello all").empty()) << int(code);
  }
  EXPECT_EQ(p.name, before.name);
  EXPECT_EQ(p.message, before.message);
  EXPECT_EQ(p.inventory.money, before.inventory.money);
}

TEST(RemoteAction, RenamesAtMostOncePerInterval) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  LocalServer& s = *f.server;
  ServerBot& p = find(f, add(f, "Ada"));
  // sv_rename_interval is not registered here: the fallback of 5 s holds.

  // The same name, or one that only differs by what cleaning removes, is no rename.
  EXPECT_TRUE(act(f, p, REMOTE_ACTION_RENAME, 0, "  Ada ").empty());
  EXPECT_EQ(p.name_changed, 0);

  // The accepted rename records tick 1000 as rename_tick. At 1200 the next one is refused with the
  // player's current name kept. At 1500, which is 500 ticks later, it is accepted, and the local
  // player's name gets " 2".
  s.tick = 1000;
  EXPECT_EQ(act(f, p, REMOTE_ACTION_RENAME, 0, "Bob"), Lines{"Ada is now Bob"});
  EXPECT_EQ(p.name, "Bob");
  EXPECT_EQ(p.name_changed, 1);
  EXPECT_EQ(p.rename_tick, 1000u);
  EXPECT_TRUE(p.message.empty());

  s.tick = 1200;
  EXPECT_EQ(act(f, p, REMOTE_ACTION_RENAME, 0, "Cy"),
            Lines{"Bob: QM-NAME-02 you can change your name once every 5 s: you stay Bob"});
  s.tick = 1500;
  EXPECT_EQ(act(f, p, REMOTE_ACTION_RENAME, 0, s.player_name), Lines{"Bob is now " + s.player_name + " 2"});

  s.tick = 3000;
  // A refused rename names the player by its current name in both the prefix and the "you stay"
  // part.
  EXPECT_EQ(act(f, p, REMOTE_ACTION_RENAME, 0, "Bob!"),
            Lines{"New Morvandel Player 2: QM-NAME-01 the name \"Bob!\" may only have English letters (A-Z), "
                  "digits and spaces: you stay New Morvandel Player 2"});
}

TEST(RemoteAction, ARefusedNameIsEchoedOnOneBoundedLine) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  ServerBot& p = find(f, add(f, "Ada"));
  const std::string head = "QM-NAME-01 the name \"";
  const std::string tail = "\" may only have English letters (A-Z), digits and spaces: you stay Ada";

  // The explicit length of 7 keeps the embedded NUL. Each of \n, \r, \x7f and \0 is echoed as '?',
  // keeping the reply on one line.
  EXPECT_EQ(act(f, p, REMOTE_ACTION_RENAME, 0, std::string_view("a\nb\r\x7f\0c", 7)),
            Lines{"Ada: " + head + "a?b???c" + tail});

  // 5000 bytes are cut so the whole reply is exactly NAME_REPLY_MAX bytes, with the room between
  // head and tail filled with '!'.
  const std::string huge(5000, '!');
  act(f, p, REMOTE_ACTION_RENAME, 0, huge);
  EXPECT_EQ(p.message.size(), NAME_REPLY_MAX);
  EXPECT_EQ(p.message, head + std::string(NAME_REPLY_MAX - head.size() - tail.size(), '!') + tail);

  // The cut never splits a character: one byte and two-byte letters from
  // there, so the room (even here) would end inside a letter.
  const size_t room = NAME_REPLY_MAX - head.size() - tail.size();
  ASSERT_EQ(room % 2, 0u);
  std::string wide = "x";
  for (int i = 0; i < 60; ++i) wide += "\xC3\xA9";
  act(f, p, REMOTE_ACTION_RENAME, 0, wide);
  // After "x" the bytes come in pairs, so an even room would end halfway through a letter; the cut
  // keeps room - 1 bytes instead. For example, a room of 40 keeps "x" plus 19 whole letters.
  EXPECT_EQ(p.message, head + wide.substr(0, room - 1) + tail);
}

TEST(RemoteChat, LinesGoToTheChatStoreWithItsCvarsFromTheMapStart) {
  RoundField f;
  ASSERT_TRUE(f.started) << f.error;
  // All three chat cvars must be registered, because chat_vars_from_cvars reads them from the
  // command table.
  ASSERT_NE(cvar_find(f.commands.cvars, "sv_chat_keep"), nullptr);
  ASSERT_NE(cvar_find(f.commands.cvars, "sv_chat_burst"), nullptr);
  ASSERT_NE(cvar_find(f.commands.cvars, "sv_chat_interval"), nullptr);
  const ServerBot& p = find(f, add(f, "Ada"));
  ChatServer chat{};
  // The tab is dropped and the edge spaces trimmed, so the stored text is "hiall". The Troll fetch
  // finds the line while the Hunter fetch finds none.
  EXPECT_EQ(chat_send(chat, chat_vars_from_cvars(f.commands.cvars), 0, p.id, p.team, p.name, " hi\tall ", true),
            CHAT_SENT);
  ChatMessage out[CHAT_LINES];
  ASSERT_EQ(chat_fetch(chat, 0, TEAM_TROLLS, out), 1);
  EXPECT_STREQ(out[0].text, "hiall");
  EXPECT_STREQ(out[0].name, "Ada");
  EXPECT_EQ(chat_fetch(chat, 0, TEAM_HUNTERS, out), 0);
}

}  // namespace
}  // namespace qm::remote_players_test
