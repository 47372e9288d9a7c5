#include "server/nav_path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/vec3.h"

namespace qm {

namespace {

// A link's cost is multiplied by 1 + this per failure reported for it.
constexpr float FAILURE_COST_STEP = 3.0f;
constexpr uint8_t FAILURE_CAP = 10;

// The open list is a binary heap with the smallest f = g + h on top. It is
// written out rather than taken from <algorithm> because a node re-opened at
// a lower g changes the key of an entry already in the heap; the plain sift
// steps below stay well defined then, and give the same order on every
// standard library.
struct OpenList {
  std::vector<uint32_t>& heap;
  const std::vector<float>& g;
  const std::vector<float>& h;

  // a sorts below b: b comes out first.
  bool below(uint32_t a, uint32_t b) const { return g[a] + h[a] > g[b] + h[b]; }

  void push(uint32_t node) {
    heap.push_back(node);
    size_t i = heap.size() - 1;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!below(heap[parent], heap[i])) break;
      std::swap(heap[parent], heap[i]);
      i = parent;
    }
  }

  uint32_t pop() {
    const uint32_t top = heap.front();
    heap.front() = heap.back();
    heap.pop_back();
    const size_t n = heap.size();
    size_t i = 0;
    for (;;) {
      const size_t left = 2 * i + 1;
      if (left >= n) break;
      size_t child = left;
      if (left + 1 < n && below(heap[left], heap[left + 1])) child = left + 1;
      if (!below(heap[i], heap[child])) break;
      std::swap(heap[i], heap[child]);
      i = child;
    }
    return top;
  }
};

bool scratch_fits(const NavGrid& grid) {
  const size_t n = grid.nodes.size();
  return grid.path_g.size() >= n && grid.path_parent.size() >= n && grid.path_open.size() >= n &&
         grid.path_closed.size() >= n && grid.path_h.size() >= n;
}

uint32_t avoid_mix(std::span<const uint32_t> avoid) {
  uint32_t h = 2166136261u;
  for (uint32_t link : avoid) h = (h ^ link) * 16777619u;
  return h;
}

bool failed_lately(const NavGrid& grid, uint32_t from, uint32_t to, uint32_t avoid) {
  for (const NavPathFailure& f : grid.path_failures) {
    if (f.until > grid.path_tick && f.from == from && f.to == to && f.avoid == avoid) return true;
  }
  return false;
}

void remember_failure(NavGrid& grid, uint32_t from, uint32_t to, uint32_t avoid) {
  NavPathFailure& f = grid.path_failures[grid.path_failure_next % NAV_PATH_FAILURE_SLOTS];
  f = NavPathFailure{from, to, avoid, grid.path_tick + NAV_PATH_FAILURE_TICKS};
  grid.path_failure_next = (grid.path_failure_next + 1) % NAV_PATH_FAILURE_SLOTS;
}

}  // namespace

void nav_path_budget_tick(NavGrid& grid, uint32_t tick) {
  grid.path_budget_on = 1;
  grid.path_tick = tick;
  grid.path_budget = std::min(grid.path_budget + NAV_PATH_TICK_BUDGET, NAV_PATH_TICK_BUDGET);
}

bool nav_path_budget_left(const NavGrid& grid) { return grid.path_budget_on == 0 || grid.path_budget > 0; }

uint32_t nav_nearest_home(const NavGrid& grid, Vec3 p, int radius, float max_rise) {
  return nav_best_within(grid, p, radius, 1e18f, [p, max_rise](const NavNode& node) {
    if ((node.flags & NAV_HOME) == 0 || (node.flags & NAV_SWIM) != 0) return std::numeric_limits<float>::infinity();
    const float dz = node.pos.z - p.z;
    if (!(dz <= max_rise)) return std::numeric_limits<float>::infinity();
    const float dx = node.pos.x - p.x;
    const float dy = node.pos.y - p.y;
    return 0.25f * (dz * dz) + dx * dx + dy * dy;
  });
}

