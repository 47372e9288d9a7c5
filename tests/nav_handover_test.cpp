// test labels: threads
#include "server/nav_handover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/command.h"
#include "core/cvar.h"
#include "server/nav_build.h"
#include "server/server_tick.h"
#include "sim/move_vars.h"
#include "tests/nav_fixtures.h"
#include "tests/test_paths.h"

namespace qm::nav_handover_test {
namespace {

// Reads the arena map text from the test source tree in binary mode. If the file cannot be opened,
// the result is an empty string.
std::string arena_map() {
  std::ifstream in(test_source_dir() + "/tests/maps/server_arena.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Log prefix of the one line that announces a finished grid. It is matched only at the start of a
// line.
constexpr const char* READY_PREFIX = "bots: navigation ready, ";

size_t ready_lines(const CommandSystem& commands) {
  // rfind with position 0 can only match at the first character, so this is a prefix test that
  // never scans the rest of the line.
  return static_cast<size_t>(std::count_if(commands.log.begin(), commands.log.end(), [](const std::string& line) {
    return line.rfind(READY_PREFIX, 0) == 0;
  }));
}

// Owns a command system and a server started on the arena map with a fixed seed override. The
// destructor stops the server before freeing it, so the server is never destroyed while still
// running.
struct Server {
  CommandSystem commands;
  std::unique_ptr<LocalServer> server = std::make_unique<LocalServer>();

  Server() {
    command_system_init(commands);
    server->seed_override = 0x1357u;
    std::string err;
    EXPECT_TRUE(local_server_start(*server, commands, arena_map(), &err)) << err;
  }
  ~Server() {
    local_server_stop(*server);
    server.reset();
  }
};

TEST(NavHandover, TheTickGetsTheGridOnceItIsReadyAndSaysSoOnce) {
  Server s;
  LocalServer& server = *s.server;
  EXPECT_EQ(nav_build_poll(server), nullptr);  // never started
  // The cvar is 64 when the build starts and is changed to 300 once the expected grid is made.
  // Matching node, link and simulation counts below therefore show that the build keeps the
  // settings it had at start.
  cvar_set(s.commands.cvars, "bot_max_drop", "64", CvarSetOptions{});
  nav_build_start(server);
  EXPECT_EQ(server.nav_started, 1);
  // What the bots will get: the same world, settings as they were at start.
  NavGrid expected;
  NavBuildStats expected_stats;
  NavSettings settings;
  settings.max_drop = 64.0f;
  nav_build(expected, server.world, movevars_from_cvars(s.commands.cvars), settings, &expected_stats);
  cvar_set(s.commands.cvars, "bot_max_drop", "300", CvarSetOptions{});

  // Poll as ticks would, without ever blocking; give up after a minute.
  NavGrid* grid = nullptr;
  // The deadline keeps a stuck build from hanging the test; the ASSERT after the loop then fails
  // instead.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while ((grid = nav_build_poll(server)) == nullptr && std::chrono::steady_clock::now() < give_up) {
    // For as long as poll returns null, the ready line must not have been logged.
    EXPECT_EQ(ready_lines(s.commands), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Once the build is handed over, poll returns the server's own grid and the build thread is no
  // longer joinable.
  ASSERT_EQ(grid, &server.nav);
  EXPECT_FALSE(server.nav_thread.joinable());
  EXPECT_EQ(grid->nodes.size(), expected.nodes.size());
  EXPECT_EQ(grid->links.size(), expected.links.size());
  EXPECT_EQ(server.nav_stats.simulations, expected_stats.simulations);
  ASSERT_EQ(ready_lines(s.commands), 1u);
  // The ASSERT above proves exactly one ready line exists, so dereferencing the found iterator is
  // valid.
  const std::string line = *std::find_if(s.commands.log.begin(), s.commands.log.end(),
                                         [](const std::string& l) { return l.rfind(READY_PREFIX, 0) == 0; });
  // For stats of 120 places, 300 links, 4 ladder links and 2 islands, this expects "bots:
  // navigation ready, 120 places, 300 links (4 ladders), 2 islands".
  EXPECT_EQ(line, std::string(READY_PREFIX) + std::to_string(expected_stats.places) + " places, " +
                      std::to_string(expected_stats.links) + " links (" + std::to_string(expected_stats.ladder_links) +
                      " ladders), " + std::to_string(expected_stats.islands) + " islands");

  // Later ticks keep the grid and say nothing more; a second start is ignored.
  nav_build_start(server);
  EXPECT_FALSE(server.nav_thread.joinable());
  EXPECT_EQ(nav_build_poll(server), grid);
  EXPECT_EQ(nav_build_grid(server), grid);
  EXPECT_EQ(ready_lines(s.commands), 1u);
}

TEST(NavHandover, TheServerTickTakesOverTheFinishedBuild) {
  Server s;
  LocalServer& server = *s.server;
  nav_build_start(server);
  MoveInput input;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Only local_server_tick is called here, so the tick itself must take over the finished build
  // and log the ready line.
  while (ready_lines(s.commands) == 0 && std::chrono::steady_clock::now() < give_up) {
    input.tick = server.tick;
    local_server_tick(server, input);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(server.nav_thread.joinable());
  EXPECT_EQ(nav_build_grid(server), &server.nav);
  // Three more ticks must not log the ready line again.
  for (int i = 0; i < 3; ++i) {
    input.tick = server.tick;
    local_server_tick(server, input);
  }
  EXPECT_EQ(ready_lines(s.commands), 1u);
}

TEST(NavHandover, StopEndsABuildThatHasNotFinished) {
  Server s;
  LocalServer& server = *s.server;
  nav_build_start(server);
  // Stopping right after starting races the build. Either outcome must leave the thread joined and
  // nav_ready set to 1.
  local_server_stop(server);
  EXPECT_FALSE(server.nav_thread.joinable());
  EXPECT_EQ(server.nav_ready->load(std::memory_order_acquire), 1);
  // A build that won the race is whole; one that was stopped leaves nothing.
  if (server.nav_stats.stopped != 0) {
    EXPECT_TRUE(server.nav.nodes.empty());
  } else {
    EXPECT_EQ(server.nav_stats.places, server.nav.nodes.size());
  }
}

// A grid left empty says why once, in place of the ready line.
TEST(NavHandover, AnEmptyGridSaysWhyOnce) {
  // Each case pairs a map that leaves the grid empty with the log prefix that must appear exactly
  // once in place of the ready line.
  struct Case {
    const char* what;
    std::string map;
    const char* line;
  };
  const Case cases[] = {
      {"floors too big", test::nav_map({test::nav_box({-64, -64, -16}, {9000000, 1500, 0})}), "QM-BOT-08 "},
      {"too wide", test::nav_map({test::nav_box({-64, -64, -16}, {600000, 600000, 0})}), "QM-BOT-07 the map is too wide"},
      {"nothing to stand on", test::nav_map({test::nav_box({0, 0, -16}, {9000000, 8, 0})}), "QM-BOT-07 no place"},
  };
  for (const Case& c : cases) {
    CommandSystem commands;
    command_system_init(commands);
    auto server = std::make_unique<LocalServer>();
    server->seed_override = 0x1357u;
    std::string err;
    ASSERT_TRUE(local_server_start(*server, commands, c.map, &err)) << c.what << ": " << err;
    nav_build_start(*server);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (nav_build_poll(*server) == nullptr && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Even an empty grid is handed over, since poll returns non-null, but no ready line is logged.
    ASSERT_NE(nav_build_poll(*server), nullptr) << c.what;
    EXPECT_EQ(ready_lines(commands), 0u) << c.what;
    const auto said = std::count_if(commands.log.begin(), commands.log.end(), [&](const std::string& l) {
      return l.rfind(c.line, 0) == 0;
    });
    EXPECT_EQ(said, 1) << c.what;
    // Each case builds its own server inside the loop, so it is stopped here before the next case
    // starts.
    local_server_stop(*server);
  }
}

}  // namespace
}  // namespace qm::nav_handover_test
