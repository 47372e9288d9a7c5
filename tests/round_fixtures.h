// A started server for the match-flow tests: a floor with two hider and two
// seeker spawns, participants put on the sides by hand (no bot brain drives
// them), and the round driver run on its own so a test steps through a match
// without anyone moving.
//
//   RoundField f;
//   f.join(TEAM_HUNTERS);
//   ServerBot& troll = f.add(TEAM_TROLLS);
//   f.drive();                      // run_rounds and update_spectate, then the tick moves on
//   EXPECT_EQ(f.server->rounds.phase, ROUND_PHASE_FREEZE);
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/vec3.h"
#include "server/local_server.h"
#include "server/round_driver.h"
#include "server/server_tick.h"
#include "server/spawns.h"
#include "sim/items.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/vitals.h"

namespace qm::test {

inline std::string round_num(float v) {
  std::string s = std::to_string(static_cast<long long>(v));
  return s;
}

inline std::string round_point(float x, float y, float z) {
  return "( " + round_num(x) + " " + round_num(y) + " " + round_num(z) + " ) ";
}

// An axis-aligned brush of whole-unit corners, faces -x, +x, -y, +y, -z, +z.
inline std::string round_box(Vec3 lo, Vec3 hi) {
  const std::string t = "rock 0 0 0 1 1\n";
  return "{\n" + round_point(lo.x, lo.y, lo.z) + round_point(lo.x, lo.y + 1, lo.z) + round_point(lo.x, lo.y, lo.z + 1) +
         t + round_point(hi.x, hi.y, hi.z) + round_point(hi.x, hi.y, hi.z + 1) + round_point(hi.x, hi.y + 1, hi.z) + t +
         round_point(lo.x, lo.y, lo.z) + round_point(lo.x, lo.y, lo.z + 1) + round_point(lo.x + 1, lo.y, lo.z) + t +
         round_point(hi.x, hi.y, hi.z) + round_point(hi.x + 1, hi.y, hi.z) + round_point(hi.x, hi.y, hi.z + 1) + t +
         round_point(lo.x, lo.y, lo.z) + round_point(lo.x + 1, lo.y, lo.z) + round_point(lo.x, lo.y + 1, lo.z) + t +
         round_point(hi.x, hi.y, hi.z) + round_point(hi.x, hi.y + 1, hi.z) + round_point(hi.x + 1, hi.y, hi.z) + t +
         "}\n";
}

inline std::string round_entity(const char* classname, const std::string& keys, const std::string& brushes = "") {
  return "{\n\"classname\" \"" + std::string(classname) + "\"\n" + keys + brushes + "}\n";
}

// `worldspawn_keys` adds keys such as "\"night\" \"1\"\n" or a weather set.
inline std::string round_map(const std::string& worldspawn_keys = "") {
  std::string m = round_entity("worldspawn", worldspawn_keys, round_box(Vec3{-1024, -768, -16}, Vec3{1024, 768, 0}));
  m += round_entity("info_player_start", "\"origin\" \"0 0 36\"\n\"angle\" \"90\"\n");
  m += round_entity("info_player_hider", "\"origin\" \"-400 100 36\"\n\"angle\" \"0\"\n");
  m += round_entity("info_player_hider", "\"origin\" \"-400 -100 36\"\n\"angle\" \"0\"\n");
  m += round_entity("info_player_seeker", "\"origin\" \"400 100 36\"\n\"angle\" \"180\"\n");
  m += round_entity("info_player_seeker", "\"origin\" \"400 -100 36\"\n\"angle\" \"180\"\n");
  return m;
}

struct RoundField {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  bool started = false;
  std::string error;

  explicit RoundField(const std::string& map = round_map(), uint32_t seed = 0x2468ACE1u) {
    command_system_init(commands);
    server->seed_override = seed;
    started = local_server_start(*server, commands, map, &error);
    // Tests hold references to the participants they add.
    server->bots.reserve(SERVER_PLAYERS_MAX);
  }
  ~RoundField() {
    if (started) local_server_stop(*server);
  }

  MoveVars move_vars() const { return movevars_from_cvars(commands.cvars); }
  ItemVars item_vars() const { return item_vars_from_cvars(commands.cvars); }

  // The local player takes a side before any match, as the join command would.
  void join(Team team) {
    server->player_team = team;
    server->wanted_team = team;
    inventory_reset(server->player_inventory, team, item_rules_from_cvars(commands.cvars));
    local_server_respawn(*server);
  }

  // A participant on a side, standing at the origin until a respawn places it.
  ServerBot& add(Team team, bool remote = false, const std::string& name = "", int initial_role = -1) {
    ServerBot bot;
    bot.id = server->next_id++;
    bot.name = name.empty() ? "Body " + std::to_string(bot.id) : name;
    bot.team = team;
    bot.role = team == TEAM_HUNTERS ? BOT_ROLE_SEEKER : BOT_ROLE_RUNNER;
    bot.initial_role = initial_role >= 0 ? static_cast<uint8_t>(initial_role) : bot.role;
    bot.remote = remote ? 1 : 0;
    bot.spawn_slot = SPAWN_SLOT_NONE;
    bot.move = pmove_spawn(move_vars(), server->world.solid, Vec3{0, 0, 36}, 0.0f);
    health_reset(bot.vitals, health_vars_from_cvars(commands.cvars, move_vars().fall_safe_speed));
    inventory_reset(bot.inventory, team, item_rules_from_cvars(commands.cvars));
    server->bots.push_back(std::move(bot));
    return server->bots.back();
  }

  void kill(Vitals& vitals) {
    vitals.hp = 0.0f;
    vitals.dead = 1;
    vitals.death_tick = server->tick;
  }
  void kill(ServerBot& bot) { kill(bot.vitals); }
  void kill_player() { kill(server->player_vitals); }

  // The round driver's steps of one tick, with nobody moving.
  ServerTickResult drive(uint16_t buttons = 0) {
    ServerTickResult r;
    run_rounds(*server, item_vars(), r);
    update_spectate(*server, buttons);
    server->tick += 1;
    return r;
  }
  // Drives until the round phase is `phase`, at most `limit` ticks; returns
  // the result of the tick that got there.
  ServerTickResult drive_until(uint8_t phase, uint32_t limit = 100000) {
    ServerTickResult r;
    for (uint32_t i = 0; i < limit && server->rounds.phase != phase; ++i) r = drive();
    return r;
  }

  std::vector<std::string> run(const std::string& text) {
    const size_t before = commands.log.size();
    command_execute(commands, text);
    return {commands.log.begin() + static_cast<std::ptrdiff_t>(before), commands.log.end()};
  }
  size_t mark() const { return commands.log.size(); }
  std::vector<std::string> since(size_t mark) const {
    return {commands.log.begin() + static_cast<std::ptrdiff_t>(std::min(mark, commands.log.size())),
            commands.log.end()};
  }
  bool logged(const std::string& line) const {
    return std::find(commands.log.begin(), commands.log.end(), line) != commands.log.end();
  }
  size_t log_count(const std::string& part) const {
    return static_cast<size_t>(std::count_if(commands.log.begin(), commands.log.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
};

}  // namespace qm::test
