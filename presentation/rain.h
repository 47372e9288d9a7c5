// Rain and snow round the eye: the map's rain cover (the highest brush top
// of every 32-unit column) and the frame's drops and flakes, each a function
// of its index, the clock and the settings.
//
//   RainCover cover;
//   rain_cover_build(world, &cover);
//   uint32_t n = rain_build(cover, vars, eye, seconds, pieces, 8000);
//
// Drops and flakes stop on whatever stands above the ground: below a
// column's cover height they have landed and may show a short splash or
// settling puff there instead. Nothing is kept between frames.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vec3.h"
#include "sim/collision.h"

namespace qm {

constexpr float RAIN_NO_COVER = -1e9f;
constexpr uint32_t RAIN_PIECES_MAX = 8000;

struct RainCover {
  float x0 = 0.0f;  // low corner, a multiple of 32
  float y0 = 0.0f;
  float cell = 32.0f;
  int cols = 0;  // 0 and 0 for a map without solid or water brushes
  int rows = 0;
  std::vector<float> heights;  // row-major; RAIN_NO_COVER over open ground
};

// In the order of the cvars r_rain, cl_rain_count, _radius, _above, _below,
// _speed, _slant, _wind_yaw, _length, _width, _alpha, _splash_near, _splash_time.
struct RainVars {
  float share = 1.0f;
  float count = 5000.0f;
  float radius = 900.0f;
  float above = 700.0f;
  float below = 400.0f;
  float speed = 1100.0f;
  float slant = 0.2f;
  float wind_yaw = 35.0f;
  float length = 40.0f;
  float width = 0.6f;
  float alpha = 0.5f;
  float splash_near = 500.0f;
  float splash_time = 0.08f;
};

// In the order of the cvars r_snow, cl_snow_count, _radius, _above, _below,
// _speed, _drift, _wind_yaw, _wobble, _size, _alpha, _settle_near, _settle_time.
struct SnowVars {
  float share = 1.0f;
  float count = 4000.0f;
  float radius = 900.0f;
  float above = 700.0f;
  float below = 400.0f;
  float speed = 220.0f;
  float drift = 40.0f;
  float wind_yaw = 25.0f;
  float wobble = 28.0f;
  float size = 2.4f;
  float alpha = 0.8f;
  float settle_near = 500.0f;
  float settle_time = 0.45f;
};
static_assert(sizeof(RainVars) == 13 * sizeof(float) && sizeof(SnowVars) == 13 * sizeof(float),
              "filled in cvar order");

struct RainPiece {
  Vec3 centre;
  Vec3 half;  // centre to the streak's lower end; zero for a splash
  float width = 0.0f;  // half the streak's width, or a splash's size
  float alpha = 0.0f;
  bool splash = false;
};

struct SnowPiece {
  Vec3 pos;
  float size = 0.0f;
  float alpha = 0.0f;
  bool settle = false;  // a settling puff rather than a falling flake
};

// Replaces *out with the cover of the world's solid and water brushes.
void rain_cover_build(const CollisionWorld& world, RainCover* out);

// The cover height of the column holding (x, y); RAIN_NO_COVER outside the
// grid or over open ground.
float rain_cover_at(const RainCover& cover, float x, float y);

// Each fills at most max pieces and gives how many.
uint32_t rain_build(const RainCover& cover, const RainVars& vars, Vec3 eye, float seconds, RainPiece* out,
                    uint32_t max);
uint32_t snow_build(const RainCover& cover, const SnowVars& vars, Vec3 eye, float seconds, SnowPiece* out,
                    uint32_t max);

}  // namespace qm
