// Map text: entities of quoted key/value pairs and convex brushes.
//
// The parser checks syntax only; it knows no classes or keys. The readers
// (game world, renderer, effects) decide what an entity means.
//
//   MapFile map;
//   std::string err;
//   if (!parse_map(text, &map, &err)) log(err);  // "line 12: expected ..."
//   Vec3 origin;
//   if (map.entities[0].vec3("origin", &origin)) ...
//
// Text form:
//   { "classname" "worldspawn"
//     { ( x y z ) ( x y z ) ( x y z ) texture [ ux uy uz uoff ] [ vx vy vz voff ] rot su sv
//       ( x y z ) ( x y z ) ( x y z ) texture uoff voff rot su sv
//       ... at least 4 faces ... } }
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vec3.h"

namespace qm {

struct MapFace {
  // Three points on the face's plane; their winding decides which side is out.
  std::array<Vec3, 3> points{};
  std::string texture;  // never empty in a parsed face
  // Texture mapping, kept as written; only the world mesh reads it.
  Vec3 u_axis{1.0f, 0.0f, 0.0f};
  float u_offset = 0.0f;
  Vec3 v_axis{0.0f, -1.0f, 0.0f};
  float v_offset = 0.0f;
  float rotation = 0.0f;
  float scale_u = 1.0f;
  float scale_v = 1.0f;
};

struct MapBrush {
  std::vector<MapFace> faces;  // at least 4 in a parsed brush
  int32_t line = 0;            // 1-based line of the brush's opening "{"
};

struct MapEntity {
  // In file order; duplicate keys are kept and lookups see the first.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<MapBrush> brushes;

  // The first value whose key matches byte for byte; "" when there is none.
  // The view points into this entity (or a static empty string).
  std::string_view value(std::string_view key) const;

  // Three numbers separated by spaces; text after the third is ignored.
  // *out is written only on success.
  bool vec3(std::string_view key, Vec3* out) const;

  // Space-separated numbers taken three at a time. Clears *out first; true
  // when there is at least one triple and no number is left over. On a bad
  // token returns false at once, keeping the triples read before it.
  bool vec3_list(std::string_view key, std::vector<Vec3>* out) const;

  // The whole value as one number, else the fallback.
  float number(std::string_view key, float fallback) const;
};

struct MapFile {
  std::vector<MapEntity> entities;  // in file order; the index is the entity number
};

// Returns false and one line in *err ("line N: message", the first fault only)
// when the text is not a map; *out then holds the entities completed before
// the fault. *err is untouched on success. Any byte string is safe input.
bool parse_map(std::string_view text, MapFile* out, std::string* err);

}  // namespace qm
