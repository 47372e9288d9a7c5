// A small field for the server tick and item tests, written as map text so
// the server starts on it as on any map: a floor with a wall, a ladder, a
// deep pool, a soft landing and a teleport, plus helpers that put bodies on
// it without bots.
//
//   TickField f;                       // a started server, the local player a Hunter at the origin
//   ServerBot& troll = f.add_body(TEAM_TROLLS, Vec3{60, 0, 36});
//   ServerTickResult r = f.tick(f.input_forward());
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/command.h"
#include "core/vec3.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "server/spawns.h"
#include "sim/items.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/pmove.h"
#include "sim/vitals.h"

namespace qm::test {

inline std::string num(float v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

inline std::string point(float x, float y, float z) { return "( " + num(x) + " " + num(y) + " " + num(z) + " ) "; }

// An axis-aligned brush, faces -x, +x, -y, +y, -z, +z.
inline std::string box_brush(Vec3 lo, Vec3 hi, const char* texture = "rock") {
  const std::string t = std::string(texture) + " 0 0 0 1 1\n";
  return "{\n" + point(lo.x, lo.y, lo.z) + point(lo.x, lo.y + 1, lo.z) + point(lo.x, lo.y, lo.z + 1) + t +
         point(hi.x, hi.y, hi.z) + point(hi.x, hi.y, hi.z + 1) + point(hi.x, hi.y + 1, hi.z) + t +
         point(lo.x, lo.y, lo.z) + point(lo.x, lo.y, lo.z + 1) + point(lo.x + 1, lo.y, lo.z) + t +
         point(hi.x, hi.y, hi.z) + point(hi.x + 1, hi.y, hi.z) + point(hi.x, hi.y, hi.z + 1) + t +
         point(lo.x, lo.y, lo.z) + point(lo.x + 1, lo.y, lo.z) + point(lo.x, lo.y + 1, lo.z) + t +
         point(hi.x, hi.y, hi.z) + point(hi.x, hi.y + 1, hi.z) + point(hi.x + 1, hi.y, hi.z) + t + "}\n";
}

inline std::string point_entity(const char* classname, const std::string& keys) {
  return "{\n\"classname\" \"" + std::string(classname) + "\"\n" + keys + "}\n";
}

inline std::string brush_entity(const char* classname, const std::string& keys, const std::string& brushes) {
  return "{\n\"classname\" \"" + std::string(classname) + "\"\n" + keys + brushes + "}\n";
}

// Places on the field.
constexpr Vec3 WALL_LO{-610, 480, 0}, WALL_HI{-600, 720, 160};        // a wall across x = -610..-600
constexpr Vec3 LADDER_LO{596, -720, 0}, LADDER_HI{604, -480, 200};    // a ladder across x = 596..604
constexpr Vec3 POOL_LO{-900, -900, 0}, POOL_HI{-700, -700, 400};      // water up to z 400
constexpr Vec3 SOFT_LO{700, 700, 0}, SOFT_HI{900, 900, 64};          // a soft landing
constexpr Vec3 GATE_LO{-900, 700, 0}, GATE_HI{-836, 764, 100};        // a teleport to ARRIVAL
constexpr Vec3 ARRIVAL{300, -300, 36};
constexpr float ARRIVAL_YAW = 270.0f;

inline std::string field_map() {
  std::string m = brush_entity("worldspawn", "",
                               box_brush(Vec3{-1024, -1024, -16}, Vec3{1024, 1024, 0}) + box_brush(WALL_LO, WALL_HI));
  m += brush_entity("func_ladder", "", box_brush(LADDER_LO, LADDER_HI, "ladder"));
  m += brush_entity("func_water", "", box_brush(POOL_LO, POOL_HI, "water"));
  m += brush_entity("func_soft_landing", "", box_brush(SOFT_LO, SOFT_HI, "hay"));
  m += brush_entity("trigger_teleport", "\"target\" \"far\"\n\"message\" \"The gate hums\"\n",
                    box_brush(GATE_LO, GATE_HI, "trigger"));
  m += point_entity("info_teleport_destination",
                    "\"targetname\" \"far\"\n\"origin\" \"300 -300 36\"\n\"angle\" \"270\"\n"
                    "\"message\" \"Across the field\"\n");
  m += point_entity("info_player_start", "\"origin\" \"0 0 36\"\n\"angle\" \"90\"\n");
  m += point_entity("info_player_hider", "\"origin\" \"-200 0 36\"\n\"angle\" \"0\"\n");
  m += point_entity("info_player_seeker", "\"origin\" \"0 0 36\"\n\"angle\" \"90\"\n");
  return m;
}

// `count` bodies on a grid of eight a row, alternating sides, each running with
// a few steps in its events: what a recorded tick of a busy match has to carry.
inline void add_moving_bodies(LocalServer& server, int count) {
  for (int i = 0; i < count; ++i) {
    ServerBot b;
    b.id = server.next_id++;
    b.name = "Body " + std::to_string(b.id);
    b.team = i % 2 == 0 ? TEAM_TROLLS : TEAM_HUNTERS;
    b.move.origin = {float(i % 8) * 90.0f, float(i / 8) * 90.0f, 40.0f};
    b.move.velocity = {250.0f, -30.0f, 0.0f};
    b.move.yaw = float(i) * 5.0f;
    for (int k = 0; k < 3; ++k) move_events_add(b.events, MOVE_EVENT_STEP, 0.5f);
    server.bots.push_back(std::move(b));
  }
}

// A started server on the field; the local player is a Hunter standing at
// the origin, looking along +x, with its stick in hand.
struct TickField {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  bool started = false;

  explicit TickField(Team side = TEAM_HUNTERS) {
    command_system_init(commands);
    server->seed_override = 0x13572468u;
    std::string err;
    started = local_server_start(*server, commands, field_map(), &err);
    if (!started) return;
    // Nothing holds a player still unless a test asks for it, and the game
    // stays in free play: no match starts however the sides fill.
    run("mp_freezetime_hunters 0; mp_freezetime_trolls 0; mp_mode movement_lab");
    server->player_team = side;
    inventory_reset(server->player_inventory, side, item_rules_from_cvars(commands.cvars));
    local_server_respawn(*server);
    place_player(Vec3{0, 0, 36}, 0.0f);
    // Tests hold references to the bodies they add.
    server->bots.reserve(SERVER_PLAYERS_MAX);
  }
  ~TickField() {
    if (started) local_server_stop(*server);
  }

  MoveVars move_vars() const { return movevars_from_cvars(commands.cvars); }

  void place_player(Vec3 origin, float yaw, float pitch = 0.0f) {
    server->player_move = pmove_spawn(move_vars(), server->world.solid, origin, yaw);
    server->player_move.pitch = pitch;
  }

  // A participant that stands where it is put: no bot brain drives it.
  ServerBot& add_body(Team team, Vec3 origin, float yaw = 180.0f, const char* name = nullptr) {
    ServerBot bot;
    bot.id = server->next_id++;
    bot.name = name != nullptr ? name : "Body " + std::to_string(bot.id);
    bot.team = team;
    bot.move = pmove_spawn(move_vars(), server->world.solid, origin, yaw);
    bot.move.yaw = yaw;
    bot.view.yaw = yaw;
    health_reset(bot.vitals, health_vars_from_cvars(commands.cvars, move_vars().fall_safe_speed));
    inventory_reset(bot.inventory, team, item_rules_from_cvars(commands.cvars));
    inventory_spawn(bot.inventory, team);
    server->bots.push_back(std::move(bot));
    return server->bots.back();
  }

  // The command of the current tick, looking along yaw and pitch.
  MoveInput input(uint16_t buttons = 0, float yaw = 0.0f, float pitch = 0.0f) const {
    MoveInput in;
    in.tick = server->tick;
    in.buttons = buttons;
    in.yaw = quantize_angle(yaw);
    in.pitch = quantize_angle(pitch);
    if (buttons & IN_FORWARD) in.key_quarters[0] = 4;
    if (buttons & IN_BACK) in.key_quarters[1] = 4;
    if (buttons & IN_MOVELEFT) in.key_quarters[2] = 4;
    if (buttons & IN_MOVERIGHT) in.key_quarters[3] = 4;
    return in;
  }

  ServerTickResult tick(const MoveInput& in) { return local_server_tick(*server, in); }
  ServerTickResult tick() { return tick(input()); }

  std::vector<std::string> run(const std::string& text) {
    const size_t before = commands.log.size();
    command_execute(commands, text);
    return {commands.log.begin() + static_cast<std::ptrdiff_t>(before), commands.log.end()};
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
