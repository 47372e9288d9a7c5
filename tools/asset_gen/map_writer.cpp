/*
 * Turns shapes into brushes of three-point faces, and a map into text. The box and prism builders
 * pick three corners for each face, and face_out orders them so the parser's normal points away
 * from the shape's centre. gen_map_text then writes the header as comment lines, followed by each
 * entity's quoted keys and each brush's faces. Every coordinate passes through gen_number, so the
 * text depends only on the coordinate values rounded to thousandths.
 */
#include "tools/asset_gen/map_writer.h"

#include <cmath>
#include <cstdio>

namespace qm {

namespace {

GenPoint sub(GenPoint a, GenPoint b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

GenPoint cross(GenPoint a, GenPoint b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(GenPoint a, GenPoint b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The parser takes a face's normal as (p0 - p1) x (p2 - p1) and wants it to
// point out of the brush; the points are reordered until it does.
GenFace face_out(GenPoint a, GenPoint b, GenPoint c, GenPoint centre, const std::string& texture) {
  // n is (b - a) x (c - a), and writing the points as {b, a, c} makes the parser's (p0 - p1) x (p2
  // - p1) equal that same n. If n leans toward the centre, swapping b and c reverses it, so the
  // written normal always points outward.
  const GenPoint n = cross(sub(b, a), sub(c, a));
  if (dot(n, sub(centre, a)) > 0.0) std::swap(b, c);
  return GenFace{{b, a, c}, texture};
}

const std::string& pick(const std::vector<std::string>& list, size_t i) {
  // An index past the end takes the last texture, so sides {"wood", "thatch"} textures edges 0, 1,
  // 2 as wood, thatch, thatch. prism returns early on an empty list, so size() - 1 is reached only
  // with at least one entry.
  return list[i < list.size() ? i : list.size() - 1];
}

// Axis a runs along the extrusion; (u, v) are the polygon's two axes.
using Place = GenPoint (*)(double along, double u, double v);

GenBrush prism(double a0, double a1, const GenPolygon& poly, const std::vector<std::string>& sides,
               const std::string& caps, Place place) {
  GenBrush brush;
  // With fewer than three points or no side textures, the result is a brush with no faces.
  if (poly.size() < 3 || sides.empty()) return brush;
  // The vertex average of a convex polygon lies inside it; for the house roof's triangle it is
  // (mid, height + rise / 3).
  double cu = 0.0;
  double cv = 0.0;
  for (const auto& p : poly) {
    cu += p.first;
    cv += p.second;
  }
  cu /= static_cast<double>(poly.size());
  cv /= static_cast<double>(poly.size());
  // Halfway along the extrusion, that average is inside the solid, and every face is oriented
  // against it.
  const GenPoint centre = place((a0 + a1) * 0.5, cu, cv);
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto& p = poly[i];
    const auto& q = poly[(i + 1) % poly.size()];
    // Edge p to q becomes the side face through p and q at a0 and q at a1.
    brush.faces.push_back(face_out(place(a0, p.first, p.second), place(a0, q.first, q.second),
                                   place(a1, q.first, q.second), centre, pick(sides, i)));
  }
  // Both caps take the polygon's first three points, so those three must not lie on one line;
  // face_out orients each cap, so the polygon's winding does not matter.
  for (double a : {a1, a0}) {
    brush.faces.push_back(face_out(place(a, poly[0].first, poly[0].second), place(a, poly[1].first, poly[1].second),
                                   place(a, poly[2].first, poly[2].second), centre, caps));
  }
  return brush;
}

void append_quoted(std::string& out, const std::string& s) {
  out += '"';
  out += s;
  out += '"';
}

}  // namespace

GenBrush gen_box6(GenPoint lo, GenPoint hi, const std::array<std::string, 6>& t) {
  const GenPoint c{(lo.x + hi.x) * 0.5, (lo.y + hi.y) * 0.5, (lo.z + hi.z) * 0.5};
  GenBrush b;
  // Faces go in the order +x, -x, +y, -y, +z, -z, matching the six textures; c is the box's
  // centre.
  b.faces.push_back(face_out({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, c, t[0]));
  b.faces.push_back(face_out({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, c, t[1]));
  b.faces.push_back(face_out({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, c, t[2]));
  b.faces.push_back(face_out({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, c, t[3]));
  b.faces.push_back(face_out({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, c, t[4]));
  b.faces.push_back(face_out({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, c, t[5]));
  return b;
}

GenBrush gen_box(GenPoint lo, GenPoint hi, const std::string& texture) {
  return gen_box6(lo, hi, {texture, texture, texture, texture, texture, texture});
}

GenBrush gen_box(GenPoint lo, GenPoint hi, const BoxSkin& s) {
  return gen_box6(lo, hi, {s.side, s.side, s.side, s.side, s.top, s.bottom});
}

GenBrush gen_prism_x(double x0, double x1, const GenPolygon& yz, const std::vector<std::string>& sides,
                     const std::string& caps) {
  return prism(x0, x1, yz, sides, caps, [](double a, double u, double v) { return GenPoint{a, u, v}; });
}

GenBrush gen_prism_y(double y0, double y1, const GenPolygon& xz, const std::vector<std::string>& sides,
                     const std::string& caps) {
  return prism(y0, y1, xz, sides, caps, [](double a, double u, double v) { return GenPoint{u, a, v}; });
}

GenBrush gen_prism_z(double z0, double z1, const GenPolygon& xy, const std::vector<std::string>& sides,
                     const std::string& caps) {
  return prism(z0, z1, xy, sides, caps, [](double a, double u, double v) { return GenPoint{u, v, a}; });
}

GenEntity& gen_entity(GenMap& map, const std::string& classname) {
  map.entities.emplace_back();
  gen_key(map.entities.back(), "classname", classname);
  return map.entities.back();
}

void gen_key(GenEntity& entity, const std::string& key, const std::string& value) {
  entity.keys.emplace_back(key, value);
}

GenEntity& gen_point(GenMap& map, const std::string& classname, GenPoint origin, double angle) {
  GenEntity& e = gen_entity(map, classname);
  gen_key(e, "origin", gen_vector(origin));
  if (!std::isnan(angle)) gen_key(e, "angle", gen_number(angle));
  return e;
}

std::string gen_number(double v) {
  const double r = std::round(v * 1000.0) / 1000.0;
  char buf[64];
  if (r == std::floor(r)) {
    // Rounding can produce -0.0, which compares equal to 0.0 but would print as "-0"; for example,
    // -0.0004 is written as "0".
    std::snprintf(buf, sizeof buf, "%.0f", r == 0.0 ? 0.0 : r);
    return buf;
  }
  // 2.5 prints as "2.500" and is trimmed to "2.5". The loop stops at a nonzero digit, because a
  // non-whole r has one after the point.
  std::snprintf(buf, sizeof buf, "%.3f", r);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  return s;
}

std::string gen_vector(GenPoint p) { return gen_number(p.x) + " " + gen_number(p.y) + " " + gen_number(p.z); }

std::string gen_map_text(const GenMap& map) {
  std::string out;
  size_t start = 0;
  // A trailing newline adds no empty comment line, since start then reaches the header's size; an
  // empty header writes nothing.
  while (start < map.header.size()) {
    size_t end = map.header.find('\n', start);
    if (end == std::string::npos) end = map.header.size();
    out += "// " + map.header.substr(start, end - start) + "\n";
    start = end + 1;
  }
  for (const GenEntity& e : map.entities) {
    out += "{\n";
    for (const auto& kv : e.keys) {
      append_quoted(out, kv.first);
      out += ' ';
      append_quoted(out, kv.second);
      out += '\n';
    }
    for (const GenBrush& b : e.brushes) {
      out += "{\n";
      for (const GenFace& f : b.faces) {
        for (const GenPoint& p : f.points) out += "( " + gen_vector(p) + " ) ";
        // After the texture come zero offsets, zero rotation and unit scales, so every face is
        // written with the same texture placement.
        out += f.texture + " 0 0 0 1 1\n";
      }
      out += "}\n";
    }
    out += "}\n";
  }
  return out;
}

}  // namespace qm
