// The bots' navigation grid: places where a player can stand or swim, in
// cells of 32 units, joined by directed links (walk, jump, drop, ladder,
// swim) that the movement code itself has shown it can follow.
//
//   NavGrid grid;                                  // empty until built
//   nav_build(grid, world, vars, settings, &stats); // server/nav_build.h
//   uint32_t n = nav_nearest(grid, bot_origin);     // NAV_NO_SPOT: none near
//   for (uint32_t i = 0; i < grid.nodes[n].link_count; ++i)
//     follow(grid.links[grid.nodes[n].first_link + i]);
//
// After the build only link_failures, the spots' holders and the path-search
// scratch ever change. Grids are moved, never copied; a moved-from grid is
// empty again.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"

namespace qm {

// "None" for node, link and spot indices.
constexpr uint32_t NAV_NO_SPOT = 0xFFFFFFFFu;

// NavNode::flags.
constexpr uint8_t NAV_DUCK = 0x01;   // only the ducked hull fits
constexpr uint8_t NAV_WATER = 0x02;  // 2 units above the feet is water
constexpr uint8_t NAV_SWIM = 0x04;   // a swimming place at a water surface (with NAV_WATER)
constexpr uint8_t NAV_LEDGE = 0x08;  // open space without floor one cell away
constexpr uint8_t NAV_HOME = 0x10;   // some path leads into the largest area

enum NavLinkKind : uint8_t {
  NAV_LINK_WALK = 0,
  NAV_LINK_JUMP = 1,
  NAV_LINK_DROP = 2,
  NAV_LINK_LADDER = 3,
  NAV_LINK_SWIM = 4,
};

// Ticks the build gives a walk, jump or drop to reach its target. A bot
// gives such a link up no sooner: one that needs longer was never proven,
// and one proven is not abandoned while it may still come off.
constexpr int32_t NAV_PROOF_TICKS = 160;

// The half width of the box around a player that a teleport trigger must not
// touch: teleporting mid-link would put the player somewhere else entirely.
constexpr float NAV_TELEPORT_MARGIN = 40.0f;

// How far off a node the build starts the runs that prove its jumps, drops
// and simulated walks; a bot lined up this close has the start they proved.
constexpr float NAV_PROOF_OFFSET = 3.0f;

// The words of the link kinds, in kind order, as the bot log lines print them.
constexpr std::array<const char*, 5> NAV_LINK_WORDS = {"walk", "jump", "drop", "ladder", "swim"};

// Filled by whoever starts a build.
struct NavSettings {
  float cell_size = 32.0f;
  float max_drop = 210.0f;  // largest fall a link may contain; bot_max_drop
};

struct NavBuildStats {
  uint64_t places = 0;
  uint64_t links = 0;
  uint64_t simulations = 0;  // movement simulations run by the whole build
  uint64_t ladder_links = 0;
  uint64_t islands = 0;
  std::array<uint64_t, 5> spots_by_kind{};  // hiding spots per cover kind; [0] stays 0
  // Why the grid was left empty, one "QM-BOT-0N ..." line; empty when it was
  // built (or the world has nothing to stand on).
  std::string refused;
  uint8_t stopped = 0;  // the build was told to stop and left the grid unfinished
};

// Places the path searches may close in one server tick. A search that does
// not end within the tick's share goes on in the shares of the ticks after,
// and no other search starts until it has ended, so path work stays bounded
// in every single tick whatever the map.
constexpr int32_t NAV_PATH_TICK_BUDGET = 1200;
// A search that failed is not run again between the same places for this
// long; most failures explore everything the start can reach.
constexpr uint32_t NAV_PATH_FAILURE_TICKS = 100;
constexpr size_t NAV_PATH_FAILURE_SLOTS = 64;
// Found paths are kept this long for a bot that asks again: a plan that had
// to wait for a search runs again from its start and asks for the same ones.
constexpr size_t NAV_PATH_RESULTS = 8;
constexpr uint32_t NAV_PATH_RESULT_TICKS = 1000;
// The longest path kept; a longer one counts as not found, as one that would
// not fit the asker's path does.
constexpr size_t NAV_PATH_RESULT_NODES = 4096;
// Links a search carried over ticks keeps out of its way; more avoided links
// than this and the search must end within its first tick.
constexpr size_t NAV_PATH_AVOID_MAX = 8;

struct NavPathFailure {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t avoid = 0;  // mix of the avoided links
  uint32_t until = 0;  // tick; 0 an empty slot
};

struct NavPathResult {
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t avoid = 0;    // mix of the avoided links
  uint32_t costs = 0;    // NavGrid::path_costs when it was found
  uint32_t until = 0;    // tick; 0 an empty slot
  std::vector<uint32_t> nodes;  // as nav_path hands it out; capacity NAV_PATH_RESULT_NODES
};

enum NavPathJobState : uint8_t {
  NAV_JOB_NONE = 0,
  NAV_JOB_RUNNING = 1,  // goes on at the next tick's share
  NAV_JOB_ENDED = 2,    // ended: its asker plans first, this tick and, if the share ran out, the next
};

// The one search carried over ticks; its open list and per-place entries
// stay in the grid's scratch meanwhile.
struct NavPathJob {
  uint8_t state = NAV_JOB_NONE;
  uint32_t asker = 0;
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t avoid_mix = 0;
  uint32_t costs = 0;
  uint32_t ended_tick = 0;
  std::array<uint32_t, NAV_PATH_AVOID_MAX> avoid{};
  uint32_t avoid_count = 0;
};

struct NavNode {
  // Centre of the hull standing (or swimming) there; the feet are 36 below
  // it, or 18 with NAV_DUCK.
  Vec3 pos;
  uint32_t first_link = 0;
  uint16_t link_count = 0;  // a node keeps at most 65535 links
  uint8_t flags = 0;
  uint32_t island = 0;  // nodes joined by links either way share it
  uint32_t area = 0;    // strongly connected set, named by one of its nodes
};

inline bool nav_node_swims(const NavNode& n) { return (n.flags & NAV_SWIM) != 0; }

struct NavLink {
  uint32_t to = 0;
  float cost = 0.0f;  // what the path search adds up
  uint8_t kind = NAV_LINK_WALK;
  uint8_t crouch = 0;     // taken ducked, or a crouch-jump
  uint8_t simulated = 0;  // proven by the movement tick from offset starts
  uint16_t ladder = 0;    // index into NavGrid::ladders for a ladder link
};

struct NavLadder {
  Vec3 centre;         // of the ladder entity's bounds
  float yaw = 0.0f;    // from the stand point toward the ladder: 0, 90, 180 or -90
  float stand_x = 0.0f;  // where a climber stands in front of it
  float stand_y = 0.0f;
  float stand_z = 0.0f;  // hull centre of a player standing at its foot
};

struct NavSpot {
  uint32_t node = 0;
  uint8_t kind = 0;   // cover kind 1 to 4
  uint8_t grade = 0;  // 2 or 3
  float facing = 0.0f;  // degrees, toward the open side
  uint32_t holder = 0;  // player id of the bot holding it; 0 free
};

struct NavGrid {
  std::vector<NavNode> nodes;  // by cell index; within a cell in the order found
  std::vector<NavLink> links;  // each node's links contiguous, in node order
  std::vector<NavLadder> ladders;
  float cell_size = 32.0f;
  float origin_x = 0.0f;  // lower corner of cell (0, 0)
  float origin_y = 0.0f;
  int32_t columns = 0;
  int32_t rows = 0;
  // columns x rows + 1 running sums: cell c (column + row x columns) holds
  // nodes cell_first[c] up to, not including, cell_first[c + 1].
  std::vector<uint32_t> cell_first;
  std::vector<NavSpot> spots;
  std::vector<uint32_t> node_spot;      // per node: its spot, or NAV_NO_SPOT
  std::vector<uint8_t> link_failures;   // per link: failures reported, 0 to 10
  // Per area id (a node index, so one entry per node).
  std::vector<uint32_t> area_exit_from;
  std::vector<uint32_t> area_exit_toward;
  std::vector<std::vector<uint32_t>> area_ledges;
  // Path-search scratch per node, never cleared: entries count only when
  // they equal the current stamp.
  std::vector<float> path_g;
  std::vector<uint32_t> path_parent;
  std::vector<uint32_t> path_open;
  std::vector<uint32_t> path_closed;
  std::vector<float> path_h;
  uint32_t path_stamp = 0;
  std::vector<uint32_t> path_heap;  // capacity: one push per link, plus one
  // Off until the server tick first refills it: tests and tools search freely.
  uint8_t path_budget_on = 0;
  uint8_t path_starved = 0;  // the last search was refused or put off for want of budget
  int32_t path_budget = 0;   // places left to close this tick
  uint32_t path_tick = 0;
  uint32_t path_asker = 0;   // player id of the bot whose plan runs now
  uint32_t path_costs = 0;   // counts changes of link_failures, so kept paths know they are stale
  std::array<NavPathFailure, NAV_PATH_FAILURE_SLOTS> path_failures{};  // a ring, the oldest overwritten
  uint32_t path_failure_next = 0;
  std::array<NavPathResult, NAV_PATH_RESULTS> path_results{};  // a ring, the oldest overwritten
  uint32_t path_result_next = 0;
  NavPathJob path_job;
  // Which areas lead into which (each area once, by a number of its own), so
  // a search between areas that cannot reach each other fails at once
  // instead of closing everything its start reaches. Empty until the areas
  // are found; then area_number has one entry per node, indexed by area id.
  std::vector<uint32_t> area_number;
  std::vector<uint32_t> area_next_first;  // area count + 1 running sums into area_next
  std::vector<uint32_t> area_next;
  std::vector<uint32_t> area_seen;        // per area number: the stamp of the last walk that met it
  std::vector<uint32_t> area_queue;       // capacity: the area count
  uint32_t area_stamp = 0;

