#include "server/nav_exits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <vector>

#include "core/angles.h"
#include "server/nav_build.h"
#include "server/nav_links.h"
#include "server/nav_move.h"
#include "sim/move_state.h"
#include "sim/pmove.h"

namespace qm {

namespace {

constexpr int EXIT_REACH_CELLS = 6;     // how far from a ledge a landing may be looked for
constexpr float EXIT_MIN_DROP = 8.0f;   // a target must lie at least this far below the ledge
constexpr float EXIT_DROP_WEIGHT = 0.25f;
constexpr size_t EXIT_TRIES = 12;       // candidates walked per area
constexpr int EXIT_REPEATS = 4;
constexpr uint32_t WALK_TICKS = 200;
constexpr float LANDED_BELOW = 4.0f;    // feet this far under the ledge's count as down
constexpr float TRIGGER_REACH = 40.0f;  // half width of the box kept clear of teleports

std::vector<uint32_t> cell_of_nodes(const NavGrid& grid) {
  std::vector<uint32_t> cell(grid.nodes.size(), 0);
  for (size_t c = 0; c + 1 < grid.cell_first.size(); ++c) {
    const uint32_t end = std::min<uint32_t>(grid.cell_first[c + 1], static_cast<uint32_t>(cell.size()));
    for (uint32_t i = grid.cell_first[c]; i < end; ++i) cell[i] = static_cast<uint32_t>(c);
  }
  return cell;
}

// Home nodes up to six cells out from the ledge's cell along the eight
// directions that lie low enough to drop to.
void add_candidates(const NavGrid& grid, uint32_t ledge, uint32_t cell, std::vector<Exit>* out) {
  const NavNode& from = grid.nodes[ledge];
  const float from_feet = nav_node_feet(from);
  const int32_t row = static_cast<int32_t>(cell / static_cast<uint32_t>(grid.columns));
  const int32_t column = static_cast<int32_t>(cell % static_cast<uint32_t>(grid.columns));
  for (int32_t dr = -1; dr <= 1; ++dr) {
    for (int32_t dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      for (int32_t k = 1; k <= EXIT_REACH_CELLS; ++k) {
        const int32_t r = row + dr * k;
        const int32_t c = column + dc * k;
        if (r < 0 || r >= grid.rows || c < 0 || c >= grid.columns) break;
        const size_t at = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(grid.columns);
        for (uint32_t m = grid.cell_first[at]; m < grid.cell_first[at + 1]; ++m) {
          const NavNode& to = grid.nodes[m];
          if ((to.flags & NAV_HOME) == 0 || (to.flags & NAV_SWIM) != 0) continue;
          const float drop = from_feet - nav_node_feet(to);
          if (!(drop >= EXIT_MIN_DROP)) continue;
          const float dx = to.pos.x - from.pos.x;
          const float dy = to.pos.y - from.pos.y;
          out->push_back(Exit{EXIT_DROP_WEIGHT * drop + std::sqrt(dx * dx + dy * dy), ledge, m});
        }
      }
    }
  }
}

bool exit_touches_teleport(const GameWorld& world, Vec3 origin, float half_height) {
  const Vec3 half{TRIGGER_REACH, TRIGGER_REACH, half_height};
  for (const TeleportTrigger& trigger : world.teleports) {
    if (box_touches_brush(trigger.brush, origin, half)) return true;
  }
  return false;
}

// Walks off the candidate's ledge toward its target; true when the player
// lands in another area that is home or already has a way out.
bool walk_off(const NavGrid& grid, const GameWorld& world, const CollisionWorld& local, const MoveVars& vars,
              uint32_t area, const Exit& exit) {
  const NavNode& from = grid.nodes[exit.from];
  const NavNode& to = grid.nodes[exit.to];
  const float from_feet = nav_node_feet(from);
  const double yaw = det_atan2_deg(static_cast<double>(to.pos.y - from.pos.y),
                                   static_cast<double>(to.pos.x - from.pos.x));
  MoveState state = pmove_spawn(vars, local, from.pos, static_cast<float>(yaw));
  state.origin = from.pos;
  if ((from.flags & NAV_DUCK) != 0) {
    // As a player who has finished ducking.
    state.hull = HULL_DUCK;
    state.ducked = 1;
    state.view_height = vars.view_height_duck;
  }
  MoveEvents events;
  for (uint32_t tick = 0; tick < WALK_TICKS; ++tick) {
    const MoveInput input = nav_exit_steer(grid, state, exit.to, tick);
    events.count = 0;
    pmove_tick(vars, local, input, state, events, std::span<const CollisionBrush>{});
    const float half = HULL_HALF[state.hull].z;
    if (exit_touches_teleport(world, state.origin, half)) return false;
    if (state.ground_entity != -1 && state.origin.z - half < from_feet - LANDED_BELOW) {
      const uint32_t landed = nav_nearest_within(grid, state.origin, 1);
      if (landed == NAV_NO_SPOT) return false;
      const uint32_t other = grid.nodes[landed].area;
      if (other == area) return false;
      return (grid.nodes[landed].flags & NAV_HOME) != 0 ||
             (other < grid.area_exit_from.size() && grid.area_exit_from[other] != NAV_NO_SPOT);
    }
  }
  return false;
}

}  // namespace

uint64_t nav_find_exits(NavGrid& grid, const GameWorld& world, const MoveVars& vars, uint32_t workers) {
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  grid.area_exit_from.assign(n, NAV_NO_SPOT);
  grid.area_exit_toward.assign(n, NAV_NO_SPOT);
  grid.area_ledges.assign(n, {});
  if (n == 0 || grid.columns <= 0 || grid.rows <= 0) return 0;

  const std::vector<uint32_t> cells = cell_of_nodes(grid);
  std::vector<std::vector<Exit>> candidates(n);
  for (uint32_t i = 0; i < n; ++i) {
    const NavNode& node = grid.nodes[i];
    if ((node.flags & NAV_LEDGE) == 0 || (node.flags & (NAV_SWIM | NAV_HOME)) != 0) continue;
    if (node.area >= n) continue;
    grid.area_ledges[node.area].push_back(i);
    add_candidates(grid, i, cells[i], &candidates[node.area]);
  }
  // Stable, so that equal costs keep the order in which they were found.
  for (std::vector<Exit>& list : candidates) {
    std::stable_sort(list.begin(), list.end(), [](const Exit& a, const Exit& b) { return a.cost < b.cost; });
  }

  // An area whose way out leads into an area that has one of its own is
  // found in the next round, once that other area's exit is known.
  const float margin = static_cast<float>(EXIT_REACH_CELLS) * grid.cell_size + NAV_LOCAL_MARGIN;
  std::atomic<uint64_t> walks{0};
  std::vector<uint32_t> found(n, NAV_NO_SPOT);  // per area: the candidate that worked
  for (int repeat = 0; repeat < EXIT_REPEATS; ++repeat) {
    std::fill(found.begin(), found.end(), NAV_NO_SPOT);
    nav_workers_run(workers, n, [&](uint32_t area) {
      const std::vector<Exit>& list = candidates[area];
      if (list.empty() || grid.area_exit_from[area] != NAV_NO_SPOT) return;
      const size_t tries = std::min(list.size(), EXIT_TRIES);
      float x0 = grid.nodes[list[0].from].pos.x;
      float y0 = grid.nodes[list[0].from].pos.y;
      float x1 = x0;
      float y1 = y0;
      for (size_t k = 1; k < tries; ++k) {
        const Vec3 p = grid.nodes[list[k].from].pos;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
      CollisionWorld local;
      nav_local_world(world.solid, x0 - margin, y0 - margin, x1 + margin, y1 + margin, &local);
      for (size_t k = 0; k < tries; ++k) {
        walks.fetch_add(1);
        if (walk_off(grid, world, local, vars, area, list[k])) {
          found[area] = static_cast<uint32_t>(k);
          return;
        }
      }
    });
    uint32_t new_exits = 0;
    for (uint32_t area = 0; area < n; ++area) {
      if (found[area] == NAV_NO_SPOT || grid.area_exit_from[area] != NAV_NO_SPOT) continue;
      const Exit& exit = candidates[area][found[area]];
      grid.area_exit_from[area] = exit.from;
      grid.area_exit_toward[area] = exit.to;
      ++new_exits;
    }
    if (new_exits == 0) break;
  }
  return walks.load();
}

}  // namespace qm
