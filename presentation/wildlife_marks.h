// What a map tells its wildlife: the seed every client places the creatures
// from, and the marks a map maker puts down for them (bird perches, squirrel
// holes, areas that want more squirrels).
//
//   uint32_t seed = wildlife_seed("jungle_village");
//   std::vector<std::string> warnings;
//   WildlifeMarks marks = wildlife_marks_from_map(map, &warnings);
//   for (const std::string& w : warnings) log("QM-PROP-29 %s (left out)", w);
//
// A mark the reader can't use is left out with one warning line; reading
// never fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

// A spot on a rim where a bird sits and looks out.
struct WildlifePerch {
  Vec3 origin;
  float angle = 0.0f;  // degrees, the way the bird looks out over the rim
  float reach = 0.0f;  // 0..256: how far along the rim either way it may walk
};

// The mouth of a tree hole a squirrel peeks out of.
struct WildlifeHole {
  Vec3 origin;
  float angle = 0.0f;  // degrees, the way the squirrel looks out
};

// A box whose squirrels are multiplied by `squirrels` (1..2).
struct WildlifeArea {
  Vec3 mins;
  Vec3 maxs;
  float squirrels = 1.0f;
};

// Each list in map file order.
struct WildlifeMarks {
  std::vector<WildlifePerch> perches;
  std::vector<WildlifeHole> holes;
  std::vector<WildlifeArea> areas;
};

// FNV-1a over the map's name (the file name without ".map"; null reads as
// ""), never 0 or 1: the placement's xorshift streams start from it.
uint32_t wildlife_seed(const char* name);

// The perches, holes and areas of the map's "info_bird_perch",
// "info_squirrel_hole" and "info_wildlife_area" entities (classes compared
// exactly). Appends one line to *warnings (never null) per rejected entity.
WildlifeMarks wildlife_marks_from_map(const MapFile& map, std::vector<std::string>* warnings);

}  // namespace qm
