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

// Whether some chain of links may lead from `from`'s area into `to`'s: a walk
// over the areas, which are few next to the places. Without areas (a grid
// laid out by hand) every pair may.
bool areas_connect(NavGrid& grid, uint32_t from, uint32_t to) {
  const size_t n = grid.nodes.size();
  if (grid.area_number.size() != n || grid.area_next_first.empty()) return true;
  const uint32_t area_from = grid.nodes[from].area;
  const uint32_t area_to = grid.nodes[to].area;
  if (area_from == area_to) return true;
  if (area_from >= n || area_to >= n) return true;
  const uint32_t start = grid.area_number[area_from];
  const uint32_t goal = grid.area_number[area_to];
  const size_t areas = grid.area_seen.size();
  if (start >= areas || goal >= areas || grid.area_next_first.size() != areas + 1) return true;
  grid.area_stamp += 1;
  if (grid.area_stamp == 0) {
    std::fill(grid.area_seen.begin(), grid.area_seen.end(), 0u);
    grid.area_stamp = 1;
  }
  const uint32_t stamp = grid.area_stamp;
  // Each area enters the queue once, so it never grows past its capacity.
  grid.area_queue.clear();
  grid.area_queue.push_back(start);
  grid.area_seen[start] = stamp;
  for (size_t head = 0; head < grid.area_queue.size(); ++head) {
    const uint32_t a = grid.area_queue[head];
    for (uint32_t k = grid.area_next_first[a]; k < grid.area_next_first[a + 1] && k < grid.area_next.size(); ++k) {
      const uint32_t b = grid.area_next[k];
      if (b >= areas || grid.area_seen[b] == stamp) continue;
      if (b == goal) return true;
      grid.area_seen[b] = stamp;
      grid.area_queue.push_back(b);
    }
  }
  return false;
}

// The A* state lives in the grid's scratch, so a search can stop after a
// number of places and go on later exactly where it stopped.
void search_open(NavGrid& grid, uint32_t from, uint32_t to) {
  grid.path_stamp += 1;
  if (grid.path_stamp == 0) {
    // After 2^32 - 1 searches old entries could equal a new stamp again.
    std::fill(grid.path_open.begin(), grid.path_open.end(), 0u);
    std::fill(grid.path_closed.begin(), grid.path_closed.end(), 0u);
    grid.path_stamp = 1;
  }
  const uint32_t stamp = grid.path_stamp;
  OpenList open{grid.path_heap, grid.path_g, grid.path_h};
  grid.path_g[from] = 0.0f;
  grid.path_h[from] = vec3_distance(grid.nodes[from].pos, grid.nodes[to].pos);
  grid.path_open[from] = stamp;
  grid.path_parent[from] = from;
  grid.path_heap.clear();
  // The heap never reallocates: one push per link plus the start fits the
  // capacity the build reserved, and a push beyond it is dropped.
  if (grid.path_heap.size() < grid.path_heap.capacity()) open.push(from);
}

struct SearchRun {
  bool ended = false;  // reached `to`, or nothing is left open
  int64_t closed = 0;
};