  NavGrid() = default;
  NavGrid(const NavGrid&) = delete;
  NavGrid& operator=(const NavGrid&) = delete;
  NavGrid(NavGrid&& other) noexcept;
  NavGrid& operator=(NavGrid&& other) noexcept;
};

// Feet height of a node: its hull centre less the hull's half height.
float nav_node_feet(const NavNode& node);

// The cell holding (x, y); false when it lies outside the grid.
bool nav_cell_of(const NavGrid& grid, float x, float y, int32_t* column, int32_t* row);

// The node with the lowest score(node) among the (2 radius + 1)^2 cells
// around p's cell, walked in cell order and clamped to the grid, so a huge
// radius costs no more than the whole grid. The first of equal scores wins;
// a score that is not below `worst` (infinity, NaN) never does. NAV_NO_SPOT
// when nothing wins, p is outside the grid, radius is negative or the grid's
// cells were never filled in.
template <typename Score>
uint32_t nav_best_within(const NavGrid& grid, Vec3 p, int radius, float worst, Score score) {
  int32_t column = 0;
  int32_t row = 0;
  if (radius < 0 || !nav_cell_of(grid, p.x, p.y, &column, &row)) return NAV_NO_SPOT;
  if (grid.cell_first.size() != static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows) + 1) {
    return NAV_NO_SPOT;
  }
  uint32_t best = NAV_NO_SPOT;
  float best_score = worst;
  const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(row) - radius);
  const int64_t r1 = std::min<int64_t>(grid.rows - 1, static_cast<int64_t>(row) + radius);
  const int64_t c0 = std::max<int64_t>(0, static_cast<int64_t>(column) - radius);
  const int64_t c1 = std::min<int64_t>(grid.columns - 1, static_cast<int64_t>(column) + radius);
  for (int64_t r = r0; r <= r1; ++r) {
    for (int64_t c = c0; c <= c1; ++c) {
      const size_t cell = static_cast<size_t>(c + r * grid.columns);
      for (uint32_t i = grid.cell_first[cell]; i < grid.cell_first[cell + 1]; ++i) {
        const float s = score(grid.nodes[i]);
        if (s < best_score) {
          best_score = s;
          best = i;
        }
      }
    }
  }
  return best;
}

// Nearest node to p among the (2 radius + 1)^2 cells around p's cell, at
// most 40 units above or below it; height counts four times. NAV_NO_SPOT
// when there is none, p is outside the grid or radius is negative.
uint32_t nav_nearest_within(const NavGrid& grid, Vec3 p, int radius);
uint32_t nav_nearest(const NavGrid& grid, Vec3 p);  // radius 1

}  // namespace qm
