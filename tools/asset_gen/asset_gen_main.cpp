// qm_asset_gen [--parts NAME,...] ROOT [SEEDS]: writes the generated art into
// the resource folder ROOT, and with SEEDS also the fuzz targets' seed models
// there. --parts writes only the named parts (props, characters, weather,
// maps, menu_art), so a check that compares one part's bytes need not pay for
// the rest; each part writes the same bytes whether alone or with the others.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/asset_gen/asset_gen.h"

namespace {

using Part = bool (*)(const std::string&, std::string*);

struct NamedPart {
  const char* name;
  Part run;
  bool wanted;
};

int usage() {
  std::fprintf(stderr, "usage: qm_asset_gen [--parts NAME,...] RESOURCE_FOLDER [FUZZ_SEED_FOLDER]\n");
  return 2;
}

std::string folder(const char* arg) {
  std::string out = arg;
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// Marks the parts named in the comma-separated list; false on a name no part
// has or an empty name.
bool parts_pick(std::string_view list, NamedPart* parts, size_t count) {
  for (size_t i = 0; i < count; ++i) parts[i].wanted = false;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
      if (name == parts[i].name) {
        parts[i].wanted = true;
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "qm_asset_gen: no part named \"%.*s\"\n", static_cast<int>(name.size()), name.data());
      return false;
    }
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // No part reads another's files; only the fuzz seeds read what was written.
  NamedPart parts[] = {{"props", qm::asset_gen_props, true},
                       {"characters", qm::asset_gen_characters, true},
                       {"weather", qm::asset_gen_weather, true},
                       {"maps", qm::asset_gen_maps, true},
                       {"menu_art", qm::asset_gen_menu_art, true}};
  const size_t part_count = sizeof(parts) / sizeof(parts[0]);
  int first = 1;
  bool all = true;
  if (argc >= 2 && std::strcmp(argv[1], "--parts") == 0) {
    if (argc < 3 || !parts_pick(argv[2], parts, part_count)) return usage();
    first = 3;
    all = false;
  }
  const int rest = argc - first;
  // Seeds are made from written props, so they come only with every part.
  if (rest != 1 && !(rest == 2 && all)) return usage();
  const std::string root = folder(argv[first]);
  std::string err;
  for (const NamedPart& part : parts) {
    if (part.wanted && !part.run(root, &err)) {
      std::fprintf(stderr, "qm_asset_gen: %s\n", err.c_str());
      return 1;
    }
  }
  if (rest == 2 && !qm::asset_gen_fuzz_seeds(root, folder(argv[first + 1]), &err)) {
    std::fprintf(stderr, "qm_asset_gen: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