bool nav_path(NavGrid& grid, uint32_t from, uint32_t to, std::vector<uint32_t>* path,
              std::span<const uint32_t> avoid) {
  if (path == nullptr) return false;
  path->clear();
  const size_t node_count = grid.nodes.size();
  if (from >= node_count || to >= node_count) return false;
  if (grid.nodes[from].island != grid.nodes[to].island) return false;
  if (!scratch_fits(grid)) return false;
  const bool budgeted = grid.path_budget_on != 0;
  const uint32_t avoid_key = budgeted ? avoid_mix(avoid) : 0;
  int64_t allowed = std::numeric_limits<int64_t>::max();
  bool full_allowance = true;
  if (budgeted) {
    if (failed_lately(grid, from, to, avoid_key)) return false;
    if (grid.path_budget <= 0) {
      grid.path_starved = 1;
      return false;
    }
    allowed = static_cast<int64_t>(grid.path_budget) + NAV_PATH_DEBT_MAX;
    full_allowance = grid.path_budget >= NAV_PATH_TICK_BUDGET;
  }

  grid.path_stamp += 1;
  if (grid.path_stamp == 0) {
    // After 2^32 - 1 searches old entries could equal a new stamp again.
    std::fill(grid.path_open.begin(), grid.path_open.end(), 0u);
    std::fill(grid.path_closed.begin(), grid.path_closed.end(), 0u);
    grid.path_stamp = 1;
  }
  const uint32_t stamp = grid.path_stamp;
  const Vec3 goal = grid.nodes[to].pos;

  OpenList open{grid.path_heap, grid.path_g, grid.path_h};
  grid.path_g[from] = 0.0f;
  grid.path_h[from] = vec3_distance(grid.nodes[from].pos, goal);
  grid.path_open[from] = stamp;
  grid.path_parent[from] = from;
  grid.path_heap.clear();
  // The heap never reallocates: one push per link plus the start fits the
  // capacity the build reserved, and a push beyond it is dropped.
  if (grid.path_heap.size() < grid.path_heap.capacity()) open.push(from);

  const bool counted = !grid.link_failures.empty();
  int64_t closed = 0;
  bool cut = false;
  while (!grid.path_heap.empty()) {
    const uint32_t n = open.pop();
    if (grid.path_closed[n] == stamp) continue;  // a stale entry of a re-opened node
    if (closed == allowed) {
      cut = true;
      break;
    }
    ++closed;
    grid.path_closed[n] = stamp;
    if (n == to) break;

    const NavNode& node = grid.nodes[n];
    for (uint32_t k = 0; k < node.link_count; ++k) {
      const uint32_t i = node.first_link + k;
      if (i >= grid.links.size()) break;
      if (std::find(avoid.begin(), avoid.end(), i) != avoid.end()) continue;
      const NavLink& link = grid.links[i];
      const uint32_t t = link.to;
      if (t >= node_count) continue;
      float multiplier = 1.0f;
      if (counted) {
        const uint8_t failures = i < grid.link_failures.size() ? grid.link_failures[i] : 0;
        multiplier = 1.0f + FAILURE_COST_STEP * static_cast<float>(failures);
      }
      if (grid.path_closed[t] == stamp) continue;
      const float g = grid.path_g[n] + multiplier * link.cost;
      if (grid.path_open[t] == stamp) {
        if (!(g < grid.path_g[t])) continue;
      } else {
        grid.path_h[t] = vec3_distance(grid.nodes[t].pos, goal);
      }
      grid.path_open[t] = stamp;
      grid.path_g[t] = g;
      grid.path_parent[t] = n;
      if (grid.path_heap.size() < grid.path_heap.capacity()) open.push(t);
    }
  }

  if (budgeted) grid.path_budget = static_cast<int32_t>(grid.path_budget - closed);
  if (grid.path_closed[to] != stamp) {
    // A search cut short with less than a whole tick's share is tried again
    // later; one that ran out of the most any search gets is as good as failed.
    if (cut && !full_allowance) {
      grid.path_starved = 1;
    } else if (budgeted) {
      remember_failure(grid, from, to, avoid_key);
    }
    return false;
  }
  // Parents of closed nodes never change, and every parent was closed before
  // its child, so the walk back ends at `from`; the step bound only guards a
  // grid that was tampered with.
  uint32_t node = to;
  for (size_t steps = 0; node != from; ++steps) {
    if (path->size() == path->capacity() || steps >= node_count) {
      path->clear();
      return false;
    }
    path->push_back(node);
    node = grid.path_parent[node];
  }
  std::reverse(path->begin(), path->end());
  return true;
}

bool nav_link_failed(NavGrid& grid, uint32_t link) {
  if (link >= grid.link_failures.size()) return false;
  const uint8_t count = grid.link_failures[link];
  if (count >= FAILURE_CAP) return false;
  grid.link_failures[link] = static_cast<uint8_t>(count + 1);
  return count + 1 == FAILURE_CAP;
}

const NavLink* nav_link(const NavGrid& grid, uint32_t from, uint32_t to) {
  if (from >= grid.nodes.size()) return nullptr;
  const NavNode& node = grid.nodes[from];
  for (uint32_t k = 0; k < node.link_count; ++k) {
    const size_t i = static_cast<size_t>(node.first_link) + k;
    if (i >= grid.links.size()) return nullptr;
    if (grid.links[i].to == to) return &grid.links[i];
  }
  return nullptr;
}

}  // namespace qm
