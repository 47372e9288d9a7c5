#include "server/nav_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/angles.h"
#include "server/nav_areas.h"
#include "server/nav_move.h"
#include "server/nav_steer.h"
#include "sim/pmove.h"
#include "tests/nav_fixtures.h"

namespace qm::nav_path_test {
namespace {

using test::HandLink;
using test::nav_hand_grid;
using test::nav_node_at;

std::vector<uint32_t> reserved(size_t n) {
  std::vector<uint32_t> v;
  v.reserve(n);
  return v;
}

// Two ways from 0 to 3: over 1 (links 0 and 2, cost 100) or over 2 (links 1
// and 3, cost 92). All four nodes stand in one row of cells.
NavGrid diamond() {
  NavGrid grid = nav_hand_grid({nav_node_at(16, 16, 36), nav_node_at(48, 16, 36), nav_node_at(80, 16, 36),
                                nav_node_at(112, 16, 36)},
                               {{0, 1, 50}, {0, 2, 46}, {1, 3, 50}, {2, 3, 46}}, 4, 1);
  nav_find_islands(grid);
  return grid;
}

TEST(NavPath, TakesTheCheapestWayAndHonoursAvoidList) {
  NavGrid grid = diamond();
  std::vector<uint32_t> path = reserved(8);
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(path, (std::vector<uint32_t>{2, 3}));

  const uint32_t avoid[] = {1};
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, avoid));
  EXPECT_EQ(path, (std::vector<uint32_t>{1, 3}));

  const uint32_t both[] = {1, 2};
  EXPECT_FALSE(nav_path(grid, 0, 3, &path, both));
  EXPECT_TRUE(path.empty());
}

TEST(NavPath, FailedLinksCostMoreUpToThirtyOneTimes) {
  // Over 2 costs 46 x (1 + 3 f) + 46; over 1 costs 1430. The way flips at the
  // tenth failure (1472 > 1430) and not before (1334 < 1430).
  NavGrid grid = nav_hand_grid({nav_node_at(16, 16, 36), nav_node_at(48, 16, 36), nav_node_at(80, 16, 36),
                                nav_node_at(112, 16, 36)},
                               {{0, 1, 1380}, {0, 2, 46}, {1, 3, 50}, {2, 3, 46}}, 4, 1);
  nav_find_islands(grid);
  std::vector<uint32_t> path = reserved(8);
  for (int f = 1; f <= 9; ++f) EXPECT_FALSE(nav_link_failed(grid, 1)) << "failure " << f;
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(path, (std::vector<uint32_t>{2, 3}));

  EXPECT_TRUE(nav_link_failed(grid, 1));
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(path, (std::vector<uint32_t>{1, 3}));
  EXPECT_FLOAT_EQ(grid.path_g[2], 46.0f * 31.0f);

  EXPECT_FALSE(nav_link_failed(grid, 1));  // the eleventh changes nothing
  EXPECT_EQ(grid.link_failures[1], 10);
  EXPECT_FALSE(nav_link_failed(grid, 4));  // no such link
  EXPECT_FALSE(nav_link_failed(grid, NAV_NO_SPOT));
}

TEST(NavPath, WithoutFailureTableLinksCostTheirOwn) {
  NavGrid grid = diamond();
  grid.link_failures.clear();
  EXPECT_FALSE(nav_link_failed(grid, 0));
  std::vector<uint32_t> path = reserved(8);
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_FLOAT_EQ(grid.path_g[3], 92.0f);
}

TEST(NavPath, RefusalsLeaveAnEmptyPath) {
  // 0 -> 1 -> 2 one way, 3 alone on its own island.
  NavGrid grid = nav_hand_grid({nav_node_at(16, 16, 36), nav_node_at(48, 16, 36), nav_node_at(80, 16, 36),
                                nav_node_at(112, 16, 36)},
                               {{0, 1, -1}, {1, 2, -1}}, 4, 1);
  nav_find_islands(grid);
  std::vector<uint32_t> path = reserved(4);

  path.assign({7, 7});
  const uint32_t stamp = grid.path_stamp;
  EXPECT_FALSE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(grid.path_stamp, stamp) << "another island is refused before searching";

  EXPECT_FALSE(nav_path(grid, 2, 0, &path, {})) << "the links run one way";
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(nav_path(grid, 0, 4, &path, {}));
  EXPECT_FALSE(nav_path(grid, NAV_NO_SPOT, 0, &path, {}));
  EXPECT_FALSE(nav_path(grid, 0, 2, nullptr, {}));

  path.assign({7});
  EXPECT_TRUE(nav_path(grid, 1, 1, &path, {}));
  EXPECT_TRUE(path.empty());
}

