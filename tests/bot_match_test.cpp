// test labels: threads
// Whole bot games on the local server: the same seed replays tick for tick,
// and a match of bots alone runs from its start to its end, told by the
// console as qm_console shows it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "server/local_server.h"
#include "server/nav_build.h"
#include "server/nav_grid.h"
#include "server/server_tick.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "sim/move_input.h"
#include "sim/move_state.h"
#include "sim/move_vars.h"
#include "sim/rounds.h"
#include "sim/team.h"
#include "tests/test_paths.h"

namespace qm::bot_match_test {
namespace {

std::string yard_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/bot_yard.map", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Short rounds for a match that ends within a minute of game time: a 2 s
// freeze, a 60 s chase, first to 2 wins, at most 3 rounds.
constexpr const char* SHORT_MATCH =
    "mp_mode hns; mp_minplayers 2; mp_freezetime_hunters 2; mp_freezetime_trolls 0; mp_roundtime 1; "
    "mp_round_restart_delay 1; mp_match_end_time 1; mp_winlimit 2; mp_maxrounds 3; mp_autoteambalance 0";

void mix(uint64_t& h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
}

uint64_t bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Everything a bot game's next tick depends on that shows: the round, and
// every body, view, health and command.
uint64_t game_hash(const LocalServer& s) {
  uint64_t h = 0;
  mix(h, s.rounds.phase);
  mix(h, move_state_hash(s.player_move));
  for (const ServerBot& b : s.bots) {
    mix(h, b.id);
    mix(h, b.team);
    mix(h, move_state_hash(b.move));
    mix(h, bits(b.view.yaw));
    mix(h, bits(b.view.pitch));
    mix(h, bits(b.vitals.hp));
    mix(h, b.input.buttons);
    mix(h, b.input.yaw);
  }
  return h;
}

// A started server on the yard with bots added by console lines, as a
// player would type them into qm_console; every console line it prints is
// kept in order.
struct BotGame {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();
  std::vector<std::string> told;
  bool started = false;

