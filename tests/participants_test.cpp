// test labels: threads
#include "server/participants.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "action_hook_fake.h"
#include "participant_fixtures.h"
#include "sim/match_record.h"
#include "sim/rounds.h"

namespace qm::participants_test {
namespace {

using test::GameField;

// ASSERT_TRUE inside a void helper returns from the helper only, so a failed add stops adding but
// the calling test runs on; a count of 0 adds nothing.
void add_bots(GameField& f, int count, uint8_t role) {
  for (int i = 0; i < count; ++i) {
    std::string err;
    ASSERT_TRUE(local_server_add_bot(*f.server, role, &err)) << err;
  }
}

// A remote human in the list, as the netcode would put it there.
void add_remote(GameField& f, const char* name) {
  // The id comes from the server's own counter, so it can't collide with bots added later; remote
  // = 1 is what keeps bot_kick from removing this entry.
  ServerBot remote;
  remote.id = local_server_reserve_id(*f.server);
  remote.name = name;
  remote.remote = 1;
  remote.team = TEAM_TROLLS;
  f.server->bots.push_back(remote);
}

TEST(JoinTeam, AutomaticPicksTheSideWithFewerBotsTiesToTheTrolls) {
  struct Case { int hunters, trolls; Team joined; };
  // Side sizes given as {hunters, trolls}: with 2 and 3 the Hunters are fewer and get the player,
  // while 2 and 2 or 3 and 2 both give the Trolls, ties included.
  const Case cases[] = {{0, 0, TEAM_TROLLS}, {2, 3, TEAM_HUNTERS}, {2, 2, TEAM_TROLLS}, {3, 2, TEAM_TROLLS}};
  for (const Case& c : cases) {
    // A new field per case, so bots from the previous case don't count toward this one's sizes.
    GameField f;
    add_bots(f, c.hunters, BOT_ROLE_SEEKER);
    add_bots(f, c.trolls, BOT_ROLE_RUNNER);
    const std::string label = std::to_string(c.hunters) + " hunters, " + std::to_string(c.trolls) + " trolls";
    EXPECT_EQ(f.said("jointeam 5"), std::string("you joined the ") + (c.joined == TEAM_TROLLS ? "Trolls" : "Hunters"))
        << label;
    EXPECT_EQ(f.server->player_team, c.joined) << label;
    // player_team holds the side that was resolved, while wanted_team keeps the request itself, 0
    // for automatic.
    EXPECT_EQ(f.server->wanted_team, 0) << label;  // kept as asked: automatic
  }
}

TEST(JoinTeam, CommandWordsAndUsage) {
  struct Case { const char* line; Team team; };
  const Case accepted[] = {{"jointeam 1", TEAM_TROLLS},       {"jointeam t", TEAM_TROLLS},
                           {"jointeam trolls", TEAM_TROLLS},  {"jointeam 2", TEAM_HUNTERS},
                           {"jointeam ct", TEAM_HUNTERS},     {"jointeam hunters", TEAM_HUNTERS},
                           {"jointeam counter-trolls", TEAM_HUNTERS}, {"jointeam auto", TEAM_TROLLS}};
  for (const Case& c : accepted) {
    GameField f;
    f.run(c.line);
    EXPECT_EQ(f.server->player_team, c.team) << c.line;
  }
  // Words are matched with their case ("trolls" passes, "Trolls" fails), "h" is no alias, only 1,
  // 2 and 5 are numbers, and a missing argument is refused the same way.
  for (const char* line : {"jointeam", "jointeam h", "jointeam Trolls", "jointeam 3", "jointeam 12"}) {
    GameField f;
    EXPECT_EQ(f.said(line), "QM-TEAM-01 usage: jointeam 1 (Trolls) | 2 (Hunters) | 5 (auto)") << line;
    EXPECT_EQ(f.server->player_team, TEAM_NONE) << line;
  }
}

TEST(JoinTeam, OnlineTheServerDealsTheSides) {
  GameField f;
  ActionRecorder actions;
  // Once the action recorder is installed, jointeam refuses with QM-NET-13, the side stays
  // TEAM_NONE and no action reaches the recorder.
  install_action_recorder(*f.server, actions);
  EXPECT_EQ(f.said("jointeam 1"), "QM-NET-13 jointeam: online the server deals the sides (TEAM-02, RND-17)");
  EXPECT_EQ(f.server->player_team, TEAM_NONE);
  EXPECT_TRUE(actions.calls.empty());
}

TEST(JoinTeam, InFreePlayOrFreezeTheSideStartsAtOnce) {
  for (uint8_t phase : {ROUND_PHASE_FREE_PLAY, ROUND_PHASE_FREEZE}) {
    GameField f;
    f.server->rounds.phase = phase;
    // Dead, unspawned and a shown note of 7 are set first so the checks below prove that joining
    // clears each of them.
    f.server->player_vitals.dead = 1;
    f.server->player_spawned = 0;
    f.server->note_shown = 7;
    EXPECT_EQ(local_server_join_team(*f.server, TEAM_HUNTERS), TEAM_HUNTERS);
    EXPECT_EQ(f.server->player_vitals.dead, 0) << int(phase);
    EXPECT_EQ(f.server->player_spawned, 1) << int(phase);
    // spawns_map puts the first seeker spawn at x = 400, y = 0.
    EXPECT_FLOAT_EQ(f.server->player_move.origin.x, 400.0f) << int(phase);  // the first seeker spawn
    EXPECT_EQ(f.server->note_text, "You are a Hunter: find the Trolls");
    EXPECT_EQ(f.server->note_shown, 0);
    EXPECT_EQ(f.server->player_inventory.count[ITEM_STICK], 1);  // the Hunters' free stick
  }
  GameField f;
  // Joining the Trolls in the default free-play phase gives the Trolls' note instead.
  local_server_join_team(*f.server, TEAM_TROLLS);
  EXPECT_EQ(f.server->note_text, "You are a Troll: hide from the Hunters");
}

TEST(JoinTeam, DuringTheChaseThePlayerDiesAndPlaysFromTheNextRound) {
  for (uint8_t phase : {ROUND_PHASE_CHASE, ROUND_PHASE_OVER, ROUND_PHASE_MATCH_OVER}) {
    GameField f;
    // Tick 500 is set so the recorded death tick can be told apart from 0.
    f.server->tick = 500;
    f.server->rounds.phase = phase;
    f.server->spectate_target = 3;
    f.server->player_move.velocity = Vec3{100, 50, -20};
    f.server->player_spawned = 0;
    local_server_join_team(*f.server, TEAM_TROLLS);
    EXPECT_EQ(f.server->player_vitals.dead, 1) << int(phase);
    EXPECT_EQ(f.server->player_vitals.cause, DAMAGE_RULE);
    EXPECT_EQ(f.server->player_vitals.death_tick, 500u);
    // The x and z parts of the set velocity (100 and -20) are checked to be zeroed; y isn't
    // checked.
    EXPECT_EQ(f.server->player_move.velocity.x, 0.0f);
    EXPECT_EQ(f.server->player_move.velocity.z, 0.0f);
    EXPECT_EQ(f.server->player_spawned, 0);  // no respawn
    EXPECT_EQ(f.server->spectate_target, -1);
    EXPECT_EQ(f.server->note_text, "You are a Troll from the next round");
  }
  // Already dead: no second death, the note still says when it plays.
  GameField f;
  f.server->rounds.phase = ROUND_PHASE_CHASE;
  f.server->player_vitals.dead = 1;
  // A death tick of 3 that survives the join shows that an already dead player isn't killed a
  // second time.
  f.server->player_vitals.death_tick = 3;
  local_server_join_team(*f.server, TEAM_HUNTERS);
  EXPECT_EQ(f.server->player_vitals.death_tick, 3u);
  EXPECT_EQ(f.server->note_text, "You are a Hunter from the next round");
}

TEST(JoinTeam, TakesTheLowestSpawnNoTeammateBotHolds) {
  // Four hider spawns at y = 0, 100, 200, 300 and four Troll bots whose slots are set by hand just
  // below.
  GameField f(4, 1);
  add_bots(f, 4, BOT_ROLE_RUNNER);
  std::vector<ServerBot>& bots = f.server->bots;
  bots[0].spawn_slot = 0;
  bots[1].spawn_slot = 1;
  bots[2].spawn_slot = 3;
  // Two bots share slot 0 and slots 0, 1, 3 are held, so the lowest free one is 2.
  bots[3].spawn_slot = 0;
  local_server_join_team(*f.server, TEAM_TROLLS);
  EXPECT_EQ(f.server->player_spawn_slot, 2u);
  // Slot 2 is the hider spawn at y = 2 * 100 = 200.
  EXPECT_FLOAT_EQ(f.server->player_move.origin.y, 200.0f);

  // Now slots 0 to 3 are all held and the player falls back to slot 0 rather than failing.
  bots[3].spawn_slot = 2;  // all four taken: slot 0
  local_server_join_team(*f.server, TEAM_TROLLS);
  EXPECT_EQ(f.server->player_spawn_slot, 0u);
}

TEST(JoinTeam, ASideWithoutSpawnsStartsAtTheStartSpawn) {
  // No hider spawns and one seeker spawn, so only the Trolls lack a spawn.
  GameField f(0, 1);
  EXPECT_EQ(f.run("jointeam 1"),
            (std::vector<std::string>{"QM-TEAM-02 this map has no spawns for the Trolls: you start at info_player_start",
                                      "you joined the Trolls"}));
  // x = 0 is info_player_start at the origin, not a hider spawn at -400.
  EXPECT_FLOAT_EQ(f.server->player_move.origin.x, 0.0f);
  EXPECT_EQ(f.log_count("QM-TEAM-02"), 1u);
  f.run("jointeam 2");  // the Hunters have a spawn
  // The count is still 1: the warning is printed only when joining a side that has no spawn.
  EXPECT_EQ(f.log_count("QM-TEAM-02"), 1u);
}

TEST(AddBot, MakesABotOnItsSideAtAFreeSpawn) {
  GameField f(2, 2);
  // Tick 40 should come back as each new bot's spawn_tick.
  f.server->tick = 40;
  std::string err;
  ASSERT_TRUE(local_server_add_bot(*f.server, BOT_ROLE_SEEKER, &err)) << err;
  ASSERT_TRUE(local_server_add_bot(*f.server, BOT_ROLE_SEEKER, &err)) << err;
  ASSERT_TRUE(local_server_add_bot(*f.server, BOT_ROLE_RUNNER, &err)) << err;
  const std::vector<ServerBot>& bots = f.server->bots;
  ASSERT_EQ(bots.size(), 3u);

  const ServerBot& hunter = bots[1];
  // Ids start at 1 and go up one per bot across both sides, so the second bot gets 2, the troll 3,
  // and next_id ends at 4.
  EXPECT_EQ(hunter.id, 2u);
  EXPECT_EQ(hunter.team, TEAM_HUNTERS);
  EXPECT_EQ(hunter.role, BOT_ROLE_SEEKER);
  EXPECT_EQ(hunter.initial_role, BOT_ROLE_SEEKER);
  // Spawn slots are counted per side: the second Hunter takes seeker slot 1 (y = 100, facing 180
  // as the map says), while the first Troll takes hider slot 0.
  EXPECT_EQ(hunter.spawn_slot, 1u);
  EXPECT_FLOAT_EQ(hunter.move.origin.x, 400.0f);
  EXPECT_FLOAT_EQ(hunter.move.origin.y, 100.0f);
  EXPECT_FLOAT_EQ(hunter.view.yaw, 180.0f);
  EXPECT_EQ(hunter.lives, 1);
  EXPECT_EQ(hunter.spawn_tick, 40u);
  EXPECT_EQ(hunter.remote, 0);
  EXPECT_EQ(hunter.vitals.dead, 0);
  EXPECT_FLOAT_EQ(hunter.vitals.hp, 100.0f);
  // A new Hunter holds the stick and a new Troll holds its hands (checked below).
  EXPECT_EQ(hunter.inventory.selected, ITEM_STICK);
  EXPECT_EQ(hunter.inventory.money, 100);

  const ServerBot& troll = bots[2];
  EXPECT_EQ(troll.id, 3u);
  EXPECT_EQ(troll.team, TEAM_TROLLS);
  EXPECT_EQ(troll.role, BOT_ROLE_RUNNER);
  EXPECT_EQ(troll.spawn_slot, 0u);
  EXPECT_FLOAT_EQ(troll.move.origin.x, -400.0f);
  EXPECT_EQ(troll.inventory.selected, ITEM_HANDS);
  EXPECT_EQ(f.server->next_id, 4u);
}

TEST(AddBot, TheServerIsFullAtSvMaxplayers) {
  GameField f;
  f.run("sv_maxplayers 4");
  const std::vector<std::string> lines = f.run("bot_add_runner 5");
  // Five are asked for but only three fit; the fourth slot stays open for the local player and the
  // loop prints the error line once and stops.
  ASSERT_EQ(f.server->bots.size(), 3u);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i], "added " + f.server->bots[i].name);
  EXPECT_EQ(lines[3], "QM-BOT-01 the server is full: 4 players (sv_maxplayers)");
  EXPECT_EQ(local_server_free_slots(*f.server), 1);
  local_server_join_team(*f.server, TEAM_TROLLS);
  // Joining a side takes the last slot, so free_slots drops from 1 to 0.
  EXPECT_EQ(local_server_free_slots(*f.server), 0);