TEST(NavPath, NeverGrowsTheCallersVector) {
  std::vector<NavNode> nodes;
  std::vector<HandLink> links;
  for (uint32_t i = 0; i < 6; ++i) {
    nodes.push_back(nav_node_at(16.0f + 32.0f * static_cast<float>(i), 16, 36));
    if (i > 0) links.push_back({i - 1, i, -1});
  }
  NavGrid grid = nav_hand_grid(nodes, links, 6, 1);
  nav_find_islands(grid);

  std::vector<uint32_t> short_path = reserved(4);
  const size_t capacity = short_path.capacity();
  EXPECT_FALSE(nav_path(grid, 0, 5, &short_path, {}));
  EXPECT_TRUE(short_path.empty());
  EXPECT_EQ(short_path.capacity(), capacity);

  std::vector<uint32_t> path = reserved(5);
  ASSERT_TRUE(nav_path(grid, 0, 5, &path, {}));
  EXPECT_EQ(path, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(NavPath, ReopenedNodeTakesItsCheaperParent) {
  // 2 is first opened from 0 at g 100, then reached cheaper over 1; the
  // heap's stale entry for 2 must not close it a second time.
  NavGrid grid = nav_hand_grid({nav_node_at(16, 16, 36), nav_node_at(48, 16, 36), nav_node_at(48, 48, 36),
                                nav_node_at(80, 48, 36)},
                               {{0, 2, 100}, {0, 1, -1}, {1, 2, -1}, {2, 3, -1}}, 3, 2);
  nav_find_islands(grid);
  std::vector<uint32_t> path = reserved(8);
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(path, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_FLOAT_EQ(grid.path_g[3], 96.0f);
  EXPECT_EQ(grid.path_parent[2], 1u);
}

TEST(NavPath, StampWrapsOnceAndClearsTheTables) {
  NavGrid grid = diamond();
  std::vector<uint32_t> path = reserved(8);
  // Leftovers that would read as "closed" under stamp 1 if not cleared.
  std::fill(grid.path_open.begin(), grid.path_open.end(), 1u);
  std::fill(grid.path_closed.begin(), grid.path_closed.end(), 1u);
  grid.path_stamp = 0xFFFFFFFEu;

  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(grid.path_stamp, 0xFFFFFFFFu);
  EXPECT_EQ(grid.path_closed[3], 0xFFFFFFFFu);

  std::fill(grid.path_open.begin(), grid.path_open.end(), 1u);
  std::fill(grid.path_closed.begin(), grid.path_closed.end(), 1u);
  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(grid.path_stamp, 1u);
  EXPECT_EQ(path, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(grid.path_closed[1], 0u) << "node 1 is never reached, so its entry must have been zeroed";

  ASSERT_TRUE(nav_path(grid, 0, 3, &path, {}));
  EXPECT_EQ(grid.path_stamp, 2u);
}

// A corridor of 12000 places walked both ways, and one more at its end that
// only leads back in: a search for it closes the whole corridor and fails.
NavGrid corridor(uint32_t n) {
  std::vector<NavNode> nodes;
  std::vector<HandLink> links;
  for (uint32_t i = 0; i < n; ++i) nodes.push_back(nav_node_at(16.0f + 32.0f * static_cast<float>(i), 16, 36));
  for (uint32_t i = 0; i + 2 < n; ++i) {
    links.push_back({i, i + 1, -1.0f});
    links.push_back({i + 1, i, -1.0f});
  }
  links.push_back({n - 1, n - 2, -1.0f});
  NavGrid grid = nav_hand_grid(nodes, links, static_cast<int32_t>(n), 1);
  nav_find_islands(grid);
  return grid;
}

// Runs budget ticks from `tick` until the carried search ends; returns the
// ticks it took and checks that none closed more than its share.
uint32_t ticks_until_ended(NavGrid& grid, uint32_t& tick) {
  uint32_t ticks = 0;
  while (grid.path_job.state == NAV_JOB_RUNNING && ticks < 100) {
    nav_path_budget_tick(grid, ++tick);
    EXPECT_GE(grid.path_budget, 0) << "tick " << tick;
    ++ticks;
  }
  return ticks;
}

TEST(NavPath, BudgetBoundsEachTickAndCarriesALongSearchOver) {
  constexpr uint32_t N = 12000;
  NavGrid grid = corridor(N);
  std::vector<uint32_t> path = reserved(N);

  // Never given a tick, the grid searches without limit.
  EXPECT_TRUE(nav_path(grid, 0, N - 2, &path, {}));
  EXPECT_TRUE(nav_path_budget_left(grid));

  uint32_t tick = 1;
  nav_path_budget_tick(grid, tick);
  EXPECT_EQ(grid.path_budget, NAV_PATH_TICK_BUDGET);
  grid.path_asker = 7;
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, N - 1, &path, {}));
  EXPECT_EQ(grid.path_budget, 0) << "the search closed exactly the tick's share";
  EXPECT_EQ(grid.path_starved, 1) << "carried over, not failed";
  // Nobody else searches while it is carried over, not even its asker.
  for (uint32_t asker : {7u, 8u}) {
    grid.path_asker = asker;
    EXPECT_FALSE(nav_path_budget_left(grid)) << asker;
  }
  grid.path_asker = 8;
  nav_path_budget_tick(grid, ++tick);
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, 5, &path, {}));
  EXPECT_EQ(grid.path_starved, 1);

  // It ends after the whole corridor is closed, a share a tick.
  const uint32_t ticks = ticks_until_ended(grid, tick);
  EXPECT_EQ(ticks + 2, (N - 1 + NAV_PATH_TICK_BUDGET - 1) / NAV_PATH_TICK_BUDGET);
  // In the tick it ended only its asker plans; the failure is remembered.
  grid.path_asker = 8;
  EXPECT_FALSE(nav_path_budget_left(grid));
  grid.path_asker = 7;
  EXPECT_TRUE(nav_path_budget_left(grid));
  const int32_t left = grid.path_budget;
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, N - 1, &path, {}));
  EXPECT_EQ(grid.path_starved, 0);
  EXPECT_EQ(grid.path_budget, left);
  const uint32_t avoid[] = {0};
  nav_path_budget_tick(grid, ++tick);
  EXPECT_FALSE(nav_path(grid, 1, N - 1, &path, avoid));  // another start: searched again
  EXPECT_EQ(grid.path_starved, 1);
  ticks_until_ended(grid, tick);
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 1, N - 1, &path, avoid));
  EXPECT_EQ(grid.path_starved, 0);

  // A found path carried over is handed to its asker whole, at no cost; the
  // same search from a bot that asks later is no work either.
  nav_path_budget_tick(grid, ++tick);
  grid.path_asker = 9;
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, 4000, &path, {}));
  EXPECT_EQ(grid.path_starved, 1);
  constexpr int32_t shares = (4001 + NAV_PATH_TICK_BUDGET - 1) / NAV_PATH_TICK_BUDGET;
  EXPECT_EQ(ticks_until_ended(grid, tick), static_cast<uint32_t>(shares - 1));
  EXPECT_EQ(grid.path_budget, shares * NAV_PATH_TICK_BUDGET - 4001);
  ASSERT_TRUE(nav_path(grid, 0, 4000, &path, {}));
  ASSERT_EQ(path.size(), 4000u);
  EXPECT_EQ(path.front(), 1u);
  EXPECT_EQ(path.back(), 4000u);
  EXPECT_EQ(grid.path_budget, shares * NAV_PATH_TICK_BUDGET - 4001);
  nav_path_budget_tick(grid, ++tick);
  grid.path_asker = 10;
  ASSERT_TRUE(nav_path(grid, 0, 4000, &path, {}));
  EXPECT_EQ(grid.path_budget, NAV_PATH_TICK_BUDGET);
  // A link failure changes the costs: the kept path is searched afresh.
  nav_link_failed(grid, 0);
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, 4000, &path, {}));
  EXPECT_EQ(grid.path_starved, 1);
  ticks_until_ended(grid, tick);
  ASSERT_TRUE(nav_path(grid, 0, 4000, &path, {}));
  // A path too long to keep for its asker counts as not found.
  nav_path_budget_tick(grid, ++tick);
  grid.path_asker = 11;
  EXPECT_FALSE(nav_path(grid, 0, 8000, &path, {}));
  ticks_until_ended(grid, tick);
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, 8000, &path, {}));
  EXPECT_EQ(grid.path_starved, 0);

  // Long after, the failed search is tried again.
  tick += NAV_PATH_FAILURE_TICKS;
  nav_path_budget_tick(grid, tick);
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, N - 1, &path, {}));
  EXPECT_EQ(grid.path_starved, 1);
}

