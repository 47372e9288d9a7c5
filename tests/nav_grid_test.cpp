// test labels: threads
#include "server/nav_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/angles.h"
#include "server/nav_build.h"
#include "server/nav_links.h"
#include "server/nav_steer.h"
#include "sim/pmove.h"
#include "tests/nav_maps.h"

namespace qm::nav_grid_test {
namespace {

using test::NavWorldBuilder;

// Feet of a standing place on a floor whose top is z: the hull trace rests
// 1/32 above it.
constexpr float REST = 0.03125f;

// The flags a place gets where it is found; ledge and home come later, from
// its surroundings and the links.
constexpr uint8_t PLACE_FLAGS = NAV_DUCK | NAV_WATER | NAV_SWIM;

NavGrid build(const GameWorld& world, NavSettings settings = {}, NavBuildStats* stats = nullptr) {
  NavGrid grid;
  nav_build(grid, world, MoveVars{}, settings, stats);
  return grid;
}

// The node whose hull stands over (x, y) with its feet within a unit of
// `feet`; NAV_NO_SPOT when there is none.
uint32_t node_at(const NavGrid& grid, float x, float y, float feet) {
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    if (n.pos.x == x && n.pos.y == y && std::fabs(nav_node_feet(n) - feet) < 1.0f) return i;
  }
  return NAV_NO_SPOT;
}

// The first link from `from` to `to`, of any kind or of the one given.
const NavLink* link_between(const NavGrid& grid, uint32_t from, uint32_t to, int kind = -1) {
  if (from >= grid.nodes.size()) return nullptr;
  const NavNode& n = grid.nodes[from];
  for (uint32_t i = 0; i < n.link_count; ++i) {
    const NavLink& l = grid.links[n.first_link + i];
    if (l.to == to && (kind < 0 || l.kind == kind)) return &l;
  }
  return nullptr;
}

uint32_t nodes_in_cell(const NavGrid& grid, int32_t column, int32_t row) {
  const size_t c = static_cast<size_t>(column + row * grid.columns);
  return grid.cell_first[c + 1] - grid.cell_first[c];
}

float dist3(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float dz = b.z - a.z;
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// A floor 64 units deep along y from x 0 to 256 (two rows of eight cells),
// with its top at z 0.
void strip_floor(NavWorldBuilder& b, float x0 = 0.0f, float x1 = 256.0f) { b.box({x0, 0, -16}, {x1, 64, 0}); }

// Every link as (source cell, target cell, kind), sorted: what two builds
// of nearly the same world should share even where a place sits a fraction
// of a unit off its cell centre.
std::vector<std::array<int32_t, 3>> link_cells(const NavGrid& grid) {
  std::vector<std::array<int32_t, 3>> out;
  auto cell = [&](uint32_t node) {
    int32_t c = 0;
    int32_t r = 0;
    EXPECT_TRUE(nav_cell_of(grid, grid.nodes[node].pos.x, grid.nodes[node].pos.y, &c, &r));
    return c + r * grid.columns;
  };
  for (uint32_t i = 0; i < grid.nodes.size(); ++i) {
    const NavNode& n = grid.nodes[i];
    for (uint32_t k = 0; k < n.link_count; ++k) {
      const NavLink& l = grid.links[n.first_link + k];
      out.push_back({cell(i), cell(l.to), l.kind});
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NavLinks, ABoxOnACellBorderKeepsThePlacesAndLinksBesideIt) {
  // A step 40 high over half a square floor, its side on the border between
  // the fourth and fifth columns (or rows), then a fraction further off.
  for (int axis = 0; axis < 2; ++axis) {
    SCOPED_TRACE(axis == 0 ? "x" : "y");
    std::vector<std::array<int32_t, 3>> first;
    for (float off : {1.0f, 0.5f, 0.0f}) {
      SCOPED_TRACE(off);
      NavWorldBuilder b;
      b.box({0, 0, -16}, {256, 256, 0});
      if (axis == 0) {
        b.box({128 + off, 0, 0}, {256, 256, 40});
      } else {
        b.box({0, 128 + off, 0}, {256, 256, 40});
      }
      const NavGrid grid = build(b.finish());
      const std::vector<std::array<int32_t, 3>> links = link_cells(grid);
      const auto kinds = [&](uint8_t kind) {
        return std::count_if(links.begin(), links.end(), [&](const auto& l) { return l[2] == kind; });
      };
      EXPECT_GT(kinds(NAV_LINK_JUMP), 0);
      EXPECT_GT(kinds(NAV_LINK_DROP), 0);
      if (first.empty()) {
        first = links;
      } else {
        EXPECT_EQ(links, first);
      }
      // The place beside the step stands within a fraction of its centre.
      const float x = axis == 0 ? 112.0f : 16.0f;
      const float y = axis == 0 ? 16.0f : 112.0f;
      const uint32_t beside = nav_nearest(grid, Vec3{x, y, 36.0f});
      ASSERT_NE(beside, NAV_NO_SPOT);
      EXPECT_LE(std::fabs(grid.nodes[beside].pos.x - x) + std::fabs(grid.nodes[beside].pos.y - y), 0.25f);
    }
  }
}

// ---- Placement -------------------------------------------------------------

TEST(NavBuild, WorldWithoutSolidBrushesGivesAnEmptyGridAndLeavesTheCounters) {
  NavWorldBuilder b;
  b.box({0, 0, 0}, {256, 256, 64}, CONTENTS_WATER);
  b.box({0, 0, 0}, {8, 8, 64}, CONTENTS_LADDER, 3);
  const GameWorld world = b.finish();
  NavBuildStats stats;
  stats.places = 77;
  stats.simulations = 5;
  NavSettings settings;
  settings.cell_size = 48.0f;
  const NavGrid grid = build(world, settings, &stats);
  EXPECT_TRUE(grid.nodes.empty());
  EXPECT_TRUE(grid.cell_first.empty());
  EXPECT_EQ(grid.columns, 0);
  EXPECT_EQ(grid.rows, 0);
  EXPECT_EQ(grid.cell_size, 48.0f);
  EXPECT_EQ(stats.places, 77u);
  EXPECT_EQ(stats.simulations, 5u);
}

TEST(NavBuild, FlatRoomHasOneNodePerCellAndTracedWalksToAllNeighbours) {
  NavWorldBuilder b;
  b.box({0, 0, -16}, {256, 256, 0});
  const GameWorld world = b.finish();
  NavBuildStats stats;
  const NavGrid grid = build(world, {}, &stats);

  EXPECT_EQ(grid.origin_x, 0.0f);
  EXPECT_EQ(grid.origin_y, 0.0f);
  ASSERT_EQ(grid.columns, 8);
  ASSERT_EQ(grid.rows, 8);
  ASSERT_EQ(grid.nodes.size(), 64u);
  ASSERT_EQ(grid.cell_first.size(), 65u);
  for (uint32_t c = 0; c <= 64; ++c) EXPECT_EQ(grid.cell_first[c], c);
  for (int32_t row = 0; row < 8; ++row) {
    for (int32_t col = 0; col < 8; ++col) {
      const NavNode& n = grid.nodes[static_cast<size_t>(col + row * 8)];
      EXPECT_EQ(n.pos.x, 16.0f + 32.0f * static_cast<float>(col));
      EXPECT_EQ(n.pos.y, 16.0f + 32.0f * static_cast<float>(row));
      EXPECT_EQ(n.pos.z, 36.0f + REST);
      EXPECT_EQ(n.flags & PLACE_FLAGS, 0);
    }
  }
  // Every node links to each node of the cells around it, straight or
  // diagonal: 7 x 8 pairs along each axis and 7 x 7 along each diagonal,
  // both ways.
  EXPECT_EQ(grid.links.size(), 2u * (2u * 56u + 2u * 49u));
  EXPECT_EQ(stats.places, 64u);
  EXPECT_EQ(stats.links, grid.links.size());
  EXPECT_EQ(stats.simulations, 0u);
  for (const NavLink& l : grid.links) {
    EXPECT_EQ(l.kind, NAV_LINK_WALK);
    EXPECT_EQ(l.crouch, 0);
    EXPECT_EQ(l.simulated, 0);
  }
  // The links of a node run by row offset, then column offset; the cost is
  // the straight distance.
  const NavNode& inner = grid.nodes[9];  // column 1, row 1
  ASSERT_EQ(inner.link_count, 8);
  const uint32_t order[8] = {0, 1, 2, 8, 10, 16, 17, 18};
  for (uint32_t i = 0; i < 8; ++i) {
    const NavLink& l = grid.links[inner.first_link + i];
    EXPECT_EQ(l.to, order[i]);
    EXPECT_EQ(l.cost, dist3(inner.pos, grid.nodes[order[i]].pos));
  }
  // The scratch of the path search is sized for the grid.
  EXPECT_EQ(grid.link_failures.size(), grid.links.size());
  EXPECT_EQ(grid.path_g.size(), 64u);
  EXPECT_EQ(grid.path_closed.size(), 64u);
  EXPECT_GE(grid.path_heap.capacity(), grid.links.size() + 1);
  EXPECT_EQ(grid.path_stamp, 0u);
}

TEST(NavBuild, PlacesInOneCellFollowTheFloorsTheyStandOn) {
  struct Case {
    const char* name;
    std::vector<std::pair<Vec3, Vec3>> extra;  // boxes over the floor cell at x 96..128
    std::vector<float> feet;                   // the cell's node feet, in order
    std::vector<uint8_t> flags;
  };
  const Case cases[] = {
      // The slab's place comes from the floor's own test, which finds the
      // slab's top; the slab then finds the same feet and adds nothing.
      {"two floors 1.5 apart are one place", {{{96, 0, 0}, {128, 32, 1.5f}}}, {1.5f + REST}, {0}},
      {"a shelf high above adds a second place", {{{96, 0, 98}, {128, 32, 100}}}, {REST, 100 + REST}, {0, 0}},
      {"a roof at 54 leaves room only to duck under it",
       {{{96, 0, 54}, {128, 32, 64}}},
       {REST, 64 + REST},
       {NAV_DUCK, 0}},
      {"a roof at 30 leaves no room at all", {{{96, 0, 30}, {128, 32, 64}}}, {64 + REST}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavWorldBuilder b;
    strip_floor(b);
    for (const auto& box : c.extra) b.box(box.first, box.second);
    const NavGrid grid = build(b.finish());
    ASSERT_EQ(nodes_in_cell(grid, 3, 0), c.feet.size());
    const uint32_t first = grid.cell_first[3];
    for (size_t i = 0; i < c.feet.size(); ++i) {
      const NavNode& n = grid.nodes[first + i];
      EXPECT_EQ(nav_node_feet(n), c.feet[i]) << i;
      EXPECT_EQ(n.flags & PLACE_FLAGS, c.flags[i]) << i;
      EXPECT_EQ(n.pos.x, 112.0f);
    }
  }
}

TEST(NavBuild, WaterGivesSwimmingPlacesAtItsTopAndNoStandingPlaceUnderIt) {
  NavWorldBuilder b;
  strip_floor(b);
  b.box({0, 0, 0}, {128, 64, 100}, CONTENTS_WATER);   // deep pool over cells 0..3
  b.box({128, 0, 0}, {256, 64, 20}, CONTENTS_WATER);  // a paddling pool over cells 4..7
  const NavGrid grid = build(b.finish());
  // Deep: the floor place's hull centre is under water, so only the surface
  // place is left, 8 below the top.
  ASSERT_EQ(nodes_in_cell(grid, 1, 0), 1u);
  const NavNode& swim = grid.nodes[grid.cell_first[1]];
  EXPECT_EQ(swim.pos.z, 92.0f);
  EXPECT_EQ(swim.flags & PLACE_FLAGS, NAV_WATER | NAV_SWIM);
  // Shallow: standing with wet feet; no room to swim above the floor.
  ASSERT_EQ(nodes_in_cell(grid, 5, 0), 1u);
  const NavNode& wade = grid.nodes[grid.cell_first[5]];
  EXPECT_EQ(nav_node_feet(wade), REST);
  EXPECT_EQ(wade.flags & PLACE_FLAGS, NAV_WATER);
  // Neighbouring swimming places are joined by traced swim links.
  const uint32_t a = node_at(grid, 48, 16, 56);
  const uint32_t c = node_at(grid, 80, 16, 56);
  const NavLink* l = link_between(grid, a, c);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->kind, NAV_LINK_SWIM);
  EXPECT_EQ(l->cost, 1.5f * 32.0f);
  EXPECT_EQ(l->simulated, 0);
}

TEST(NavLinks, SwimmersGetInAndOutAtTheBank) {
  NavWorldBuilder b;
  b.box({0, 0, -116}, {132, 64, -100});                 // the pool's bottom
  b.box({0, 0, -100}, {132, 64, -4}, CONTENTS_WATER);  // its water, 4 below the bank
  b.box({132, 0, -116}, {256, 64, 0});                  // the bank
  const NavGrid grid = build(b.finish());
  const uint32_t swim = node_at(grid, 112, 16, -48);
  const uint32_t bank = node_at(grid, 144, 16, REST);
  ASSERT_NE(swim, NAV_NO_SPOT);
  ASSERT_NE(bank, NAV_NO_SPOT);
  EXPECT_EQ(grid.nodes[swim].flags & PLACE_FLAGS, NAV_WATER | NAV_SWIM);
  const float d = dist3(grid.nodes[swim].pos, grid.nodes[bank].pos);
  for (const auto& [from, to] : {std::pair{swim, bank}, std::pair{bank, swim}}) {
    const NavLink* l = link_between(grid, from, to);
    ASSERT_NE(l, nullptr) << from << " to " << to;
    EXPECT_EQ(l->kind, NAV_LINK_SWIM);
    EXPECT_EQ(l->cost, 1.5f * d + 16.0f);
    EXPECT_EQ(l->simulated, 0);
  }
}

TEST(NavBuild, NoPlaceNearATeleportOrOnALadder) {
  NavWorldBuilder b;
  strip_floor(b);
  b.teleport({152, 0, 0}, {160, 64, 64});
  b.box({0, 0, 0}, {8, 64, 100}, CONTENTS_LADDER, 4);
  const NavGrid grid = build(b.finish());
  std::vector<uint32_t> row0;
  for (int32_t col = 0; col < 8; ++col) row0.push_back(nodes_in_cell(grid, col, 0));
  // Column 0's hull (x 0..32) touches the ladder. The trigger at x 152..160
  // is within 40 of the centres 144 (col 4), 176 (col 5) and 112 (col 3: 40
  // from x 152 exactly, and touching counts).
  EXPECT_EQ(row0, (std::vector<uint32_t>{0, 1, 1, 0, 0, 0, 1, 1}));
}

TEST(NavBuild, AGridTooLargeToHoldIsNotBuilt) {
  // Map brushes cannot reach this far out; plain boxes can.
  NavWorldBuilder b;
  b.box({0, 0, -16}, {64, 64, 0});
  b.world.solid.brushes.push_back(make_box_brush({1.0e6f, 1.0e6f, -16}, {1.0e6f + 64, 1.0e6f + 64, 0}, CONTENTS_SOLID));
  NavBuildStats stats;
  stats.places = 3;
  const NavGrid grid = build(b.finish(), {}, &stats);
  EXPECT_TRUE(grid.nodes.empty());
  EXPECT_EQ(grid.columns, 0);
  EXPECT_EQ(stats.places, 0u);
  EXPECT_EQ(stats.refused.rfind("QM-BOT-07 the map is too wide", 0), 0u) << stats.refused;
}

// ---- Links -----------------------------------------------------------------

TEST(NavLinks, StepHeightsDecideWalkJumpAndDrop) {
  struct Case {
    float height;
    uint8_t up_kind;
    uint8_t down_kind;
    bool up;  // whether the climb exists at all
  };
  // Default movement: 18 steps, 45 jumps, so at most 63 is climbed.
  const Case cases[] = {
      {8, NAV_LINK_WALK, NAV_LINK_WALK, true},   {18, NAV_LINK_WALK, NAV_LINK_WALK, true},
      {19, NAV_LINK_JUMP, NAV_LINK_DROP, true},  {40, NAV_LINK_JUMP, NAV_LINK_DROP, true},
      {80, NAV_LINK_JUMP, NAV_LINK_DROP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    NavWorldBuilder b;
    strip_floor(b);
    b.box({136, 0, 0}, {256, 64, c.height});
    const NavGrid grid = build(b.finish());
    const uint32_t low = node_at(grid, 112, 16, REST);
    const uint32_t high = node_at(grid, 144, 16, c.height + REST);
    ASSERT_NE(low, NAV_NO_SPOT);
    ASSERT_NE(high, NAV_NO_SPOT);
    const float d = dist3(grid.nodes[low].pos, grid.nodes[high].pos);

    const NavLink* up = link_between(grid, low, high);
    ASSERT_EQ(up != nullptr, c.up);
    if (up != nullptr) {
      EXPECT_EQ(up->kind, c.up_kind);
      EXPECT_EQ(up->simulated, c.up_kind == NAV_LINK_JUMP ? 1 : 0);
      EXPECT_EQ(up->cost, c.up_kind == NAV_LINK_JUMP ? d + 24.0f : d);
      EXPECT_EQ(up->crouch, 0);
    }
    const NavLink* down = link_between(grid, high, low);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->kind, c.down_kind);
    EXPECT_EQ(down->cost, c.down_kind == NAV_LINK_DROP ? d + 8.0f : d);
  }
}

TEST(NavLinks, ARiseAboveJumpHeightLessTwoIsACrouchJump) {
  NavWorldBuilder b;
  strip_floor(b);
  b.box({136, 0, 0}, {256, 64, 44});
  const NavGrid grid = build(b.finish());
  const uint32_t low = node_at(grid, 112, 16, REST);
  const uint32_t high = node_at(grid, 144, 16, 44 + REST);
  const NavLink* up = link_between(grid, low, high);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->kind, NAV_LINK_JUMP);
  EXPECT_EQ(up->crouch, 1);
  EXPECT_EQ(up->simulated, 1);
}

TEST(NavLinks, ALedgeTooHighToClimbCanStillBeDroppedFrom) {
  NavWorldBuilder b;
  strip_floor(b);
  b.box({0, 0, 0}, {120, 64, 80});
  const NavGrid grid = build(b.finish());
  const uint32_t top = node_at(grid, 112, 16, 80 + REST);
  const uint32_t below = node_at(grid, 144, 16, REST);
  ASSERT_NE(top, NAV_NO_SPOT);
  ASSERT_NE(below, NAV_NO_SPOT);
  const NavLink* down = link_between(grid, top, below);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->kind, NAV_LINK_DROP);
  EXPECT_EQ(down->simulated, 1);
  EXPECT_EQ(down->cost, dist3(grid.nodes[top].pos, grid.nodes[below].pos) + 8.0f);
  EXPECT_EQ(link_between(grid, below, top), nullptr);
}

TEST(NavLinks, DropsNeverExceedTheMaximum) {
  for (float depth : {100.0f, 101.0f}) {
    SCOPED_TRACE(depth);
    NavWorldBuilder b;
    strip_floor(b);
    b.box({0, 0, 0}, {120, 64, depth});
    NavSettings settings;
    settings.max_drop = 100.0f;
    const NavGrid grid = build(b.finish(), settings);
    const uint32_t top = node_at(grid, 112, 16, depth + REST);
    const uint32_t below = node_at(grid, 144, 16, REST);
    ASSERT_NE(top, NAV_NO_SPOT);
    ASSERT_NE(below, NAV_NO_SPOT);
    EXPECT_EQ(link_between(grid, top, below) != nullptr, depth <= 100.0f);
  }
}

TEST(NavLinks, AGapInTheFloorMakesTheWalkProveItself) {
  // The middle ground probe (x 120..136) finds nothing; the player, 32 wide,
  // strides over the 20 units of nothing.
  NavWorldBuilder b;
  strip_floor(b, 0, 119);
  strip_floor(b, 139, 256);
  NavBuildStats stats;
  const NavGrid grid = build(b.finish(), {}, &stats);
  const uint32_t left = node_at(grid, 112, 16, REST);
  const uint32_t right = node_at(grid, 144, 16, REST);
  ASSERT_NE(left, NAV_NO_SPOT);
  ASSERT_NE(right, NAV_NO_SPOT);
  EXPECT_GT(stats.simulations, 0u);
  for (const auto& [from, to] : {std::pair{left, right}, std::pair{right, left}}) {
    const NavLink* across = link_between(grid, from, to);
    ASSERT_NE(across, nullptr);
    EXPECT_EQ(across->kind, NAV_LINK_WALK);
    EXPECT_EQ(across->simulated, 1);
    EXPECT_EQ(across->cost, 32.0f + 16.0f);
  }
}

TEST(NavLinks, AFallPastATeleportIsNoLink) {
  for (bool trigger : {false, true}) {
    SCOPED_TRACE(trigger);
    NavWorldBuilder b;
    strip_floor(b);
    b.box({0, 0, 0}, {120, 64, 100});
    // Beside the wall half-way down: out of reach of both nodes' boxes, but
    // in the way of the fall.
    if (trigger) b.teleport({120, 0, 74}, {124, 64, 98});
    const NavGrid grid = build(b.finish());
    const uint32_t top = node_at(grid, 112, 16, 100 + REST);
    const uint32_t below = node_at(grid, 144, 16, REST);
    ASSERT_NE(top, NAV_NO_SPOT);
    ASSERT_NE(below, NAV_NO_SPOT);
    EXPECT_EQ(link_between(grid, top, below) != nullptr, !trigger);
  }
}

TEST(NavLinks, ALowPassageIsWalkedDucked) {
  NavWorldBuilder b;
  strip_floor(b);
  b.box({136, 0, 60}, {256, 64, 70});
  const NavGrid grid = build(b.finish());
  const uint32_t open = node_at(grid, 112, 16, REST);
  const uint32_t under = node_at(grid, 144, 16, REST);
  ASSERT_NE(under, NAV_NO_SPOT);
  EXPECT_EQ(grid.nodes[under].flags & PLACE_FLAGS, NAV_DUCK);
  const NavLink* in = link_between(grid, open, under);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->kind, NAV_LINK_WALK);
  EXPECT_EQ(in->crouch, 1);
  EXPECT_EQ(in->cost, 3.0f * dist3(grid.nodes[open].pos, grid.nodes[under].pos));
}

// ---- Ladders --------------------------------------------------------------

// A floor with a tower (x 136..256, 128 high) and a ladder up its -x face.
NavWorldBuilder tower_with_ladder(float ladder_top = 128.0f) {
  NavWorldBuilder b;
  b.box({0, 0, -16}, {256, 64, 0});
  b.box({136, 0, 0}, {256, 64, 128});
  b.box({132, 16, 0}, {136, 48, ladder_top}, CONTENTS_LADDER, 5);
  return b;
}

// Whether the movement grabs a ladder at all: until it does, no climb can be
// proven.
bool movement_climbs_ladders() {
  NavWorldBuilder b = tower_with_ladder();
  const GameWorld world = b.finish();
  const MoveVars vars;
  MoveState s = pmove_spawn(vars, world.solid, Vec3{115, 32, 36.03125f}, 0.0f);
  MoveInput in;
  in.buttons = IN_FORWARD;
  in.key_quarters[0] = 4;
  for (uint32_t t = 0; t < 50; ++t) {
    MoveEvents events;
    in.tick = t;
    pmove_tick(vars, world.solid, in, s, events, {});
    if (s.move_type == MOVE_TYPE_LADDER) return true;
  }
  return false;
}

TEST(NavLadders, ALadderGetsItsStandPointInFrontAwayFromTheTop) {
  NavBuildStats stats;
  const NavGrid grid = build(tower_with_ladder().finish(), {}, &stats);
  ASSERT_EQ(grid.ladders.size(), 1u);
  const NavLadder& l = grid.ladders[0];
  EXPECT_EQ(l.centre.x, 134.0f);
  EXPECT_EQ(l.centre.y, 32.0f);
  EXPECT_EQ(l.centre.z, 64.0f);
  // Thin along x, the top off to +x: stand at -x, 2 + 17 from the centre,
  // looking along +x.
  EXPECT_EQ(l.stand_x, 115.0f);
  EXPECT_EQ(l.stand_y, 32.0f);
  EXPECT_EQ(l.stand_z, 36.0f);
  EXPECT_EQ(l.yaw, 0.0f);
  // Both directions were tried in the movement, whatever they proved.
  EXPECT_GE(stats.simulations, 2u);
  uint64_t ladder_links = 0;
  for (const NavLink& link : grid.links) {
    if (link.kind != NAV_LINK_LADDER) continue;
    ++ladder_links;
    EXPECT_EQ(link.ladder, 0);
    EXPECT_EQ(link.simulated, 1);
    EXPECT_EQ(link.cost, 1.5f * 128.0f + 32.0f);
  }
  EXPECT_EQ(ladder_links, stats.ladder_links);
}

TEST(NavLadders, AClimbableLadderIsLinkedFromItsFoot) {
  if (!movement_climbs_ladders()) GTEST_SKIP() << "the movement does not climb ladders yet";
  NavBuildStats stats;
  const NavGrid grid = build(tower_with_ladder().finish(), {}, &stats);
  // The foot and top are the nearest places in x/y (ties to the lower index).
  const uint32_t foot = node_at(grid, 112, 16, REST);
  const uint32_t top = node_at(grid, 144, 16, 128 + REST);
  const NavLink* up = link_between(grid, foot, top, NAV_LINK_LADDER);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->ladder, 0);
  EXPECT_GE(stats.ladder_links, 1u);
  // Coming down, the player walks to the ladder on the tower's top and is
  // pushed off it while it stands there; the 128 units are a drop instead.
  const NavLink* down = link_between(grid, top, foot);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->kind, NAV_LINK_DROP);
}

