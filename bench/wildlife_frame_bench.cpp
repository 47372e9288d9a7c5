// One frame of Jungle Village's wildlife at the cvars' defaults, seen from a
// spawn: wildlife_update plus wildlife_collect (goal: 1 ms or less on one
// core, with no heap allocation). Argument 1 looks all round (a frustum that
// sees everything, the distance limits still apply): the worst case of the
// same spot.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_allocations.h"
#include "presentation/wildlife.h"
#include "presentation/wildlife_draw.h"
#include "presentation/wildlife_marks.h"
#include "presentation/wildlife_motion.h"
#include "render/prop_image.h"
#include "render/world_camera.h"
#include "sim/game_world.h"
#include "sim/map_file.h"
#include "core/platform.h"

namespace qm::wildlife_frame_bench {
namespace {

void BM_WildlifeFrameJungleVillage(benchmark::State& state) {
  std::ifstream in(resource_dir() + "maps/jungle_village.map", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  MapFile map;
  GameWorld world;
  std::string err;
  if (!parse_map(text.str(), &map, &err) || !build_game_world(map, &world, &err) || world.starts.empty()) {
    state.SkipWithError(err.empty() ? "no spawn" : err.c_str());
    return;
  }
  std::vector<std::string> warnings;
  const WildlifeMarks marks = wildlife_marks_from_map(map, &warnings);
  Wildlife w;
  wildlife_build(w, world.solid, wildlife_seed("jungle_village"), WILDLIFE_DEFAULT_COUNTS, &marks);
  std::vector<CharacterModel> models(kCreatureSpeciesCount);
  for (uint32_t s = 0; s < kCreatureSpeciesCount; ++s) {
    PropImage image;
    creature_model(static_cast<CreatureSpecies>(s), &models[s], &image);
  }
  CameraView view;
  view.eye = world.starts[0].origin;
  view.eye.z += 28.0f;
  view.yaw = world.starts[0].angle;
  WorldVertexUniforms vu;
  WorldFragmentUniforms fu;
  world_uniforms(view, &vu, &fu);
  PropFrustum frustum = prop_frustum(vu.view_projection.m);
  if (state.range(0) == 1) {
    for (auto& plane : frustum.planes) {
      plane[0] = plane[1] = plane[2] = 0.0f;
      plane[3] = 1.0f;
    }
  }

  uint64_t frames = 0, allocations = 0, drawn = 0;
  for (auto _ : state) {
    const uint64_t before = bench_allocations();
    wildlife_update(w, 1.0f / 60.0f);
    wildlife_collect(w, models.data(), frustum, view.eye);
    allocations += bench_allocations() - before;
    drawn += w.drawn;
    ++frames;
    benchmark::DoNotOptimize(w.joints.data());
  }
  const double n = frames ? static_cast<double>(frames) : 1.0;
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / n;
  state.counters["mean_drawn"] = static_cast<double>(drawn) / n;
  state.counters["creatures"] = static_cast<double>(w.drawn_species.size());
}
BENCHMARK(BM_WildlifeFrameJungleVillage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::wildlife_frame_bench