// Closes at most `allowed` places of the search that search_open began.
SearchRun search_run(NavGrid& grid, uint32_t to, std::span<const uint32_t> avoid, int64_t allowed) {
  const size_t node_count = grid.nodes.size();
  const uint32_t stamp = grid.path_stamp;
  const Vec3 goal = grid.nodes[to].pos;
  OpenList open{grid.path_heap, grid.path_g, grid.path_h};
  const bool counted = !grid.link_failures.empty();
  SearchRun run;
  while (!grid.path_heap.empty()) {
    if (run.closed == allowed) return run;
    const uint32_t n = open.pop();
    if (grid.path_closed[n] == stamp) continue;  // a stale entry of a re-opened node
    ++run.closed;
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
  run.ended = true;
  return run;
}

// The ended search's path into *path (empty when from == to). False, with
// *path empty, when `to` was not reached or the path would not fit.
bool search_path(NavGrid& grid, uint32_t from, uint32_t to, std::vector<uint32_t>* path) {
  path->clear();
  if (grid.path_closed[to] != grid.path_stamp) return false;
  // Parents of closed nodes never change, and every parent was closed before
  // its child, so the walk back ends at `from`; the step bound only guards a
  // grid that was tampered with.
  const size_t node_count = grid.nodes.size();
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

const NavPathResult* kept_path(const NavGrid& grid, uint32_t from, uint32_t to, uint32_t avoid) {
  for (const NavPathResult& r : grid.path_results) {
    if (r.until > grid.path_tick && r.from == from && r.to == to && r.avoid == avoid && r.costs == grid.path_costs) {
      return &r;
    }
  }
  return nullptr;
}

bool reached(const NavGrid& grid, uint32_t to) { return grid.path_closed[to] == grid.path_stamp; }

// Keeps the path of an ended search that reached `to` for a later ask; null
// when it is longer than a kept path may be.
const NavPathResult* keep_path(NavGrid& grid, uint32_t from, uint32_t to, uint32_t avoid) {
  NavPathResult& r = grid.path_results[grid.path_result_next % NAV_PATH_RESULTS];
  r.until = 0;
  if (!search_path(grid, from, to, &r.nodes)) return nullptr;
  r.from = from;
  r.to = to;
  r.avoid = avoid;
  r.costs = grid.path_costs;
  r.until = grid.path_tick + NAV_PATH_RESULT_TICKS;
  grid.path_result_next = (grid.path_result_next + 1) % NAV_PATH_RESULTS;
  return &r;
}

bool hand_out(const NavPathResult& r, std::vector<uint32_t>* path) {
  if (r.nodes.size() > path->capacity()) return false;
  path->assign(r.nodes.begin(), r.nodes.end());
  return true;
}

}  // namespace

void nav_path_scratch(NavGrid& grid) {
  const size_t node_count = grid.nodes.size();
  grid.link_failures.assign(grid.links.size(), 0);
  grid.path_g.assign(node_count, 0.0f);
  grid.path_parent.assign(node_count, 0);
  grid.path_open.assign(node_count, 0);
  grid.path_closed.assign(node_count, 0);
  grid.path_h.assign(node_count, 0.0f);
  grid.path_heap.reserve(grid.links.size() + 1);
  for (NavPathResult& r : grid.path_results) r.nodes.reserve(NAV_PATH_RESULT_NODES);
}

void nav_path_budget_tick(NavGrid& grid, uint32_t tick) {
  grid.path_budget_on = 1;
  grid.path_tick = tick;
  grid.path_budget = NAV_PATH_TICK_BUDGET;
  NavPathJob& job = grid.path_job;
  // An asker that never came back for its search (it died, or plans no
  // more) holds the others up for one tick at most.
  if (job.state == NAV_JOB_ENDED && tick > job.ended_tick + 1) job.state = NAV_JOB_NONE;
  if (job.state != NAV_JOB_RUNNING) return;
  // Stale costs would give a path a fresh search might not: start again.
  if (job.costs != grid.path_costs || job.from >= grid.nodes.size() || job.to >= grid.nodes.size()) {
    job.state = NAV_JOB_NONE;
    return;
  }
  const std::span<const uint32_t> avoid(job.avoid.data(), job.avoid_count);
  const SearchRun run = search_run(grid, job.to, avoid, grid.path_budget);
  grid.path_budget = static_cast<int32_t>(grid.path_budget - run.closed);
  if (!run.ended) return;
  // Its asker comes back for it from the kept paths; one too long to keep
  // could never be handed out, so it counts as failed.
  if (!reached(grid, job.to) || keep_path(grid, job.from, job.to, job.avoid_mix) == nullptr) {
    remember_failure(grid, job.from, job.to, job.avoid_mix);
  }
  job.state = NAV_JOB_ENDED;
  job.ended_tick = tick;
}

bool nav_path_budget_left(const NavGrid& grid) {
  if (grid.path_budget_on == 0) return true;
  const NavPathJob& job = grid.path_job;
  if (job.state == NAV_JOB_RUNNING) return false;
  if (job.state == NAV_JOB_ENDED) return job.asker == grid.path_asker;
  return grid.path_budget > 0;
}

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
  if (grid.path_budget_on == 0) {
    search_open(grid, from, to);
    search_run(grid, to, avoid, std::numeric_limits<int64_t>::max());
    return search_path(grid, from, to, path);
  }

  const uint32_t key = avoid_mix(avoid);
  NavPathJob& job = grid.path_job;
  // The asker takes the answer of its carried search: the others may search
  // again, unless the search used up the tick's share, when the asker keeps
  // its turn into the next tick, so that the rest of its plan comes before
  // anyone else's searches push its kept paths out.
  if (job.state == NAV_JOB_ENDED && job.asker == grid.path_asker && job.from == from && job.to == to &&
      job.avoid_mix == key && grid.path_budget > 0) {
    job.state = NAV_JOB_NONE;
  }
  if (failed_lately(grid, from, to, key)) return false;
  if (const NavPathResult* kept = kept_path(grid, from, to, key)) return hand_out(*kept, path);
  if (job.state == NAV_JOB_RUNNING || (job.state == NAV_JOB_ENDED && job.asker != grid.path_asker) ||
      grid.path_budget <= 0) {
    grid.path_starved = 1;
    return false;
  }
  // The asker of an ended search goes on with a search of its own.
  job.state = NAV_JOB_NONE;
  if (!areas_connect(grid, from, to)) {
    remember_failure(grid, from, to, key);
    return false;
  }

  search_open(grid, from, to);
  const SearchRun run = search_run(grid, to, avoid, grid.path_budget);
  grid.path_budget = static_cast<int32_t>(grid.path_budget - run.closed);
  if (run.ended) {
    if (!reached(grid, to)) {
      remember_failure(grid, from, to, key);
      return false;
    }
    // A path too long to keep is handed out straight from the scratch.
    const NavPathResult* kept = keep_path(grid, from, to, key);
    return kept != nullptr ? hand_out(*kept, path) : search_path(grid, from, to, path);
  }
  if (avoid.size() > NAV_PATH_AVOID_MAX) {
    // Too many links to carry over: as good as failed.
    remember_failure(grid, from, to, key);
    return false;
  }
  job.state = NAV_JOB_RUNNING;
  job.asker = grid.path_asker;
  job.from = from;
  job.to = to;
  job.avoid_mix = key;
  job.costs = grid.path_costs;
  std::copy(avoid.begin(), avoid.end(), job.avoid.begin());
  job.avoid_count = static_cast<uint32_t>(avoid.size());
  grid.path_starved = 1;
  return false;
}

bool nav_link_failed(NavGrid& grid, uint32_t link) {
  if (link >= grid.link_failures.size()) return false;
  const uint8_t count = grid.link_failures[link];
  if (count >= FAILURE_CAP) return false;
  grid.link_failures[link] = static_cast<uint8_t>(count + 1);
  grid.path_costs += 1;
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
