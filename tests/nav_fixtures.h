// Small navigation fixtures shared by the navigation tests: map text for
// worlds of a few boxes, and grids laid out by hand where a test wants a
// graph whose answer is plain without running the build.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "server/nav_build.h"
#include "server/nav_grid.h"
#include "server/nav_path.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "sim/move_vars.h"

namespace qm::test {

inline std::string nav_num(float v) {
  std::string s = std::to_string(v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

inline std::string nav_pt(float x, float y, float z) {
  return "( " + nav_num(x) + " " + nav_num(y) + " " + nav_num(z) + " ) ";
}

// An axis-aligned box brush whose faces all carry `tex`.
inline std::string nav_box(Vec3 lo, Vec3 hi, const char* tex = "rock") {
  const float a = lo.x, b = lo.y, c = lo.z, d = hi.x, e = hi.y, f = hi.z;
  const std::string t = std::string(" ") + tex + " 0 0 0 1 1\n";
  std::string s = "{\n";
  s += nav_pt(a, b, c) + nav_pt(a, b + 1, c) + nav_pt(a, b, c + 1) + t;
  s += nav_pt(d, e, f) + nav_pt(d, e, f + 1) + nav_pt(d, e + 1, f) + t;
  s += nav_pt(a, b, c) + nav_pt(a, b, c + 1) + nav_pt(a + 1, b, c) + t;
  s += nav_pt(d, e, f) + nav_pt(d + 1, e, f) + nav_pt(d, e, f + 1) + t;
  s += nav_pt(a, b, c) + nav_pt(a + 1, b, c) + nav_pt(a, b + 1, c) + t;
  s += nav_pt(d, e, f) + nav_pt(d, e + 1, f) + nav_pt(d + 1, e, f) + t;
  return s + "}\n";
}

// A map of worldspawn brushes plus optional further entities' text.
inline std::string nav_map(const std::vector<std::string>& world_brushes, const std::string& more = "") {
  std::string s = "{\n\"classname\" \"worldspawn\"\n";
  for (const std::string& b : world_brushes) s += b;
  s += "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 40\"\n}\n";
  return s + more;
}

// One entity of the class holding these brushes.
inline std::string nav_entity(const char* classname, const std::vector<std::string>& brushes) {
  std::string s = std::string("{\n\"classname\" \"") + classname + "\"\n";
  for (const std::string& b : brushes) s += b;
  return s + "}\n";
}

inline GameWorld nav_world(const std::string& text) {
  GameWorld world;
  MapFile map;
  std::string err;
  EXPECT_TRUE(parse_map(text, &map, &err)) << err;
  EXPECT_TRUE(build_game_world(map, &world, &err)) << err;
  return world;
}

inline NavNode nav_node_at(float x, float y, float z, uint8_t flags = 0) {
  NavNode n;
  n.pos = Vec3{x, y, z};
  n.flags = flags;
  return n;
}

struct HandLink {
  uint32_t from = 0;
  uint32_t to = 0;
  float cost = 0.0f;  // negative: the distance between the nodes
  uint8_t kind = NAV_LINK_WALK;
};

// A grid of columns x rows cells of 32 units from (0, 0) holding `nodes`
// (given in cell order) and `links` (kept per source node in the order
// given), with its search scratch set up as the build leaves it.
inline NavGrid nav_hand_grid(const std::vector<NavNode>& nodes, const std::vector<HandLink>& links,
                             int32_t columns, int32_t rows) {
  NavGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.nodes = nodes;
  const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  grid.cell_first.assign(cells + 1, 0);
  size_t last_cell = 0;
  for (const NavNode& n : nodes) {
    const size_t c = static_cast<size_t>(std::floor(n.pos.x / 32.0f)) +
                     static_cast<size_t>(std::floor(n.pos.y / 32.0f)) * static_cast<size_t>(columns);
    EXPECT_LT(c, cells);
    EXPECT_GE(c, last_cell) << "fixture nodes must come in cell order";
    last_cell = c;
    ++grid.cell_first[c + 1];
  }
  for (size_t c = 0; c < cells; ++c) grid.cell_first[c + 1] += grid.cell_first[c];
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    grid.nodes[i].first_link = static_cast<uint32_t>(grid.links.size());
    for (const HandLink& l : links) {
      if (l.from != i) continue;
      NavLink link;
      link.to = l.to;
      link.kind = l.kind;
      link.cost = l.cost;
      if (l.cost < 0.0f) {
        const Vec3 a = nodes[l.from].pos;
        const Vec3 b = nodes[l.to].pos;
        link.cost = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
      }
      grid.links.push_back(link);
      ++grid.nodes[i].link_count;
    }
  }
  nav_path_scratch(grid);
  return grid;
}

// Two rooms 268 units square joined by a corridor 108 long and 68 wide along
// x, walls 128 high. No wall holds a cell centre, so no place stands on one.
inline std::string nav_two_rooms_map() {
  std::vector<std::string> b;
  b.push_back(nav_box({-330, -138, -16}, {-54, 138, 0}));  // room A's floor
  b.push_back(nav_box({54, -138, -16}, {330, 138, 0}));    // room B's floor
  b.push_back(nav_box({-54, -34, -16}, {54, 34, 0}));      // the corridor's floor
  b.push_back(nav_box({-330, -138, 0}, {-322, 138, 128}));
  b.push_back(nav_box({322, -138, 0}, {330, 138, 128}));
  b.push_back(nav_box({-330, -138, 0}, {330, -130, 128}));
  b.push_back(nav_box({-330, 130, 0}, {330, 138, 128}));
  b.push_back(nav_box({-62, -130, 0}, {-54, -34, 128}));
  b.push_back(nav_box({-62, 34, 0}, {-54, 130, 128}));
  b.push_back(nav_box({54, -130, 0}, {62, -34, 128}));
  b.push_back(nav_box({54, 34, 0}, {62, 130, 128}));
  b.push_back(nav_box({-54, 34, 0}, {54, 42, 128}));
  b.push_back(nav_box({-54, -42, 0}, {54, -34, 128}));
  return nav_map(b);
}

// A platform 96 high (x -160..-4) beside a larger lower floor (to x 256):
// too high to jump up, low enough to drop from. Its side stops short of the
// cell edge, so a place below still fits right beside it.
inline std::string nav_ledge_map() {
  return nav_map({nav_box({-160, -64, -16}, {-4, 64, 96}), nav_box({-4, -64, -16}, {256, 64, 0})});
}

inline NavGrid nav_built(const GameWorld& world, float max_drop = 210.0f, uint32_t workers = 2,
                         NavBuildStats* stats = nullptr) {
  NavSettings settings;
  settings.max_drop = max_drop;
  NavGrid grid;
  nav_build_workers(grid, world, MoveVars{}, settings, stats, workers);
  return grid;
}

}  // namespace qm::test