// A carried search that ends with the tick's share used up keeps its asker's
// turn into the next tick: nobody else searches before it has planned.
TEST(NavPath, AnAskerWhoseSearchEndsWithTheShareSpentPlansFirstNextTick) {
  constexpr uint32_t N = 6000;
  NavGrid grid = corridor(N);
  std::vector<uint32_t> path = reserved(N);
  uint32_t tick = 1;
  nav_path_budget_tick(grid, tick);
  grid.path_asker = 7;
  // From 0 to 2B - 1 closes exactly two shares.
  const uint32_t to = 2 * NAV_PATH_TICK_BUDGET - 1;
  EXPECT_FALSE(nav_path(grid, 0, to, &path, {}));
  nav_path_budget_tick(grid, ++tick);
  ASSERT_EQ(grid.path_job.state, NAV_JOB_ENDED);
  EXPECT_EQ(grid.path_budget, 0);
  grid.path_asker = 8;
  EXPECT_FALSE(nav_path_budget_left(grid));
  grid.path_asker = 7;
  ASSERT_TRUE(nav_path(grid, 0, to, &path, {}));
  EXPECT_EQ(path.size(), static_cast<size_t>(to));
  nav_path_budget_tick(grid, ++tick);
  grid.path_asker = 8;
  EXPECT_FALSE(nav_path_budget_left(grid)) << "still the asker's turn";
  grid.path_asker = 7;
  EXPECT_TRUE(nav_path_budget_left(grid));
  ASSERT_TRUE(nav_path(grid, 0, to, &path, {}));
  grid.path_asker = 8;
  EXPECT_TRUE(nav_path_budget_left(grid)) << "taken with share left";
  // An asker that never comes back holds the others up one tick at most.
  grid.path_asker = 7;
  EXPECT_FALSE(nav_path(grid, 0, to - 2, &path, {}));
  nav_path_budget_tick(grid, ++tick);
  ASSERT_EQ(grid.path_job.state, NAV_JOB_ENDED);
  grid.path_asker = 8;
  EXPECT_FALSE(nav_path_budget_left(grid));
  nav_path_budget_tick(grid, ++tick);
  EXPECT_FALSE(nav_path_budget_left(grid));
  nav_path_budget_tick(grid, ++tick);
  EXPECT_TRUE(nav_path_budget_left(grid));
}

