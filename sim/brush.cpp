/*
 * Turns map brushes, given as three points per face, into collision brushes. Planes are computed
 * in double precision and snapped to unit normals and integer distances, each plane gets a polygon
 * clipped by all the others, and the bounds come from those polygons. Axial and edge bevel planes
 * are then appended after the face planes, and each bevel records the upward-facing faces it
 * touches. Because face planes keep map order and come first, the original face count separates
 * faces from bevels. Box and body brushes skip this and get six axis planes in a fixed order.
 */
#include "sim/brush.h"

#include <cmath>
#include <cstddef>

namespace qm {

namespace {

// Windings start as a square this far out from the plane's closest point to
// the origin, larger than any map.
constexpr double WINDING_HALF_SIZE = 65536.0;
// A point this close to a cutting plane counts as on it.
constexpr double CLIP_EPSILON = 0.001;
// A face index is stored in 16 bits; faces past this cannot be recorded.
constexpr size_t MAX_RECORDED_FACE = 32767;

// Clipping and plane math run in doubles; results return to float only at the end.
struct DVec {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

DVec dvec(Vec3 v) { return DVec{v.x, v.y, v.z}; }

double ddot(DVec a, DVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

DVec dcross(DVec a, DVec b) {
  return DVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Near-integers become integers so that brushes on the unit grid keep exact
// corners and distances after the round trip through doubles.
double snap_integer(double c) {
  // 63.99996 becomes 64, while 63.9 is left as it is.
  double r = std::floor(c + 0.5);
  return std::fabs(c - r) < 1e-4 ? r : c;
}

double snap_unit(double c) {
  if (std::fabs(c) < 1e-9) return 0.0;
  if (std::fabs(c - 1.0) < 1e-9) return 1.0;
  if (std::fabs(c + 1.0) < 1e-9) return -1.0;
  return c;
}

float fdot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 fcross(Vec3 a, Vec3 b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float flength(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3 axis_vector(int axis, float sign) {
  Vec3 v;
  if (axis == 0) v.x = sign;
  if (axis == 1) v.y = sign;
  if (axis == 2) v.z = sign;
  return v;
}

bool normals_close(Vec3 a, Vec3 b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// Keeps the part of the polygon behind the plane (n, d).
void clip_behind(const std::vector<DVec>& in, DVec n, double d, std::vector<DVec>* out) {
  out->clear();
  size_t count = in.size();
  for (size_t k = 0; k < count; ++k) {
    DVec p = in[k];
    DVec q = in[(k + 1) % count];
    double dp = ddot(n, p) - d;
    double dq = ddot(n, q) - d;
    if (dp <= CLIP_EPSILON) out->push_back(p);
    if ((dp < -CLIP_EPSILON && dq > CLIP_EPSILON) || (dp > CLIP_EPSILON && dq < -CLIP_EPSILON)) {
      double denom = dp - dq;
      out->push_back(DVec{p.x + (q.x - p.x) * dp / denom, p.y + (q.y - p.y) * dp / denom,
                          p.z + (q.z - p.z) * dp / denom});
    }
  }
}

Winding plane_winding(const std::vector<Plane>& planes, size_t index) {
  DVec n = dvec(planes[index].normal);
  double d = planes[index].dist;

  // Helper axis: x when the normal is mostly along z, else z, so it is never close to parallel
  // with the normal.
  DVec up = (std::fabs(n.z) > std::fabs(n.x) && std::fabs(n.z) > std::fabs(n.y)) ? DVec{1.0, 0.0, 0.0}
                                                                                  : DVec{0.0, 0.0, 1.0};
  double along = ddot(up, n);
  // Removes the helper's component along the normal, leaving a unit up vector in the plane; right
  // = up x n completes the basis.
  up = DVec{up.x - along * n.x, up.y - along * n.y, up.z - along * n.z};
  double up_len = std::sqrt(ddot(up, up));
  if (up_len > 0.0) up = DVec{up.x / up_len, up.y / up_len, up.z / up_len};
  DVec right = dcross(up, n);
  up = DVec{up.x * WINDING_HALF_SIZE, up.y * WINDING_HALF_SIZE, up.z * WINDING_HALF_SIZE};
  right = DVec{right.x * WINDING_HALF_SIZE, right.y * WINDING_HALF_SIZE, right.z * WINDING_HALF_SIZE};
  // n * d is the plane's point closest to the origin, the centre of the starting square.
  DVec org{n.x * d, n.y * d, n.z * d};

  std::vector<DVec> poly = {
      DVec{org.x + up.x - right.x, org.y + up.y - right.y, org.z + up.z - right.z},
      DVec{org.x + up.x + right.x, org.y + up.y + right.y, org.z + up.z + right.z},
      DVec{org.x + right.x - up.x, org.y + right.y - up.y, org.z + right.z - up.z},
      DVec{org.x - right.x - up.x, org.y - right.y - up.y, org.z - right.z - up.z},
  };
  std::vector<DVec> scratch;
  for (size_t j = 0; j < planes.size(); ++j) {
    if (j == index) continue;
    // Clipping stops once fewer than three points remain, since the polygon is already gone.
    if (poly.size() <= 2) break;
    clip_behind(poly, dvec(planes[j].normal), planes[j].dist, &scratch);
    poly.swap(scratch);
  }

  Winding w;
  size_t count = poly.size();
  // A plane clipped away entirely gets an empty winding.
  if (count < 3) return w;

  // The Newell sum gives the polygon's normal. If it opposes the plane normal, the points are
  // emitted in reverse so the winding order follows the plane.
  DVec newell;
  for (size_t k = 0; k < count; ++k) {
    DVec a = poly[k];
    DVec b = poly[(k + 1) % count];
    newell.x = newell.x + (a.y - b.y) * (a.z + b.z);
    newell.y = newell.y + (a.z - b.z) * (a.x + b.x);
    newell.z = newell.z + (a.x - b.x) * (a.y + b.y);
  }
  bool reverse = ddot(newell, n) < 0.0;
  w.points.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    DVec p = poly[reverse ? count - 1 - k : k];
    w.points.push_back(Vec3{static_cast<float>(snap_integer(p.x)), static_cast<float>(snap_integer(p.y)),
                            static_cast<float>(snap_integer(p.z))});
  }
  return w;
}

// Makes sure the brush faces along both directions of every axis, so a box
// sliding along it meets a flat side at its corners.
void add_axial_bevels(CollisionBrush& b) {
  for (int axis = 0; axis < 3; ++axis) {
    for (float sign : {-1.0f, 1.0f}) {
      Vec3 n = axis_vector(axis, sign);
      bool present = false;
      for (const Plane& p : b.planes) {
        if (normals_close(p.normal, n)) {
          present = true;
          break;
        }
      }
      if (present) continue;
      // A negative-axis plane at mins.x = -16 has normal -x and distance 16.
      float dist = sign < 0.0f ? -vec3_axis(b.mins, axis) : vec3_axis(b.maxs, axis);
      b.planes.push_back(Plane{n, dist});
    }
  }
}

// A candidate bevel is rejected if any brush corner lies more than 0.1 in front of it, since it
// would then cut into the solid.
bool bevel_cuts_brush(const std::vector<Winding>& windings, Vec3 n, float d) {
  for (const Winding& w : windings) {
    for (Vec3 p : w.points) {
      if (fdot(n, p) - d > 0.1f) return true;
    }
  }
  return false;
}

// Planes through each oblique edge facing along the axes, so a box cannot
// catch its corner inside the brush past a sloped edge.
void add_edge_bevels(CollisionBrush& b, const std::vector<Winding>& windings) {
  for (const Winding& w : windings) {
    size_t count = w.points.size();
    for (size_t k = 0; k < count; ++k) {
      Vec3 p = w.points[k];
      Vec3 q = w.points[(k + 1) % count];
      Vec3 e{q.x - p.x, q.y - p.y, q.z - p.z};
      float len = flength(e);
      if (len != 0.0f) e = Vec3{e.x / len, e.y / len, e.z / len};
      // Edges shorter than 0.5 are skipped; edges with two near-zero components run along an axis
      // and are skipped too.
      if (len < 0.5f) continue;
      int tiny = (std::fabs(e.x) < 1e-6f) + (std::fabs(e.y) < 1e-6f) + (std::fabs(e.z) < 1e-6f);
      if (tiny >= 2) continue;
      for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {-1.0f, 1.0f}) {
          // Candidate normal = edge x axis. Below length 0.5 the edge lies close to that axis and
          // the normal would be poorly defined.
          Vec3 n = fcross(e, axis_vector(axis, sign));
          float nlen = flength(n);
          if (nlen != 0.0f) n = Vec3{n.x / nlen, n.y / nlen, n.z / nlen};
          if (nlen < 0.5f) continue;
          // The plane passes through the edge's first point, so the edge lies on it.
          float d = fdot(n, p);
          bool duplicate = false;
          for (const Plane& existing : b.planes) {
            // Skips a plane that matches an existing one in normal (per component within 1e-4) and
            // distance (within 0.01).
            if (normals_close(existing.normal, n) && std::fabs(existing.dist - d) < 0.01f) {
              duplicate = true;
              break;
            }
          }
          if (duplicate || bevel_cuts_brush(windings, n, d)) continue;
          b.planes.push_back(Plane{n, d});
        }
      }
    }
  }
}

void record_bevel_faces(CollisionBrush& b, const std::vector<Winding>& windings, size_t face_count) {
  size_t plane_count = b.planes.size();
  // Every plane gets an entry, but only bevel entries are filled. -2 lies below any normal's z and
  // so means no upward face touches.
  b.bevel_floor_z.assign(plane_count, -2.0f);
  b.bevel_faces.assign(plane_count, std::array<int16_t, 4>{-1, -1, -1, -1});
  for (size_t bevel = face_count; bevel < plane_count; ++bevel) {
    const Plane& P = b.planes[bevel];
    int recorded = 0;
    for (size_t q = 0; q < face_count; ++q) {
      float nz = b.planes[q].normal.z;
      // Only faces whose normal points upward (nz > 0) are considered for a bevel's floor.
      if (!(nz > 0.0f)) continue;
      bool touches = false;
      for (Vec3 p : windings[q].points) {
        // A face touches the bevel when any of its corners lies within 0.05 of the bevel plane.
        // The highest touching nz becomes the bevel's floor slope.
        if (std::fabs(fdot(P.normal, p) - P.dist) < 0.05f) {
          touches = true;
          break;
        }
      }
      if (!touches) continue;
      if (nz > b.bevel_floor_z[bevel]) b.bevel_floor_z[bevel] = nz;
      // Faces past int16 range cannot be named in a slot; a trace falls
      // back to the bevel itself for them.
      if (recorded < 4 && q <= MAX_RECORDED_FACE) {
        b.bevel_faces[bevel][recorded] = static_cast<int16_t>(q);
        ++recorded;
      }
    }
  }
}

void set_box_planes(CollisionBrush& b, Vec3 mins, Vec3 maxs) {
  // Fixed order +x, -x, +y, -y, +z, -z; negative-facing planes take -mins as their distance. The
  // planes vector must already hold six entries.
  b.planes[0] = Plane{Vec3{1.0f, 0.0f, 0.0f}, maxs.x};
  b.planes[1] = Plane{Vec3{-1.0f, 0.0f, 0.0f}, -mins.x};
  b.planes[2] = Plane{Vec3{0.0f, 1.0f, 0.0f}, maxs.y};
  b.planes[3] = Plane{Vec3{0.0f, -1.0f, 0.0f}, -mins.y};
  b.planes[4] = Plane{Vec3{0.0f, 0.0f, 1.0f}, maxs.z};
  b.planes[5] = Plane{Vec3{0.0f, 0.0f, -1.0f}, -mins.z};
}

}  // namespace

std::vector<Plane> brush_planes(const MapBrush& brush) {
  std::vector<Plane> planes;
  planes.reserve(brush.faces.size());
  for (const MapFace& face : brush.faces) {
    DVec p0 = dvec(face.points[0]);
    DVec p1 = dvec(face.points[1]);
    DVec p2 = dvec(face.points[2]);
    DVec a{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    DVec b{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    DVec n = dcross(a, b);
    double len = std::sqrt(ddot(n, n));
    if (len > 0.0) n = DVec{n.x / len, n.y / len, n.z / len};
    n = DVec{snap_unit(n.x), snap_unit(n.y), snap_unit(n.z)};
    double dist = snap_integer(ddot(n, p0));
    planes.push_back(Plane{Vec3{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)},
                           static_cast<float>(dist)});
  }
  return planes;
}

std::vector<Winding> brush_windings(const std::vector<Plane>& planes) {
  std::vector<Winding> windings;
  windings.reserve(planes.size());
  for (size_t i = 0; i < planes.size(); ++i) windings.push_back(plane_winding(planes, i));
  return windings;
}

bool windings_bounds(const std::vector<Winding>& windings, Vec3* mins, Vec3* maxs) {
  bool found = false;
  Vec3 lo;
  Vec3 hi;
  for (const Winding& w : windings) {
    for (Vec3 p : w.points) {
      if (!found) {
        lo = p;
        hi = p;
        found = true;
        continue;
      }
      if (p.x < lo.x) lo.x = p.x;
      if (p.y < lo.y) lo.y = p.y;
      if (p.z < lo.z) lo.z = p.z;
      if (p.x > hi.x) hi.x = p.x;
      if (p.y > hi.y) hi.y = p.y;
      if (p.z > hi.z) hi.z = p.z;
    }
  }
  if (!found) return false;
  *mins = lo;
  *maxs = hi;
  return true;
}

CollisionBrush make_brush_from_map(const MapBrush& brush, uint32_t contents, int32_t entity) {
  CollisionBrush b;
  b.contents = contents;
  b.entity = entity;
  b.planes = brush_planes(brush);
  std::vector<Winding> windings = brush_windings(b.planes);
  // Bounds come from the face windings alone. The result is ignored, so with no winding points
  // mins and maxs keep their defaults.
  windings_bounds(windings, &b.mins, &b.maxs);
  // Taken before bevels are appended, so record_bevel_faces can tell face planes from bevels.
  size_t face_count = b.planes.size();
  add_axial_bevels(b);
  add_edge_bevels(b, windings);
  record_bevel_faces(b, windings, face_count);
  return b;
}

CollisionBrush make_box_brush(Vec3 mins, Vec3 maxs, uint32_t contents) {
  CollisionBrush b;
  // Sized before set_box_planes writes by index. No bevels or bevel face records are made.
  b.planes.resize(6);
  set_box_planes(b, mins, maxs);
  b.mins = mins;
  b.maxs = maxs;
  b.contents = contents;
  b.entity = 0;
  return b;
}

void set_body_brush(CollisionBrush& brush, Vec3 centre, Vec3 half) {
  brush.mins = Vec3{centre.x - half.x, centre.y - half.y, centre.z - half.z};
  brush.maxs = Vec3{centre.x + half.x, centre.y + half.y, centre.z + half.z};
  brush.contents = CONTENTS_SOLID;
  brush.entity = 0;
  // A brush that already holds six planes is overwritten in place by the resize and plane writes.
  brush.planes.resize(6);
  set_box_planes(brush, brush.mins, brush.maxs);
}

CollisionBrush make_body_brush(Vec3 centre, Vec3 half) {
  CollisionBrush b;
  set_body_brush(b, centre, half);
  return b;
}

}  // namespace qm
