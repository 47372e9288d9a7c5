// The location line the HUD writes each frame: one ray through every probe
// brush and two zone lookups, on a map of 2,000 brushes and 50 zones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "session/map_probe.h"
#include "sim/map_file.h"
#include "tests/brush_fixtures.h"
#include "tests/fixture_random.h"

namespace qm::map_probe_bench {
namespace {

using test::random_between;

// A 4096-unit square of crates and pillars in a walled yard, with zones
// nested three deep and scattered rooms.
const MapProbe& yard() {
  static const MapProbe probe = [] {
    MapFile map;
    MapEntity world;
    world.pairs.push_back({"classname", "worldspawn"});
    const char* textures[] = {"rock", "brick", "wood", "plank", "stone", "dev/ladder"};
    uint32_t rng = 0x51CA7E11u;
    auto add_box = [&](Vec3 lo, Vec3 hi) {
      MapBrush b = test::box_map_brush(lo, hi);
      for (MapFace& face : b.faces) face.texture = textures[test::next_random(&rng) % 6];
      world.brushes.push_back(std::move(b));
    };
    add_box({-64, -64, -64}, {4160, 4160, 0});
    add_box({-64, -64, 0}, {0, 4160, 512});
    add_box({4096, -64, 0}, {4160, 4160, 512});
    add_box({0, -64, 0}, {4096, 0, 512});
    add_box({0, 4096, 0}, {4096, 4160, 512});
    while (world.brushes.size() < 2000) {
      const float x = std::floor(random_between(&rng, 0, 3900));
      const float y = std::floor(random_between(&rng, 0, 3900));
      const float s = std::floor(random_between(&rng, 16, 160));
      const float h = std::floor(random_between(&rng, 16, 256));
      add_box({x, y, 0}, {x + s, y + s, h});
    }
    map.entities.push_back(std::move(world));
    for (int i = 0; i < 50; ++i) {
      MapEntity zone;
      zone.pairs.push_back({"classname", "func_zone"});
      zone.pairs.push_back({"zone", "zone " + std::to_string(i)});
      const float x = std::floor(random_between(&rng, 0, 3000));
      const float y = std::floor(random_between(&rng, 0, 3000));
      const float s = std::floor(random_between(&rng, 128, 1024));
      zone.brushes.push_back(test::box_map_brush({x, y, 0}, {x + s, y + s, 512}));
      map.entities.push_back(std::move(zone));
    }
    MapProbe p;
    map_probe_build(map, &p);
    return p;
  }();
  return probe;
}

void BM_MapProbeDescribe(benchmark::State& state) {
  const MapProbe& probe = yard();
  const std::string name = "yard";
  char line[512];
  uint32_t rng = 0x0BADF00Du;
  // A fixed set of standpoints and views, cycled, so every run sees the same.
  struct View {
    Vec3 at;
    float pitch, yaw;
  };
  View views[64];
  for (View& v : views) {
    v.at = Vec3{random_between(&rng, 64, 4032), random_between(&rng, 64, 4032), 53};
    v.pitch = random_between(&rng, -30, 30);
    v.yaw = random_between(&rng, -180, 180);
  }
  size_t i = 0;
  for (auto _ : state) {
    const View& v = views[i++ & 63];
    const int n = map_probe_describe(probe, name, v.at, v.at, v.pitch, v.yaw, line, sizeof line);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.counters["brushes"] = static_cast<double>(probe.brushes.size());
  state.counters["zones"] = static_cast<double>(probe.zones.size());
}
BENCHMARK(BM_MapProbeDescribe)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm::map_probe_bench