// With the areas known, a search into an area no chain of links leads to
// fails at once, and a search that may succeed still runs.
TEST(NavPath, NoWayIntoAnotherAreaFailsWithoutASearch) {
  constexpr uint32_t N = 1000;
  NavGrid grid = corridor(N);
  nav_find_areas(grid);
  std::vector<uint32_t> path = reserved(N);
  nav_path_budget_tick(grid, 1);
  grid.path_starved = 0;
  EXPECT_FALSE(nav_path(grid, 0, N - 1, &path, {}));
  EXPECT_EQ(grid.path_starved, 0);
  EXPECT_EQ(grid.path_budget, NAV_PATH_TICK_BUDGET);
  EXPECT_TRUE(nav_path(grid, N - 1, 100, &path, {})) << "out of the dead end is a way";
  EXPECT_LT(grid.path_budget, NAV_PATH_TICK_BUDGET);
}

TEST(NavLink, FirstLinkToTheTarget) {
  NavGrid grid = nav_hand_grid({nav_node_at(16, 16, 36), nav_node_at(48, 16, 36)},
                               {{0, 1, 10, NAV_LINK_JUMP}, {0, 1, 5, NAV_LINK_WALK}}, 2, 1);
  const NavLink* link = nav_link(grid, 0, 1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link, &grid.links[0]);
  EXPECT_EQ(nav_link(grid, 1, 0), nullptr);
  EXPECT_EQ(nav_link(grid, 2, 1), nullptr);
  EXPECT_EQ(nav_link(grid, NAV_NO_SPOT, 1), nullptr);
}