  std::string err;
  const uint32_t next = f.server->next_id;
  EXPECT_FALSE(local_server_add_bot(*f.server, BOT_ROLE_SEEKER, &err));
  EXPECT_EQ(err, "QM-BOT-01 the server is full: 4 players (sv_maxplayers)");
  // A refused add leaves next_id and the bot list as they were, so no id is used up by a failure.
  EXPECT_EQ(f.server->next_id, next);  // nothing else changed
  EXPECT_EQ(f.server->bots.size(), 3u);
}

TEST(AddBot, CountArgumentIsOneToSixtyThreeAndSaturates) {
  const char* usage = "QM-BOT-02 usage: bot_add_seeker / bot_add_runner [1-63]";
  // Zero, 64, words, negatives and numbers past any integer width are all refused with the usage
  // line; 4294967297 is 2^32 + 1, which would read as 1 if wrapped to 32 bits.
  for (const char* line : {"bot_add_seeker 0", "bot_add_seeker 64", "bot_add_seeker many", "bot_add_seeker -1",
                           "bot_add_seeker 4294967297", "bot_add_runner 99999999999999999999"}) {
    GameField f;
    EXPECT_EQ(f.run(line), std::vector<std::string>{usage}) << line;
    EXPECT_TRUE(f.server->bots.empty()) << line;
  }
  struct Case { const char* line; size_t bots; Team team; };
  // No count means 1, trailing text after the digits is ignored ("2x" adds 2), and a leading plus
  // is accepted.
  const Case cases[] = {{"bot_add_runner", 1, TEAM_TROLLS}, {"bot_add_seeker 2x", 2, TEAM_HUNTERS},
                        {"bot_add_seeker +3", 3, TEAM_HUNTERS}};
  for (const Case& c : cases) {
    GameField f;
    f.run(c.line);
    ASSERT_EQ(f.server->bots.size(), c.bots) << c.line;
    EXPECT_EQ(f.server->bots.back().team, c.team) << c.line;
  }
}

