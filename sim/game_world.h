// The game world built from a parsed map: the solid collision world (walls,
// water, ladders, air currents, soft landings), a collision world of foliage,
// the spawn points of both sides, teleports, the walls and water that exist
// only in some weathers, and the map's night flag and weather set.
//
//   GameWorld world;
//   std::string err;
//   if (!build_game_world(map, &world, &err)) fail(err);  // "QM-MAP-03 ..."
//   set_world_weather(world, WEATHER_WINTER);           // swap the winter walls in
//   if (const TeleportDestination* d = find_destination(world, trigger.target)) go(d->origin);
//
// This is the one place where map entity classes get their gameplay meaning;
// classes it does not know are left to the modules that read them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/vec3.h"
#include "core/weather.h"
#include "sim/brush.h"
#include "sim/collision.h"
#include "sim/map_file.h"

namespace qm {

struct SpawnPoint {
  Vec3 origin;
  float angle = 0.0f;  // yaw in degrees
};

struct TeleportTrigger {
  CollisionBrush brush;  // contents 0; entity = the trigger entity
  std::string target;
  std::string message;
};

struct TeleportDestination {
  std::string targetname;
  Vec3 origin;
  float angle = 0.0f;
  std::string message;
};

struct GameWorld {
  struct WeatherSolid {
    CollisionBrush brush;  // empty while it is lent to `solid`
    uint8_t weathers = 0;  // the weathers in which it exists
  };

  // The map's fixed brushes in entity and brush order, then the weather-bound
  // brushes of the current weathers; all air currents and soft landings.
  CollisionWorld solid;
  CollisionWorld leaves;  // foliage only, contents solid; never weather-bound
  std::vector<SpawnPoint> starts;
  std::vector<SpawnPoint> hiders;
  std::vector<SpawnPoint> seekers;
  std::vector<TeleportTrigger> teleports;  // one per trigger brush
  std::vector<TeleportDestination> destinations;
  std::vector<WeatherSolid> weather_solids;  // one per weather-bound brush
  // Brushes of `solid` that are always there; the grid covers exactly these.
  uint64_t base_brushes = 0;
  // Ascending indices into weather_solids; entry k lives at
  // solid.brushes[base_brushes + k].
  std::vector<uint32_t> active_weather_solids;
  uint8_t night = 0;
  uint8_t weathers = WEATHER_SET_ALL;  // the weathers the map allows
  // A player whose origin sinks below this has fallen out of the world:
  // FALL_OUT_DEPTH under the lowest solid brush, minus infinity without one.
  float fall_out_z = -std::numeric_limits<float>::infinity();
};

// How far below the lowest solid brush a fall counts as out of the world.
constexpr float FALL_OUT_DEPTH = 1024.0f;

// On failure *out is untouched and *err (when not null) gets the message of
// the first failing entity in file order. A new world starts in summer.
bool build_game_world(const MapFile& map, GameWorld* out, std::string* err);

// Puts exactly the weather-bound brushes of these weathers into `solid` and
// makes the set the active weathers of `solid` (soft landings, air currents).
// Does not allocate once the world is built.
void set_world_weathers(GameWorld& world, uint8_t weathers);
void set_world_weather(GameWorld& world, Weather weather);

// Moves every teleport destination where a standing player would start in
// solid to the nearest free spot, looked for the way a spawn's unstick does
// but up to DESTINATION_REACH away: a player teleported into solid would
// otherwise stay embedded for good. One "QM-MAP-07 ..." line per
// destination left without a free spot goes to *warnings.
void fit_teleport_destinations(GameWorld& world, std::vector<std::string>* warnings);
constexpr float DESTINATION_REACH = 64.0f;

// The first destination with exactly this name, or null.
const TeleportDestination* find_destination(const GameWorld& world, std::string_view name);

}  // namespace qm
