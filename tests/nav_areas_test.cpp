#include "server/nav_areas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "server/nav_cover.h"
#include "server/nav_exits.h"
#include "server/nav_path.h"
#include "tests/nav_fixtures.h"

namespace qm::nav_areas_test {
namespace {

using test::nav_box;
using test::nav_built;
using test::nav_entity;
using test::nav_hand_grid;
using test::nav_map;
using test::nav_node_at;
using test::nav_world;

// Standing nodes float 1/32 above their floor, as the build's traces leave them.
constexpr float STAND_Z = 36.03125f;
constexpr float DUCK_Z = 18.03125f;

const std::string FLOOR = nav_box({-256, -256, -16}, {256, 256, 0});

// 0 -> 1 -> 2 -> 0 is a cycle that also leads on to 3 <-> 4; 5 stands alone
// and 6 only leads into the cycle.
NavGrid seven_nodes() {
  std::vector<NavNode> nodes;
  for (int i = 0; i < 7; ++i) nodes.push_back(nav_node_at(16.0f + 32.0f * static_cast<float>(i), 16, 36));
  return nav_hand_grid(nodes, {{0, 1, -1}, {1, 2, -1}, {2, 0, -1}, {2, 3, -1}, {3, 4, -1}, {4, 3, -1}, {6, 0, -1}},
                       7, 1);
}

TEST(NavGraph, IslandsIgnoreDirectionAndAreasDoNot) {
  NavGrid grid = seven_nodes();
  EXPECT_EQ(nav_find_islands(grid), 2u);
  // The last union hangs 0's set under 6, so 6 names the big island.
  const uint32_t islands[] = {6, 6, 6, 6, 6, 5, 6};
  nav_find_areas(grid);
  // A component is named by the node at which it was completed.
  const uint32_t areas[] = {0, 0, 0, 3, 3, 5, 6};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(grid.nodes[i].island, islands[i]) << "node " << i;
    EXPECT_EQ(grid.nodes[i].area, areas[i]) << "node " << i;
  }
}

TEST(NavGraph, HomeIsTheLargestAreaAndWhatLeadsIntoIt) {
  NavGrid grid = seven_nodes();
  nav_find_areas(grid);
  nav_mark_home(grid);
  const bool home[] = {true, true, true, false, false, false, true};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ((grid.nodes[i].flags & NAV_HOME) != 0, home[i]) << "node " << i;
}

TEST(NavGraph, EqualAreasGoToTheFirstToReachTheSize) {
  // {0, 3} and {1, 2} are areas of two; {1, 2} reaches two first (at node 2).
  NavGrid grid = nav_hand_grid(
      {nav_node_at(16, 16, 36), nav_node_at(48, 16, 36), nav_node_at(80, 16, 36), nav_node_at(112, 16, 36)},
      {{0, 3, -1}, {3, 0, -1}, {1, 2, -1}, {2, 1, -1}}, 4, 1);
  nav_find_areas(grid);
  nav_mark_home(grid);
  EXPECT_EQ(grid.nodes[0].area, 0u);
  EXPECT_EQ(grid.nodes[1].area, 1u);
  EXPECT_EQ(grid.nodes[0].flags & NAV_HOME, 0);
  EXPECT_NE(grid.nodes[1].flags & NAV_HOME, 0);
  EXPECT_NE(grid.nodes[2].flags & NAV_HOME, 0);
}

TEST(NavGraph, AreasOfALongChainNeedNoDeepRecursion) {
  // A one-way chain of many nodes is as many areas, each its own.
  const uint32_t n = 200000;
  std::vector<NavNode> nodes(n, nav_node_at(16, 16, 36));
  NavGrid grid = nav_hand_grid(nodes, {}, 1, 1);
  grid.links.resize(n - 1);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    grid.links[i].to = i + 1;
    grid.nodes[i].first_link = i;
    grid.nodes[i].link_count = 1;
  }
  grid.nodes[n - 1].first_link = n - 1;
  nav_find_areas(grid);
  EXPECT_EQ(grid.nodes[0].area, 0u);
  EXPECT_EQ(grid.nodes[n - 1].area, n - 1);
  nav_mark_home(grid);
  EXPECT_NE(grid.nodes[0].flags & NAV_HOME, 0) << "the first area of size 1 is the main one";
  EXPECT_EQ(grid.nodes[1].flags & NAV_HOME, 0);
}