TEST(NavLadders, LaddersThatCannotBeUsedKeepOrLoseTheirRecord) {
  struct Case {
    const char* name;
    float ladder_top;
    std::vector<std::pair<Vec3, Vec3>> walls;
    bool trigger;
    size_t records;
  };
  const Case cases[] = {
      {"too short: its foot and top are one place", 20, {}, false, 0},
      {"walled in front and solid behind: nowhere to stand", 128, {{{100, 0, 0}, {120, 64, 200}}}, false, 0},
      {"a teleport on the way up fails both ways but keeps the record", 128, {}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavWorldBuilder b = tower_with_ladder(c.ladder_top);
    for (const auto& w : c.walls) b.box(w.first, w.second);
    if (c.trigger) b.teleport({100, 0, 80}, {132, 64, 100});
    NavBuildStats stats;
    const NavGrid grid = build(b.finish(), {}, &stats);
    EXPECT_EQ(grid.ladders.size(), c.records);
    EXPECT_EQ(stats.ladder_links, 0u);
    for (const NavLink& link : grid.links) EXPECT_NE(link.kind, NAV_LINK_LADDER);
  }
}

// ---- Determinism and threads -----------------------------------------------

void expect_same_grid(const NavGrid& a, const NavGrid& b) {
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  ASSERT_EQ(a.links.size(), b.links.size());
  ASSERT_EQ(a.ladders.size(), b.ladders.size());
  EXPECT_EQ(a.columns, b.columns);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.origin_x, b.origin_x);
  EXPECT_EQ(a.origin_y, b.origin_y);
  EXPECT_EQ(a.cell_first, b.cell_first);
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const NavNode& x = a.nodes[i];
    const NavNode& y = b.nodes[i];
    EXPECT_TRUE(std::memcmp(&x.pos, &y.pos, sizeof x.pos) == 0 && x.first_link == y.first_link &&
                x.link_count == y.link_count && x.flags == y.flags && x.island == y.island && x.area == y.area)
        << "node " << i;
  }
  for (size_t i = 0; i < a.links.size(); ++i) {
    const NavLink& x = a.links[i];
    const NavLink& y = b.links[i];
    EXPECT_TRUE(x.to == y.to && std::memcmp(&x.cost, &y.cost, sizeof x.cost) == 0 && x.kind == y.kind &&
                x.crouch == y.crouch && x.simulated == y.simulated && x.ladder == y.ladder)
        << "link " << i;
  }
  for (size_t i = 0; i < a.ladders.size(); ++i) {
    EXPECT_EQ(std::memcmp(&a.ladders[i], &b.ladders[i], sizeof(NavLadder)), 0) << "ladder " << i;
  }
}

