// The world renderer on the machine's GPU (Mesa's software Vulkan where there
// is no card): Jungle Village offscreen at 1280 x 720 from its spawn views,
// three yaws each, by day, at night with 32 lamps, with storm particles, in
// winter with the snow ground and with 4 samples, always with the map's
// props; and the map's upload with its props and the characters.
// Frame times are the GPU's, from submission to completion; "median_ms" is
// the median frame of a run.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "core/weather.h"
#include "presentation/lamps.h"
#include "render/renderer.h"
#include "render/world_renderer.h"
#include "sim/collision.h"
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

// Night over day in the same views, as the game lights them: the nearest 32
// of the map's lamps to the eye (lamps_pick, rooms fitted), each view drawn
// by day, at night with the lamps and at night without any, interleaved so
// that a busy machine slows all three alike. The views: the map's first
// hider spawn as a player starts there, and the village square at eye
// height and from above, where the most lamps reach what is seen. Counters:
// per group the mean of the views' median night / day, with and without
// the lamps.
struct NightView {
  const char* group;
  CameraView view;
};

void world_renderer_night_over_day_bench(benchmark::State& state) {
  Rig rig(0);
  if (!rig.ok) {
    state.SkipWithError("no world renderer");
    return;
  }
  GameWorld world;
  std::string err;
  if (!build_game_world(village()->map, &world, &err) || world.hiders.empty()) {
    state.SkipWithError("no world");
    return;
  }
  std::vector<std::string> warnings;
  std::vector<Lamp> lamps = lamps_from_map(village()->map, &warnings);
  lamps_fit_rooms(&lamps, [&world](Vec3 from, Vec3 dir, float distance, bool* startsolid) {
    const Vec3 to{from.x + dir.x * distance, from.y + dir.y * distance, from.z + dir.z * distance};
    const TraceResult t = trace_box(world.solid, from, to, Vec3{}, CONTENTS_SOLID);
    *startsolid = t.startsolid != 0;
    return distance * t.fraction;
  });
  auto at = [](Vec3 eye, float pitch, float yaw) {
    CameraView v;
    v.eye = eye;
    v.pitch = pitch;
    v.yaw = yaw;
    v.aspect = static_cast<float>(WIDTH) / static_cast<float>(HEIGHT);
    v.clock = 10.0f;
    return v;
  };
  const SpawnPoint spawn = world.hiders.front();
  const Vec3 spawn_eye{spawn.origin.x, spawn.origin.y, spawn.origin.z + 28.0f};
  const NightView views[] = {
      {"spawn", at(spawn_eye, 0.0f, spawn.angle)},
      {"square", at(Vec3{-420.0f, -420.0f, 64.0f}, 5.0f, 45.0f)},
      {"square", at(Vec3{0.0f, -760.0f, 64.0f}, 5.0f, 90.0f)},
      {"square", at(Vec3{700.0f, 120.0f, 64.0f}, 5.0f, 180.0f)},
      {"square", at(Vec3{-900.0f, -900.0f, 420.0f}, 25.0f, 45.0f)},
  };
  constexpr size_t VIEWS = sizeof views / sizeof views[0];
  // Wall time and the process's processor time (the software GPU's threads
  // included), the second steadier where other work shares the machine.
  std::vector<double> ms[VIEWS][3];
  std::vector<double> cpu[VIEWS][3];
  auto cpu_ms = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  LampFrame frames[VIEWS];
  for (size_t i = 0; i < VIEWS; ++i) {
    lamps_pick(lamps.data(), lamps.size(), 1u << WEATHER_SUMMER, true, views[i].view.eye, LampVars{}, &frames[i], 10.0f);
  }
  const LampFrame none;
  size_t next = 0;
  for (auto _ : state) {
    const size_t i = next++ % VIEWS;
    double total = 0.0;
    for (int scene = 0; scene < 3; ++scene) {
      CameraView view = views[i].view;
      PropOptions options;
      options.weather_mask = 1;
      options.time_mask = scene == 0 ? 1 : 2;
      view.night = scene != 0;
      view.lamps = scene == 1 ? &frames[i] : &none;
      double t = 0.0;
      const double c0 = cpu_ms();
      if (!world_renderer_time_offscreen(rig.world, view, WIDTH, HEIGHT, options, &t)) {
        state.SkipWithError("frame failed");
        return;
      }
      cpu[i][scene].push_back(cpu_ms() - c0);
      ms[i][scene].push_back(t);
      total += t;
    }
    state.SetIterationTime(total / 1000.0);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  for (const char* group : {"spawn", "square"}) {
    double lit = 0.0;
    double dark = 0.0;
    double day = 0.0;
    double lit_cpu = 0.0;
    double dark_cpu = 0.0;
    int n = 0;
    for (size_t i = 0; i < VIEWS; ++i) {
      if (std::string(views[i].group) != group || ms[i][0].empty()) continue;
      const double d = median(ms[i][0]);
      day += d;
      lit += median(ms[i][1]) / d;
      dark += median(ms[i][2]) / d;
      const double dc = median(cpu[i][0]);
      lit_cpu += median(cpu[i][1]) / dc;
      dark_cpu += median(cpu[i][2]) / dc;
      ++n;
    }
    if (n == 0) continue;
    state.counters[std::string(group) + "_day_ms"] = day / n;
    state.counters[std::string(group) + "_night"] = lit / n;
    state.counters[std::string(group) + "_night_no_lamps"] = dark / n;
    state.counters[std::string(group) + "_night_cpu"] = lit_cpu / n;
    state.counters[std::string(group) + "_night_no_lamps_cpu"] = dark_cpu / n;
  }
}
BENCHMARK(world_renderer_night_over_day_bench)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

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
