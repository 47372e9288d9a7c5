// Culling a full map of props each frame: 16384 placements of 64 models
// spread over a 4096-unit square, seen from the middle looking along +x,
// where about one in eight lies in view and within draw distance.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render/prop_cull.h"
#include "render/prop_scene.h"

namespace qm::prop_cull_bench {
namespace {

// The model source handed to prop_scene_build: every name gets the same one-triangle model with
// two materials (the second flagged 1), two submeshes over the same three indices and one variant
// 32 x 32 x 48 units, so the build reads no files and the cost measured stays in culling.
bool bench_source(const std::string&, PropModel* model, std::vector<PropImage>* images, std::string*) {
  model->draw_distance = 1536.0f;
  model->materials.resize(2);
  model->materials[1].flags = 1;
  model->vertices.resize(3);
  model->indices = {0, 1, 2};
  model->submeshes = {{0, 0, 3}, {1, 0, 3}};
  PropVariant variant;
  variant.name = "default";
  variant.bounds_min = {-16, -16, 0};
  variant.bounds_max = {16, 16, 48};
  variant.submesh_count = 2;
  model->variants = {variant};
  images->resize(2);
  return true;
}

const PropScene& full_scene() {
  static const PropScene scene = [] {
    MapFile map;
    uint32_t mix = 0x9E3779B9u;
    for (int i = 0; i < 16384; ++i) {
      // A linear congruential step per placement; bits from 16 up pick one of 64 models and bits
      // from 8 up pick the angle in 0..359.
      mix = mix * 1664525u + 1013904223u;
      // 128 columns and 128 rows 32 units apart give 16384 spots from -2048 to 2016 on each axis;
      // for example i = 129 gives x = -2016, y = -2016.
      const int x = (i % 128) * 32 - 2048, y = (i / 128) * 32 - 2048;
      MapEntity e;
      e.pairs = {{"classname", "prop_static"},
                 {"model", "prop" + std::to_string((mix >> 16) % 64)},
                 {"origin", std::to_string(x) + " " + std::to_string(y) + " 0"},
                 {"angle", std::to_string((mix >> 8) % 360)}};
      map.entities.push_back(e);
    }
    PropScene built;
    std::vector<std::string> warnings;
    prop_scene_build(map, bench_source, &built, &warnings);
    return built;
  }();
  return scene;
}

// At (0, 0, 64) looking along +x, 90 degrees wide, depth 0..1 from 4 to 8192.
PropView middle_view() {
  const float n = 4.0f, f = 8192.0f, eye_z = 64.0f;
  // Row 0 gives clip x = -world y, row 1 gives clip y = z - 64 and row 3 gives w = world x, so |y|
  // <= x is the 90-degree view. Row 2 makes depth (f/(f-n) x - f n/(f-n)) / x, which is 0 at x = 4
  // and 1 at x = 8192.
  float m[4][4] = {};  // [row][column]
  m[0][1] = -1.0f;
  m[1][2] = 1.0f;
  m[1][3] = -eye_z;
  m[2][0] = f / (f - n);
  m[2][3] = -f * n / (f - n);
  m[3][0] = 1.0f;
  PropView view;
  view.eye = {0.0f, 0.0f, eye_z};
  for (int r = 0; r < 4; ++r) {
    // Stored column-major: element (r, c) goes to index 4c + r.
    for (int c = 0; c < 4; ++c) view.view_proj[4 * c + r] = m[r][c];
  }
  return view;
}

void BM_PropSceneCull(benchmark::State& state) {
  // A copy, since prop_scene_cull writes its results into the scene it is given, while the shared
  // static stays as built.
  PropScene scene = full_scene();
  const PropView view = middle_view();
  for (auto _ : state) {
    prop_scene_cull(&scene, view);
    benchmark::DoNotOptimize(scene.instance_count);
  }
  // These read what the last cull left in the scene.
  state.counters["groups"] = static_cast<double>(scene.groups.size());
  state.counters["drawn"] = static_cast<double>(scene.instance_count);
  state.counters["draws"] = static_cast<double>(scene.draw_count);
}
BENCHMARK(BM_PropSceneCull)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::prop_cull_bench