void expect_same_stats(const NavBuildStats& a, const NavBuildStats& b) {
  EXPECT_EQ(a.places, b.places);
  EXPECT_EQ(a.links, b.links);
  EXPECT_EQ(a.simulations, b.simulations);
  EXPECT_EQ(a.ladder_links, b.ladder_links);
  EXPECT_EQ(a.islands, b.islands);
  EXPECT_EQ(a.spots_by_kind, b.spots_by_kind);
}

TEST(NavBuild, TheGridDoesNotDependOnTheNumberOfWorkers) {
  const GameWorld world = test::nav_arena(768, 40, 12345);
  NavGrid one;
  NavBuildStats one_stats;
  nav_build_workers(one, world, MoveVars{}, NavSettings{}, &one_stats, 1);
  // The arena must exercise more than flat walking for this to mean much.
  uint32_t kinds[5] = {};
  for (const NavLink& l : one.links) ++kinds[l.kind];
  EXPECT_GT(kinds[NAV_LINK_WALK], 0u);
  EXPECT_GT(kinds[NAV_LINK_DROP], 0u);
  EXPECT_GT(one_stats.simulations, 100u);
  for (uint32_t workers : {2u, 5u, 16u}) {
    SCOPED_TRACE(workers);
    NavGrid many;
    NavBuildStats many_stats;
    nav_build_workers(many, world, MoveVars{}, NavSettings{}, &many_stats, workers);
    expect_same_grid(one, many);
    expect_same_stats(one_stats, many_stats);
  }
}