TEST(AddBot, OnlineTheBotCommandsRefuse) {
  GameField f;
  ActionRecorder actions;
  install_action_recorder(*f.server, actions);
  EXPECT_EQ(f.said("bot_add_seeker 2"), "QM-NET-13 bot_add_seeker: the server's command, not a player's (online)");
  EXPECT_EQ(f.said("bot_add_runner"), "QM-NET-13 bot_add_runner: the server's command, not a player's (online)");
  EXPECT_EQ(f.said("bot_kick"), "QM-NET-13 bot_kick: the server's command, not a player's (online)");
  EXPECT_TRUE(f.server->bots.empty());
  // With every bot command refused, no bot exists and the navigation build never starts.
  EXPECT_EQ(f.server->nav_started, 0);
}

TEST(AddBot, NamesStayUniqueAndWithinTwentyFiveBytes) {
  GameField f(2, 2);
  // A ten-byte prefix leaves little room under the 25-byte limit, which pushes long names to be
  // shortened.
  f.run("bot_prefix Abcdefghij");
  // The local player holds one of the names the bots would take.
  f.server->player_name = "Abcdefghij Mossy";
  // 40 + 23 = 63 bots, all of which must fit.
  f.run("bot_add_runner 40; bot_add_seeker 23");
  ASSERT_EQ(f.server->bots.size(), 63u);
  // The set starts with the player's name, so a bot that copied it fails the insert check.
  std::set<std::string> names{f.server->player_name};
  for (const ServerBot& bot : f.server->bots) {
    EXPECT_LE(bot.name.size(), 25u) << bot.name;
    EXPECT_TRUE(names.insert(bot.name).second) << bot.name;
  }
  // The 64th participant would not fit a tick.
  EXPECT_EQ(f.said("bot_add_runner"), "QM-BOT-01 the server is full: 64 players (sv_maxplayers)");
}

