// The map readers of the living map from any map text: the wildlife marks,
// lamps, fires, spinners and waterfall feet only warn, one line a rejected
// entity, and keep finite, in-range records; when the text builds a game
// world the lamps fit into their rooms, the rain cover is built and looked
// up, and the wildlife places a few creatures of every kind on it without
// leaving the waters or flocks it was given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/fires.h"
#include "presentation/lamps.h"
#include "presentation/map_spinners.h"
#include "presentation/rain.h"
#include "presentation/waterfalls.h"
#include "presentation/wildlife.h"
#include "presentation/wildlife_marks.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace {

void check_lines(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) {
    if (w.empty() || w.find('\n') != std::string::npos) __builtin_trap();
  }
}

bool finite(qm::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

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
  check_lines(warnings);
  warnings.clear();
  std::vector<qm::Lamp> lamps = qm::lamps_from_map(map, &warnings);
  check_lines(warnings);
  for (const qm::Lamp& l : lamps) {
    if (!finite(l.origin) || !(l.value > 0.0f) || !std::isfinite(l.value)) __builtin_trap();
    for (float c : l.color) {
      if (!(c >= 0.0f && c <= 1.0f)) __builtin_trap();
    }
  }
  warnings.clear();
  for (const qm::Fire& f : qm::fires_from_map(map, &warnings)) {
    if (!(f.size >= 4.0f && f.size <= 160.0f) || f.kind > 1) __builtin_trap();
  }
  check_lines(warnings);
  warnings.clear();
  const qm::MapSpinners spinners = qm::map_spinners_from(map, &warnings);
  for (const qm::MapSpinner& sp : spinners.spinners) {
    if (sp.model >= spinners.models.size()) __builtin_trap();
  }
  check_lines(warnings);
  warnings.clear();
  for (const qm::WaterfallFoot& f : qm::waterfall_feet_from_map(map, &warnings)) {
    if (f.min.z != f.max.z) __builtin_trap();
  }
  check_lines(warnings);
  qm::GameWorld world;
  if (!qm::build_game_world(map, &world, &err)) return 0;
  const qm::LampTrace trace = [&world](qm::Vec3 from, qm::Vec3 dir, float length, bool* startsolid) {
    const qm::Vec3 to{from.x + dir.x * length, from.y + dir.y * length, from.z + dir.z * length};
    const qm::TraceResult t = qm::trace_box(world.solid, from, to, qm::Vec3{}, qm::CONTENTS_SOLID);
    if (t.startsolid) *startsolid = true;
    return length * t.fraction;
  };
  const int inside = qm::lamps_fit_rooms(&lamps, trace);
  if (inside < 0 || static_cast<size_t>(inside) > lamps.size()) __builtin_trap();
  qm::RainCover cover;
  qm::rain_cover_build(world.solid, &cover);
  if (cover.heights.size() != static_cast<size_t>(cover.cols) * static_cast<size_t>(cover.rows)) __builtin_trap();
  for (const qm::CollisionBrush& b : world.solid.brushes) qm::rain_cover_at(cover, b.mins.x, b.maxs.y);
  qm::RainPiece rain[64];
  qm::rain_build(cover, qm::RainVars{}, qm::Vec3{}, 1.0f, rain, 64);
  qm::WildlifeCounts counts;
  counts.n.fill(2);
  qm::Wildlife w;
  qm::wildlife_build(w, world.solid, qm::wildlife_seed("fuzz"), counts, &marks);
  check_wildlife(w);
  return 0;
}
