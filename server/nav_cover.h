// How well a navigation place hides a player, and whether it stands at a
// ledge. Both are read once per node during the navigation build, in the
// collision worlds local to the node's block.
//
//   Cover c = nav_cover_read(block_solid, block_leaves, node);
//   if (c.kind != NAV_COVER_NONE) keep_for_spots(c);
//   if (nav_ledge_test(block_solid, node, grid.cell_size, vars.step_size)) node.flags |= NAV_LEDGE;
#pragma once

#include <array>
#include <cstdint>

#include "server/nav_grid.h"
#include "sim/collision.h"

namespace qm {

enum NavCoverKind : uint8_t {
  NAV_COVER_NONE = 0,
  NAV_COVER_CROUCH = 1,  // only a ducked player fits
  NAV_COVER_BUSH = 2,    // inside dense foliage
  NAV_COVER_ROOF = 3,    // a low roof overhead
  NAV_COVER_CORNER = 4,  // walls close on two adjacent sides
};

// The eight directions a node looks around in: 0, 45, ... 315 degrees
// (0 is +x, 2 is +y, 4 is -x, 6 is -y).
constexpr float RING_DIAGONAL = 0.70710678f;
constexpr std::array<float, 8> RING_X = {1.0f,  RING_DIAGONAL,  0.0f,  -RING_DIAGONAL,
                                         -1.0f, -RING_DIAGONAL, 0.0f,  RING_DIAGONAL};
constexpr std::array<float, 8> RING_Y = {0.0f, RING_DIAGONAL,  1.0f,  RING_DIAGONAL,
                                         0.0f, -RING_DIAGONAL, -1.0f, -RING_DIAGONAL};

struct Cover {
  uint8_t kind = NAV_COVER_NONE;
  uint8_t grade = 0;  // 0, 2 or 3: higher hides better
  uint8_t count = 0;  // how much of it there is; breaks ties between equal grades
  float facing = 0.0f;  // degrees toward the open side; 0 when no side is clearly open
};

// The cover of one node; water and swimming places have none (all zero).
// `solid` and `leaves` are the solid and foliage worlds around the node.
Cover nav_cover_read(const CollisionWorld& solid, const CollisionWorld& leaves, const NavNode& node);

// Whether some position one cell away (the eight neighbours) has room for
// the node's hull and no floor within step_size + 8 below it. Swimming
// places are never ledges.
bool nav_ledge_test(const CollisionWorld& solid, const NavNode& node, float cell_size, float step_size);

}  // namespace qm