Cover cover_of(uint8_t kind, uint8_t grade, uint8_t count, float facing = 0.0f) {
  return Cover{kind, grade, count, facing};
}

TEST(NavSpots, WalkLinksJoinEqualCoverIntoOneSpot) {
  const std::vector<NavNode> nodes = {nav_node_at(16, 16, 18, NAV_DUCK), nav_node_at(48, 16, 18, NAV_DUCK),
                                      nav_node_at(80, 16, 36)};
  const std::vector<Cover> covers = {cover_of(NAV_COVER_CROUCH, 3, 1), cover_of(NAV_COVER_CROUCH, 3, 2), Cover{}};
  struct Case {
    uint8_t kind;
    size_t spots;
  };
  const Case cases[] = {{NAV_LINK_WALK, 1}, {NAV_LINK_JUMP, 2}};
  for (const Case& c : cases) {
    NavGrid grid = nav_hand_grid(nodes, {{0, 1, -1, c.kind}, {1, 0, -1, c.kind}, {1, 2, -1}}, 3, 1);
    std::array<uint64_t, 5> by_kind{};
    nav_find_spots(grid, covers, &by_kind);
    ASSERT_EQ(grid.spots.size(), c.spots) << "link kind " << int(c.kind);
    EXPECT_EQ(by_kind[NAV_COVER_CROUCH], c.spots);
    EXPECT_EQ(grid.node_spot[2], NAV_NO_SPOT);
    if (c.spots == 1) {
      EXPECT_EQ(grid.spots[0].node, 1u) << "the higher count wins";
      EXPECT_EQ(grid.node_spot[0], 0u);
      EXPECT_EQ(grid.node_spot[1], 0u);
    } else {
      EXPECT_EQ(grid.node_spot[0], 0u);
      EXPECT_EQ(grid.node_spot[1], 1u);
    }
  }
}

TEST(NavSpots, BestNodeByGradeThenCountThenLinksInside) {
  // One corner group 0-1-2-3 (walk links), plus a roof node 4 beside it.
  std::vector<NavNode> nodes;
  for (int i = 0; i < 5; ++i) nodes.push_back(nav_node_at(16.0f + 32.0f * static_cast<float>(i), 16, 36));
  const std::vector<test::HandLink> links = {{0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 2, -1}, {3, 1, -1},
                                             {3, 0, -1}, {2, 1, -1}, {3, 4, -1}};
  struct Case {
    const char* what;
    std::vector<Cover> covers;
    uint32_t best;
  };
  const Case cases[] = {
      {"grade first", {cover_of(4, 3, 0), cover_of(4, 2, 9), cover_of(4, 2, 9), cover_of(4, 2, 9), cover_of(3, 3, 1)}, 0},
      {"then count", {cover_of(4, 2, 1), cover_of(4, 2, 1), cover_of(4, 2, 4), cover_of(4, 2, 3), cover_of(3, 3, 1)}, 2},
      // Links inside the group: 0 and 1 one each, 2 two, 3 three (its link
      // to the roof node does not count).
      {"then links inside", {cover_of(4, 2, 1), cover_of(4, 2, 1), cover_of(4, 2, 1), cover_of(4, 2, 1), cover_of(3, 3, 1)}, 3},
      {"ties keep the first", {cover_of(4, 3, 1), cover_of(4, 3, 1), cover_of(4, 2, 1), cover_of(4, 2, 1), cover_of(3, 3, 1)}, 0},
  };
  for (const Case& c : cases) {
    NavGrid grid = nav_hand_grid(nodes, links, 5, 1);
    std::array<uint64_t, 5> by_kind{};
    nav_find_spots(grid, c.covers, &by_kind);
    ASSERT_EQ(grid.spots.size(), 2u) << c.what;
    EXPECT_EQ(grid.spots[0].node, c.best) << c.what;
    EXPECT_EQ(grid.spots[0].kind, NAV_COVER_CORNER) << c.what;
    EXPECT_EQ(grid.spots[1].node, 4u) << c.what;
    EXPECT_EQ(by_kind[NAV_COVER_CORNER], 1u);
    EXPECT_EQ(by_kind[NAV_COVER_ROOF], 1u);
    EXPECT_EQ(by_kind[0], 0u);
  }
}

