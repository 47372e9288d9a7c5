// The animator: one 64-joint body walking between its walk and run with the
// look, an upper-body swing, a cross-fade always running and its hips
// lowered, animate plus palette per frame (goal: 15 us or less per body on
// one core, so 64 bodies fit in 1 ms, and no heap allocation per frame); the
// corpse pool's update with 32 dead bodies and their palettes (goal: 0.3 ms
// or less).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "bench/bench_allocations.h"
#include "presentation/character_animator.h"
#include "presentation/character_pose.h"
#include "presentation/corpses.h"
#include "tests/skeleton_fixture.h"

namespace qm::character_animator_bench {
namespace {

// Every heap allocation of the benchmark program, so a benchmark can show
// that its loop makes none.
std::atomic<uint64_t> g_allocations{0};

// Out of line: a free inlined next to the new that made the pointer reads to
// the compiler as a mismatched pair.
[[gnu::noinline]] void release(void* p) { std::free(p); }

}  // namespace
}  // namespace qm::character_animator_bench

// The replacements live outside every namespace, as the language asks.
void* operator new(std::size_t size) {
  qm::character_animator_bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) std::abort();  // out of memory in a benchmark: nothing to save
  return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { qm::character_animator_bench::release(p); }
void operator delete[](void* p) noexcept { qm::character_animator_bench::release(p); }
void operator delete(void* p, std::size_t) noexcept { qm::character_animator_bench::release(p); }
void operator delete[](void* p, std::size_t) noexcept { qm::character_animator_bench::release(p); }

namespace qm {
uint64_t bench_allocations() { return character_animator_bench::g_allocations.load(std::memory_order_relaxed); }
}  // namespace qm

namespace qm::character_animator_bench {
namespace {

CharacterModel role_body64() {
  CharacterModel m = fixture_body64();
  const char* const roles[] = {"idle", "walk", "run", "crouch_forward", "crouch_left", "swing"};
  for (int r = 0; r < 6; ++r) {
    m.clips.push_back(fixture_moving_clip(m, 31, r));
    m.clips.back().name = roles[r];
    m.clips.back().flags = r == 5 ? 0u : 1u;
  }
  m.clips[1].speed = 100.0f;
  m.clips[2].speed = 250.0f;
  return m;
}

void BM_CharacterAnimateAndPalette64(benchmark::State& state) {
  const CharacterModel m = role_body64();
  CharacterAnimSettings s;
  s.duck_hold = 0.0f;  // the crouch ends when the duck does
  CharacterAnimator a{};
  a.rng = 7;
  CharacterPose pose;
  PropInstance palette[kPoseMaxJoints];
  const PropInstance placement = prop_instance({120, -40, 8}, 0, 70, 0, 1.0f);
  CharacterMotion mo;
  mo.on_ground = 1;
  mo.velocity = {170.0f, 30.0f, 0.0f};
  mo.pitch = 20.0f;
  // Binding resolves names into strings once; frames never allocate.
  character_animator_bind(&a, m);
  uint64_t frame = 0;
  uint64_t allocations = 0;
  float drop = 0.0f;
  uint64_t fading = 0, acting = 0;
  for (auto _ : state) {
    // Every 10 frames the body ducks or stands, so a cross-fade always runs
    // and the hips keep moving; a swing every 60 frames; the view swings
    // round so the look and the legs work.
    const uint64_t phase = frame % 20;
    mo.ducked = mo.duck_held = phase < 10 ? 1 : 0;
    if (frame % 60 == 0) {
      mo.action = ROLE_SWING;
      ++mo.action_count;
    }
    mo.yaw = 60.0f * std::sin(0.05f * static_cast<float>(frame));
    const uint64_t before = bench_allocations();
    character_animate(&a, m, mo, s, 0.01f, &pose);
    character_palette(m, pose, placement, palette, &a);
    allocations += bench_allocations() - before;
    drop += a.pelvis_drop;
    fading += a.fade_left > 0.0f ? 1 : 0;
    acting += a.action != 255 ? 1 : 0;
    benchmark::DoNotOptimize(palette);
    ++frame;
  }
  state.counters["allocations_per_frame"] =
      frame ? static_cast<double>(allocations) / static_cast<double>(frame) : 0.0;
  const double frames = frame ? static_cast<double>(frame) : 1.0;
  state.counters["share_fading"] = static_cast<double>(fading) / frames;
  state.counters["share_with_action"] = static_cast<double>(acting) / frames;
  state.counters["mean_pelvis_drop"] = frame ? static_cast<double>(drop) / static_cast<double>(frame) : 0.0;
  state.counters["joints"] = static_cast<double>(pose.count);
}
BENCHMARK(BM_CharacterAnimateAndPalette64)->Unit(benchmark::kMicrosecond);

void BM_CorpsesUpdate32(benchmark::State& state) {
  const CharacterModel m = fixture_body64();
  CharacterAnimSettings s;
  s.death_hold = 1e9f;  // the bodies lie still for the whole run
  Corpses pool;
  corpses_init(&pool, 32);
  const CharacterClip clip = fixture_moving_clip(m, 2, 5);
  for (int i = 0; i < 32; ++i) {
    Corpse c;
    c.character = 0;
    character_sample(m, clip, 0.01f * static_cast<float>(i), &c.pose);
    c.origin = {static_cast<float>(i) * 40.0f, 10.0f, 0.0f};
    c.yaw = static_cast<float>(i) * 11.0f;
    c.topple = static_cast<uint8_t>(i & 7);
    c.age = static_cast<float>(i) * 0.3f;
    c.floor = i % 3 == 0 ? 5.0f : 48.0f;
    c.has_clip = i & 1;
    corpses_add(&pool, c);
  }
  for (auto _ : state) {
    corpses_update(&pool, 0.01f, s);
    for (uint32_t i = 0; i < pool.count; ++i) corpse_palette(&pool.records[i], m, s);
    benchmark::DoNotOptimize(pool.records.data());
  }
  state.counters["corpses"] = static_cast<double>(pool.count);
}
BENCHMARK(BM_CorpsesUpdate32)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::character_animator_bench
