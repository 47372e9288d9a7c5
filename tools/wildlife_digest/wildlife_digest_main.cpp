// Places a map's wildlife as every client does at the cvars' defaults and
// prints how many creatures of each kind it got and the digest of every
// record, bit for bit:
//
//   qm_wildlife_digest build/bin/maps/jungle_village.map
//
// The seed is the file name without ".map". Exit status 1 on a map that
// doesn't read or build.
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "presentation/wildlife.h"
#include "presentation/wildlife_marks.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

int main(int argc, char** argv) {
  using namespace qm;
  if (argc != 2) {
    std::fprintf(stderr, "usage: qm_wildlife_digest MAP\n");
    return 1;
  }
  const std::filesystem::path path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  MapFile map;
  GameWorld world;
  std::string err;
  if (!parse_map(text.str(), &map, &err) || !build_game_world(map, &world, &err)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], err.c_str());
    return 1;
  }
  std::vector<std::string> warnings;
  const WildlifeMarks marks = wildlife_marks_from_map(map, &warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "QM-PROP-29 %s (left out)\n", w.c_str());
  Wildlife w;
  const std::string name = path.stem().string();
  wildlife_build(w, world.solid, wildlife_seed(name.c_str()), WILDLIFE_DEFAULT_COUNTS, &marks);
  int walkers[16] = {};
  for (const WildlifeWalker& k : w.walkers) ++walkers[k.species & 15];
  int fliers[16] = {};
  for (const WildlifeButterfly& f : w.fliers) ++fliers[f.species & 15];
  std::printf("map %s seed %" PRIu32 " ground %g\n", name.c_str(), wildlife_seed(name.c_str()),
              static_cast<double>(w.ground));
  std::printf("waters %zu fish %zu flocks %zu birds %zu\n", w.waters.size(), w.fish.size(), w.flocks.size(),
              w.birds.size());
  std::printf("rabbits %d turtles %d squirrels %d iguanas %d rats %d spiders %d toucans %d tanagers %d\n",
              walkers[CREATURE_RABBIT], walkers[CREATURE_TURTLE], walkers[CREATURE_SQUIRREL],
              walkers[CREATURE_IGUANA], walkers[CREATURE_RAT], walkers[CREATURE_SPIDER], walkers[CREATURE_TOUCAN],
              walkers[CREATURE_TANAGER]);
  std::printf("butterflies %d bats %d drips %zu peekers %zu fireflies %zu\n",
              fliers[CREATURE_BUTTERFLY] + fliers[CREATURE_BUTTERFLY_2], fliers[CREATURE_BAT], w.drips.size(),
              w.peekers.size(), w.fireflies.size());
  std::printf("digest %016" PRIx64 "\n", wildlife_digest(w));
  return 0;
}
