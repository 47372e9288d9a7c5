// One frame's world sounds at the most the drain hands over: 64 players with
// steps, voices and loops and 48 placed sounds, on the generated catalogue
// and the dummy device, then the frame's end. The frame's budget is
// milliseconds; this should stay far below one.
#include <benchmark/benchmark.h>

#include <SDL3/SDL_hints.h>

#include <array>

#include "audio/world_sounds.h"
#include "core/platform.h"

namespace qm::world_sounds_bench {
namespace {

void BM_WorldSoundsFrame(benchmark::State& state) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  UiSounds sounds;
  ui_sounds_start(sounds, resource_dir() + "ui/sounds/");
  SoundListener ear;
  ear.id = 0;
  ear.previous_id = 0;
  ear.forward = Vec3{1, 0, 0};
  ear.right = Vec3{0, -1, 0};
  std::array<SoundEmitter, 64> emitters{};
  for (uint32_t i = 0; i < emitters.size(); ++i) {
    SoundEmitter& e = emitters[i];
    e.id = i;
    e.position = Vec3{static_cast<float>(i % 8) * 150.0f - 500.0f, static_cast<float>(i / 8) * 150.0f - 500.0f, 0};
    e.voice = static_cast<int32_t>(i % 4);
    e.events.step_gain = 0.8f;
    e.events.jump = (i % 3) == 0;
    e.events.jump_voice = (i % 5) == 0;
    e.events.swim = (i % 2) == 0;
    e.events.surf = (i % 7) == 0;
  }
  std::array<PlacedSound, 48> placed{};
  for (uint32_t i = 0; i < placed.size(); ++i) {
    PlacedSound& p = placed[i];
    p.key = PLACED_CUE_KEY | i;
    p.sound = (i % 2) == 0 ? 266 : -1;
    p.hold = (i % 2) == 0;
    p.position = Vec3{static_cast<float>(i) * 40.0f - 900.0f, 300.0f, 50.0f};
  }
  uint32_t seed = 1;
  for (auto _ : state) {
    world_sounds_play(sounds, ear, emitters.data(), 64, 0.7f, SpatialVars{}, seed, MovementVolumes{});
    world_sounds_place(sounds, ear, placed.data(), 48, 0.7f, SpatialVars{});
    ui_sounds_end_frame(sounds, 0.15f);
    seed = seed * 1664525u + 1013904223u;
  }
  ui_sounds_stop(sounds);
}
BENCHMARK(BM_WorldSoundsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::world_sounds_bench