TEST(NavSpots, SpotsComeInTheOrderOfTheirGroupsRoots) {
  // The walk link 3 -> 0 hangs 0 under 3, so that group's root is 3 and the
  // lone bush at 1 (root 1) comes first.
  std::vector<NavNode> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(nav_node_at(16.0f + 32.0f * static_cast<float>(i), 16, 36));
  NavGrid grid = nav_hand_grid(nodes, {{3, 0, -1}}, 4, 1);
  const std::vector<Cover> covers = {cover_of(2, 3, 5, 90.0f), cover_of(2, 3, 3), Cover{}, cover_of(2, 3, 4)};
  nav_find_spots(grid, covers, nullptr);
  ASSERT_EQ(grid.spots.size(), 2u);
  EXPECT_EQ(grid.spots[0].node, 1u);
  EXPECT_EQ(grid.spots[1].node, 0u);
  EXPECT_EQ(grid.spots[1].facing, 90.0f);
  EXPECT_EQ(grid.spots[1].grade, 3);
  EXPECT_EQ(grid.spots[1].holder, 0u);
  EXPECT_EQ(grid.node_spot, (std::vector<uint32_t>{1, 0, NAV_NO_SPOT, 1}));
}

// --- Cover readings in real collision worlds -------------------------------------------------------------------

struct CoverCase {
  const char* what;
  std::vector<std::string> brushes;  // worldspawn, besides the floor
  std::string more;                  // further entities
  NavNode node;
  uint8_t kind;
  uint8_t grade;
  uint8_t count;
};

TEST(NavCover, KindsGradesAndCounts) {
  const std::string east = nav_box({40, -128, 0}, {56, 128, 128});
  const std::string west = nav_box({-56, -128, 0}, {-40, 128, 128});
  const std::string north = nav_box({-128, 40, 0}, {128, 56, 128});
  const std::string leaves = nav_entity("func_illusionary", {nav_box({-40, -40, 0}, {40, 40, 64}, "dev/leaves")});
  const std::string stand = "standing";
  const CoverCase cases[] = {
      {"open floor", {}, "", nav_node_at(0, 0, STAND_Z), NAV_COVER_NONE, 0, 0},
      {"under a table", {nav_box({-48, -48, 44}, {48, 48, 52})}, "", nav_node_at(0, 0, DUCK_Z, NAV_DUCK),
       NAV_COVER_CROUCH, 3, 0},
      {"in a bush", {}, leaves, nav_node_at(0, 0, STAND_Z), NAV_COVER_BUSH, 3, 5},
      {"walls east and north", {east, north}, "", nav_node_at(0, 0, STAND_Z), NAV_COVER_CORNER, 2, 2},
      {"walls east and west", {east, west}, "", nav_node_at(0, 0, STAND_Z), NAV_COVER_NONE, 0, 0},
      {"corner under a roof", {east, north, nav_box({-64, -64, 100}, {64, 64, 116})}, "", nav_node_at(0, 0, STAND_Z),
       NAV_COVER_CORNER, 3, 2},
      {"corner half under a roof", {east, north, nav_box({6, -64, 100}, {64, 64, 116})}, "",
       nav_node_at(0, 0, STAND_Z), NAV_COVER_CORNER, 2, 2},
      {"low roof", {nav_box({-64, -64, 100}, {64, 64, 116})}, "", nav_node_at(0, 0, STAND_Z), NAV_COVER_ROOF, 2, 5},
      {"low roof and a crate", {nav_box({-64, -64, 100}, {64, 64, 116}), nav_box({30, -8, 0}, {60, 8, 30})}, "",
       nav_node_at(0, 0, STAND_Z), NAV_COVER_ROOF, 3, 6},
      {"high roof", {nav_box({-64, -64, 130}, {64, 64, 146})}, "", nav_node_at(0, 0, STAND_Z), NAV_COVER_NONE, 0, 0},
      {"water under a roof", {east, north, nav_box({-64, -64, 100}, {64, 64, 116})}, "",
       nav_node_at(0, 0, STAND_Z, NAV_WATER), NAV_COVER_NONE, 0, 0},
  };
  for (const CoverCase& c : cases) {
    std::vector<std::string> brushes = c.brushes;
    brushes.push_back(FLOOR);
    const GameWorld world = nav_world(nav_map(brushes, c.more));
    const Cover cover = nav_cover_read(world.solid, world.leaves, c.node);
    EXPECT_EQ(cover.kind, c.kind) << c.what;
    EXPECT_EQ(cover.grade, c.grade) << c.what;
    EXPECT_EQ(cover.count, c.count) << c.what;
    if (c.kind == NAV_COVER_NONE) {
      EXPECT_EQ(cover.facing, 0.0f) << c.what;
    }
  }
}

