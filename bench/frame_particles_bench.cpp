// One frame's particles at the worst a smoke fight gives: 24 overlapping
// clouds of radius 400 at r_smoke_density 1 (goal under 2 ms on one core),
// and 3 of them (under 0.3 ms), each with 16 water splashes and 8 leaf
// bursts going on, seen from outside the clouds. And a map's fires, every
// one of them burning, all campfires (the most particles a fire gives), half
// of them behind the eye, of which the nearest in sight are drawn: 64 (goal
// under 0.3 ms) and 512 (under 2 ms).
#include <benchmark/benchmark.h>

#include <memory>

#include "session/frame_particles.h"
#include "session/game_session.h"

namespace qm::frame_particles_bench {
namespace {

void BM_FrameParticles(benchmark::State& state) {
  auto s = std::make_unique<GameSession>();
  const int clouds = static_cast<int>(state.range(0));
  ItemWorld& items = s->server.items;
  for (int i = 0; i < clouds; ++i) {
    SmokeCloud& c = items.clouds[static_cast<size_t>(i)];
    c.centre = Vec3{static_cast<float>(i % 6) * 60.0f, static_cast<float>(i / 6) * 60.0f, 0.0f};
    c.radius = 400.0f;
    c.start_tick = static_cast<uint32_t>(i) * 20u;
    c.spread_end_tick = c.start_tick + 100u;
    c.fade_start_tick = c.start_tick + 3000u;
    c.end_tick = c.start_tick + 3750u;
  }
  items.cloud_count = static_cast<uint32_t>(clouds);
  for (size_t i = 0; i < s->water_splashes.size(); ++i) {
    s->water_splashes[i] = ParticleBurst{Vec3{static_cast<float>(i) * 40.0f, -300.0f, 0.0f}, 990u, 1.0f};
  }
  for (size_t i = 0; i < s->leaf_bursts.size(); ++i) {
    s->leaf_bursts[i] = ParticleBurst{Vec3{static_cast<float>(i) * 40.0f, 300.0f, 64.0f}, 990u, 1.0f};
  }
  CameraView view;
  view.eye = Vec3{-1500.0f, 100.0f, 200.0f};
  float time = 1000.0f;
  for (auto _ : state) {
    build_smoke_particles(*s, view, time, 1.0f);
    benchmark::DoNotOptimize(s->smoke_vertices.data());
    time = time < 1060.0f ? time + 0.7f : 1000.0f;
  }
  state.counters["quads"] = static_cast<double>(s->smoke_vertices.size() / 6);
}
BENCHMARK(BM_FrameParticles)->Arg(24)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_FrameFires(benchmark::State& state) {
  auto s = std::make_unique<GameSession>();
  s->server.world.solid.weathers = 1;
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i % 32) * 250.0f - 4000.0f;
    const float y = static_cast<float>(i / 32) * 250.0f - 2000.0f;
    s->fires.push_back(Fire{Vec3{x, y, 0.0f}, 48.0f, FIRE_CAMPFIRE});
  }
  CameraView view;
  view.eye = Vec3{0.0f, 0.0f, 64.0f};
  float time = 100000.0f;
  for (auto _ : state) {
    build_smoke_particles(*s, view, time, 1.0f);
    benchmark::DoNotOptimize(s->smoke_vertices.data());
    time += 0.7f;
  }
  state.counters["quads"] = static_cast<double>(s->smoke_vertices.size() / 6);
}
BENCHMARK(BM_FrameFires)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::frame_particles_bench