TEST(AddBot, LooksComeFromTheGeneratorAndBotLefthanded) {
  for (const char* share : {"0", "1"}) {
    GameField f;
    // bot_lefthanded 0 gives no bot the left-hand bit and 1 gives it to every bot, so the share
    // acts as a fraction of bots.
    f.run(std::string("bot_lefthanded ") + share);
    f.run("bot_add_runner 12");
    for (const ServerBot& bot : f.server->bots) {
      EXPECT_EQ((bot.looks & LOOKS_LEFT_HAND) != 0, share[0] == '1') << share << " " << bot.name;
    }
  }
  // The draw: one step for the name, one for the character bits, one more
  // for the hand; a server with the same seed draws the same.
  GameField a(2, 2, 99);
  GameField b(2, 2, 99);
  a.run("bot_add_seeker 3");
  // b adds no bots, so its rng still holds the state both servers began with under seed 99.
  uint32_t rng = b.server->rng;
  for (const ServerBot& bot : a.server->bots) {
    xorshift32_next(rng);  // the name
    const uint32_t looks = xorshift32_next(rng);
    // The low two looks bits come from bits 7 and 8 of the second draw.
    EXPECT_EQ(bot.looks & 3u, (looks >> 7) & 3u) << bot.name;
    xorshift32_next(rng);
  }
  // Equal end states mean each bot used exactly three draws; one more or one fewer per bot would
  // leave a different state.
  EXPECT_EQ(a.server->rng, rng);
}

