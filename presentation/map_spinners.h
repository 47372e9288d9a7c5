// Models that turn about their roll axis, placed as "prop_spinner" entities
// (a windmill's sails, a weather vane): at full speed in the weathers the
// map maker names, at a calm share of it (by default standing) in others.
//
//   std::vector<std::string> warnings;
//   MapSpinners sp = map_spinners_from(map, &warnings);   // "QM-PROP-28 %s (left out)"
//   float roll = map_spinner_roll(sp.spinners[i], weather_mask, seconds);
//
// Reading never fails: a rejected spinner gives one warning line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

struct MapSpinner {
  uint32_t model = 0;    // index into MapSpinners::models
  Vec3 origin;
  Vec3 angles;           // pitch, yaw, roll in degrees
  float turns = 0.2f;    // turns a second in its weathers
  float calm = 0.0f;     // share of turns in the other weathers
  float scale = 1.0f;
  uint8_t weather = 15;  // the weathers it turns fully in
};

struct MapSpinners {
  std::vector<MapSpinner> spinners;  // map order
  std::vector<std::string> models;   // each distinct "model" value once, in order of first use
};

// One line in *warnings (never null) per rejected "prop_spinner" (class
// compared exactly), naming its entity index.
MapSpinners map_spinners_from(const MapFile& map, std::vector<std::string>* warnings);

// The roll in degrees: the map's roll plus the turned part of a turn, within
// roll + 0..360.
float map_spinner_roll(const MapSpinner& spinner, uint8_t weather, float time);

}  // namespace qm