  explicit BotGame(uint32_t seed) {
    command_system_init(commands);
    server->seed_override = seed;
    std::string err;
    started = local_server_start(*server, commands, yard_map(), &err);
    EXPECT_TRUE(started) << err;
  }
  ~BotGame() {
    if (started) local_server_stop(*server);
  }
  void run(const std::string& line) {
    command_execute(commands, line);
    drain();
  }
  void drain() {
    told.insert(told.end(), commands.log.begin(), commands.log.end());
    commands.log.clear();
  }
  // The first tick then takes the grid, so every run starts its bots alike
  // however long the build took.
  bool wait_for_grid() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (server->nav_ready->load(std::memory_order_acquire) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void tick() {
    MoveInput in;
    in.tick = server->tick;
    const ServerTickResult r = local_server_tick(*server, in);
    (void)r;
    drain();
  }
  size_t count(const std::string& part) const {
    size_t n = 0;
    for (const std::string& line : told) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
};

std::vector<uint64_t> play(uint32_t seed, int ticks, float* moved = nullptr) {
  BotGame g(seed);
  if (!g.started) return {};
  g.run(SHORT_MATCH);
  g.run("bot_add_seeker 2");
  g.run("bot_add_runner 3");
  EXPECT_TRUE(g.wait_for_grid());
  std::vector<Vec3> last;
  for (const ServerBot& b : g.server->bots) last.push_back(b.move.origin);
  float distance = 0.0f;
  std::vector<uint64_t> hashes;
  hashes.reserve(static_cast<size_t>(ticks));
  for (int i = 0; i < ticks; ++i) {
    g.tick();
    hashes.push_back(game_hash(*g.server));
    for (size_t k = 0; k < g.server->bots.size() && k < last.size(); ++k) {
      const Vec3 o = g.server->bots[k].move.origin;
      const float step = std::hypot(o.x - last[k].x, o.y - last[k].y);
      if (step < 64.0f) distance += step;  // a respawn is no walk
      last[k] = o;
    }
  }
  if (moved != nullptr) *moved = distance;
  return hashes;
}

TEST(BotGame, TheYardGridIsTheSameWhateverTheWorkerCount) {
  MapFile map;
  GameWorld world;
  std::string err;
  ASSERT_TRUE(parse_map(yard_map(), &map, &err)) << err;
  ASSERT_TRUE(build_game_world(map, &world, &err)) << err;
  NavGrid one;
  NavGrid many;
  nav_build_workers(one, world, MoveVars{}, NavSettings{}, nullptr, 1);
  nav_build_workers(many, world, MoveVars{}, NavSettings{}, nullptr, 6);
  ASSERT_GT(one.nodes.size(), 500u);
  ASSERT_EQ(one.nodes.size(), many.nodes.size());
  ASSERT_EQ(one.links.size(), many.links.size());
  for (size_t i = 0; i < one.nodes.size(); ++i) {
    EXPECT_EQ(one.nodes[i].first_link, many.nodes[i].first_link) << i;
    EXPECT_EQ(one.nodes[i].flags, many.nodes[i].flags) << i;
    EXPECT_EQ(one.nodes[i].area, many.nodes[i].area) << i;
  }
  for (size_t i = 0; i < one.links.size(); ++i) {
    EXPECT_EQ(one.links[i].to, many.links[i].to) << i;
    EXPECT_EQ(one.links[i].kind, many.links[i].kind) << i;
    EXPECT_EQ(one.links[i].cost, many.links[i].cost) << i;
  }
  EXPECT_EQ(one.node_spot, many.node_spot);
  EXPECT_EQ(one.area_exit_from, many.area_exit_from);
  EXPECT_FALSE(one.ladders.empty());
}

TEST(BotGame, TheSameSeedReplaysTickForTick) {
  constexpr int TICKS = 4000;
  float moved = 0.0f;
  const std::vector<uint64_t> first = play(0x2468ACE1u, TICKS, &moved);
  const std::vector<uint64_t> second = play(0x2468ACE1u, TICKS);
  ASSERT_EQ(first.size(), static_cast<size_t>(TICKS));
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    ASSERT_EQ(first[i], second[i]) << "the games part at tick " << i;
  }
  EXPECT_GT(moved, 5000.0f) << "the bots got about";
  const std::vector<uint64_t> other = play(0x13579BDFu, TICKS);
  EXPECT_NE(other, first) << "another seed deals another game";
}

TEST(BotGame, AMatchOfBotsAloneRunsToItsEndToldByTheConsole) {
  BotGame g(0x0BADF00Du);
  ASSERT_TRUE(g.started);
  g.run(SHORT_MATCH);
  g.run("bot_add_seeker 2");
  g.run("bot_add_runner 2");
  ASSERT_TRUE(g.wait_for_grid());
  int ticks = 0;
  while (g.count("the match is over: ") == 0 && ticks < 60000) {
    g.tick();
    ++ticks;
  }
  ASSERT_EQ(g.count("the match is over: "), 1u) << ::testing::PrintToString(g.told);
  EXPECT_EQ(g.server->player_team, TEAM_NONE) << "nobody but the bots played";

  // Told in the order it happened.
  const std::vector<std::string> story = {"added BOT",        "bots: navigation ready", "a new match: ",
                                          "round 1: the Hunters are free", " win (", ": the match is over",
                                          "the match is over: the next starts"};
  size_t at = 0;
  for (const std::string& line : g.told) {
    if (at < story.size() && line.find(story[at]) != std::string::npos) ++at;
  }
  EXPECT_EQ(at, story.size()) << "missing \"" << (at < story.size() ? story[at] : "") << "\" in "
                              << ::testing::PrintToString(g.told);
  EXPECT_EQ(g.count("added BOT"), 4u);
  EXPECT_GE(g.count(" win ("), 2u);
  EXPECT_GE(g.count(" with a stick"), 1u) << "the Hunters caught someone";
}

}  // namespace
}  // namespace qm::bot_match_test
