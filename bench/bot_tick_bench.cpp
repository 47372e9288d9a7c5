// The turns of 63 thinking bots in one server tick, half Hunters and half
// Trolls spread over an open field where everyone can see everyone: the worst
// case for the senses. The goal is well under 1 ms per tick on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/command.h"
#include "server/bot_brain.h"
#include "server/bot_tick.h"
#include "server/local_server.h"
#include "server/nav_grid.h"
#include "server/tick_actors.h"
#include "sim/items.h"
#include "sim/pmove.h"
#include "sim/vitals.h"
#include "tests/server_tick_fixtures.h"

namespace qm::bot_tick_bench {
namespace {

struct BotBench {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  NavGrid grid;  // one place: enough for the bots to think
  bool started = false;

  explicit BotBench(bool notice) {
    command_system_init(commands);
    server->seed_override = 0x2468ACEu;
    std::string err;
    started = local_server_start(*server, commands, test::field_map(), &err);
    if (!started) return;
    command_execute(commands, std::string("mp_mode movement_lab; bot_notice ") + (notice ? "1" : "0"));
    grid.nodes.push_back(NavNode{});
    const MoveVars mv = movevars_from_cvars(commands.cvars);
    const HealthVars hv = health_vars_from_cvars(commands.cvars, mv.fall_safe_speed);
    for (int i = 0; i < SERVER_PLAYERS_MAX - 1; ++i) {
      ServerBot bot;
      bot.id = server->next_id++;
      bot.name = "Bot " + std::to_string(bot.id);
      bot.team = i % 2 == 0 ? TEAM_TROLLS : TEAM_HUNTERS;
      bot.role = bot.team == TEAM_HUNTERS ? BOT_ROLE_SEEKER : BOT_ROLE_RUNNER;
      const Vec3 at{-500.0f + 130.0f * static_cast<float>(i % 8), -500.0f + 130.0f * static_cast<float>(i / 8), 36.0f};
      bot.move = pmove_spawn(mv, server->world.solid, at, 45.0f * static_cast<float>(i % 8));
      bot.view.yaw = bot.move.yaw;
      health_reset(bot.vitals, hv);
      inventory_reset(bot.inventory, bot.team, item_rules_from_cvars(commands.cvars));
      inventory_spawn(bot.inventory, bot.team);
      bot_init(bot);
      server->bots.push_back(std::move(bot));
    }
  }
  ~BotBench() {
    if (started) local_server_stop(*server);
  }
};

void run(benchmark::State& state, bool notice) {
  BotBench b(notice);
  LocalServer& s = *b.server;
  ActorTable actors;
  ServerTickResult r;
  for (auto _ : state) {
    const TickSettings settings = tick_settings_read(s);
    actor_table_build(s, actors);
    tick_bots_and_remotes(s, actors, settings, &b.grid, r);
    s.tick += 1;
  }
  benchmark::DoNotOptimize(r);
}

void BM_BotTurns63Sensing(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_BotTurns63Sensing);

void BM_BotTurns63Unaware(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_BotTurns63Unaware);

}  // namespace
}  // namespace qm::bot_tick_bench
