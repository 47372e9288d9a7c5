#include "server/nav_areas.h"

#include <algorithm>
#include <vector>

#include "server/nav_exits.h"

namespace qm {

namespace {

constexpr uint32_t UNVISITED = NAV_NO_SPOT;

// Union-find with path halving. A union hangs the second set's root under
// the first's, so which node names a set depends only on the order of the
// unions, which follows node and link order.
struct Sets {
  std::vector<uint32_t> parent;

  explicit Sets(size_t n) : parent(n) {
    for (size_t i = 0; i < n; ++i) parent[i] = static_cast<uint32_t>(i);
  }

  uint32_t find(uint32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }

  void join(uint32_t into, uint32_t other) {
    const uint32_t a = find(into);
    const uint32_t b = find(other);
    if (a != b) parent[b] = a;
  }
};

// Calls fn(link) for each stored link of node i whose target is a node.
template <typename Fn>
void for_links(const NavGrid& grid, uint32_t i, Fn&& fn) {
  const NavNode& node = grid.nodes[i];
  for (uint32_t k = 0; k < node.link_count; ++k) {
    const size_t l = static_cast<size_t>(node.first_link) + k;
    if (l >= grid.links.size()) return;
    if (grid.links[l].to < grid.nodes.size()) fn(grid.links[l]);
  }
}

// The areas each area's links lead into, numbered in order of their naming
// node, each neighbour once, for the path search's quick "no way there".
void link_areas(NavGrid& grid) {
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  grid.area_number.assign(n, NAV_NO_SPOT);
  uint32_t areas = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (grid.nodes[i].area == i) grid.area_number[i] = areas++;
  }
  std::vector<std::vector<uint32_t>> next(areas);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t from = grid.area_number[grid.nodes[i].area];
    for_links(grid, i, [&](const NavLink& link) {
      const uint32_t to = grid.area_number[grid.nodes[link.to].area];
      if (to != from) next[from].push_back(to);
    });
  }
  grid.area_next_first.assign(1, 0);
  grid.area_next.clear();
  for (std::vector<uint32_t>& list : next) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    grid.area_next.insert(grid.area_next.end(), list.begin(), list.end());
    grid.area_next_first.push_back(static_cast<uint32_t>(grid.area_next.size()));
  }
  grid.area_seen.assign(areas, 0);
  grid.area_queue.clear();
  grid.area_queue.reserve(areas);
  grid.area_stamp = 0;
}

uint8_t cover_kind(std::span<const Cover> covers, uint32_t i) {
  return i < covers.size() ? covers[i].kind : uint8_t{NAV_COVER_NONE};
}

}  // namespace

uint64_t nav_find_islands(NavGrid& grid) {
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  Sets sets(n);
  for (uint32_t i = 0; i < n; ++i) for_links(grid, i, [&](const NavLink& link) { sets.join(i, link.to); });
  uint64_t islands = 0;
  for (uint32_t i = 0; i < n; ++i) {
    grid.nodes[i].island = sets.find(i);
    if (grid.nodes[i].island == i) ++islands;
  }
  return islands;
}

