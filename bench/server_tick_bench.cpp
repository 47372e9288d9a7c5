// One local server tick: the local player alone, and the local player among
// 63 other participants on a crate-strewn 2048-unit square. The goal is a
// tick under 1 ms for 64 participants on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/angles.h"
#include "core/command.h"
#include "server/local_server.h"
#include "server/server_tick.h"
#include "server/spawns.h"
#include "sim/items.h"
#include "sim/move_input.h"
#include "sim/pmove.h"
#include "sim/vitals.h"
#include "tests/fixture_random.h"
#include "tests/server_tick_fixtures.h"

namespace qm::server_tick_bench {
namespace {

using test::next_random;
using test::random_between;

std::string crate_map() {
  using test::box_brush;
  std::string world = box_brush({-64, -64, -64}, {2112, 2112, 0}) + box_brush({-64, -64, 0}, {0, 2112, 512}) +
                      box_brush({2048, -64, 0}, {2112, 2112, 512}) + box_brush({0, -64, 0}, {2048, 0, 512}) +
                      box_brush({0, 2048, 0}, {2048, 2112, 512});
  uint32_t rng = 0x51A7E5u;
  for (int i = 0; i < 150; ++i) {
    const float x = std::floor(random_between(&rng, 64, 1900));
    const float y = std::floor(random_between(&rng, 64, 1900));
    const float s = std::floor(random_between(&rng, 16, 128));
    const float h = (next_random(&rng) % 4 == 0) ? 16.0f : std::floor(random_between(&rng, 24, 200));
    world += box_brush({x, y, 0}, {x + s, y + s, h});
  }
  std::string m = test::brush_entity("worldspawn", "", world);
  m += test::point_entity("info_player_start", "\"origin\" \"1024 1024 36\"\n\"angle\" \"0\"\n");
  return m;
}

struct Bench {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  uint32_t rng = 0x2468ACEu;

  explicit Bench(int others) {
    command_system_init(commands);
    server->seed_override = 0x1234567u;
    std::string err;
    if (!local_server_start(*server, commands, crate_map(), &err)) return;
    server->player_team = TEAM_HUNTERS;
    local_server_respawn(*server);
    // Nobody dies and no match moves everyone to the spawns, so every body
    // keeps running for the whole run.
    command_execute(commands,
                    "mp_freezetime_hunters 0; mp_freezetime_trolls 0; mp_stick_damage 0; mp_mode movement_lab");
    const MoveVars mv = movevars_from_cvars(commands.cvars);
    const HealthVars hv = health_vars_from_cvars(commands.cvars, mv.fall_safe_speed);
    // In clusters of eight, so bodies block one another as in a real chase.
    for (int i = 0; i < others; ++i) {
      const float cx = 300.0f + 200.0f * static_cast<float>((i / 8) % 4) * 2.0f;
      const float cy = 300.0f + 200.0f * static_cast<float>((i / 8) / 4) * 3.0f;
      ServerBot bot;
      bot.id = server->next_id++;
      bot.name = "Body " + std::to_string(bot.id);
      bot.team = (i % 2 == 0) ? TEAM_TROLLS : TEAM_HUNTERS;
      bot.remote = 1;
      const Vec3 at{cx + random_between(&rng, -120, 120), cy + random_between(&rng, -120, 120), 300.0f};
      bot.move = pmove_spawn(mv, server->world.solid, at, random_between(&rng, -180, 180));
      health_reset(bot.vitals, hv);
      inventory_reset(bot.inventory, bot.team, item_rules_from_cvars(commands.cvars));
      inventory_spawn(bot.inventory, bot.team);
      server->bots.push_back(std::move(bot));
    }
  }
  ~Bench() { local_server_stop(*server); }

  // A runner's command: forward with a strafe, turning slowly, jumping now
  // and then, attack held by the Hunters.
  MoveInput command(uint32_t tick, uint32_t who, float yaw) {
    MoveInput in;
    in.tick = tick;
    in.buttons = IN_FORWARD | ((who + tick / 40) % 2 == 0 ? IN_MOVELEFT : IN_MOVERIGHT);
    if ((tick + who * 7) % 90 == 0) in.buttons |= IN_JUMP;
    in.key_quarters = {4, 0, 0, 0};
    if (in.buttons & IN_MOVELEFT) in.key_quarters[2] = 4;
    if (in.buttons & IN_MOVERIGHT) in.key_quarters[3] = 4;
    in.yaw = quantize_angle(yaw);
    return in;
  }
};

void BM_ServerTickLocalPlayerAlone(benchmark::State& state) {
  Bench b(0);
  for (auto _ : state) {
    const uint32_t t = b.server->tick;
    ServerTickResult r = local_server_tick(*b.server, b.command(t, 0, static_cast<float>(t % 3600) * 0.1f));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ServerTickLocalPlayerAlone);

// 63 others stand where they are: what the tick itself costs around them
// (actor table, bodies near the player, the item world).
void BM_ServerTickAmong63Standing(benchmark::State& state) {
  Bench b(63);
  for (auto _ : state) {
    const uint32_t t = b.server->tick;
    ServerTickResult r = local_server_tick(*b.server, b.command(t, 0, static_cast<float>(t % 3600) * 0.1f));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ServerTickAmong63Standing);

// The tick with every other participant running as a remote player: its turn
// in the tick takes the movement chain with blocking bodies, falls, drowning
// and Hex, items and teleports, so the figure covers 64 movers, each once.
void BM_ServerTickWith63Moving(benchmark::State& state) {
  Bench b(63);
  LocalServer& s = *b.server;
  for (auto _ : state) {
    const uint32_t t = s.tick;
    for (size_t i = 0; i < s.bots.size(); ++i) {
      ServerBot& p = s.bots[i];
      const uint32_t who = static_cast<uint32_t>(i + 1);
      p.input = b.command(t, who, p.view.yaw + static_cast<float>(t % 720) * 0.5f);
      if (p.team == TEAM_HUNTERS) p.input.buttons |= IN_ATTACK;
    }
    ServerTickResult r = local_server_tick(s, b.command(t, 0, static_cast<float>(t % 3600) * 0.1f));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ServerTickWith63Moving);

}  // namespace
}  // namespace qm::server_tick_bench
