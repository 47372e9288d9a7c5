// One frame of a running map on the machine's GPU (Mesa's software Vulkan
// where there is no card): the generated Jungle Village with 16 bots, three
// smoke clouds in view and a firework bursting, drawn at 1280 x 720 through
// session_render_world into an offscreen target, submitted and waited for.
// Goal: 16 ms or less a frame. Beside it the CPU time of the session_render_world
// call alone (the scene assembly plus recording the world draw; goal for the
// assembly: under 1 ms), and planning 16 cells of a Hex's cursed models on the
// same map (goal: under 0.3 ms). The frames run without and with the
// wildlife at the cvars' defaults.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/client_cvars.h"
#include "core/command.h"
#include "core/config_files.h"
#include "core/platform.h"
#include "presentation/hex_props.h"
#include "render/renderer.h"
#include "session/game_session.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace qm::scene_frame_bench {
namespace {

// Size of the offscreen colour target, which is also set as the renderer's frame size and passed
// to session_render_world each frame.
constexpr uint32_t WIDTH = 1280;
constexpr uint32_t HEIGHT = 720;

// Built once by rig() and shared by the frame and CPU benchmarks; ok is set only when the
// renderer, session, target and bots all came up, and each benchmark skips otherwise.
struct VillageRig {
  Renderer renderer;
  CommandSystem commands;
  GameSessionPtr session;
  SDL_GPUTexture* target = nullptr;
  // Session clock in nanoseconds; each step() adds 16 ms.
  uint64_t now = 5'000'000'000;
  InputButtons buttons;
  ViewAngles view;
  bool ok = false;

  VillageRig() {
    // With neither DISPLAY nor WAYLAND_DISPLAY set, SDL is pointed at its offscreen video driver
    // so it can start without a display.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    SDL_Init(SDL_INIT_VIDEO);
    command_system_init(commands);
    register_client_cvars(commands);
    std::string err;
    // Returning early leaves ok false, so the benchmarks skip instead of drawing with no renderer.
    if (!renderer_init_backend(renderer, nullptr, RenderBackend::VULKAN, false, &err)) {
      std::fprintf(stderr, "renderer: %s\n", err.c_str());
      return;
    }
    MapEntry entry;
    entry.name = "jungle_village";
    entry.title = "Jungle Village";
    entry.path = resource_dir() + "maps/jungle_village.map";
    PropLoadOptions props;
    props.props_dir = resource_dir() + "props/";
    props.characters_dir = resource_dir() + "characters/";
    session = session_start(entry, commands, renderer, props, now, &err);
    if (!session) {
      std::fprintf(stderr, "session: %s\n", err.c_str());
      return;
    }
    // Eight of each make the 16 bots that the check below requires.
    command_execute(commands, "bot_add_seeker 8; bot_add_runner 8");
    // 100 steps advance the clock 1.6 s before any frame is measured.
    for (int i = 0; i < 100; ++i) step();
    SDL_GPUTextureCreateInfo info = {};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = WIDTH;
    info.height = HEIGHT;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    target = SDL_CreateGPUTexture(renderer.gpu.device, &info);
    // Any other bot count also marks the rig unusable.
    ok = target != nullptr && session->server.bots.size() == 16;
    if (!ok) std::fprintf(stderr, "village rig: %zu bots\n", session->server.bots.size());
  }

  ~VillageRig() {
    // The target and session are released before renderer_shutdown, after the GPU has finished
    // using them.
    renderer_wait_idle(renderer);
    if (target) SDL_ReleaseGPUTexture(renderer.gpu.device, target);
    session.reset();
    renderer_shutdown(renderer);
    SDL_Quit();
  }

  void step() {
    now += 16'000'000;
    session_update(*session, buttons, view, true, now);
  }

  // Three clouds ahead of the eye and a firework bursting over them, kept
  // alive whatever the ticks do.
  void effects() {
    LocalServer& sv = session->server;
    const MoveState& m = sv.player_move;
    // Degrees to radians; ahead is 300 units from the player along the yaw, at the player's
    // height.
    const float yaw = view.yaw * 3.14159265f / 180.0f;
    const Vec3 ahead{m.origin.x + std::cos(yaw) * 300.0f, m.origin.y + std::sin(yaw) * 300.0f, m.origin.z};
    ItemWorld& items = sv.items;
    items.cloud_count = 3;
    for (uint32_t i = 0; i < 3; ++i) {
      SmokeCloud& c = items.clouds[i];
      // Offsets of -120, 0 and +120 along world x for i = 0, 1, 2.
      c.centre = Vec3{ahead.x + (static_cast<float>(i) - 1.0f) * 120.0f, ahead.y, ahead.z + 20.0f};
      c.radius = 150.0f;
      // Started 200 ticks back (at 0 when the tick is still lower) and spread after 100, with the
      // fade 1000 ticks and the end 2000 ticks ahead, so each rewrite leaves the clouds fully
      // spread and not yet fading.
      c.start_tick = sv.tick > 200 ? sv.tick - 200 : 0;
      c.spread_end_tick = c.start_tick + 100;
      c.fade_start_tick = sv.tick + 1000;
      c.end_tick = sv.tick + 2000;
    }
    items.firework_count = 1;
    Firework& fw = items.fireworks[0];
    fw.spot = ahead;
    fw.burst = Vec3{ahead.x, ahead.y, ahead.z + 500.0f};
    // Launched 100 ticks and burst 20 ticks back, ending 300 ticks ahead, so every frame shows the
    // burst.
    fw.launch_tick = sv.tick > 100 ? sv.tick - 100 : 0;
    fw.burst_tick = sv.tick > 20 ? sv.tick - 20 : 0;
    fw.end_tick = sv.tick + 300;
    fw.seed = 3;
  }