TEST(NavBuild, WorkersTakeEveryItemExactlyOnce) {
  for (uint32_t workers : {1u, 4u, 16u}) {
    std::vector<std::atomic<uint32_t>> seen(1000);
    nav_workers_run(workers, 1000, [&](uint32_t item) { seen[item].fetch_add(1, std::memory_order_relaxed); });
    for (uint32_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1u) << workers << " workers, item " << i;
  }
  bool ran = false;
  nav_workers_run(8, 0, [&](uint32_t) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(NavBuild, TheBuildLeavesAHardwareThreadToTheGame) {
  const unsigned hardware = std::thread::hardware_concurrency();
  const uint32_t expected = hardware > 1 ? std::min<uint32_t>(hardware - 1, NAV_MAX_WORKERS) : 1;
  EXPECT_EQ(nav_worker_count(), expected);
}

TEST(NavBuild, SettingsFromCvars) {
  CvarRegistry registry;
  EXPECT_EQ(nav_settings_from_cvars(registry).max_drop, 210.0f);
  CvarDef def;
  def.name = "bot_max_drop";
  def.default_text = "150";
  cvar_register(registry, def);
  const NavSettings settings = nav_settings_from_cvars(registry);
  EXPECT_EQ(settings.max_drop, 150.0f);
  EXPECT_EQ(settings.cell_size, 32.0f);
  cvar_set(registry, "bot_max_drop", "deep", CvarSetOptions{});
  EXPECT_EQ(nav_settings_from_cvars(registry).max_drop, 210.0f);
}

// The build thread publishes with a release store; a reader that saw the
// flag with an acquire load sees the whole grid. Run under ThreadSanitizer
// this is the proof that nothing else is shared.
TEST(NavBuildThreads, TheLaunchedBuildIsPublishedWhole) {
  const GameWorld world = test::nav_arena(512, 20, 777);
  NavGrid direct;
  NavBuildStats direct_stats;
  nav_build(direct, world, MoveVars{}, NavSettings{}, &direct_stats);

  NavGrid grid;
  NavBuildStats stats;
  std::atomic<uint8_t> ready{0};
  std::thread thread;
  nav_build_launch(&thread, &grid, &stats, &ready, nullptr, world, MoveVars{}, NavSettings{});
  uint64_t polls = 0;
  while (ready.load(std::memory_order_acquire) == 0) {
    ++polls;  // a tick that finds no grid yet
    std::this_thread::yield();
  }
  if (thread.joinable()) thread.join();
  expect_same_grid(direct, grid);
  expect_same_stats(direct_stats, stats);
  EXPECT_GT(polls, 0u);
}

TEST(NavBuildThreads, JoiningAnUnfinishedBuildWaitsForAllOfIt) {
  NavWorldBuilder b = tower_with_ladder();
  GameWorld world = b.finish();
  NavGrid grid;
  NavBuildStats stats;
  std::atomic<uint8_t> ready{0};
  std::thread thread;
  nav_build_launch(&thread, &grid, &stats, &ready, nullptr, world, MoveVars{}, NavSettings{});
  // The build works on its own copy: the caller's world may change at once.
  world.solid.brushes.clear();
  if (thread.joinable()) thread.join();
  EXPECT_EQ(ready.load(std::memory_order_acquire), 1);
  EXPECT_FALSE(grid.nodes.empty());
  EXPECT_EQ(stats.places, grid.nodes.size());
  EXPECT_EQ(grid.ladders.size(), 1u);
}

// A stop asked for while a build of seconds runs ends it unfinished: the
// thread publishes an empty grid and says it stopped, and joins at once.
TEST(NavBuildThreads, AStoppedBuildEndsUnfinished) {
  const GameWorld world = test::nav_arena(8192, 2000, 4242);
  for (int when_ms : {0, 30}) {
    NavGrid grid;
    NavBuildStats stats;
    std::atomic<uint8_t> ready{0};
    std::atomic<uint8_t> stop{0};
    std::thread thread;
    nav_build_launch(&thread, &grid, &stats, &ready, &stop, world, MoveVars{}, NavSettings{});
    std::this_thread::sleep_for(std::chrono::milliseconds(when_ms));
    stop.store(1, std::memory_order_release);
    if (thread.joinable()) thread.join();
    EXPECT_EQ(ready.load(std::memory_order_acquire), 1) << when_ms;
    EXPECT_EQ(stats.stopped, 1) << when_ms;
    EXPECT_TRUE(grid.nodes.empty()) << when_ms;
    EXPECT_EQ(stats.places, 0u) << when_ms;
  }
}

// Worlds the grid cannot hold are refused before anything is built, with the
// reason; worlds just inside the bounds are built.
TEST(NavBuild, RefusesWorldsTooBigWithOneReason) {
  struct Case {
    const char* what;
    Vec3 lo, hi;
    const char* code;  // null: built
  };
  const Case cases[] = {
      {"a floor nine million units long", {0, 0, -16}, {9000000, 1500, 0}, "QM-BOT-08 "},
      {"a floor wider than the cell cap", {0, 0, -16}, {600000, 600000, 0}, "QM-BOT-07 "},
      {"a thin rail nine million units long", {0, 0, -16}, {9000000, 8, 0}, nullptr},
      {"a floor 2048 units square", {0, 0, -16}, {2048, 2048, 0}, nullptr},
  };
  for (const Case& c : cases) {
    test::NavWorldBuilder b;
    b.box(c.lo, c.hi);
    NavBuildStats stats;
    const NavGrid grid = build(b.finish(), NavSettings{}, &stats);
    if (c.code != nullptr) {
      EXPECT_TRUE(grid.nodes.empty()) << c.what;
      EXPECT_EQ(stats.refused.rfind(c.code, 0), 0u) << c.what << ": " << stats.refused;
      EXPECT_EQ(stats.refused.find('\n'), std::string::npos) << c.what;
    } else {
      EXPECT_TRUE(stats.refused.empty()) << c.what << ": " << stats.refused;
    }
  }
}

TEST(NavGrid, AMoveLeavesTheSourceEmpty) {
  NavGrid grid = build(tower_with_ladder().finish());
  ASSERT_FALSE(grid.nodes.empty());
  const size_t nodes = grid.nodes.size();
  grid.path_stamp = 9;
  NavGrid moved(std::move(grid));
  EXPECT_EQ(moved.nodes.size(), nodes);
  EXPECT_EQ(moved.path_stamp, 9u);
  EXPECT_TRUE(grid.nodes.empty());
  EXPECT_TRUE(grid.links.empty());
  EXPECT_TRUE(grid.cell_first.empty());
  EXPECT_TRUE(grid.path_g.empty());
  EXPECT_EQ(grid.columns, 0);
  EXPECT_EQ(grid.origin_x, 0.0f);
  EXPECT_EQ(grid.cell_size, 32.0f);
  EXPECT_EQ(grid.path_stamp, 0u);
  NavGrid other;
  other = std::move(moved);
  EXPECT_EQ(other.nodes.size(), nodes);
  EXPECT_TRUE(moved.nodes.empty());
}

// ---- Queries and steering --------------------------------------------------

// Three by three cells of 32 from (0, 0), with the given nodes (sorted by
// cell as the build sorts them) and no links.
NavGrid hand_grid(std::vector<NavNode> nodes) {
  NavGrid g;
  g.columns = 3;
  g.rows = 3;
  g.cell_first.assign(10, 0);
  std::stable_sort(nodes.begin(), nodes.end(), [&](const NavNode& a, const NavNode& b) {
    int32_t ca = 0, ra = 0, cb = 0, rb = 0;
    nav_cell_of(g, a.pos.x, a.pos.y, &ca, &ra);
    nav_cell_of(g, b.pos.x, b.pos.y, &cb, &rb);
    return ca + ra * 3 < cb + rb * 3;
  });
  for (const NavNode& n : nodes) {
    int32_t c = 0, r = 0;
    nav_cell_of(g, n.pos.x, n.pos.y, &c, &r);
    ++g.cell_first[static_cast<size_t>(c + r * 3 + 1)];
  }
  for (size_t i = 0; i < 9; ++i) g.cell_first[i + 1] += g.cell_first[i];
  g.nodes = std::move(nodes);
  return g;
}

NavNode node(float x, float y, float z, uint8_t flags = 0) {
  NavNode n;
  n.pos = Vec3{x, y, z};
  n.flags = flags;
  return n;
}

TEST(NavNearest, LooksOnlyInTheSquareAroundThePoint) {
  const NavGrid g = hand_grid({node(16, 16, 36), node(80, 80, 36), node(48, 16, 77.5f), node(60, 40, 36)});
  // node order after sorting: (16,16) cell 0, (48,16) cell 1, (60,40) cell 4, (80,80) cell 8
  struct Case {
    const char* name;
    Vec3 p;
    int radius;
    uint32_t want;
  };
  const Case cases[] = {
      {"outside the grid", {-1, 16, 36}, 1, NAV_NO_SPOT},
      {"beyond the last column", {96, 16, 36}, 1, NAV_NO_SPOT},
      {"negative radius", {16, 16, 36}, -1, NAV_NO_SPOT},
      {"radius 0 sees only its own cell", {20, 16, 36}, 0, 0},
      {"the node 41.5 above is never taken however close", {48, 16, 36}, 0, NAV_NO_SPOT},
      {"height counts four times", {40, 20, 40}, 1, 0},
      {"the far corner needs radius 2", {16, 16, 36}, 2, 0},
      {"a huge radius covers the grid without harm", {80, 80, 36}, 1 << 30, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(nav_nearest_within(g, c.p, c.radius), c.want) << c.name;
  EXPECT_EQ(nav_nearest(g, Vec3{70, 70, 36}), 3u);
  NavGrid unfilled;
  unfilled.columns = 3;
  unfilled.rows = 3;
  EXPECT_EQ(nav_nearest(unfilled, Vec3{16, 16, 36}), NAV_NO_SPOT);
}

TEST(NavNearest, EqualScoresGoToTheNodeMetFirst) {
  // (16, 48) lies in row 1, (48, 16) in row 0: row 0 is looked at first.
  const NavGrid g = hand_grid({node(16, 48, 36), node(48, 16, 36)});
  EXPECT_EQ(nav_nearest_within(g, Vec3{32, 32, 36}, 1), 0u);
  EXPECT_EQ(g.nodes[0].pos.y, 16.0f);
}

MoveState standing_at(Vec3 origin) {
  MoveState s;
  s.origin = origin;
  s.ground_entity = 0;
  return s;
}

NavLink link_of(uint8_t kind, uint8_t crouch = 0) {
  NavLink l;
  l.to = 1;
  l.kind = kind;
  l.crouch = crouch;
  return l;
}

TEST(NavSteer, JumpsOnEvenTicksUntil28AndCrouchesFromTick6) {
  const NavGrid g = hand_grid({node(16, 16, 36), node(48, 16, 36 + 30)});
  const MoveState ground = standing_at({16, 16, 36});
  MoveState air = ground;
  air.ground_entity = -1;
  for (int t = 0; t < 40; ++t) {
    const bool jump = t % 2 == 0 && t <= 28;
    EXPECT_EQ(nav_steer(g, ground, 0, 1, link_of(NAV_LINK_JUMP), t, false).buttons, jump ? 0x11 : 0x01) << t;
    EXPECT_EQ(nav_steer(g, air, 0, 1, link_of(NAV_LINK_JUMP), t, false).buttons, 0x01) << t;
    const uint16_t crouched = t < 6 ? (jump ? 0x11 : 0x01) : (jump ? 0x31 : 0x21);
    EXPECT_EQ(nav_steer(g, ground, 0, 1, link_of(NAV_LINK_JUMP, 1), t, false).buttons, crouched) << t;
  }
  const MoveInput in = nav_steer(g, ground, 0, 1, link_of(NAV_LINK_JUMP), 0, false);
  EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{4, 0, 0, 0}));
  EXPECT_EQ(in.yaw, quantize_angle(0.0f));
  EXPECT_EQ(in.tick, 0u);
}

TEST(NavSteer, WalkButtons) {
  const NavGrid g = hand_grid({node(16, 16, 36), node(48, 16, 36)});
  const MoveState s = standing_at({16, 16, 36});
  struct Case {
    uint8_t kind, crouch;
    bool careful;
    uint16_t buttons;
  };
  const Case cases[] = {{NAV_LINK_WALK, 0, false, 0x01}, {NAV_LINK_WALK, 1, false, 0x21},
                        {NAV_LINK_WALK, 0, true, 0x41},  {NAV_LINK_WALK, 1, true, 0x61},
                        {NAV_LINK_SWIM, 1, true, 0x21},  {NAV_LINK_SWIM, 0, false, 0x01}};
  for (const Case& c : cases) {
    EXPECT_EQ(nav_steer(g, s, 0, 1, link_of(c.kind, c.crouch), 3, c.careful).buttons, c.buttons)
        << int(c.kind) << " " << int(c.crouch) << " " << c.careful;
  }
}

TEST(NavSteer, WalksFollowTheLineAheadOfThePlayer) {
  const NavGrid g = hand_grid({node(0.5f, 16, 36), node(64.5f, 16, 36)});
  // Eight units off the line, at its start: aim 12 along it.
  const ViewAngles v = nav_steer_view(g, standing_at({0.5f, 24, 36}), 0, 1, link_of(NAV_LINK_WALK));
  EXPECT_EQ(v.pitch, 0.0f);
  EXPECT_FLOAT_EQ(v.yaw, static_cast<float>(det_atan2_deg(-8.0, 12.0)));
  // On the line within a unit of the aim point: straight at the target.
  const ViewAngles w = nav_steer_view(g, standing_at({64.0f, 16, 36}), 0, 1, link_of(NAV_LINK_WALK));
  EXPECT_EQ(w.yaw, static_cast<float>(det_atan2_deg(0.0, 0.5)));
}

TEST(NavSteer, DropsAreSteeredWithAnalogMovesAlongTheLine) {
  const NavGrid g = hand_grid({node(0.5f, 16, 136), node(32.5f, 16, 36)});
  const MoveState s = standing_at({0.5f, 24, 136});
  const MoveInput in = nav_steer(g, s, 0, 1, link_of(NAV_LINK_DROP), 0, false);
  EXPECT_EQ(in.buttons, 0);
  EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(in.yaw, quantize_angle(0.0f));  // the direction of the drop, not of the aim
  // Toward (12.5, 16) from 8 to its left: forward 12, right 8 of 14.42.
  EXPECT_NEAR(in.analog_forward, 832, 1);
  EXPECT_NEAR(in.analog_side, 555, 1);
  EXPECT_EQ(nav_steer(g, s, 0, 1, link_of(NAV_LINK_DROP, 1), 0, false).buttons, 0x20);
  // In deep water or on a ladder a drop is walked with keys.
  MoveState wet = s;
  wet.water_level = 2;
  const MoveInput keys = nav_steer(g, wet, 0, 1, link_of(NAV_LINK_DROP), 0, false);
  EXPECT_EQ(keys.buttons, 0x01);
  EXPECT_EQ(keys.analog_forward, 0);
}

TEST(NavSteer, SwimmingLooksUpAndDownAtMostSixtyDegrees) {
  const NavGrid g = hand_grid({node(16, 16, 36, NAV_WATER | NAV_SWIM), node(48, 16, 36, NAV_WATER | NAV_SWIM)});
  EXPECT_EQ(nav_steer_view(g, standing_at({44, 16, -64}), 0, 1, link_of(NAV_LINK_SWIM)).pitch, -60.0f);
  EXPECT_EQ(nav_steer_view(g, standing_at({48, 16, 41}), 0, 1, link_of(NAV_LINK_SWIM)).pitch, 60.0f);
  EXPECT_FLOAT_EQ(nav_steer_view(g, standing_at({16, 16, 36}), 0, 1, link_of(NAV_LINK_SWIM)).pitch, 0.0f);
}

TEST(NavSteer, ClimbingOutOfWaterJumpsAtTheBank) {
  const NavGrid g = hand_grid({node(16, 16, 20, NAV_WATER | NAV_SWIM), node(48, 16, 60)});
  EXPECT_EQ(nav_steer(g, standing_at({16, 16, 20}), 0, 1, link_of(NAV_LINK_SWIM), 0, false).buttons, 0x11);
  // Still 48 or more away: keep swimming.
  EXPECT_EQ(nav_steer(g, standing_at({0, 16, 20}), 0, 1, link_of(NAV_LINK_SWIM), 0, false).buttons, 0x01);
}

TEST(NavSteer, LaddersAreClimbedFacingThemAndStrafedBackToTheMiddle) {
  NavGrid g = hand_grid({node(16, 16, 36), node(80, 16, 164)});
  NavLadder ladder;
  ladder.centre = Vec3{40, 16, 64};
  ladder.yaw = 0.0f;
  ladder.stand_x = 21.0f;
  ladder.stand_y = 16.0f;
  ladder.stand_z = 36.0f;
  g.ladders.push_back(ladder);
  const NavLink up = link_of(NAV_LINK_LADDER);

  MoveState climbing = standing_at({25, 16, 80});
  climbing.move_type = MOVE_TYPE_LADDER;
  const ViewAngles v = nav_steer_view(g, climbing, 0, 1, up);
  EXPECT_EQ(v.pitch, -70.0f);
  EXPECT_EQ(v.yaw, 0.0f);
  EXPECT_EQ(nav_steer(g, climbing, 0, 1, up, 0, false).buttons, 0x01);
  // Right of yaw 0 is -y: drifted 5 to +y, strafe right; 5 to -y, left.
  climbing.origin.y = 21.0f;
  MoveInput in = nav_steer(g, climbing, 0, 1, up, 0, false);
  EXPECT_EQ(in.buttons, 0x09);
  EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{4, 0, 0, 4}));
  climbing.origin.y = 11.0f;
  in = nav_steer(g, climbing, 0, 1, up, 0, false);
  EXPECT_EQ(in.buttons, 0x05);
  EXPECT_EQ(in.key_quarters, (std::array<uint8_t, 4>{4, 0, 4, 0}));

  // Walking up to it slowly, facing it once in line with the stand point.
  const MoveState below = standing_at({10, 18, 36});
  EXPECT_EQ(nav_steer(g, below, 0, 1, up, 0, false).buttons, 0x41);
  EXPECT_EQ(nav_steer_view(g, below, 0, 1, up).yaw, 0.0f);
  // Off to the side and past the stand point: back off behind it first.
  const ViewAngles side = nav_steer_view(g, standing_at({30, 40, 36}), 0, 1, up);
  EXPECT_GT(side.yaw, 90.0f);
  // Level with the top: head for the top node.
  EXPECT_EQ(nav_steer_view(g, standing_at({40, 16, 164}), 0, 1, up).pitch, 0.0f);

  // Down: face the ladder's centre, then climb down looking down.
  NavLink down = up;
  down.to = 0;
  const MoveState top = standing_at({80, 16, 164});
  EXPECT_EQ(nav_steer_view(g, top, 1, 0, down).yaw, 180.0f);
  MoveState descending = standing_at({25, 16, 100});
  descending.move_type = MOVE_TYPE_LADDER;
  EXPECT_EQ(nav_steer_view(g, descending, 1, 0, down).pitch, 70.0f);
  // A ladder index out of range steers as a plain link.
  NavLink broken = up;
  broken.ladder = 3;
  EXPECT_EQ(nav_steer_view(g, climbing, 0, 1, broken).pitch, 0.0f);
}

