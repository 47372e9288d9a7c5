// The GPU benchmark: what the world renderer's features cost on the GPU.
// Jungle Village is loaded in the storm and looked at from a fixed set of
// views; for each pair of scenes A and B, full-HD offscreen frames of both
// are timed interleaved, view by view, and one line gives the mean per-view
// median of each side, their difference with a 95 % confidence half-width
// and the change in percent.
//
//   auto bench = std::make_unique<Bench>();
//   if (!bench_load(*bench, resource_dir() + "maps/jungle_village.map", &err)) ...
//   const std::vector<View> views = bench_views(bench->world);
//   const int timed = bench_backends(*bench, views, backends, shaders_a);  // "" without side A
//   return bench_verdict(timed);
//
// Only GPU time is measured: each frame's lamps, wisps and rain are built
// before its command buffer is submitted. Main thread only; every frame waits
// for its fence before the next one starts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "presentation/air_wisps.h"
#include "presentation/lamps.h"
#include "presentation/rain.h"
#include "render/night_look.h"
#include "render/render_backend.h"
#include "render/world_camera.h"
#include "render/world_mesh.h"
#include "render/world_renderer.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace qm {

constexpr uint32_t BENCH_WIDTH = 1920;
constexpr uint32_t BENCH_HEIGHT = 1080;
constexpr uint32_t BENCH_WISPS = 16384;
constexpr uint32_t BENCH_RAIN = 8000;
// Six vertices for every wisp and every rain streak: the list never grows.
constexpr uint32_t BENCH_PARTICLE_VERTICES = (BENCH_WISPS + BENCH_RAIN) * 6;

// Spawn views stop before this many; the four corner views always follow.
constexpr size_t BENCH_SPAWN_VIEWS_MAX = 48;

// What the frames need; built once and shared by every backend. The particle
// list, the lamp frame and the buffers are rewritten by each frame that uses
// them.
struct Bench {
  GameWorld world;  // in the wind weather
  MapFile map;
  std::vector<Lamp> lamps;  // rooms fitted
  RainCover rain_cover;
  std::vector<AirWisp> wisps = std::vector<AirWisp>(BENCH_WISPS);
  std::vector<RainPiece> rain = std::vector<RainPiece>(BENCH_RAIN);
  std::vector<WorldVertex> particles;  // BENCH_PARTICLE_VERTICES reserved
  LampFrame lamp_frame;
};

// A camera place: the eye, pitch and yaw in degrees.
struct View {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float pitch = 0.0f;
  float yaw = 0.0f;
};

// What a frame shows.
struct Scene {
  uint8_t night = 0;
  int32_t lamps = 0;  // how many lamps a night frame may light
  uint8_t hex = 0;    // the Hex circle, centred on the map with half of it outside
  int32_t particles = 0;  // 0 none, 1 all wisps and rain, 2 only those in view
};

constexpr Scene SCENE_STORM_NIGHT{1, 32, 1, 2};
constexpr Scene SCENE_PLAIN_DAY{0, 0, 0, 0};
constexpr Scene SCENE_NIGHT_32_LAMPS{1, 32, 0, 0};
constexpr Scene SCENE_16_LAMPS{1, 16, 1, 2};
constexpr Scene SCENE_NO_HEX{1, 32, 0, 2};
constexpr Scene SCENE_NO_PARTICLES{1, 32, 1, 0};
constexpr Scene SCENE_PARTICLES_SENT{1, 32, 1, 1};

// One comparison's figures, in milliseconds (change in percent of A).
struct CompareFigures {
  double a = 0.0;           // mean of the views' A medians
  double b = 0.0;
  double mean = 0.0;        // mean of the views' B - A
  double half_width = 0.0;  // 95 % confidence half-width of that mean
  double change = 0.0;      // 100 x mean / A
};

// Reads, parses and builds the map at `path`, puts its world in the wind,
// reads its lamps and fits their rooms, builds the rain cover and reserves
// the particle list. False with one line in *err (the parser's or the world
// builder's, or "couldn't read PATH"); the bench is then not to be used.
bool bench_load(Bench& bench, const std::string& path, std::string* err);

// The hider spawns then the seeker spawns, three views each (every
// (n / 16)th spawn when there are 32 or more, and only while fewer than 48
// views exist), then the four corners high up looking at the map's centre.
std::vector<View> bench_views(const GameWorld& world);

// Appends one quad (two triangles, six particle vertices) centred on c with
// half-axes a and b: grey level g, alpha t and the shader's value v.
void bench_quad(std::vector<WorldVertex>& out, Vec3 c, Vec3 a, Vec3 b, float g, float t, float v);

// Replaces the bench's particle list with the storm's wisps, farthest first,
// then its rain, as the camera sees them at the clock's 10 seconds; with
// in_view_only, what lies outside the view is left out.
void storm_particles(Bench& bench, const CameraView& camera, bool in_view_only);

// The camera of a view in a scene; the lamp block, when the scene has one,
// is the bench's lamp frame, picked here.
CameraView bench_camera(Bench& bench, const View& view, const Scene& scene);

// Renders one timed frame at 1920 x 1080; true with its GPU time in *ms
// (untouched on failure).
bool frame(Bench& bench, WorldRenderer& renderer, const View& view, const Scene& scene, double* ms);

// The fifth of nine times in ascending order.
double median_of_nine(std::array<double, 9> times);

// The figures of the views' medians, A and B of one view at the same index.
// One view has no spread: its half-width is 0.
CompareFigures compare_figures(std::span<const double> medians_a, std::span<const double> medians_b);

// Times one frame of a side (0 A, 1 B) of a view; true with its time in *ms.
using BenchFrame = std::function<bool(int side, const View& view, double* ms)>;

// Per view: three warm-up pairs, then nine timed pairs, A first for even
// pairs and B first for odd ones. A failed frame repeats its side's last time
// in that view (0 before its first success).
CompareFigures compare_timed(std::span<const View> views, const BenchFrame& time_frame);

// "gpubench: LABEL A ... ms  B ... ms  B-A ... ± ... ms (...%)", flushed.
void compare_print(const char* label, const CompareFigures& figures);

// Times side A (renderer a in scene_a) against side B over every view and
// prints the line.
void compare(Bench& bench, std::span<const View> views, const char* label, WorldRenderer& a, const Scene& scene_a,
             WorldRenderer& b, const Scene& scene_b);

// Starts each backend in turn and runs every comparison on it; with
// shaders_a not empty, side A of the shader comparison is drawn with the
// shaders of that folder. Direct3D 11 and OpenGL are passed over without a
// line. Returns how many backends were timed.
int bench_backends(Bench& bench, std::span<const View> views, std::span<const RenderBackend> backends,
                   const std::string& shaders_a);

// Prints "GPUBENCH DONE" when a backend was timed, else "GPUBENCH FAIL: no
// backend timed", flushes, and gives the exit status.
int bench_verdict(int timed);

}  // namespace qm
