// Model textures at map load: the mip chain of a 1024 x 1024 cut-out with
// coverage keeping (goal: 15 ms or less on one core), and every generated
// prop read, decoded and finished through the game's model source.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform.h"
#include "render/model_files.h"
#include "render/prop_image.h"

namespace qm::prop_image_bench {
namespace {

// Leaf-like alphas: a quarter of the pixels opaque, spread by a hash.
PropImage cut_out_texture(uint32_t side) {
  PropImage image;
  image.width = image.height = side;
  image.pixels.resize(static_cast<size_t>(side) * side * 4);
  uint32_t state = 12345;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image.pixels[i] = static_cast<uint8_t>(state);
    image.pixels[i + 1] = static_cast<uint8_t>(state >> 8);
    image.pixels[i + 2] = 60;
    image.pixels[i + 3] = (state >> 24) < 64 ? 255 : 0;
  }
  return image;
}

void BM_PropImageFinishCutOut1024(benchmark::State& state) {
  const PropImage level0 = cut_out_texture(1024);
  size_t levels = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PropImage image = level0;
    state.ResumeTiming();
    prop_image_finish(&image, 1024, true, 0.5f);
    levels = image.levels.size();
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.counters["levels"] = static_cast<double>(levels);
}
BENCHMARK(BM_PropImageFinishCutOut1024)->Unit(benchmark::kMillisecond);

void BM_LoadEveryGeneratedProp(benchmark::State& state) {
  const std::string folder = resource_dir() + "props/";
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  const PropModelSource source = prop_file_source(folder, 1024);
  int loaded = 0;
  for (auto _ : state) {
    loaded = 0;
    for (const std::string& name : names) {
      PropModel model;
      std::vector<PropImage> images;
      std::string err;
      loaded += source(name, &model, &images, &err) ? 1 : 0;
    }
  }
  state.counters["props"] = loaded;
}
BENCHMARK(BM_LoadEveryGeneratedProp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qm::prop_image_bench