TEST(KickBots, ByNameOrAllRemotePlayersStay) {
  GameField f;
  f.run("bot_add_runner 2");
  add_remote(f, "Visitor");
  // The list is now runner, runner, Visitor (remote), seeker, which is why index 3 is the seeker.
  f.run("bot_add_seeker");
  const std::string second = f.server->bots[1].name;
  const uint32_t last_id = f.server->bots[3].id;

  EXPECT_EQ(local_server_kick_bots(*f.server, "nobody"), 0);
  std::string lower = second;
  // Flipping bit 0x20 toggles the case of an ASCII letter, so this name differs from the real one
  // only in case.
  lower[0] = static_cast<char>(lower[0] ^ 0x20);  // names match with case
  EXPECT_EQ(local_server_kick_bots(*f.server, lower), 0);
  EXPECT_EQ(local_server_kick_bots(*f.server, "Visitor"), 0);  // a remote human is never kicked

  // The name is quoted so a name with a space in it stays one argument.
  EXPECT_EQ(f.said("bot_kick \"" + second + "\""), "kicked 1 bot(s)");
  ASSERT_EQ(f.server->bots.size(), 3u);
  EXPECT_EQ(f.server->bots[1].name, "Visitor");  // the others keep their order
  EXPECT_EQ(f.server->bots[2].id, last_id);

  // With no argument every bot goes, here the first runner and the seeker, while the remote entry
  // stays.
  EXPECT_EQ(f.said("bot_kick"), "kicked 2 bot(s)");
  ASSERT_EQ(f.server->bots.size(), 1u);
  EXPECT_EQ(f.server->bots[0].name, "Visitor");
  // From the console "all" is read as a bot's name, and with no bot of that name it is refused.
  EXPECT_EQ(f.said("bot_kick all"), "QM-BOT-03 no bot called \"all\" (bot_kick all / bot_kick <name>)");
  EXPECT_EQ(f.said("bot_kick Nope"), "QM-BOT-03 no bot called \"Nope\" (bot_kick all / bot_kick <name>)");

  // Ids are never given twice, not even after everyone left.
  f.run("bot_add_seeker");
  // The new id follows the highest one ever given out, not the size of the list.
  EXPECT_EQ(f.server->bots.back().id, last_id + 1);
}

TEST(KickBots, ABotNamedAllGoesWithEveryOther) {
  GameField f;
  // An empty prefix makes room for a bot to carry the bare name "all".
  f.run("bot_prefix \"\"; bot_add_runner 2");
  f.server->bots[0].name = "all";
  // The kick by the name "all" removes both bots, the one named so and the other.
  EXPECT_EQ(local_server_kick_bots(*f.server, "all"), 2);
}

