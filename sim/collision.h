// The collision world of a map and its queries: box sweeps, point contents,
// box overlap, entity bounds and soft landings.
//
// Boxes are axis-aligned and given by centre and half extents; a sweep moves
// the box centre from start to end. Every query takes the world by const
// reference, keeps its scratch on the caller's stack and allocates nothing,
// so any number of threads may query one unchanging world at once.
//
//   CollisionWorld world;
//   world.brushes.push_back(make_brush_from_map(brush, CONTENTS_SOLID, 0));
//   build_brush_grid(world, world.brushes.size());
//   TraceResult tr = trace_box(world, from, to, Vec3{16, 16, 36}, CONTENTS_SOLID);
//   if (!tr.startsolid && tr.fraction < 1.0f) land_on(tr.normal);
//
// Rules every query keeps: brushes count when contents & mask is not 0; they
// are visited in ascending index, each once; a later brush replaces an
// earlier hit only when it stops the box strictly earlier; sweeps stop 1/32
// unit short of the surface (measured along its normal).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/vec3.h"
#include "sim/air_current.h"
#include "sim/brush.h"
#include "sim/brush_grid.h"

namespace qm {

// A volume that softens falls while its weathers are active.
struct SoftLanding {
  CollisionBrush brush;    // contents 0; entity = the map entity
  uint8_t weathers = 255;  // weather bits in which it exists
};

struct CollisionWorld {
  // The first grid.brush_count are the map's fixed brushes; brushes appended
  // later (weather walls and water) are in no cell and always tested.
  std::vector<CollisionBrush> brushes;
  BrushGrid grid;
  std::vector<AirCurrent> air_currents;
  std::vector<SoftLanding> soft_landings;
  uint8_t weathers = 1;  // active weather set
};

// The half extent of a point: a trace of a point rather than a box.
constexpr Vec3 POINT_HALF{0.0f, 0.0f, 0.0f};

struct TraceResult {
  float fraction = 1.0f;  // part of the path travelled
  Vec3 endpos;            // box centre where it stopped
  Vec3 normal;            // plane that stopped it; zero when nothing did
  float dist = 0.0f;      // that plane's dist moved out by the box
  uint8_t startsolid = 0; // began inside a brush
  uint8_t allsolid = 0;   // stayed inside one brush the whole way
  int32_t entity = -1;    // entity of the brush that stopped it; -1 none
  // The stopping plane is a bevel with map faces behind it: the steepest
  // upward face's normal z there, and the face that best faces the stop.
  uint8_t edge_hit = 0;
  float edge_floor_z = 0.0f;
  Plane edge_plane;
};

// Builds the grid over the first n brushes of the world.
void build_brush_grid(CollisionWorld& world, uint64_t n);

// Sweeps the box through every brush that matches the mask.
TraceResult trace_box(const CollisionWorld& world, Vec3 start, Vec3 end, Vec3 half, uint32_t mask);

// Like trace_box over the brushes of one map entity; a negative index means 0.
TraceResult trace_entity(const CollisionWorld& world, int32_t entity, uint32_t mask, Vec3 start, Vec3 end,
                         Vec3 half);

// The same sweep over just these brushes, in span order (player bodies).
TraceResult trace_brushes(std::span<const CollisionBrush> brushes, Vec3 start, Vec3 end, Vec3 half,
                          uint32_t mask);

// True when the box starts inside a matching brush or is stopped anywhere
// before the end; cheaper than trace_box when only that is wanted.
bool trace_hits(const CollisionWorld& world, uint32_t mask, Vec3 start, Vec3 end, Vec3 half);

// OR of the contents of every brush containing the point (faces included).
uint32_t point_contents(const CollisionWorld& world, Vec3 point);

// Lowest index of a matching brush that the box overlaps or touches; -1 none.
int32_t find_touching_brush(const CollisionWorld& world, uint32_t mask, Vec3 centre, Vec3 half);
bool box_touches(const CollisionWorld& world, uint32_t mask, Vec3 centre, Vec3 half);

// Whether the box overlaps or touches this one brush (no mask, no bounds).
bool box_touches_brush(const CollisionBrush& brush, Vec3 centre, Vec3 half);

// Union of the bounds of one entity's matching brushes; false, outputs
// untouched, when it has none.
bool entity_bounds(const CollisionWorld& world, int32_t entity, uint32_t mask, Vec3* mins, Vec3* maxs);

// Whether the point lies in a soft landing of the world's active weathers.
bool soft_landing_at(const CollisionWorld& world, Vec3 point);

}  // namespace qm
