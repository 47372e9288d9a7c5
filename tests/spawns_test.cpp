// test labels: threads
#include "server/spawns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/command.h"
#include "sim/item_world.h"
#include "sim/rounds.h"
#include "tests/test_paths.h"

namespace qm::spawns_test {
namespace {

// Reads the whole map file from the source tree's tests/maps folder in binary mode, so the server
// parses the text exactly as it is stored.
std::string read_map(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A started server on a test map: the arena has hider spawns at (-200, 100)
// and (-200, -100), one seeker spawn at (300, 0) and a start spawn at (0, 0);
// the night map has only the start spawns (10, 20) and (-10, -20).
struct Fixture {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();

  // The command system is set up before local_server_start, which is handed it. seed_override is
  // set before the start so that each run starts from seed 7. EXPECT_TRUE reports a failed start
  // with its error text but lets the test go on.
  explicit Fixture(const char* map) {
    command_system_init(commands);
    server->seed_override = 7;
    std::string err;
    EXPECT_TRUE(local_server_start(*server, commands, read_map(map), &err)) << err;
  }
  // Stops this fixture's own server, so a test that builds two fixtures shuts down each one.
  ~Fixture() { local_server_stop(*server); }

  // Ids come from next_id, which advances, so every added bot has its own id; set_bot_team fills
  // in the role and the inventory for the side. The returned reference points into server->bots
  // and holds only until the next push_back into that vector.
  ServerBot& add(Team team, uint32_t slot = 0) {
    ServerBot bot;
    bot.id = server->next_id++;
    bot.name = "Bot " + std::to_string(bot.id);
    set_bot_team(bot, team);
    bot.spawn_slot = slot;
    server->bots.push_back(bot);
    return server->bots.back();
  }
};

// side_spawns hands back the world's own list, so the checks compare addresses: the hiders for
// Trolls, the seekers for Hunters, and the starts for TEAM_NONE or any value outside the two
// sides.
TEST(Spawns, SideListsFallBackToTheStarts) {
  Fixture arena("server_arena.map");
  const GameWorld& w = arena.server->world;
  EXPECT_EQ(&side_spawns(w, TEAM_TROLLS), &w.hiders);
  EXPECT_EQ(&side_spawns(w, TEAM_HUNTERS), &w.seekers);
  EXPECT_EQ(&side_spawns(w, TEAM_NONE), &w.starts);
  EXPECT_EQ(&side_spawns(w, static_cast<Team>(7)), &w.starts);

  // The night map has no hider or seeker spawns, so both sides fall back to the start list.
  Fixture night("server_night.map");
  const GameWorld& n = night.server->world;
  EXPECT_EQ(&side_spawns(n, TEAM_TROLLS), &n.starts);
  EXPECT_EQ(&side_spawns(n, TEAM_HUNTERS), &n.starts);
}

// free_spawn looks for the lowest index in the side's spawn list that no bot of that team holds.
// It also skips the player's index when the player is on that team, unless the last argument is
// true. With every index held it returns 0.
TEST(Spawns, FreeSpawnTakesTheLowestSlotNobodyHolds) {
  Fixture f("server_arena.map");
  LocalServer& sv = *f.server;
  EXPECT_EQ(free_spawn(sv, TEAM_TROLLS, false), 0u);
  sv.player_team = TEAM_TROLLS;
  sv.player_spawn_slot = 0;
  // The arena has two hider spawns and the player holds 0, so 1 is next.
  EXPECT_EQ(free_spawn(sv, TEAM_TROLLS, false), 1u);
  EXPECT_EQ(free_spawn(sv, TEAM_TROLLS, true), 0u);  // the player left out
  EXPECT_EQ(free_spawn(sv, TEAM_HUNTERS, false), 0u);  // the player is not a Hunter
  f.add(TEAM_HUNTERS, 1);                              // a Hunter on slot 1 takes no Troll slot
  EXPECT_EQ(free_spawn(sv, TEAM_TROLLS, false), 1u);
  f.add(TEAM_TROLLS, 1);
  EXPECT_EQ(free_spawn(sv, TEAM_TROLLS, false), 0u);  // all taken: share slot 0
}

// respawn_everyone ignores the old slots and deals them again per side, the player first and then
// bots in vector order. The Trolls get 0 (the player), then 1, then 0 again, and the one Hunter
// gets 0. It also clears the round state checked below.
TEST(Spawns, RespawnEveryoneDealsTheSlotsAfresh) {
  Fixture f("server_arena.map");
  LocalServer& sv = *f.server;
  sv.player_team = TEAM_TROLLS;
  sv.player_spawn_slot = 1;
  // Slots 5 and 9 lie past the arena's spawn lists, so the results show fresh dealing rather than
  // kept slots.
  for (int i = 0; i < 3; ++i) f.add(TEAM_TROLLS, 5);
  f.add(TEAM_HUNTERS, 9);
  sv.first_kill_done = 1;
  sv.last_troll_id = 4;
  sv.spectate_target = 2;
  sv.items.bomb_count = 1;
  sv.items.hit_count = 3;
  sv.player_spawned = 0;

  respawn_everyone(sv);
  EXPECT_EQ(sv.player_spawn_slot, 0u);
  EXPECT_EQ(sv.bots[0].spawn_slot, 1u);
  EXPECT_EQ(sv.bots[1].spawn_slot, 0u);  // two hider spawns: the rest share slot 0
  EXPECT_EQ(sv.bots[2].spawn_slot, 0u);
  EXPECT_EQ(sv.bots[3].spawn_slot, 0u);
  // Hider slot 0 is (-200, 100) and slot 1 is (-200, -100); the Hunter lands on the seeker spawn
  // at x = 300.
  EXPECT_FLOAT_EQ(sv.player_move.origin.y, 100.0f);
  EXPECT_FLOAT_EQ(sv.bots[0].move.origin.y, -100.0f);
  EXPECT_FLOAT_EQ(sv.bots[0].view.yaw, 45.0f);
  EXPECT_FLOAT_EQ(sv.bots[3].move.origin.x, 300.0f);
  EXPECT_EQ(sv.player_spawned, 1);
  EXPECT_EQ(sv.spawn_note, 1);
  EXPECT_EQ(sv.first_kill_done, 0);
  EXPECT_EQ(sv.last_troll_id, -1);
  EXPECT_EQ(sv.spectate_target, -1);
  EXPECT_EQ(sv.items.bomb_count, 0u);  // smoke gone, the hit marks stay
  EXPECT_EQ(sv.items.hit_count, 3u);
}

// player_team stays at its default here, so the player stays unspawned and keeps x = 77. The
// Hunter bot's lives counter steps from 0 to 1 on its respawn.
TEST(Spawns, RespawnEveryoneLeavesAPlayerWithoutASide) {
  Fixture f("server_arena.map");
  LocalServer& sv = *f.server;
  f.add(TEAM_HUNTERS);
  sv.player_spawned = 0;
  sv.player_move.origin = Vec3{77.0f, 0.0f, 36.0f};
  respawn_everyone(sv);
  EXPECT_EQ(sv.player_spawned, 0);
  EXPECT_FLOAT_EQ(sv.player_move.origin.x, 77.0f);
  EXPECT_EQ(sv.bots[0].lives, 1);
}

TEST(Spawns, AnUndealtSlotStillPicksASpawn) {
  Fixture f("server_arena.map");
  LocalServer& sv = *f.server;
  ServerBot& bot = f.add(TEAM_TROLLS, SPAWN_SLOT_NONE);
  // The move and health settings are passed in explicitly; here they are built from the fixture's
  // cvars.
  respawn_bot(sv, bot, movevars_from_cvars(f.commands.cvars), health_vars_from_cvars(f.commands.cvars, 580.0f),
              nullptr);
  // (2^32 - 1) mod 2 = 1: the second hider spawn.
  EXPECT_FLOAT_EQ(bot.move.origin.y, -100.0f);
}

// In ROUND_PHASE_FREEZE a spawn is stamped with phase_start (50) rather than the current tick
// (80), for the player and for bots alike, so the freeze left counts from when the freeze began.
// In the chase phase the stamp is the current tick.
TEST(Spawns, TheFreezeTimeCountsFromItsStart) {
  Fixture f("server_arena.map");
  LocalServer& sv = *f.server;
  sv.tick = 80;
  sv.rounds.phase = ROUND_PHASE_FREEZE;
  sv.rounds.phase_start = 50;
  local_server_respawn(sv);
  ServerBot& bot = f.add(TEAM_HUNTERS);
  respawn_bot(sv, bot, MoveVars{}, HealthVars{}, nullptr);
  EXPECT_EQ(sv.player_spawn_tick, 50u);
  EXPECT_EQ(bot.spawn_tick, 50u);

  sv.rounds.phase = ROUND_PHASE_CHASE;
  local_server_respawn(sv);
  EXPECT_EQ(sv.player_spawn_tick, 80u);
}

// The player is a Hunter, so the respawn puts it on the seeker spawn (300, 0) facing yaw 180. It
// clears the body, hands, jump and damage state, while money and kill stats carry over.
TEST(Spawns, ARespawnRefreshesTheBodyButKeepsMoneyAndStats) {
  Fixture f("server_arena.map");
  LocalServer& sv = *f.server;
  sv.player_team = TEAM_HUNTERS;
  sv.player_inventory.money = 555;
  sv.player_inventory.count[ITEM_STICK] = 0;
  sv.player_inventory.count[ITEM_FIREWORK] = 2;
  sv.player_inventory.selected = ITEM_FIREWORK;
  sv.player_stats.kills = 4;
  sv.player_hitters.count = 2;
  sv.player_streak = 3;
  sv.player_hands.slow_until = 999;
  sv.player_hands.attack_held = 1;
  sv.player_vitals.dead = 1;
  sv.player_vitals.hp = 0.0f;
  sv.player_fall_ride.ride_ticks = 40;
  sv.player_jumps.in_flight = 1;
  sv.player_jumps.result.edge = 3.0f;
  sv.player_move.move_type = MOVE_TYPE_NOCLIP;
  sv.player_move.velocity = Vec3{5.0f, 5.0f, 5.0f};

  local_server_respawn(sv);
  EXPECT_FLOAT_EQ(sv.player_move.origin.x, 300.0f);
  EXPECT_FLOAT_EQ(sv.player_move.yaw, 180.0f);
  EXPECT_EQ(sv.player_move.move_type, MOVE_TYPE_WALK);
  EXPECT_FLOAT_EQ(sv.player_move.velocity.x, 0.0f);
  EXPECT_EQ(sv.player_vitals.dead, 0);
  EXPECT_FLOAT_EQ(sv.player_vitals.hp, 100.0f);
  EXPECT_EQ(sv.player_inventory.money, 555);
  EXPECT_EQ(sv.player_inventory.count[ITEM_STICK], 1);  // the Hunters' free stick, in hand
  EXPECT_EQ(sv.player_inventory.selected, ITEM_STICK);
  EXPECT_EQ(sv.player_stats.kills, 4);
  EXPECT_EQ(sv.player_hitters.count, 0);
  EXPECT_EQ(sv.player_streak, 0);
  EXPECT_EQ(sv.player_hands.slow_until, 0u);
  EXPECT_EQ(sv.player_hands.attack_held, 0);
  EXPECT_EQ(sv.player_fall_ride.ride_ticks, 0);
  EXPECT_EQ(sv.player_jumps.in_flight, 0);
  EXPECT_FLOAT_EQ(sv.player_jumps.result.edge, -1.0f);
  EXPECT_EQ(sv.spawn_note, 1);

  // respawn_bot resets a bot the same way: death, attackers, streak, no_pay and the hand use count
  // are cleared and money stays. lives steps up by one, so 255 turns to 0.
  ServerBot& bot = f.add(TEAM_TROLLS);
  bot.vitals.dead = 1;
  bot.inventory.money = 77;
  bot.hitters.count = 1;
  bot.streak = 2;
  bot.no_pay = 1;
  bot.lives = 255;
  bot.hands.use_count = 9;
  respawn_bot(sv, bot, movevars_from_cvars(f.commands.cvars), health_vars_from_cvars(f.commands.cvars, 580.0f),
              nullptr);
  EXPECT_EQ(bot.vitals.dead, 0);
  EXPECT_EQ(bot.inventory.money, 77);
  EXPECT_EQ(bot.hitters.count, 0);
  EXPECT_EQ(bot.streak, 0);
  EXPECT_EQ(bot.no_pay, 0);
  EXPECT_EQ(bot.lives, 0);  // wraps
  EXPECT_EQ(bot.hands.use_count, 0);
}

// Every case starts from a left-handed female-Hunter look. The respawn resets the female bits from
// the two cvars and keeps LOOKS_LEFT_HAND. The table shows the match is case-sensitive and needs
// the underscore: female_troll and female_ set the Troll bit and female does not; female_hunter
// sets the Hunter bit and Female_hunter does not.
TEST(Spawns, TheLooksFollowTheCharacterCvars) {
  struct Case {
    const char* troll;
    const char* hunter;
    uint8_t expected;
  };
  const Case cases[] = {
      {"female_troll", "male_hunter", LOOKS_FEMALE_TROLL | LOOKS_LEFT_HAND},
      {"male_troll", "female_hunter", LOOKS_FEMALE_HUNTER | LOOKS_LEFT_HAND},
      {"female_", "Female_hunter", LOOKS_FEMALE_TROLL | LOOKS_LEFT_HAND},
      {"female", "", LOOKS_LEFT_HAND},
  };
  for (const Case& c : cases) {
    // A fresh server per case, so one case's cvars never carry into the next.
    Fixture f("server_arena.map");
    cvar_register(f.commands.cvars, {"cl_character_troll", c.troll, 1.0f, 0.0f, 0, "", nullptr});
    cvar_register(f.commands.cvars, {"cl_character_hunter", c.hunter, 1.0f, 0.0f, 0, "", nullptr});
    f.server->player_looks = LOOKS_FEMALE_HUNTER | LOOKS_LEFT_HAND;
    local_server_respawn(*f.server);
    EXPECT_EQ(f.server->player_looks, c.expected) << c.troll << " / " << c.hunter;
  }

  // Without both cvars the looks stay as they were.
  Fixture f("server_arena.map");
  cvar_register(f.commands.cvars, {"cl_character_troll", "female_troll", 1.0f, 0.0f, 0, "", nullptr});
  f.server->player_looks = LOOKS_FEMALE_HUNTER;
  local_server_respawn(*f.server);
  EXPECT_EQ(f.server->player_looks, LOOKS_FEMALE_HUNTER);
}

// The expected value is LOOKS_FEMALE_HUNTER with LOOKS_LEFT_HAND, so a remote player's chosen
// character replaces LOOKS_FEMALE_TROLL and the 0xF0 bits add nothing to the result. Its chain
// jump count is cleared as well.
TEST(Spawns, ARemotePlayerTakesItsChosenLooks) {
  Fixture f("server_arena.map");
  ServerBot& remote = f.add(TEAM_TROLLS);
  remote.remote = 1;
  remote.character = LOOKS_FEMALE_HUNTER | 0xF0;
  remote.looks = LOOKS_FEMALE_TROLL | LOOKS_LEFT_HAND;
  remote.jumps.chain_jumps = 3;
  respawn_bot(*f.server, remote, MoveVars{}, HealthVars{}, nullptr);
  EXPECT_EQ(remote.looks, LOOKS_FEMALE_HUNTER | LOOKS_LEFT_HAND);
  EXPECT_EQ(remote.jumps.chain_jumps, 0);

  ServerBot& bot = f.add(TEAM_TROLLS);
  bot.character = LOOKS_FEMALE_HUNTER;
  bot.looks = LOOKS_FEMALE_TROLL;
  respawn_bot(*f.server, bot, MoveVars{}, HealthVars{}, nullptr);
  EXPECT_EQ(bot.looks, LOOKS_FEMALE_TROLL);  // bots keep theirs
}

// set_bot_team sets the team and picks BOT_ROLE_SEEKER for Hunters and BOT_ROLE_RUNNER for any
// other side, TEAM_NONE included. It also drops items the side may not hold, such as smoke for a
// Hunter.
TEST(Spawns, SetBotTeamFollowsTheSide) {
  ServerBot bot;
  bot.inventory.count[ITEM_SMOKE] = 2;
  set_bot_team(bot, TEAM_HUNTERS);
  EXPECT_EQ(bot.role, BOT_ROLE_SEEKER);
  EXPECT_EQ(bot.inventory.count[ITEM_SMOKE], 0);  // not a Hunter's item
  set_bot_team(bot, TEAM_NONE);
  EXPECT_EQ(bot.role, BOT_ROLE_RUNNER);
  EXPECT_EQ(bot.team, TEAM_NONE);
}

}  // namespace
}  // namespace qm::spawns_test
