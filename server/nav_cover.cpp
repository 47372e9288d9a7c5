/*
 * Grades how well a navigation node hides a player and tests whether it stands at a ledge, using
 * traces through the block's solid and foliage collision worlds. nav_cover_read first casts eight
 * eye-height rays and eight waist probes around the node. It then runs five upward roof traces and
 * five waist foliage checks over the hull's footprint. The first matching kind wins, in the order
 * crouch, bush, corner, roof. nav_ledge_test instead tries the node's hull at the eight
 * neighbouring cells and drops it step_size + 8.
 */
#include "server/nav_cover.h"

#include <algorithm>

#include "core/angles.h"
#include "sim/brush.h"
#include "sim/move_state.h"

namespace qm {

namespace {


constexpr float EYE_STAND = 64.0f;  // above the feet
constexpr float EYE_DUCK = 28.0f;
// A ray that is free for less than 48 of its 150 units marks a near wall: p = 0.3 frees 45 units
// and counts, while p = 0.35 frees 52.5 and does not.
constexpr float WALL_REACH = 150.0f;
constexpr float WALL_NEAR = 48.0f;
constexpr float WAIST = 20.0f;
constexpr float CHEST = 34.0f;
constexpr float PROBE_REACH = 48.0f;
constexpr float ROOF_TOP = 240.0f;   // roof traces end this far above the feet
constexpr float ROOF_LOW = 120.0f;   // a roof at most this high hides
constexpr float SAMPLE_OFFSET = 12.0f;
constexpr int SAMPLES = 5;
// Centre first, then the four corners of the hull's inner square.
constexpr std::array<float, SAMPLES> SAMPLE_X = {0.0f, SAMPLE_OFFSET, -SAMPLE_OFFSET, SAMPLE_OFFSET, -SAMPLE_OFFSET};
constexpr std::array<float, SAMPLES> SAMPLE_Y = {0.0f, SAMPLE_OFFSET, SAMPLE_OFFSET, -SAMPLE_OFFSET, -SAMPLE_OFFSET};
// Facing is set only when the open vector is longer than 0.1. An enclosed spot, or one open evenly
// all round, cancels out and keeps facing 0.
constexpr float OPEN_MIN_SQUARED = 0.01f;

// Part of a point trace's way that is free; a start inside counts as none.
float reach(const CollisionWorld& world, Vec3 from, Vec3 to) {
  const TraceResult tr = trace_box(world, from, to, POINT_HALF, CONTENTS_SOLID);
  // A trace starting in solid means the point is buried, so it counts as blocked in every
  // direction.
  return tr.startsolid != 0 ? 0.0f : tr.fraction;
}

bool in_foliage(const CollisionWorld& leaves, Vec3 p) {
  return (point_contents(leaves, p) & CONTENTS_SOLID) != 0;
}

}  // namespace

Cover nav_cover_read(const CollisionWorld& solid, const CollisionWorld& leaves, const NavNode& node) {
  Cover cover;
  // Water and swimming places return the default Cover: kind none, grade 0, facing 0.
  if ((node.flags & (NAV_WATER | NAV_SWIM)) != 0) return cover;
  const bool ducked = (node.flags & NAV_DUCK) != 0;
  const float feet = nav_node_feet(node);
  const float x = node.pos.x;
  const float y = node.pos.y;

  const float eye = feet + (ducked ? EYE_DUCK : EYE_STAND);
  std::array<bool, 8> near{};
  int near_walls = 0;
  int blocked_probes = 0;
  float open_x = 0.0f;
  float open_y = 0.0f;
  for (size_t i = 0; i < 8; ++i) {
    const float p = reach(solid, Vec3{x, y, eye},
                          Vec3{x + RING_X[i] * WALL_REACH, y + RING_Y[i] * WALL_REACH, eye});
    near[i] = p * WALL_REACH < WALL_NEAR;
    if (near[i]) ++near_walls;

    const Vec3 waist{x, y, feet + WAIST};
    const Vec3 out{x + RING_X[i] * PROBE_REACH, y + RING_Y[i] * PROBE_REACH, feet + WAIST};
    // A waist probe counts as blocked by either a wall or foliage. Only the roof grade uses this
    // count.
    if (trace_hits(solid, CONTENTS_SOLID, waist, out, POINT_HALF) || trace_hits(leaves, CONTENTS_SOLID, waist, out, POINT_HALF))
      ++blocked_probes;

    // Squaring weights long free rays far above short ones. If only +y is fully open (p 1), -y
    // frees half (0.25 after squaring) and the other pairs cancel, the sum is (0, 0.75) and the
    // facing is 90 degrees.
    const float pp = p * p;
    open_x = open_x + RING_X[i] * pp;
    open_y = open_y + RING_Y[i] * pp;
  }

  // The full hull height, so the roof traces start just under the top of the head.
  const float height = ducked ? HULL_HALF[HULL_DUCK].z * 2.0f : HULL_HALF[HULL_STAND].z * 2.0f;
  int roofs = 0;
  int low_roofs = 0;
  int leafy = 0;
  bool leafy_centre = false;
  for (int s = 0; s < SAMPLES; ++s) {
    const float sx = x + SAMPLE_X[s];
    const float sy = y + SAMPLE_Y[s];
    const Vec3 from{sx, sy, feet + height - 1.0f};
    const Vec3 to{sx, sy, feet + ROOF_TOP};
    // The shorter of the two reaches wins, so a leafy canopy counts as a roof just as solid does.
    const float r = std::min(reach(solid, from, to), reach(leaves, from, to));
    // A standing node (height 72) traces from 71 to 240 above the feet. r = 0.25 meets a roof at
    // about 71 + 169 × 0.25 ≈ 113, under ROOF_LOW, so it is low.
    if (r < 1.0f) {
      ++roofs;
      // The roof's height above the feet: the trace starts height - 1 up and
      // runs 241 - height further.
      if ((height - 1.0f) + (ROOF_TOP + 1.0f - height) * r <= ROOF_LOW) ++low_roofs;
    }
    if (in_foliage(leaves, Vec3{sx, sy, feet + WAIST})) {
      ++leafy;
      if (s == 0) leafy_centre = true;
    }
  }
  // A bush needs foliage at the centre, at waist height in at least three of the five samples, and
  // at chest height over the centre.
  const bool bush = leafy_centre && leafy > 2 && in_foliage(leaves, Vec3{x, y, feet + CHEST});
  // Needs a near wall along the x axis (ray 0 or 4) and one along the y axis (ray 2 or 6).
  const bool corner = (near[0] || near[4]) && (near[2] || near[6]);

  if (open_x * open_x + open_y * open_y > OPEN_MIN_SQUARED)
    cover.facing = static_cast<float>(det_atan2_deg(static_cast<double>(open_y), static_cast<double>(open_x)));

  // A ducked node is crouch cover even with no wall near it; its count is just the near walls.
  if (ducked) {
    cover.kind = NAV_COVER_CROUCH;
    cover.grade = 3;
    cover.count = static_cast<uint8_t>(near_walls);
  } else if (bush) {
    cover.kind = NAV_COVER_BUSH;
    cover.grade = 3;
    cover.count = static_cast<uint8_t>(leafy);
  } else if (corner) {
    cover.kind = NAV_COVER_CORNER;
    // Roofed in more than two of the five samples lifts a corner to grade 3.
    cover.grade = roofs > 2 ? 3 : 2;
    cover.count = static_cast<uint8_t>(near_walls);
  } else if (low_roofs >= 3) {
    cover.kind = NAV_COVER_ROOF;
    cover.grade = blocked_probes > 0 ? 3 : 2;
    cover.count = static_cast<uint8_t>(low_roofs + blocked_probes);
  } else {
    // Resetting the whole Cover also clears the facing already computed, so a node without cover
    // keeps facing 0.
    cover = Cover{};
  }
  return cover;
}

bool nav_ledge_test(const CollisionWorld& solid, const NavNode& node, float cell_size, float step_size) {
  if ((node.flags & NAV_SWIM) != 0) return false;
  // The box height follows the node's duck flag, but its width always comes from the standing
  // hull.
  const float half = (node.flags & NAV_DUCK) != 0 ? HULL_HALF[HULL_DUCK].z : HULL_HALF[HULL_STAND].z;
  const Vec3 hull{HULL_HALF[HULL_STAND].x, HULL_HALF[HULL_STAND].y, half};
  const float depth = step_size + 8.0f;
  for (int row = -1; row <= 1; ++row) {
    for (int column = -1; column <= 1; ++column) {
      if (row == 0 && column == 0) continue;
      const Vec3 at{node.pos.x + static_cast<float>(column) * cell_size,
                    node.pos.y + static_cast<float>(row) * cell_size, node.pos.z};
      // A neighbour where the hull overlaps solid is wall, not open air, so it cannot make a
      // ledge.
      if (box_touches(solid, CONTENTS_SOLID, at, hull)) continue;
      const TraceResult tr = trace_box(solid, at, Vec3{at.x, at.y, at.z - depth}, hull, CONTENTS_SOLID);
      // Falling the whole depth without hitting anything means no floor is within reach. With a
      // step size of 18, that is nothing within 26 units below.
      if (tr.startsolid == 0 && tr.fraction >= 1.0f) return true;
    }
  }
  return false;
}

}  // namespace qm
