// The catalogue's start-up: reading, decoding, trimming, evening out and
// converting all 361 generated sounds, as the game does once when it starts.
#include <benchmark/benchmark.h>

#include <SDL3/SDL_hints.h>

#include "audio/ui_sounds.h"
#include "core/platform.h"

namespace qm::ui_sounds_bench {
namespace {

void BM_UiSoundsStart(benchmark::State& state) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  const std::string folder = resource_dir() + "ui/sounds/";
  int loaded = 0;
  for (auto _ : state) {
    UiSounds sounds;
    ui_sounds_start(sounds, folder);
    loaded = 0;
    for (int32_t clip : sounds.clip_of) loaded += clip >= 0;
    ui_sounds_stop(sounds);
  }
  state.counters["clips"] = loaded;
}
BENCHMARK(BM_UiSoundsStart)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qm::ui_sounds_bench