TEST(NavCover, FacesTheOpenSide) {
  const GameWorld world = nav_world(
      nav_map({FLOOR, nav_box({40, -128, 0}, {56, 128, 128}), nav_box({-128, 40, 0}, {128, 56, 128})}));
  const Cover cover = nav_cover_read(world.solid, world.leaves, nav_node_at(0, 0, STAND_Z));
  EXPECT_NEAR(cover.facing, -135.0f, 10.0f);
}

TEST(NavLedge, OpenSpaceWithoutFloorBesideTheNode) {
  // The upper floor ends at x = 60; the lower one is 200 further down.
  const GameWorld world = nav_world(nav_map({nav_box({-256, -256, -16}, {60, 256, 0}),
                                             nav_box({60, -256, -216}, {256, 256, -200})}));
  struct Case {
    const char* what;
    NavNode node;
    bool ledge;
  };
  const Case cases[] = {
      {"last cell before the edge", nav_node_at(48, 16, STAND_Z), true},
      {"two cells back", nav_node_at(16, 16, STAND_Z), false},
      {"ducked at the edge", nav_node_at(48, 16, DUCK_Z, NAV_DUCK), true},
      {"swimming at the edge", nav_node_at(48, 16, STAND_Z, NAV_WATER | NAV_SWIM), false},
      {"on the lower floor", nav_node_at(112, 16, STAND_Z - 200.0f), false},
  };
  for (const Case& c : cases) EXPECT_EQ(nav_ledge_test(world.solid, c.node, 32.0f, 18.0f), c.ledge) << c.what;
  // A step down of no more than step height + 8 is floor, not a ledge.
  const GameWorld step = nav_world(nav_map({nav_box({-256, -256, -16}, {60, 256, 0}),
                                            nav_box({60, -256, -40}, {256, 256, -20})}));
  EXPECT_FALSE(nav_ledge_test(step.solid, nav_node_at(48, 16, STAND_Z), 32.0f, 18.0f));
}

// --- Whole builds on small maps ------------------------------------------------------------------------------

uint32_t node_near(const NavGrid& grid, float x, float y, float feet) {
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    if (std::fabs(n.pos.x - x) < 1 && std::fabs(n.pos.y - y) < 1 && std::fabs(nav_node_feet(n) - feet) < 1) return i;
  }
  ADD_FAILURE() << "no node at " << x << " " << y << " feet " << feet;
  return 0;
}

TEST(NavAreasMap, TwoRoomsAndACorridorAreOneHome) {
  NavBuildStats stats;
  const NavGrid grid = nav_built(nav_world(test::nav_two_rooms_map()), 210.0f, 2, &stats);
  // Rooms of 8 x 8 places and a corridor of 4 x 2.
  ASSERT_EQ(grid.nodes.size(), 136u);
  EXPECT_EQ(stats.islands, 1u);
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    EXPECT_EQ(n.island, grid.nodes[0].island) << i;
    EXPECT_EQ(n.area, grid.nodes[0].area) << i;
    EXPECT_EQ(n.flags, NAV_HOME) << i << ": walls all round, so no ledge";
    EXPECT_EQ(grid.area_exit_from[i], NAV_NO_SPOT);
    EXPECT_TRUE(grid.area_ledges[i].empty());
  }
  EXPECT_EQ(grid.area_exit_from.size(), grid.nodes.size());
  EXPECT_EQ(grid.area_exit_toward.size(), grid.nodes.size());

  // Every far corner of a room is a corner spot of its own, open toward the room.
  struct Corner {
    float x, y, facing;
  };
  const Corner corners[] = {{-304, -112, 45}, {-80, 112, -135}, {304, 112, -135}, {80, -112, 45}};
  for (const Corner& c : corners) {
    const uint32_t n = node_near(grid, c.x, c.y, 0);
    ASSERT_NE(grid.node_spot[n], NAV_NO_SPOT) << c.x << " " << c.y;
    const NavSpot& spot = grid.spots[grid.node_spot[n]];
    EXPECT_EQ(spot.node, n);
    EXPECT_EQ(spot.kind, NAV_COVER_CORNER);
    EXPECT_EQ(spot.grade, 2);
    EXPECT_NEAR(spot.facing, c.facing, 15.0f) << c.x << " " << c.y;
  }
  uint64_t spots = 0;
  for (uint64_t k : stats.spots_by_kind) spots += k;
  EXPECT_EQ(spots, grid.spots.size());
  EXPECT_EQ(stats.spots_by_kind[0], 0u);
  const uint32_t mid = node_near(grid, -208, -16, 0);
  EXPECT_EQ(grid.node_spot[mid], NAV_NO_SPOT) << "the middle of a room hides nothing";
}