TEST(NavNearestHome, SkipsWhatIsNotHomeOrTooHigh) {
  // 3 x 3 cells; the query stands in the middle cell at z 36.
  const uint8_t home = NAV_HOME;
  NavGrid grid = nav_hand_grid(
      {
          nav_node_at(16, 16, 36 - 100, home),        // 0: far below: allowed, scores 2500 + 2048
          nav_node_at(48, 16, 36 + 25, home),         // 1: 25 above: too high
          nav_node_at(48, 40, 36, 0),                 // 2: closest, not home
          nav_node_at(56, 48, 36, home | NAV_SWIM),   // 3: swimming
          nav_node_at(80, 48, 36 + 24, home),         // 4: 24 above: allowed, scores 144 + 1024
          nav_node_at(16, 80, 36, home),              // 5: scores 1024 + 1024
      },
      {}, 3, 3);
  const Vec3 p{48, 48, 36};
  EXPECT_EQ(nav_nearest_home(grid, p, 1, 24.0f), 4u);
  EXPECT_EQ(nav_nearest_home(grid, p, 1, 23.0f), 5u);
  EXPECT_EQ(nav_nearest_home(grid, p, 0, 24.0f), NAV_NO_SPOT) << "the middle cell has no home node";
  EXPECT_EQ(nav_nearest_home(grid, p, -1, 24.0f), NAV_NO_SPOT);
  EXPECT_EQ(nav_nearest_home(grid, Vec3{-5, 48, 36}, 1, 24.0f), NAV_NO_SPOT);
  EXPECT_EQ(nav_nearest_home(grid, Vec3{48, 48, 36}, 1000, 24.0f), 4u) << "a huge radius is clamped";
}

TEST(NavNearestHome, EqualScoresGoToTheFirstMet) {
  // Mirror images about the query: the lower row wins, then the lower index.
  NavGrid grid = nav_hand_grid({nav_node_at(48, 16, 36, NAV_HOME), nav_node_at(48, 80, 36, NAV_HOME)}, {}, 3, 3);
  EXPECT_EQ(nav_nearest_home(grid, Vec3{48, 48, 36}, 1, 24.0f), 0u);
}

TEST(NavMouseMove, SplitsTheWantedDirectionIntoAnalogMoves) {
  struct Case {
    float view_yaw, move_yaw;
    int forward, side;
  };
  // The right of yaw 0 is -y, so a move toward +y is a move to the left.
  const Case cases[] = {{0, 0, 1000, 0}, {0, 90, 0, -1000}, {0, -90, 0, 1000}, {0, 45, 707, -707},
                        {90, 0, 0, 1000}, {180, 0, -1000, 0}};
  for (const Case& c : cases) {
    MoveInput in;
    in.tick = 9;
    in.buttons = IN_FORWARD | IN_JUMP;
    in.key_quarters = {4, 1, 2, 3};
    nav_mouse_move(in, c.view_yaw, c.move_yaw);
    EXPECT_EQ(in.analog_forward, c.forward) << c.view_yaw << " " << c.move_yaw;
    EXPECT_EQ(in.analog_side, c.side) << c.view_yaw << " " << c.move_yaw;
    EXPECT_EQ(in.buttons, IN_JUMP);
    EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(in.tick, 9u);
  }
}

TEST(NavExitSteer, RunsStraightAtTheNode) {
  NavGrid grid = nav_hand_grid({nav_node_at(16, 16, 36), nav_node_at(16, 80, 36)}, {}, 1, 3);
  MoveState state;
  state.origin = Vec3{16, 16, 36};
  const MoveInput in = nav_exit_steer(grid, state, 1, 17);
  EXPECT_EQ(in.tick, 17u);
  EXPECT_EQ(in.buttons, IN_FORWARD);
  EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{4, 0, 0, 0}));
  EXPECT_EQ(in.pitch, 0);
  EXPECT_EQ(in.yaw, quantize_angle(90.0f));
  EXPECT_EQ(in.analog_forward, 0);

  const MoveInput none = nav_exit_steer(grid, state, 2, 17);
  EXPECT_EQ(none.buttons, 0);
  EXPECT_EQ(none.key_quarters[0], 0);
  EXPECT_EQ(none.tick, 17u);
}