void nav_find_areas(NavGrid& grid) {
  // Tarjan's strongly connected components without recursion: a grid of a
  // large map would need a call depth of one frame per node.
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  std::vector<uint32_t> index(n, UNVISITED);
  std::vector<uint32_t> low(n, 0);
  std::vector<uint8_t> on_stack(n, 0);
  std::vector<uint32_t> members;
  struct Frame {
    uint32_t node;
    uint32_t next;  // the next of its links to follow
  };
  std::vector<Frame> calls;
  uint32_t counter = 0;

  const auto visit = [&](uint32_t v) {
    index[v] = counter;
    low[v] = counter;
    ++counter;
    members.push_back(v);
    on_stack[v] = 1;
    calls.push_back(Frame{v, 0});
  };

  for (uint32_t start = 0; start < n; ++start) {
    if (index[start] != UNVISITED) continue;
    visit(start);
    while (!calls.empty()) {
      const uint32_t v = calls.back().node;
      const NavNode& node = grid.nodes[v];
      const uint32_t k = calls.back().next;
      const size_t l = static_cast<size_t>(node.first_link) + k;
      if (k < node.link_count && l < grid.links.size()) {
        calls.back().next = k + 1;
        const uint32_t w = grid.links[l].to;
        if (w >= n) continue;
        if (index[w] == UNVISITED) {
          visit(w);
        } else if (on_stack[w] != 0) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      calls.pop_back();
      if (low[v] == index[v]) {
        uint32_t w;
        do {
          w = members.back();
          members.pop_back();
          on_stack[w] = 0;
          grid.nodes[w].area = v;
        } while (w != v);
      }
      if (!calls.empty()) {
        const uint32_t u = calls.back().node;
        low[u] = std::min(low[u], low[v]);
      }
    }
  }
  link_areas(grid);
}

void nav_find_spots(NavGrid& grid, std::span<const Cover> covers, std::array<uint64_t, 5>* by_kind) {
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  grid.spots.clear();
  grid.node_spot.assign(n, NAV_NO_SPOT);

  // A spot is a patch of one kind of cover that a player can walk around in.
  Sets sets(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t kind = cover_kind(covers, i);
    if (kind == NAV_COVER_NONE) continue;
    for_links(grid, i, [&](const NavLink& link) {
      if (link.kind == NAV_LINK_WALK && cover_kind(covers, link.to) == kind) sets.join(i, link.to);
    });
  }

  // Links that stay inside the group: the better connected of two equal
  // places is the easier one to reach and leave.
  std::vector<uint32_t> inner(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t kind = cover_kind(covers, i);
    if (kind == NAV_COVER_NONE) continue;
    const uint32_t group = sets.find(i);
    for_links(grid, i, [&](const NavLink& link) {
      if (cover_kind(covers, link.to) == kind && sets.find(link.to) == group) ++inner[i];
    });
  }

  std::vector<uint32_t> best(n, NAV_NO_SPOT);
  for (uint32_t i = 0; i < n; ++i) {
    if (cover_kind(covers, i) == NAV_COVER_NONE) continue;
    uint32_t& b = best[sets.find(i)];
    if (b == NAV_NO_SPOT) {
      b = i;
      continue;
    }
    const Cover& c = covers[i];
    const Cover& cb = covers[b];
    bool better = c.grade > cb.grade;
    if (c.grade == cb.grade) {
      better = c.count > cb.count;
      if (c.count == cb.count) better = inner[i] > inner[b];
    }
    if (better) b = i;
  }

  std::vector<uint32_t> spot_of_root(n, NAV_NO_SPOT);
  for (uint32_t i = 0; i < n; ++i) {
    if (cover_kind(covers, i) == NAV_COVER_NONE || sets.find(i) != i) continue;
    const Cover& c = covers[best[i]];
    spot_of_root[i] = static_cast<uint32_t>(grid.spots.size());
    grid.spots.push_back(NavSpot{best[i], c.kind, c.grade, c.facing, 0});
    if (by_kind != nullptr && c.kind < by_kind->size()) ++(*by_kind)[c.kind];
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (cover_kind(covers, i) != NAV_COVER_NONE) grid.node_spot[i] = spot_of_root[sets.find(i)];
  }
}

void nav_mark_home(NavGrid& grid) {
  const uint32_t n = static_cast<uint32_t>(grid.nodes.size());
  if (n == 0) return;
  // The main area is the largest; of equal ones, the first to reach that
  // size when the nodes are counted in index order.
  std::vector<uint32_t> size(n, 0);
  uint32_t main_area = 0;
  uint32_t main_size = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = grid.nodes[i].area;
    if (a >= n) continue;
    if (++size[a] > main_size) {
      main_size = size[a];
      main_area = a;
    }
  }

  // Links reversed, as runs per target node.
  std::vector<uint32_t> first(n + 1, 0);
  for (uint32_t i = 0; i < n; ++i) for_links(grid, i, [&](const NavLink& link) { ++first[link.to + 1]; });
  for (uint32_t i = 0; i < n; ++i) first[i + 1] += first[i];
  std::vector<uint32_t> sources(first[n]);
  std::vector<uint32_t> fill(first.begin(), first.end() - 1);
  for (uint32_t i = 0; i < n; ++i) for_links(grid, i, [&](const NavLink& link) { sources[fill[link.to]++] = i; });

  std::vector<uint32_t> queue;
  for (uint32_t i = 0; i < n; ++i) {
    if (grid.nodes[i].area != main_area) continue;
    grid.nodes[i].flags |= NAV_HOME;
    queue.push_back(i);
  }
  for (size_t q = 0; q < queue.size(); ++q) {
    const uint32_t t = queue[q];
    for (uint32_t s = first[t]; s < first[t + 1]; ++s) {
      NavNode& source = grid.nodes[sources[s]];
      if ((source.flags & NAV_HOME) != 0) continue;
      source.flags |= NAV_HOME;
      queue.push_back(sources[s]);
    }
  }
}

void nav_organise(NavGrid& grid, const GameWorld& world, const MoveVars& vars, std::span<const Cover> covers,
                  uint32_t workers, NavBuildStats& stats) {
  stats.islands = nav_find_islands(grid);
  stats.spots_by_kind = {};
  nav_find_areas(grid);
  nav_find_spots(grid, covers, &stats.spots_by_kind);
  nav_mark_home(grid);
  stats.simulations += nav_find_exits(grid, world, vars, workers);
}

}  // namespace qm
