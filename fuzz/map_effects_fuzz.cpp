// The map readers of the living map from any map text: the wildlife marks
// only warn, one line a rejected mark, and when the text builds a game
// world the wildlife places a few creatures of every kind on it without
// leaving the waters, the flocks or the perches it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/wildlife.h"
#include "presentation/wildlife_marks.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace {

void check_wildlife(const qm::Wildlife& w) {
  for (const qm::WildlifeFish& f : w.fish) {
    if (f.water >= w.waters.size()) __builtin_trap();
  }
  for (const qm::WildlifeBird& b : w.birds) {
    if (b.flock >= w.flocks.size()) __builtin_trap();
  }
  for (const qm::WildlifeWalker& k : w.walkers) {
    if (k.count < 1 || k.count > 8) __builtin_trap();
  }
  const size_t total =
      w.fish.size() + w.birds.size() + w.walkers.size() + w.fliers.size() + w.drips.size() + w.peekers.size();
  if (w.joints.size() != 7 * total || w.drawn_species.size() != total) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::MapFile map;
  std::string err;
  if (!qm::parse_map(text, &map, &err)) return 0;
  std::vector<std::string> warnings;
  const qm::WildlifeMarks marks = qm::wildlife_marks_from_map(map, &warnings);
  for (const std::string& w : warnings) {
    if (w.empty() || w.find('\n') != std::string::npos) __builtin_trap();
  }
  qm::GameWorld world;
  if (!qm::build_game_world(map, &world, &err)) return 0;
  qm::WildlifeCounts counts;
  counts.n.fill(2);
  qm::Wildlife w;
  qm::wildlife_build(w, world.solid, qm::wildlife_seed("fuzz"), counts, &marks);
  check_wildlife(w);
  return 0;
}