// --- Paths on built maps, walked with the bots' own steering --------------------------------------------------

uint32_t node_at(const NavGrid& grid, float x, float y) {
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    if (std::fabs(grid.nodes[i].pos.x - x) < 1 && std::fabs(grid.nodes[i].pos.y - y) < 1) return i;
  }
  ADD_FAILURE() << "no node at " << x << " " << y;
  return 0;
}

// Walks the path link by link with nav_steer and the movement tick, each link
// given at most 200 ticks; the ticks used, or -1 when a link is not followed.
int walk_path(const NavGrid& grid, const GameWorld& world, uint32_t from, const std::vector<uint32_t>& path) {
  const MoveVars vars;
  MoveState state = pmove_spawn(vars, world.solid, grid.nodes[from].pos, 0.0f);
  state.origin = grid.nodes[from].pos;
  uint32_t at = from;
  int total = 0;
  for (const uint32_t next : path) {
    const NavLink* link = nav_link(grid, at, next);
    if (link == nullptr) return -1;
    for (int t = 0; !nav_reached(grid, state, next); ++t, ++total) {
      if (t == 200) return -1;
      MoveInput in = nav_steer(grid, state, at, next, *link, t, false);
      in.tick = static_cast<uint32_t>(total);
      MoveEvents events;
      pmove_tick(vars, world.solid, in, state, events, {});
    }
    at = next;
  }
  return total;
}

TEST(NavPathMap, ThroughTheCorridorFromRoomToRoom) {
  const GameWorld world = test::nav_world(test::nav_two_rooms_map());
  NavGrid grid = test::nav_built(world);
  const uint32_t from = node_at(grid, -304, -112);
  const uint32_t to = node_at(grid, 304, 112);
  std::vector<uint32_t> path = reserved(64);
  ASSERT_TRUE(nav_path(grid, from, to, &path, {}));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), to);
  for (const uint32_t n : path) {
    const Vec3 p = grid.nodes[n].pos;
    if (std::fabs(p.x) < 54.0f) {
      EXPECT_LT(std::fabs(p.y), 34.0f) << "between the rooms only the corridor leads";
    }
  }
  // Straight across the rooms and through the corridor: at most the 19 cells
  // from one side to the other plus a few to line up with the corridor.
  EXPECT_LE(path.size(), 24u);
  const int ticks = walk_path(grid, world, from, path);
  EXPECT_GT(ticks, 0);
  EXPECT_LT(ticks, 600) << "some 600 units at walking speed take about 2.5 s";
}

TEST(NavPathMap, DownTheLedgeButNeverUpIt) {
  const GameWorld world = test::nav_world(test::nav_ledge_map());
  NavGrid grid = test::nav_built(world);
  const uint32_t top = node_at(grid, -144, 16);
  const uint32_t bottom = node_at(grid, 240, 16);
  std::vector<uint32_t> path = reserved(64);
  ASSERT_TRUE(nav_path(grid, top, bottom, &path, {}));
  int drops = 0;
  uint32_t at = top;
  for (const uint32_t n : path) {
    const NavLink* link = nav_link(grid, at, n);
    ASSERT_NE(link, nullptr);
    if (link->kind == NAV_LINK_DROP) ++drops;
    at = n;
  }
  EXPECT_EQ(drops, 1);
  EXPECT_GT(walk_path(grid, world, top, path), 0);

  EXPECT_FALSE(nav_path(grid, bottom, top, &path, {}));
  EXPECT_TRUE(path.empty());
  // The search looked at every place below before giving up, and no other.
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const bool below = nav_node_feet(grid.nodes[i]) < 50.0f;
    EXPECT_EQ(grid.path_closed[i] == grid.path_stamp, below) << i;
  }
}

}  // namespace
}  // namespace qm::nav_path_test