TEST(NavAreasMap, ALedgeDroppedFromButNotClimbedMakesTwoAreas) {
  const NavGrid grid = nav_built(nav_world(test::nav_ledge_map()));
  // 5 x 4 places above, 8 x 4 below.
  ASSERT_EQ(grid.nodes.size(), 52u);
  const uint32_t top = node_near(grid, -80, 16, 96);
  const uint32_t bottom = node_near(grid, 112, 16, 0);
  EXPECT_NE(grid.nodes[top].area, grid.nodes[bottom].area);
  EXPECT_EQ(grid.nodes[top].island, grid.nodes[bottom].island);
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    const bool upper = nav_node_feet(n) > 50;
    EXPECT_EQ(n.area, upper ? grid.nodes[top].area : grid.nodes[bottom].area) << i;
    EXPECT_NE(n.flags & NAV_HOME, 0) << i << ": the upper area drains into the main one";
    // The upper edge over the drop is a ledge; home ledges need no exit.
    if (upper && n.pos.x > -20) {
      EXPECT_NE(n.flags & NAV_LEDGE, 0) << i;
    }
    EXPECT_TRUE(grid.area_ledges[i].empty());
    EXPECT_EQ(grid.area_exit_from[i], NAV_NO_SPOT);
  }
  // Drops lead down from the edge; nothing leads up.
  const uint32_t edge = node_near(grid, -16, 16, 96);
  const NavLink* drop = nav_link(grid, edge, node_near(grid, 16, 16, 0));
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->kind, NAV_LINK_DROP);
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    for (uint32_t k = 0; k < grid.nodes[i].link_count; ++k) {
      const NavLink& l = grid.links[grid.nodes[i].first_link + k];
      if (nav_node_feet(grid.nodes[l.to]) > 50) {
        EXPECT_GT(nav_node_feet(grid.nodes[i]), 50) << i;
      }
    }
  }
}

// A floor 640 square; on it plateau A (368 square, 96 high) and on that
// tower B (60 square, 70 higher). With drops limited to 40 no link joins the
// three levels, so A and B are areas without home, and a player walking off
// B lands on A.
std::string stacked_plateaus_map() {
  return nav_map({nav_box({-320, -320, -16}, {320, 320, 0}), nav_box({-184, -184, 0}, {184, 184, 96}),
                  nav_box({-30, -30, 96}, {30, 30, 166})});
}

