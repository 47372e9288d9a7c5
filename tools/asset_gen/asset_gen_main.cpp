// qm_asset_gen ROOT [SEEDS]: writes the generated art into the resource
// folder ROOT, and with SEEDS also the fuzz targets' seed models there.
#include <cstdio>
#include <string>

#include "tools/asset_gen/asset_gen.h"

namespace {

std::string folder(const char* arg) {
  std::string out = arg;
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qm_asset_gen RESOURCE_FOLDER [FUZZ_SEED_FOLDER]\n");
    return 2;
  }
  const std::string root = folder(argv[1]);
  using Part = bool (*)(const std::string&, std::string*);
  const Part parts[] = {qm::asset_gen_props, qm::asset_gen_characters, qm::asset_gen_weather,
                        qm::asset_gen_maps, qm::asset_gen_menu_art};
  std::string err;
  for (Part part : parts) {
    if (!part(root, &err)) {
      std::fprintf(stderr, "qm_asset_gen: %s\n", err.c_str());
      return 1;
    }
  }
  if (argc == 3 && !qm::asset_gen_fuzz_seeds(root, folder(argv[2]), &err)) {
    std::fprintf(stderr, "qm_asset_gen: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
