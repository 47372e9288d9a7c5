// A game world from any map text: building must succeed with a consistent
// world or fail with one message, and every weather set must swap the
// weather brushes in and out without losing one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/weather.h"
#include "sim/game_world.h"
#include "sim/map_file.h"

namespace {

// Exactly the weather-bound brushes of `set` follow the fixed ones.
void check_weather_brushes(const qm::GameWorld& world, uint8_t set) {
  size_t want = 0;
  for (const qm::GameWorld::WeatherSolid& ws : world.weather_solids) want += (ws.weathers & set) != 0;
  if (world.active_weather_solids.size() != want) __builtin_trap();
  if (world.solid.brushes.size() != world.base_brushes + want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::MapFile map;
  std::string err;
  if (!qm::parse_map(text, &map, &err)) return 0;
  qm::GameWorld world;
  err.clear();
  if (!qm::build_game_world(map, &world, &err)) {
    if (err.empty() || !world.starts.empty()) __builtin_trap();
    return 0;
  }
  if (world.starts.empty()) __builtin_trap();
  // A built world stands in summer, so summer's weather brushes are already in.
  check_weather_brushes(world, static_cast<uint8_t>(1u << qm::WEATHER_SUMMER));
  const uint8_t sets[] = {0, 1, 2, 4, 8, 255, 1};
  for (uint8_t set : sets) {
    qm::set_world_weathers(world, set);
    check_weather_brushes(world, set);
    qm::point_contents(world.solid, qm::Vec3{0, 0, 0});
  }
  qm::find_destination(world, world.teleports.empty() ? "" : world.teleports[0].target);
  return 0;
}