TEST(NavExits, PlateausGetWalkOffExitsOneLevelAtATime) {
  NavBuildStats stats;
  const NavGrid grid = nav_built(nav_world(stacked_plateaus_map()), 40.0f, 2, &stats);
  ASSERT_EQ(grid.nodes.size(), 256u + 140u + 4u);
  EXPECT_EQ(stats.islands, 3u);
  const uint32_t floor_area = grid.nodes[node_near(grid, 304, 304, 0)].area;
  const uint32_t a = grid.nodes[node_near(grid, 112, 112, 96)].area;
  const uint32_t b = grid.nodes[node_near(grid, 16, 16, 166)].area;
  EXPECT_NE(a, floor_area);
  EXPECT_NE(b, a);
  for (const NavNode& n : grid.nodes) {
    EXPECT_EQ((n.flags & NAV_HOME) != 0, n.area == floor_area);
  }

  // Every place on B is at an edge; only A's rim is.
  EXPECT_EQ(grid.area_ledges[b].size(), 4u);
  EXPECT_EQ(grid.area_ledges[a].size(), 44u);
  EXPECT_TRUE(grid.area_ledges[floor_area].empty()) << "home ledges need no exit";

  // A is left over its rim straight onto the floor.
  ASSERT_NE(grid.area_exit_from[a], NAV_NO_SPOT);
  const NavNode& a_from = grid.nodes[grid.area_exit_from[a]];
  const NavNode& a_to = grid.nodes[grid.area_exit_toward[a]];
  EXPECT_EQ(a_from.area, a);
  EXPECT_NE(a_from.flags & NAV_LEDGE, 0);
  EXPECT_EQ(a_to.area, floor_area);
  EXPECT_NEAR(std::fabs(a_from.pos.x - a_to.pos.x) + std::fabs(a_from.pos.y - a_to.pos.y), 32.0f, 0.5f)
      << "the cheapest candidate is the floor place just past the rim";

  // Walking off B lands on A, so B's exit is only found once A has one.
  ASSERT_NE(grid.area_exit_from[b], NAV_NO_SPOT);
  EXPECT_EQ(grid.nodes[grid.area_exit_from[b]].area, b);
  EXPECT_EQ(grid.nodes[grid.area_exit_toward[b]].area, floor_area);

  // Placement and links simulate nothing here (no drops, jumps or gaps
  // within a level), so the count is the walk-offs: A's first candidate and
  // all of B's twelve in the first round, B's first in the second.
  EXPECT_EQ(stats.simulations, 1u + 12u + 1u);
}

TEST(NavExits, NoExitWhenEveryWalkOffMeetsATeleport) {
  // A plateau ringed by a teleport curtain: every walk off it crosses the
  // curtain before it lands.
  const std::string curtain = nav_entity(
      "trigger_teleport", {nav_box({72, -80, 0}, {80, 80, 300}), nav_box({-80, -80, 0}, {-72, 80, 300}),
                           nav_box({-80, 72, 0}, {80, 80, 300}), nav_box({-80, -80, 0}, {80, -72, 300})});
  NavBuildStats stats;
  const NavGrid grid = nav_built(
      nav_world(nav_map({nav_box({-320, -320, -16}, {320, 320, 0}), nav_box({-30, -30, 0}, {30, 30, 96})}, curtain)),
      40.0f, 2, &stats);
  const uint32_t top = node_near(grid, 16, 16, 96);
  const uint32_t area = grid.nodes[top].area;
  EXPECT_EQ(grid.nodes[top].flags & NAV_HOME, 0);
  EXPECT_FALSE(grid.area_ledges[area].empty());
  EXPECT_EQ(grid.area_exit_from[area], NAV_NO_SPOT);
  EXPECT_EQ(grid.area_exit_toward[area], NAV_NO_SPOT);
  EXPECT_EQ(stats.simulations, 12u) << "twelve candidates tried in the one round";
}

TEST(NavExits, TheResultDoesNotDependOnTheNumberOfWorkers) {
  const GameWorld world = nav_world(stacked_plateaus_map());
  NavBuildStats one_stats;
  NavBuildStats many_stats;
  const NavGrid one = nav_built(world, 40.0f, 1, &one_stats);
  const NavGrid many = nav_built(world, 40.0f, 8, &many_stats);
  ASSERT_EQ(one.nodes.size(), many.nodes.size());
  for (size_t i = 0; i < one.nodes.size(); ++i) {
    EXPECT_EQ(one.nodes[i].flags, many.nodes[i].flags) << i;
    EXPECT_EQ(one.nodes[i].island, many.nodes[i].island) << i;
    EXPECT_EQ(one.nodes[i].area, many.nodes[i].area) << i;
  }
  EXPECT_EQ(one.area_exit_from, many.area_exit_from);
  EXPECT_EQ(one.area_exit_toward, many.area_exit_toward);
  EXPECT_EQ(one.area_ledges, many.area_ledges);
  EXPECT_EQ(one.node_spot, many.node_spot);
  ASSERT_EQ(one.spots.size(), many.spots.size());
  for (size_t i = 0; i < one.spots.size(); ++i) {
    EXPECT_EQ(one.spots[i].node, many.spots[i].node);
    EXPECT_EQ(one.spots[i].facing, many.spots[i].facing);
  }
  EXPECT_EQ(one_stats.simulations, many_stats.simulations);
  EXPECT_EQ(one_stats.spots_by_kind, many_stats.spots_by_kind);
}

}  // namespace
}  // namespace qm::nav_areas_test
