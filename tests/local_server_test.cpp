// test labels: threads
#include "server/local_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "action_hook_fake.h"
#include "core/command.h"
#include "core/nickname.h"
#include "server/participant_names.h"
#include "server/server_commands.h"
#include "server/server_tick.h"
#include "sim/items.h"
#include "sim/map_file.h"
#include "tests/test_paths.h"

namespace qm::local_server_test {
namespace {

// The map is read in binary mode from the source tree's tests/maps folder. A missing or empty file
// fails the test here, naming the file, but the empty text is still returned rather than stopping
// the test.
std::string read_map(const char* name) {
  std::ifstream in(test_source_dir() + "/tests/maps/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The client session's side of a local game, in its order: the console lives
// for the whole run, the server is built with the session, started when the
// map opens, ticked every 10 ms, stopped when the map closes, then destroyed.
struct Session {
  CommandSystem commands;
  // The server sits behind a unique_ptr so that end() can destroy it while the console, which
  // outlives it, is still checked afterwards.
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();

  // The console is set up before any server exists, because local_server_start registers its
  // commands and cvars into it.
  Session() { command_system_init(commands); }

  // Each start sets the seed. The default override makes runs repeatable, and
  // SeedsFromTheSystemDeviceOddEveryTime passes 0 and expects differing seeds. When no error
  // string is given, a local one takes the message.
  bool start(const std::string& map_text, std::string* err = nullptr, uint32_t seed = 0x2468ACE0u) {
    server->seed_override = seed;
    std::string local;
    return local_server_start(*server, commands, map_text, err != nullptr ? err : &local);
  }
  // Each call sends an otherwise default MoveInput stamped with the server's current tick, which
  // moves the server on by one tick.
  ServerTickResult tick() {
    MoveInput input;
    input.tick = server->tick;
    return local_server_tick(*server, input);
  }
  // The server is stopped before it is destroyed. Stopping is what takes its commands out of the
  // console, which RunsInTheSessionOrder checks after end().
  void end() {
    local_server_stop(*server);
    server.reset();
  }
  // Only the lines this command added are returned, found by remembering the log size beforehand.
  // For example, a log growing from 5 lines to 6 yields just the sixth.
  std::vector<std::string> run(const std::string& text) {
    const size_t before = commands.log.size();
    command_execute(commands, text);
    return {commands.log.begin() + static_cast<std::ptrdiff_t>(before), commands.log.end()};
  }
  // This is an exact whole-line match, unlike logged_containing below, which accepts any line
  // holding the part.
  bool logged(const std::string& line) const {
    return std::find(commands.log.begin(), commands.log.end(), line) != commands.log.end();
  }
  bool logged_containing(const std::string& part) const {
    return std::any_of(commands.log.begin(), commands.log.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// This is true while any listed server command name is still registered in the console. The stop
// tests use it to show that every one of them was removed.
bool any_server_command(const CommandSystem& cs) {
  return std::any_of(SERVER_COMMANDS.begin(), SERVER_COMMANDS.end(),
                     [&](const ServerCommandInfo& c) { return cs.commands.count(c.name) != 0; });
}

TEST(LocalServerStart, BuildsTheWorldAndSpawnsTheLocalPlayer) {
  Session s;
  std::string err;
  ASSERT_TRUE(s.start(read_map("server_arena.map"), &err)) << err;
  const LocalServer& sv = *s.server;
  EXPECT_EQ(sv.commands, &s.commands);
  EXPECT_EQ(sv.tick, 0u);
  EXPECT_EQ(sv.world.hiders.size(), 2u);
  EXPECT_EQ(sv.world.seekers.size(), 1u);
  EXPECT_EQ(sv.weather, 0);
  EXPECT_EQ(sv.night, 0);
  // The override seed is even. The server sets its low bit, so the rng reads one more than the
  // override.
  EXPECT_EQ(sv.rng, 0x2468ACE1u);  // the override, made odd

  // No side yet: the start spawn, standing on the floor, facing its angle.
  EXPECT_EQ(sv.player_team, TEAM_NONE);
  EXPECT_FLOAT_EQ(sv.player_move.origin.x, 0.0f);
  EXPECT_FLOAT_EQ(sv.player_move.origin.y, 0.0f);
  // A ground entity other than -1 means the spawn left the player standing on something rather
  // than in the air.
  EXPECT_NE(sv.player_move.ground_entity, -1);
  EXPECT_FLOAT_EQ(sv.player_move.yaw, 90.0f);
  EXPECT_EQ(sv.player_spawned, 1);
  EXPECT_EQ(sv.spawn_note, 0);
  EXPECT_EQ(sv.player_vitals.dead, 0);
  EXPECT_FLOAT_EQ(sv.player_vitals.hp, 100.0f);
  // The expectation is built from the live cvars through item_rules_from_cvars, so it follows
  // whatever value the registered cvars hold.
  EXPECT_EQ(sv.player_inventory.money, item_rules_from_cvars(s.commands.cvars).start_money);
  EXPECT_EQ(sv.player_inventory.selected, ITEM_HANDS);
  EXPECT_EQ(sv.player_inventory.count[ITEM_STICK], 0);

  // The settings it keeps pointers to are the registered ones.
  EXPECT_EQ(sv.round_cvars.mp_roundtime, cvar_find(s.commands.cvars, "mp_roundtime"));
  // These comparisons are by address: the server keeps pointers into the console's cvar registry,
  // not copies of the values.
  EXPECT_EQ(sv.hex_cvars.mp_hex, cvar_find(s.commands.cvars, "mp_hex"));
  EXPECT_NE(sv.buytime_cvar, nullptr);
  EXPECT_NE(sv.semiclip_cvar, nullptr);
  EXPECT_NE(sv.freezetime_trolls_cvar, nullptr);
  EXPECT_NE(sv.freezetime_hunters_cvar, nullptr);
  EXPECT_EQ(sv.name_cvar, cvar_find(s.commands.cvars, "name"));
  // The session registered none of these itself, so each one found here was registered by the
  // start, "name" included.
  for (const char* name : {"sv_gravity", "mp_roundtime", "js_min_distance", "name"}) {
    EXPECT_NE(cvar_find(s.commands.cvars, name), nullptr) << name;
  }
  s.end();
}

TEST(LocalServerStart, TakesTheNightFromTheMap) {
  Session s;
  ASSERT_TRUE(s.start(read_map("server_night.map")));
  EXPECT_EQ(s.server->night, 1);
  EXPECT_EQ(s.server->weather, 0);
  s.end();
}

// Seed 0 is passed each time. Every resulting rng must be odd, and four starts must give at least
// two different values.
TEST(LocalServerStart, SeedsFromTheSystemDeviceOddEveryTime) {
  std::set<uint32_t> seeds;
  for (int i = 0; i < 4; ++i) {
    Session s;
    ASSERT_TRUE(s.start(read_map("server_arena.map"), nullptr, 0));
    EXPECT_EQ(s.server->rng & 1u, 1u);
    seeds.insert(s.server->rng);
    s.end();
  }
  EXPECT_GT(seeds.size(), 1u);
}

TEST(LocalServerStart, RegistersTheTwentyCommandsWithTheirHelp) {
  Session s;
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  // The count is fixed at twenty, so adding or removing a server command means changing this test.
  ASSERT_EQ(SERVER_COMMANDS.size(), 20u);
  for (const ServerCommandInfo& info : SERVER_COMMANDS) {
    const auto it = s.commands.commands.find(info.name);
    ASSERT_NE(it, s.commands.commands.end()) << info.name;
    EXPECT_EQ(it->second.help, info.help) << info.name;
    // Exactly one command, noclip, carries the cheat flag; every other one must not.
    EXPECT_EQ(it->second.cheat, std::string(info.name) == "noclip") << info.name;
  }
  EXPECT_EQ(s.commands.commands.at("bot_kick").help, "remove bots: bot_kick all, or bot_kick <name>");
  EXPECT_EQ(s.commands.commands.at("endround").help,
            "TEST: end the running round now: the Trolls win (as if the time ran out), or `endround hunters`");

  // The bodies answer through the server they were registered with.
  const std::vector<std::string> lines = s.run("weather rain night");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "weather: rain night, the next round starts now (a test command)");
  s.end();
}

TEST(LocalServerStart, RunsThePresetAfterRegisteringTheCvars) {
  Session s;
  // The loader stands in for file access. It answers only the preset path and refuses any other
  // name. Reading 700 and 5 back from the registered cvars shows the preset ran after they were
  // registered.
  s.commands.exec_loader = [](std::string_view name, std::string* text) {
    if (name != "presets/quellmar.cfg") return false;
    *text = "sv_gravity 700\nmp_roundtime 5\n";
    return true;
  };
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  EXPECT_EQ(cvar_find(s.commands.cvars, "sv_gravity")->text, "700");
  EXPECT_EQ(cvar_find(s.commands.cvars, "mp_roundtime")->text, "5");
  s.end();
}

TEST(LocalServerStart, BadMapReturnsTheErrorAndRegistersNothing) {
  struct Case {
    const char* what;
    std::string text;
  };
  // The three cases are a syntax error, a file cut off inside an entity, and a map whose only
  // spawn is a seeker's, which parses but gives no start.
  const Case cases[] = {
      {"syntax", "{\n\"classname\" \"worldspawn\"\n{ ( 0 0 0 ) oops\n"},
      {"unterminated", "{ \"classname\" \"worldspawn\""},
      {"no start", "{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"info_player_seeker\" \"origin\" \"0 0 0\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    MapFile map;
    // The expected message comes from running the same parse and, if that succeeds, the same world
    // build. The start's error must match whichever step refused the text.
    if (parse_map(c.text, &map, &expected)) {
      GameWorld world;
      ASSERT_FALSE(build_game_world(map, &world, &expected));
    }
    ASSERT_FALSE(expected.empty());

    Session s;
    // The commands of another server still running under the same names.
    command_register(s.commands, "weather", [](CommandSystem& cs, const TokenList&) { console_print(cs, "other"); },
                     "", false);
    std::string err;
    EXPECT_FALSE(s.start(c.text, &err));
    EXPECT_EQ(err, expected);
    EXPECT_EQ(s.server->commands, nullptr);
    EXPECT_EQ(s.commands.commands.count("endround"), 0u);
    EXPECT_EQ(cvar_find(s.commands.cvars, "sv_gravity"), nullptr);
    EXPECT_EQ(cvar_find(s.commands.cvars, "mp_roundtime"), nullptr);
    EXPECT_EQ(cvar_find(s.commands.cvars, "js_min_distance"), nullptr);

    // Discarding the failed server leaves the other server's commands alone.
    s.end();
    EXPECT_EQ(s.run("weather"), std::vector<std::string>{"other"});
  }
}

TEST(LocalServerStart, ASecondServerKeepsTheValuesOfTheFirst) {
  CommandSystem commands;
  command_system_init(commands);
  {
    LocalServer first;
    std::string err;
    ASSERT_TRUE(local_server_start(first, commands, read_map("server_arena.map"), &err)) << err;
    cvar_set(commands.cvars, "sv_gravity", "600", {});
    cvar_set(commands.cvars, "mp_roundtime", "3", {});
    cvar_set(commands.cvars, "js_min_distance", "210", {});
    local_server_stop(first);
  }
  // The list size is taken before the second start. An equal size afterwards means the second
  // server reused the existing cvars instead of adding duplicates, and the checks below show it
  // did not reset their values.
  const size_t registered = commands.cvars.list.size();
  LocalServer second;
  std::string err;
  ASSERT_TRUE(local_server_start(second, commands, read_map("server_night.map"), &err)) << err;
  EXPECT_EQ(commands.cvars.list.size(), registered);
  EXPECT_EQ(cvar_find(commands.cvars, "sv_gravity")->text, "600");
  EXPECT_EQ(cvar_find(commands.cvars, "mp_roundtime")->text, "3");
  EXPECT_EQ(cvar_find(commands.cvars, "js_min_distance")->text, "210");
  local_server_stop(second);
}

TEST(LocalServerStop, RemovesTheCommandsAndAnswersUnknown) {
  Session s;
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  CommandSystem& commands = s.commands;
  local_server_stop(*s.server);
  EXPECT_EQ(s.server->commands, nullptr);
  EXPECT_FALSE(any_server_command(commands));
  EXPECT_EQ(s.run("weather rain"), std::vector<std::string>{"Unknown command: weather"});
  EXPECT_EQ(s.run("bot_kick all"), std::vector<std::string>{"Unknown command: bot_kick"});
  // The console's own commands stay.
  EXPECT_NE(commands.commands.count("exec"), 0u);
  local_server_stop(*s.server);  // a second stop finds nothing to do
  s.server.reset();
}

// The test plays a navigation build itself: a thread sets the ready flag after 50 ms. Stop must
// join that thread before returning, so afterwards the flag reads 1 and the thread is no longer
// joinable.
TEST(LocalServerStop, WaitsForTheNavigationBuild) {
  Session s;
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  LocalServer& sv = *s.server;
  // The thread holds a raw pointer to the flag the server owns. The pointer stays valid because
  // the server is reset only after stop has joined the thread.
  std::atomic<uint8_t>* ready = sv.nav_ready.get();
  sv.nav_started = 1;
  sv.nav_thread = std::thread([ready] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ready->store(1, std::memory_order_release);
  });
  local_server_stop(sv);
  EXPECT_FALSE(sv.nav_thread.joinable());
  EXPECT_EQ(ready->load(std::memory_order_acquire), 1);
  s.server.reset();
}

TEST(LocalServerTick, RunsInTheSessionOrder) {
  Session s;
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  LocalServer& sv = *s.server;

  // The first tick reports the spawn of start once.
  const ServerTickResult first = s.tick();
  EXPECT_EQ(first.view_reset, 1);
  EXPECT_FLOAT_EQ(first.view_yaw, 90.0f);
  EXPECT_EQ(first.last_troll_id, -1);
  EXPECT_EQ(first.jump_output.sound, 255);  // cleared: no jump, no sound
  EXPECT_FLOAT_EQ(first.jump_output.takeoff_edge, -1.0f);
  // The first tick uses up the spawn flag. It reports the view reset once, and the next tick
  // reports none.
  EXPECT_EQ(sv.player_spawned, 0);
  EXPECT_EQ(sv.tick, 1u);
  EXPECT_EQ(s.tick().view_reset, 0);

  // A pending round note comes out with the next respawn report; the flags
  // are handed over once.
  sv.note_text = "You are a Troll: hide from the Hunters";
  sv.note_shown = 3;
  sv.player_spawned = 1;
  sv.spawn_note = 1;
  sv.round_note = 1;
  sv.buy_feedback = 2;
  const ServerTickResult noted = s.tick();
  EXPECT_EQ(noted.center_text, "You are a Troll: hide from the Hunters");
  EXPECT_EQ(noted.note_shown, 3);
  EXPECT_TRUE(sv.note_text.empty());
  EXPECT_EQ(noted.spawn_note, 1);
  EXPECT_EQ(noted.round_note, 1);
  EXPECT_EQ(noted.buy_feedback, 2);
  const ServerTickResult after = s.tick();
  EXPECT_TRUE(after.center_text.empty());
  EXPECT_EQ(after.spawn_note + after.round_note + after.buy_feedback, 0);

  // Four ticks have run so far, and 96 more make 100, since each call moves sv.tick on by exactly
  // one.
  for (int i = 0; i < 96; ++i) s.tick();
  EXPECT_EQ(sv.tick, 100u);
  s.end();
  EXPECT_FALSE(any_server_command(s.commands));
}

TEST(LocalServerName, IsTakenFromTheNameCvar) {
  Session s;
  // The name cvar is registered through the nickname code before start. The player name then comes
  // out with the outer blanks trimmed and the inner run of blanks reduced to one.
  Cvar* name = nickname_register_cvar(s.commands.cvars);
  ASSERT_EQ(cvar_set(s.commands.cvars, "name", "  Ada   Lovelace ", {}), CVAR_SET_OK);
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  EXPECT_EQ(s.server->player_name, "Ada Lovelace");
  EXPECT_FALSE(s.logged_containing(" is now "));  // start is quiet

  cvar_set(s.commands.cvars, "name", "Bo", {});
  // A changed cvar is noticed on the next tick, which also logs the rename line.
  s.tick();
  EXPECT_EQ(s.server->player_name, "Bo");
  EXPECT_TRUE(s.logged("Ada Lovelace is now Bo"));

  // Another participant holds the name: the player gets the numbered one.
  ServerBot moss;
  moss.id = 1;
  moss.name = "Moss";
  s.server->bots.push_back(moss);
  // The wanted name is held by a bot, so the player is given the first free numbered form.
  cvar_set(s.commands.cvars, "name", "Moss", {});
  s.tick();
  EXPECT_EQ(s.server->player_name, "Moss 2");
  EXPECT_TRUE(s.logged("Bo is now Moss 2"));

  // The same name again after a change back and forth changes nothing.
  const size_t lines = s.commands.log.size();
  // Bumping the change counter without a new value makes the tick look at the name again. It
  // resolves to the same "Moss 2", so nothing is logged.
  name->changes += 1;
  s.tick();
  EXPECT_EQ(s.server->player_name, "Moss 2");
  EXPECT_EQ(s.commands.log.size(), lines);
  s.end();
}

TEST(LocalServerName, ARefusedNameKeepsTheOldOneAndSaysWhy) {
  Session s;
  // A name that got past the name filter (registered earlier without it).
  Cvar* name = cvar_register(s.commands.cvars, {"name", "Ada!", 1.0f, 0.0f, 0, "", nullptr});
  std::string cleaned;
  // The reason is taken from nickname_clean itself, so the expected line follows its wording,
  // whatever that is.
  const char* why = nickname_clean("Ada!", &cleaned);
  ASSERT_NE(why, nullptr);
  ASSERT_TRUE(s.start(read_map("server_arena.map")));
  EXPECT_EQ(s.server->player_name, "New Morvandel Player");
  const std::string line =
      std::string("QM-NAME-01 the name \"Ada!\" ") + why + ": you stay New Morvandel Player";
  EXPECT_TRUE(s.logged(line));  // even at the quiet start

  // Looked at again only when the cvar changes.
  const size_t lines = s.commands.log.size();
  // Two ticks with no change add no lines, which shows the refusal is not repeated on every tick.
  s.tick();
  s.tick();
  EXPECT_EQ(s.commands.log.size(), lines);

  cvar_set(s.commands.cvars, "name", "Tab\there", {});
  s.tick();
  EXPECT_EQ(s.server->player_name, "New Morvandel Player");
  EXPECT_EQ(s.commands.log.size(), lines + 1);
  // rfind with position 0 is a prefix test. The echoed name shows the tab as '?', while the cvar
  // below keeps the real tab.
  EXPECT_EQ(s.commands.log.back().rfind("QM-NAME-01 the name \"Tab?here\" ", 0), 0u) << s.commands.log.back();
  EXPECT_EQ(name->text, "Tab\there");  // the cvar keeps what it was given

  // A name of megabytes is echoed on one bounded line, as a remote one is.
  cvar_set(s.commands.cvars, "name", std::string(10 << 20, '!'), {});
  s.tick();
  EXPECT_EQ(s.commands.log.size(), lines + 2);
  EXPECT_EQ(s.commands.log.back().size(), NAME_REPLY_MAX);
  EXPECT_EQ(s.commands.log.back().rfind("QM-NAME-01 the name \"!!!", 0), 0u);
  s.end();
}

TEST(UniqueName, NumbersTakenNamesWithinTheLimit) {
  // unique_name is called on a server that was never started, since it needs only the player name
  // and the bot list.
  LocalServer sv;
  sv.player_name = "Ada";
  const auto add = [&](const char* n) {
    ServerBot b;
    b.name = n;
    sv.bots.push_back(b);
  };
  add("Moss");
  add("Ada 2");
  add("Twentyfive Letters Name X");  // 25 bytes
  add("Twentyfive Letters Name 2");
  add("Abcdefghijk Abcdefghij Zz");  // a blank at byte 23

  struct Case {
    const char* wanted;
    bool ignore_local;
    const char* expected;
  };
  // Matching is case-sensitive, and ignore_local lets the player's own name through. "Ada" is
  // taken by the player and "Ada 2" by a bot, giving "Ada 3". As the expectations show, a 25-byte
  // name is cut to 23 bytes so the suffix fits in 25. A blank left at the cut's end is dropped,
  // giving 22 + 2 = 24 bytes.
  const Case cases[] = {
      {"Fern", false, "Fern"},
      {"moss", false, "moss"},  // with case
      {"Moss", false, "Moss 2"},
      {"Ada", true, "Ada"},
      {"Ada", false, "Ada 3"},
      {"Twentyfive Letters Name X", false, "Twentyfive Letters Name 3"},
      {"Abcdefghijk Abcdefghij Zz", false, "Abcdefghijk Abcdefghij 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unique_name(sv, c.wanted, c.ignore_local, nullptr), c.expected) << c.wanted;
  }
  // A bot being named does not collide with itself.
  EXPECT_EQ(unique_name(sv, "Moss", false, &sv.bots[0]), "Moss");
}

TEST(OnlineActionHook, TheRecorderStandsInForTheNetwork) {
  LocalServer sv;
  EXPECT_EQ(sv.action_hook, nullptr);  // a new server is the authority
  ActionRecorder actions;
  install_action_recorder(sv, actions);
  // The hook is called directly with its stored context, and each call lands in the recorder in
  // order.
  sv.action_hook(sv.action_hook_context, ONLINE_ACTION_BUY, ITEM_FIREWORK);
  sv.action_hook(sv.action_hook_context, ONLINE_ACTION_KILL, 0);
  EXPECT_EQ(actions.calls,
            (std::vector<RecordedAction>{{ONLINE_ACTION_BUY, ITEM_FIREWORK}, {ONLINE_ACTION_KILL, 0}}));
}

TEST(LocalServer, ConstructsWithItsDefaults) {
  LocalServer sv;
  EXPECT_EQ(sv.commands, nullptr);
  // A fresh server's rng starts at 1, which is already odd.
  EXPECT_EQ(sv.rng, 1u);
  EXPECT_EQ(sv.next_id, 1u);
  EXPECT_EQ(sv.player_name, "New Morvandel Player");
  EXPECT_EQ(sv.spectate_target, -1);
  EXPECT_EQ(sv.last_troll_id, -1);
  EXPECT_EQ(sv.free_play_round, 1);
  EXPECT_EQ(sv.death_notices.count, 0u);
  // Even a slot past the current count starts with NO_KILLER, not just the counted ones.
  EXPECT_EQ(sv.death_notices.entries[5].killer, NO_KILLER);
  ASSERT_NE(sv.match_record, nullptr);
  EXPECT_EQ(sv.match_record->active, 0);
  ASSERT_NE(sv.nav_ready, nullptr);
  EXPECT_EQ(sv.nav_ready->load(), 0);
  for (const CollisionBrush& b : sv.body_brushes) EXPECT_EQ(b.contents, 1u);
  EXPECT_FLOAT_EQ(sv.player_vitals.hp, 100.0f);
  EXPECT_FLOAT_EQ(sv.player_vitals.max_hp, 100.0f);
  EXPECT_EQ(sv.player_vitals.dead, 0);

  ServerBot bot;
  // A bot defaults to the Hunters, unlike the local player, who starts with no team.
  EXPECT_EQ(bot.team, TEAM_HUNTERS);
  EXPECT_FLOAT_EQ(bot.vitals.hp, 100.0f);
}

}  // namespace
}  // namespace qm::local_server_test