  // With `wildlife` the creatures at the cvars' defaults, else none.
  ViewOptions options(bool wildlife) const {
    ViewOptions o;
    o.clock_ns = now;
    if (wildlife) {
      const WildlifeCounts d = WILDLIFE_DEFAULT_COUNTS;
      // Pointer i must match index i of d.n, so this order and WILDLIFE_DEFAULT_COUNTS must agree.
      int32_t* counts[14] = {&o.cl_fish,    &o.cl_birds,  &o.cl_rabbits,       &o.cl_turtles,
                             &o.cl_squirrels, &o.cl_iguanas, &o.cl_butterflies, &o.cl_rats,
                             &o.cl_spiders, &o.cl_bats,   &o.cl_drips,         &o.cl_perched_birds,
                             &o.cl_hole_squirrels, &o.cl_fireflies};
      for (int i = 0; i < 14; ++i) *counts[i] = d.n[static_cast<size_t>(i)];
    }
    return o;
  }
};

VillageRig& rig() {
  static VillageRig* r = new VillageRig;
  return *r;
}

void scene_frame_bench(benchmark::State& state) {
  VillageRig& r = rig();
  if (!r.ok) {
    state.SkipWithError("no village rig");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    // The simulation step and effect setup are kept out of the timing.
    state.PauseTiming();
    r.step();
    r.effects();
    state.ResumeTiming();
    // Timed by hand from acquiring the command buffer through the wait for idle, so the GPU's work
    // counts; SetIterationTime hands this to the manual-time report.
    const auto start = std::chrono::steady_clock::now();
    Renderer& g = r.renderer;
    g.frame_cmd = SDL_AcquireGPUCommandBuffer(g.gpu.device);
    g.frame_target = r.target;
    g.frame_width = WIDTH;
    g.frame_height = HEIGHT;
    session_render_world(*r.session, WIDTH, HEIGHT, r.view, r.options(state.range(0) != 0));
    renderer_end_frame(g);
    renderer_wait_idle(g);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  // The middle of the sorted times: with 60 iterations, times[30].
  std::sort(times.begin(), times.end());
  if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2];
  state.counters["character_draws"] = static_cast<double>(r.session->character_draws.size());
  state.counters["smoke_vertices"] = static_cast<double>(r.session->smoke_vertices.size());
}
BENCHMARK(scene_frame_bench)->ArgName("wildlife")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// The same frames as above, but only the session_render_world call is timed; command buffer setup,
// submit and wait are paused out.
void scene_assembly_cpu_bench(benchmark::State& state) {
  VillageRig& r = rig();
  if (!r.ok) {
    state.SkipWithError("no village rig");
    return;
  }
  Renderer& g = r.renderer;
  for (auto _ : state) {
    state.PauseTiming();
    r.step();
    r.effects();
    g.frame_cmd = SDL_AcquireGPUCommandBuffer(g.gpu.device);
    g.frame_target = r.target;
    g.frame_width = WIDTH;
    g.frame_height = HEIGHT;
    state.ResumeTiming();
    session_render_world(*r.session, WIDTH, HEIGHT, r.view, r.options(state.range(0) != 0));
    state.PauseTiming();
    renderer_end_frame(g);
    renderer_wait_idle(g);
    state.ResumeTiming();
  }
}
BENCHMARK(scene_assembly_cpu_bench)->ArgName("wildlife")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

void hex_plan_cells_bench(benchmark::State& state) {
  // Loaded once and kept; nullptr after a failed load makes every run skip.
  static GameWorld* world = [] {
    auto* w = new GameWorld;
    std::string text;
    std::string err;
    MapFile map;
    if (!read_text_file(resource_dir() + "maps/jungle_village.map", &text) || !parse_map(text, &map, &err) ||
        !build_game_world(map, w, &err)) {
      std::fprintf(stderr, "Jungle Village doesn't load: %s\n", err.c_str());
      delete w;
      return static_cast<GameWorld*>(nullptr);
    }
    return w;
  }();
  if (!world) {
    state.SkipWithError("no map");
    return;
  }
  const HexGroundMap ground = hex_ground_map(*world);
  // {min x, min y, max x, max y} over the solid brushes; the ±1e9 starts let the first brush set
  // all four.
  float bounds[4] = {1e9f, 1e9f, -1e9f, -1e9f};
  for (const CollisionBrush& b : world->solid.brushes) {
    bounds[0] = std::min(bounds[0], b.mins.x);
    bounds[1] = std::min(bounds[1], b.mins.y);
    bounds[2] = std::max(bounds[2], b.maxs.x);
    bounds[3] = std::max(bounds[3], b.maxs.y);
  }
  auto plan = std::make_unique<HexPropPlan>();
  uint32_t id = 2;
  hex_props_begin(*plan, id, bounds, HexPropVars{});
  for (auto _ : state) {
    // Each iteration plans 16 cells; a true result starts a new plan with the next id, untimed.
    if (hex_props_continue(*plan, hex_ground, &ground, 16)) {
      state.PauseTiming();
      hex_props_begin(*plan, ++id, bounds, HexPropVars{});
      state.ResumeTiming();
    }
  }
  // Spots of the plan in progress when the loop ended.
  state.counters["spots"] = static_cast<double>(plan->count);
}
BENCHMARK(hex_plan_cells_bench)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::scene_frame_bench
