// A started server for the participant, buying and new-game tests: a walled
// floor with as many hider and seeker spawns as a test asks for, the console
// at hand, and free play kept (no match starts however the sides fill).
//
//   GameField f(4, 2);                  // four hider spawns, two seeker spawns
//   f.run("bot_add_runner 3");          // the console lines it printed
//   local_server_join_team(*f.server, TEAM_TROLLS);
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/vec3.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "server_tick_fixtures.h"
#include "sim/move_input.h"

namespace qm::test {

// Hider spawns stand at x = -400, seeker spawns at x = 400, 100 units apart
// along y; the start spawn is the origin.
inline std::string spawns_map(int hiders, int seekers) {
  std::string m = brush_entity("worldspawn", "",
                               box_brush(Vec3{-1024, -1024, -16}, Vec3{1024, 1024, 0}) +
                                   box_brush(Vec3{-1040, -1024, 0}, Vec3{-1024, 1024, 200}));
  m += point_entity("info_player_start", "\"origin\" \"0 0 36\"\n\"angle\" \"90\"\n");
  for (int i = 0; i < hiders; ++i) {
    m += point_entity("info_player_hider",
                      "\"origin\" \"-400 " + std::to_string(i * 100) + " 36\"\n\"angle\" \"0\"\n");
  }
  for (int i = 0; i < seekers; ++i) {
    m += point_entity("info_player_seeker",
                      "\"origin\" \"400 " + std::to_string(i * 100) + " 36\"\n\"angle\" \"180\"\n");
  }
  return m;
}

struct GameField {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  bool started = false;

  explicit GameField(int hiders = 2, int seekers = 2, uint32_t seed = 0x5EED1234u) {
    command_system_init(commands);
    server->seed_override = seed;
    std::string err;
    started = local_server_start(*server, commands, spawns_map(hiders, seekers), &err);
    EXPECT_TRUE(started) << err;
    run("mp_mode movement_lab");
  }
  ~GameField() {
    if (started) local_server_stop(*server);
  }

  std::vector<std::string> run(const std::string& text) {
    const size_t before = commands.log.size();
    command_execute(commands, text);
    return {commands.log.begin() + static_cast<std::ptrdiff_t>(before), commands.log.end()};
  }
  // The last line the console got.
  std::string said(const std::string& text) {
    const std::vector<std::string> lines = run(text);
    return lines.empty() ? std::string() : lines.back();
  }
  size_t log_count(const std::string& part) const {
    return static_cast<size_t>(std::count_if(commands.log.begin(), commands.log.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  ServerTickResult tick() {
    MoveInput in;
    in.tick = server->tick;
    return local_server_tick(*server, in);
  }
};

}  // namespace qm::test
