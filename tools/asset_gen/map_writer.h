// Building map text in code: convex brushes from boxes and extruded
// polygons, entities of keys and brushes, and the text the game's map parser
// reads. Every face is oriented from its brush's centre, so a shape only has
// to be convex; coordinates are written as whole numbers where they are whole,
// so the same map comes out byte for byte on every build.
//
//   GenMap map;
//   GenEntity& world = gen_entity(map, "worldspawn");
//   world.brushes.push_back(gen_box({-512, -512, -64}, {512, 512, 0}, "dev/grass"));
//   gen_point(map, "info_player_start", {0, 0, 36}, 90);
//   std::string text = gen_map_text(map);
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct GenPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct GenFace {
  std::array<GenPoint, 3> points{};  // written in this order
  std::string texture;
};

struct GenBrush {
  std::vector<GenFace> faces;
};

struct GenEntity {
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<GenBrush> brushes;
};

struct GenMap {
  std::string header;  // comment lines at the top, each without its "// "
  std::vector<GenEntity> entities;
};

// The textures of a box's faces: four sides, top and bottom.
struct BoxSkin {
  std::string side;
  std::string top;
  std::string bottom;
};

// Axis-aligned box; lo below hi on every axis.
GenBrush gen_box(GenPoint lo, GenPoint hi, const std::string& texture);
GenBrush gen_box(GenPoint lo, GenPoint hi, const BoxSkin& skin);
// Box whose faces take the textures in the order +x, -x, +y, -y, +z, -z.
GenBrush gen_box6(GenPoint lo, GenPoint hi, const std::array<std::string, 6>& textures);

// A convex polygon in one plane extruded along an axis. For gen_prism_x the
// polygon's points are (y, z) pairs and the solid runs from x0 to x1; for
// gen_prism_y they are (x, z) pairs; for gen_prism_z they are (x, y) pairs.
// The polygon may run either way round. `sides` textures the faces made from
// the polygon's edges (one each, in edge order; the last one repeats when the
// list is short), `caps` the two ends.
using GenPolygon = std::vector<std::pair<double, double>>;
GenBrush gen_prism_x(double x0, double x1, const GenPolygon& yz, const std::vector<std::string>& sides,
                     const std::string& caps);
GenBrush gen_prism_y(double y0, double y1, const GenPolygon& xz, const std::vector<std::string>& sides,
                     const std::string& caps);
GenBrush gen_prism_z(double z0, double z1, const GenPolygon& xy, const std::vector<std::string>& sides,
                     const std::string& caps);

// Appends an entity with its classname and returns it; the reference lasts
// until the next entity is added.
GenEntity& gen_entity(GenMap& map, const std::string& classname);
void gen_key(GenEntity& entity, const std::string& key, const std::string& value);
// A point entity with "origin" and, unless angle is NaN, "angle".
GenEntity& gen_point(GenMap& map, const std::string& classname, GenPoint origin, double angle);

// Numbers as the map text writes them: whole numbers without a decimal
// point, others with up to three decimals.
std::string gen_number(double v);
std::string gen_vector(GenPoint p);

std::string gen_map_text(const GenMap& map);

}  // namespace qm
