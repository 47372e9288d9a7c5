// Where a waterfall meets the ground it splashes: the foot of every
// "dev/waterfall" brush, the splashes on a foot at a moment and the
// particles of each splash, all functions of keys and the clock.
//
//   std::vector<WaterfallFoot> feet = waterfall_feet_from_map(map, &warnings);
//   WaterfallSplash splash = waterfall_splash(feet[i], i, slot, seconds);
//   SplashMote mote = waterfall_splash_particle(splash, k);   // k 0..12
//
// Splash slots cycle through lives of 0.6..0.9 s, each life landing
// elsewhere on the foot; particles 0..7 are droplets, 8..10 ring foam and
// 11.. mist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

constexpr int WATERFALL_SPLASHES = 6;            // slots of a foot
constexpr int WATERFALL_SPLASH_PARTICLES = 13;   // particles of a splash

// A flat box at the bottom of a waterfall brush.
struct WaterfallFoot {
  Vec3 min;
  Vec3 max;
};

struct WaterfallSplash {
  Vec3 pos;
  float age = 0.0f;   // seconds into this life of the splash
  float life = 0.0f;  // seconds
  uint32_t key = 0;   // of this life
};

// Alpha 0: not drawn.
struct SplashMote {
  Vec3 pos;
  float size = 0.0f;
  float alpha = 0.0f;
  float color[3] = {0.0f, 0.0f, 0.0f};
};

// The feet in map order; one warning per waterfall brush without volume.
std::vector<WaterfallFoot> waterfall_feet_from_map(const MapFile& map, std::vector<std::string>* warnings);

WaterfallSplash waterfall_splash(const WaterfallFoot& foot, int foot_index, int slot, float seconds);
SplashMote waterfall_splash_particle(const WaterfallSplash& splash, int index);

}  // namespace qm
