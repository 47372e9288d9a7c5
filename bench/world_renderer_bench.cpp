// The world renderer on the machine's GPU (Mesa's software Vulkan where there
// is no card): Jungle Village offscreen at 1280 x 720 from its spawn views,
// three yaws each, by day, at night with 32 lamps, with storm particles, in
// winter with the snow ground and with 4 samples, always with the map's
// props; and the map's upload with its props and the characters.
// Frame times are the GPU's, from submission to completion; "median_ms" is
// the median frame of a run.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "render/renderer.h"
#include "render/world_renderer.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace qm::world_renderer_bench {
namespace {

constexpr uint32_t WIDTH = 1280;
constexpr uint32_t HEIGHT = 720;

struct Village {
  MapFile map;
  std::vector<CameraView> views;
  LampFrame lamps;  // the 32 map lights nearest the village centre
};

const Village* village() {
  static Village* v = [] {
    auto* out = new Village;
    std::string text;
    std::string err;
    GameWorld world;
    if (!read_text_file(resource_dir() + "maps/jungle_village.map", &text) || !parse_map(text, &out->map, &err) ||
        !build_game_world(out->map, &world, &err)) {
      std::fprintf(stderr, "Jungle Village doesn't load: %s\n", err.c_str());
      return static_cast<Village*>(nullptr);
    }
    // The spawns as the GPU benchmark picks them: hiders then seekers, at
    // most 16 of them spread evenly, three yaws each.
    std::vector<SpawnPoint> spawns = world.hiders;
    spawns.insert(spawns.end(), world.seekers.begin(), world.seekers.end());
    const size_t step = spawns.size() >= 32 ? spawns.size() / 16 : 1;
    for (size_t i = 0; i < spawns.size() && out->views.size() < 48; i += step) {
      for (float turn : {0.0f, 120.0f, 240.0f}) {
        CameraView view;
        view.eye = {spawns[i].origin.x, spawns[i].origin.y, spawns[i].origin.z + 28.0f};
        view.pitch = 5.0f;
        view.yaw = spawns[i].angle + turn;
        view.aspect = static_cast<float>(WIDTH) / static_cast<float>(HEIGHT);
        view.clock = 10.0f;
        out->views.push_back(view);
      }
    }
    int n = 0;
    for (const MapEntity& e : out->map.entities) {
      Vec3 origin;
      if (n == LAMP_SLOTS || e.value("classname") != "light" || !e.vec3("origin", &origin)) continue;
      float r = 255, g = 200, b = 140, value = 200;
      std::sscanf(std::string(e.value("_light")).c_str(), "%f %f %f %f", &r, &g, &b, &value);
      const float pos[4] = {origin.x, origin.y, origin.z, value * 2.25f};
      const float col[4] = {r / 255 * 1.6f, g / 255 * 1.6f, b / 255 * 1.6f, 0};
      for (int k = 0; k < 4; ++k) {
        out->lamps.position[n][k] = pos[k];
        out->lamps.color[n][k] = col[k];
        out->lamps.room_min[n][k] = k < 3 ? -1000000.0f : 0.0f;
        out->lamps.room_max[n][k] = k < 3 ? 1000000.0f : 0.0f;
      }
      ++n;
    }
    out->lamps.count = static_cast<float>(n);
    return out;
  }();
  return v;
}

// The village's props and the installed characters, as the game loads them.
PropLoadOptions village_models() {
  PropLoadOptions o;
  o.props_dir = resource_dir() + "props/";
  o.characters_dir = resource_dir() + "characters/";
  return o;
}

// A windowless device and a world renderer with the village uploaded.
struct Rig {
  Renderer renderer;
  WorldRenderer world;
  bool ok = false;

  explicit Rig(int32_t msaa) {
    // The device needs no window; without a display SDL's offscreen video
    // still starts.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_Init(SDL_INIT_VIDEO);
    std::string err;
    renderer.msaa_wanted = msaa;
    ok = village() && renderer_init_backend(renderer, nullptr, RenderBackend::VULKAN, false, &err) &&
         world_renderer_init(world, renderer, resource_dir() + "shaders/", &err) &&
         world_renderer_upload(world, village()->map, village_models(), &err);
    if (!ok) std::fprintf(stderr, "world renderer: %s\n", err.c_str());
  }
  ~Rig() {
    renderer_wait_idle(renderer);
    world_renderer_shutdown(world);
    renderer_shutdown(renderer);
    SDL_Quit();
  }
};

// 8,000 rain streaks falling round the eye, two triangles each.
std::vector<WorldVertex> storm(const CameraView& view) {
  std::vector<WorldVertex> out;
  uint32_t seed = 12345u;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 8000; ++i) {
    const Vec3 c = {view.eye.x + (next() - 0.5f) * 1800, view.eye.y + (next() - 0.5f) * 1800,
                    view.eye.z + (next() - 0.4f) * 1100};
    for (const auto& k : corners) {
      WorldVertex v;
      v.position = {c.x + 0.6f * k[1], c.y, c.z + 20.0f * k[0]};
      v.normal = {k[0], k[1], 0.0f};
      v.c[0] = v.c[1] = v.c[2] = 0.78f;
      v.c[3] = 0.5f;
      v.pattern = 22.0f;
      out.push_back(v);
    }
  }
  return out;
}

enum Scene { DAY, NIGHT_LAMPS, STORM, WINTER, SAMPLES_4 };

void world_renderer_time_offscreen_bench(benchmark::State& state) {
  const Scene scene = static_cast<Scene>(state.range(0));
  Rig rig(scene == SAMPLES_4 ? 4 : 0);
  if (!rig.ok) {
    state.SkipWithError("no world renderer");
    return;
  }
  const Village& v = *village();
  std::vector<double> times;
  size_t next = 0;
  std::vector<WorldVertex> particles;
  for (auto _ : state) {
    CameraView view = v.views[next++ % v.views.size()];
    PropOptions options;
    options.weather_mask = scene == WINTER ? 4 : (scene == STORM ? 2 : 1);
    options.time_mask = scene == NIGHT_LAMPS ? 2 : 1;
    if (scene == NIGHT_LAMPS) {
      view.night = true;
      view.lamps = &v.lamps;
    }
    if (scene == STORM) {
      state.PauseTiming();
      particles = storm(view);
      state.ResumeTiming();
      options.particles = particles.data();
      options.particle_count = static_cast<uint32_t>(particles.size());
      options.half_size_smoke = true;
    }
    double ms = 0.0;
    if (!world_renderer_time_offscreen(rig.world, view, WIDTH, HEIGHT, options, &ms)) {
      state.SkipWithError("frame failed");
      return;
    }
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2];
  state.counters["views"] = static_cast<double>(v.views.size());
}
BENCHMARK(world_renderer_time_offscreen_bench)
    ->ArgName("scene")
    ->DenseRange(DAY, SAMPLES_4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

void world_renderer_upload_bench(benchmark::State& state) {
  Rig rig(0);
  if (!rig.ok) {
    state.SkipWithError("no world renderer");
    return;
  }
  for (auto _ : state) {
    std::string err;
    WorldRenderer world;
    if (!world_renderer_init(world, rig.renderer, resource_dir() + "shaders/", &err) ||
        !world_renderer_upload(world, village()->map, village_models(), &err)) {
      state.SkipWithError(err.c_str());
    }
    renderer_wait_idle(rig.renderer);
    world_renderer_shutdown(world);
  }
}
BENCHMARK(world_renderer_upload_bench)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qm::world_renderer_bench
