// qm_asset_gen ROOT: writes the generated art into the resource folder ROOT.
#include <cstdio>
#include <string>

#include "tools/asset_gen/asset_gen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm_asset_gen RESOURCE_FOLDER\n");
    return 2;
  }
  std::string root = argv[1];
  if (root.empty() || root.back() != '/') root += '/';
  using Part = bool (*)(const std::string&, std::string*);
  const Part parts[] = {qm::asset_gen_props, qm::asset_gen_characters, qm::asset_gen_weather,
                        qm::asset_gen_maps};
  for (Part part : parts) {
    std::string err;
    if (!part(root, &err)) {
      std::fprintf(stderr, "qm_asset_gen: %s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}
