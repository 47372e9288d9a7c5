// The mixer's cost for one second of 48 kHz output with all 32 voices busy:
// one-shots, loops over several variants, voices ramping to new gains and
// voices fading out, on clips turned down by their category. The goal is at
// most 10 ms a second of sound (1 % of a core).
#include <benchmark/benchmark.h>

#include <SDL3/SDL_stdinc.h>

#include <vector>

#include "audio/mixer.h"

namespace qm::mixer_bench {
namespace {

int add_noise_clip(MixerCore& core, uint32_t frames, uint32_t seed) {
  auto* samples = static_cast<int16_t*>(SDL_malloc(frames * 4u));
  for (uint32_t i = 0; i < frames * 2; ++i) {
    seed = seed * 1664525u + 1013904223u;
    samples[i] = static_cast<int16_t>(seed >> 18);
  }
  return mixer_core_add_clip(core, samples, frames);
}

// Refills the voices the way a busy round keeps them.
void fill_voices(MixerCore& core, uint32_t frame) {
  for (uint32_t k = 0; k < 8; ++k) mixer_core_play_from(core, 0 + k % 4, 100 + k, 0.8f, 0.6f, 0);
  for (uint32_t k = 0; k < 8; ++k) mixer_core_hold(core, 4, 3, 200 + k, 0.5f, 0.7f);
  for (uint32_t k = 0; k < 8; ++k) {
    const float wobble = (frame + k) % 2 == 0 ? 0.3f : 0.9f;
    mixer_core_hold(core, 7, 1, 300 + k, wobble, 1.0f - wobble);
  }
  for (uint32_t k = 0; k < 8; ++k) {
    mixer_core_play_from(core, 8, 400 + k, 1.0f, 1.0f, 0);
    mixer_core_fade(core, 400 + k, 0.5f);
  }
}

void BM_MixerRenderOneSecond(benchmark::State& state) {
  MixerCore core;
  for (uint32_t c = 0; c < 9; ++c) add_noise_clip(core, 48000 + c * 1000, c + 1);
  for (uint32_t c = 0; c < 9; ++c) mixer_core_clip_gain(core, static_cast<int>(c), 0.4f + 0.05f * c);
  std::vector<int16_t> out(MIXER_CHUNK_FRAMES * 2);
  for (auto _ : state) {
    // One second is about 47 renders of 1024 frames, and 60 frames of the game.
    uint32_t done = 0, frame = 0;
    while (done < 48000) {
      if (done / 800 >= frame) {
        fill_voices(core, frame);
        mixer_core_end_frame(core, 0.25f);
        ++frame;
      }
      done += mixer_core_render(core, out.data(), 48000 - done);
    }
    benchmark::DoNotOptimize(out.data());
  }
  int active = 0;
  for (const MixerVoice& v : core.voices) active += v.clip >= 0;
  state.counters["voices"] = active;
  mixer_core_free_clips(core);
}
BENCHMARK(BM_MixerRenderOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::mixer_bench
