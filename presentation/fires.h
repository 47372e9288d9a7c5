// Torches and campfires placed as "env_fire" entities: read from the map,
// lit by weather and time of day, and described at any moment as flame
// tongues, a glow, sparks and (campfires) smoke. Nothing is simulated: every
// value is a function of the fire, its index in the map's list and the
// clock, so a fire looks the same on every client.
//
//   std::vector<Fire> fires = fires_from_map(map, &warnings);  // "QM-REN-71 %s (left out)"
//   each frame, for fire i where fire_burns(fires[i], weather_mask, night):
//     FlameTongue tongues[7];  int n = fire_tongues(fires[i], i, seconds, tongues);
//     FireMote sparks[6];      int s = fire_sparks(fires[i], i, seconds, sparks);
//     FireMote smoke[3];       int p = fire_smoke(fires[i], i, seconds, smoke);
//     FireMote glow = fire_glow(fires[i], i, seconds);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "sim/map_file.h"

namespace qm {

enum FireKind : uint8_t { FIRE_TORCH = 0, FIRE_CAMPFIRE = 1 };

struct Fire {
  Vec3 origin;          // the foot of the fire
  float size = 0.0f;    // flame height, 4..160
  uint8_t kind = FIRE_TORCH;
  uint8_t weather = 15; // the weathers it burns in
  uint8_t time = 3;     // 1 day, 2 night
};

struct FlameTongue {
  Vec3 base;            // the tongue's foot
  Vec3 axis;            // foot to tip
  float half_width = 0.0f;
  float phase = 0.0f;   // the shader's flicker along the tongue
  float brightness = 0.0f;
};

struct FireMote {
  Vec3 pos;
  float size = 0.0f;
  float color[3] = {0.0f, 0.0f, 0.0f};
  float alpha = 0.0f;
  float drift[2] = {0.0f, 0.0f};  // a level velocity
  float streak = 0.0f;            // a length along the motion; 0 none
};

// Room the callers give: tongues, sparks and smoke puffs of a campfire.
constexpr int FIRE_MAX_TONGUES = 7;
constexpr int FIRE_MAX_SPARKS = 6;
constexpr int FIRE_MAX_SMOKE = 3;

// The map's "env_fire" entities (class compared exactly), in file order; one
// line in *warnings (never null) per rejected fire.
std::vector<Fire> fires_from_map(const MapFile& map, std::vector<std::string>* warnings);

// Whether the fire burns under the current weather mask: a mask of 0 lights
// nothing, 255 every fire with a weather, by day and night alike.
bool fire_burns(const Fire& fire, uint8_t weather, bool night);

// 7 tongues for a campfire, 3 for a torch; returns how many were written.
int fire_tongues(const Fire& fire, int index, float time, FlameTongue* out);

// 6 sparks for a campfire, 3 for a torch.
int fire_sparks(const Fire& fire, int index, float time, FireMote* out);

// 3 smoke puffs for a campfire; 0 for a torch, writing nothing.
int fire_smoke(const Fire& fire, int index, float time, FireMote* out);

FireMote fire_glow(const Fire& fire, int index, float time);

}  // namespace qm
