// Placing Jungle Village's wildlife at the cvars' defaults: it runs on the
// main thread at map start and whenever a wildlife cvar changes, so the goal
// is 300 ms on one core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "presentation/wildlife.h"
#include "presentation/wildlife_marks.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "core/platform.h"

namespace qm::wildlife_bench {
namespace {

void BM_WildlifeBuildJungleVillage(benchmark::State& state) {
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  GameWorld world;
  std::string err;
  if (!parse_map(text.str(), &map, &err) || !build_game_world(map, &world, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  std::vector<std::string> warnings;
  const WildlifeMarks marks = wildlife_marks_from_map(map, &warnings);
  const uint32_t seed = wildlife_seed("jungle_village");
  Wildlife w;
  for (auto _ : state) {
    wildlife_build(w, world.solid, seed, WILDLIFE_DEFAULT_COUNTS, &marks);
    benchmark::DoNotOptimize(w.walkers.data());
  }
  state.counters["creatures"] = static_cast<double>(w.drawn_species.size() + w.fireflies.size());
}
BENCHMARK(BM_WildlifeBuildJungleVillage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm::wildlife_bench