TEST(NavReached, StandingWithinTenOrSwimmingWithinTwenty) {
  const NavGrid g = hand_grid({node(16, 16, 36), node(48, 16, 56, NAV_WATER | NAV_SWIM), node(16, 48, 18, NAV_DUCK)});
  struct Case {
    const char* name;
    uint32_t node;
    Vec3 origin;
    int32_t ground;
    uint8_t water;
    uint8_t hull;
    bool reached;
  };
  const Case cases[] = {
      {"on it", 0, {16, 16, 36}, 0, 0, HULL_STAND, true},
      {"9.9 across", 0, {25.9f, 16, 36}, 0, 0, HULL_STAND, true},
      {"10 across", 0, {26, 16, 36}, 0, 0, HULL_STAND, false},
      {"in the air above it", 0, {16, 16, 40}, -1, 0, HULL_STAND, false},
      {"wading in the air", 0, {16, 16, 40}, -1, 1, HULL_STAND, true},
      {"feet 10 higher", 0, {16, 16, 46}, 0, 0, HULL_STAND, false},
      {"ducked on a standing place", 0, {16, 16, 18}, 0, 0, HULL_DUCK, true},
      {"standing at a ducked place", 2, {16, 48, 36}, 0, 0, HULL_STAND, true},
      {"swimming 19 off both ways", 1, {48, 35, 75}, -1, 0, HULL_STAND, true},
      {"swimming 20 across", 1, {48, 36, 56}, -1, 0, HULL_STAND, false},
      {"no such node", 7, {16, 16, 36}, 0, 0, HULL_STAND, false},
  };
  for (const Case& c : cases) {
    MoveState s = standing_at(c.origin);
    s.ground_entity = c.ground;
    s.water_level = c.water;
    s.hull = c.hull;
    EXPECT_EQ(nav_reached(g, s, c.node), c.reached) << c.name;
  }
}

}  // namespace
}  // namespace qm::nav_grid_test