TEST(KickBots, ABotLeavingMidRoundKeepsItsLineInTheMatchRecord) {
  GameField f;
  f.run("bot_add_runner 2");
  LocalServer& sv = *f.server;
  sv.rounds.phase = ROUND_PHASE_CHASE;
  sv.rounds.round = 1;
  MatchPresences presences;
  presences.count = 0;
  for (const ServerBot& bot : sv.bots) {
    MatchPresence p;
    p.id = bot.id;
    p.name = bot.name;
    p.bot = 1;
    p.team = bot.team;
    // The presence points at the bot's live stats, so changes made after match_record_begin are
    // still seen.
    p.stats = &bot.stats;
    presences.list[presences.count++] = p;
  }
  match_record_begin(*sv.match_record, sv.rounds, ScoreVars{}, sv.tick, presences.list.data(), presences.count);
  // The kills are set after the record began, yet the line below shows 2, so the line is filled in
  // when the bot leaves.
  sv.bots[0].stats.kills = 2;
  const std::string name = sv.bots[0].name;
  ASSERT_EQ(local_server_kick_bots(sv, name), 1);

  const MatchRecord& rec = *sv.match_record;
  // Only the bot that left has a line so far; the one still playing has none yet.
  ASSERT_EQ(rec.line_count, 1);
  const MatchLine& line = rec.line_list[0];
  EXPECT_EQ(std::string(rec.player_list[line.player].name.data()), name);
  EXPECT_EQ(line.stats.kills, 2);
  EXPECT_NE(line.flags & MATCH_LINE_LEFT, 0);
  EXPECT_EQ(rec.player_list[line.player].present, 0);
}

TEST(NavigationBuild, TheFirstBotStartsItOnceAndTheConsoleSaysWhenReady) {
  GameField f;
  EXPECT_EQ(f.server->nav_started, 0);
  f.run("bot_add_runner");
  EXPECT_EQ(f.server->nav_started, 1);
  // The tick hands the grid over once the build thread is done.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (f.log_count("bots: navigation ready") == 0 && std::chrono::steady_clock::now() < give_up) {
    f.tick();
    if (f.log_count("bots: navigation ready") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(f.log_count("bots: navigation ready"), 1u);
  // After the ready line the tick has joined the build thread, so no thread handle is left.
  EXPECT_FALSE(f.server->nav_thread.joinable());
  const size_t places = f.server->nav.nodes.size();
  EXPECT_GT(places, 0u);

  // Everyone leaving and new bots coming does not start a second build.
  f.run("bot_kick; bot_add_seeker 2");
  EXPECT_FALSE(f.server->nav_thread.joinable());
  for (int i = 0; i < 5; ++i) f.tick();
  EXPECT_EQ(f.log_count("bots: navigation ready"), 1u);
  EXPECT_EQ(f.server->nav.nodes.size(), places);
}

TEST(NavigationBuild, StopWaitsForABuildJustStarted) {
  // Held in a unique_ptr so the stop can come right after the add, while the build thread may
  // still be running.
  auto f = std::make_unique<GameField>();
  f->run("bot_add_seeker");
  local_server_stop(*f->server);
  // Cleared so the destructor doesn't stop the server a second time.
  f->started = false;
  EXPECT_FALSE(f->server->nav_thread.joinable());
  // Stop waited for the thread: it can no longer be joined and the ready flag reads 1.
  EXPECT_EQ(f->server->nav_ready->load(), 1);
}

TEST(JoinTeam, TheNoteAtJoiningNamesTheSideTheMatchDealt) {
  // Joining in free play with bots about starts a match on the next tick,
  // whose deal may put the player on the other side.
  int moved = 0;
  // Three requests times 3 × 3 bot mixes gives 27 fields; the SCOPED_TRACE names which one failed.
  for (const char* line : {"jointeam 1", "jointeam 2", "jointeam 5"}) {
    for (int seekers = 0; seekers < 3; ++seekers) {
      for (int runners = 0; runners < 3; ++runners) {
        SCOPED_TRACE(std::string(line) + ", " + std::to_string(seekers) + " seekers, " + std::to_string(runners) +
                     " runners");
        GameField f(4, 4);
        // Hide and seek with a minimum of 2 players lets a match start once enough participants
        // are in, unlike the fixture's free play.
        f.run("mp_mode hns; mp_minplayers 2");
        add_bots(f, seekers, BOT_ROLE_SEEKER);
        add_bots(f, runners, BOT_ROLE_RUNNER);
        // One tick before joining lets the server settle the bots before the player arrives.
        f.tick();
        f.run(line);
        const Team joined = f.server->player_team;
        const ServerTickResult r = f.tick();
        const Team played = f.server->player_team;
        moved += played != joined ? 1 : 0;
        // The note is checked against the side the player ended up on after the deal, not the side
        // asked for.
        EXPECT_EQ(r.center_text, played == TEAM_TROLLS ? "You are a Troll: hide from the Hunters"
                                                       : "You are a Hunter: find the Trolls");
      }
    }
  }
  // Needs at least one of the 27 deals to move the player; otherwise the check above never
  // compares a side that changed.
  EXPECT_GT(moved, 0) << "no deal moved the player: the case is not shown";
}

}  // namespace
}  // namespace qm::participants_test
