/*
 * Turns a parsed map into a GameWorld. build_game_world passes each entity in file order to
 * add_entity, which routes it by classname into the solid or foliage collision world, the spawn
 * lists, the teleports or the weather-bound store, and ends the build at the first bad key. After
 * the entities it joins the air currents, falls back from hiders to a start, derives fall_out_z,
 * grids the fixed brushes and switches to summer. set_world_weathers then moves the weather-bound
 * brushes between weather_solids and the tail of solid.brushes, leaving the grid over the first
 * base_brushes as it is.
 */
#include "sim/game_world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/text.h"
#include "sim/air_current.h"
#include "sim/move_state.h"

namespace qm {

namespace {

constexpr std::string_view LEAVES_TEXTURE = "dev/leaves";
constexpr float DENSITY_MIN = 0.25f;
// Limits for an air current's density key; values outside them are clamped, not rejected.
constexpr float DENSITY_MAX = 8.0f;

// Every brush of the entity becomes one collision brush of `solid`; malformed
// brushes are kept as they are (they enclose nothing and block nothing).
void add_brushes(GameWorld& world, const MapEntity& entity, int32_t index, uint32_t contents) {
  for (const MapBrush& brush : entity.brushes) {
    world.solid.brushes.push_back(make_brush_from_map(brush, contents, index));
  }
}

SpawnPoint read_spawn(const MapEntity& entity) {
  SpawnPoint spawn;
  entity.vec3("origin", &spawn.origin);
  spawn.angle = entity.number("angle", 0.0f);
  return spawn;
}

void world_fail(std::string* err, std::string message) {
  // A null err means the caller wants only the bool, and the message is dropped.
  if (err != nullptr) *err = std::move(message);
}

std::string weather_key_message(const char* code, std::string_view classname, size_t index) {
  std::string m = code;
  m += ' ';
  m += classname;
  m += " (entity ";
  m += std::to_string(index);
  m += "): its weather key names a weather that doesn't exist (summer wind winter rain)";
  return m;
}

std::string air_current_message(size_t index) {
  return "QM-MAP-03 info_air_current (entity " + std::to_string(index) +
         "): needs points \"x y z x y z ...\" (two or more, apart), a radius, and any weather key to name "
         "weathers (summer wind winter rain)";
}

const char* const WORLDSPAWN_MESSAGE =
    "QM-MAP-06 worldspawn: `night` is \"0\" or \"1\", and `weather` lists real weathers (summer wind winter "
    "rain), summer among them (the rotation's odd rounds are sunny)";

// A map must be playable in summer: the weather rotation's odd rounds are
// always summer.
bool read_worldspawn_keys(const MapEntity& entity, GameWorld& world) {
  std::string_view night = entity.value("night");
  // night must be absent, "0" or "1"; any other value fails the whole build.
  if (!night.empty() && night != "0" && night != "1") return false;
  std::string_view list = entity.value("weather");
  // An absent weather key allows every weather; a listed set must include summer.
  uint8_t weathers = WEATHER_SET_ALL;
  if (!list.empty()) {
    if (!weather_set_from_list(list, &weathers)) return false;
    if ((weathers & (1u << WEATHER_SUMMER)) == 0) return false;
  }
  // Written only after every check has passed.
  world.night = night == "1" ? 1 : 0;
  world.weathers = weathers;
  return true;
}

bool read_air_current(const MapEntity& entity, AirCurrent* out) {
  std::vector<Vec3> points;
  if (!entity.vec3_list("points", &points)) return false;
  AirCurrent current;
  // radius defaults to 0; if make_air_current refuses the points or the radius, the entity fails
  // with QM-MAP-03.
  if (!make_air_current(points, entity.number("radius", 0.0f), &current)) return false;
  std::string_view list = entity.value("weather");
  // Without a weather key, current.weathers keeps whatever make_air_current set.
  if (!list.empty() && !weather_set_from_list(list, &current.weathers)) return false;
  float density = entity.number("density", 1.0f);
  // Example: a density of 10 becomes 8, 0.1 becomes 0.25, and a missing key gives 1.
  if (density < DENSITY_MIN) density = DENSITY_MIN;
  if (density > DENSITY_MAX) density = DENSITY_MAX;
  current.density = density;
  *out = std::move(current);
  return true;
}

// Handles one entity; false with the message when it ends the build.
bool add_entity(GameWorld& world, const MapEntity& entity, size_t index, std::string* err) {
  const int32_t id = static_cast<int32_t>(index);
  const std::string_view classname = entity.value("classname");
  const bool wall = classname == "func_wall";
  const bool water = classname == "func_water";

  // This branch is tested before the plain wall and water branches below, so those see only walls
  // and water without a weather key. Keyed brushes go to weather_solids rather than solid, and an
  // unreadable key fails with QM-MAP-05.
  if ((wall || water) && !entity.value("weather").empty()) {
    uint8_t weathers = 0;
    if (!weather_set_from_list(entity.value("weather"), &weathers)) {
      world_fail(err, weather_key_message("QM-MAP-05", classname, index));
      return false;
    }
    const uint32_t contents = water ? CONTENTS_WATER : CONTENTS_SOLID;
    for (const MapBrush& brush : entity.brushes) {
      world.weather_solids.push_back({make_brush_from_map(brush, contents, id), weathers});
    }
  } else if (classname == "worldspawn") {
    // The brushes are added before the keys are read; a bad key still ends the build.
    add_brushes(world, entity, id, CONTENTS_SOLID);
    if (!read_worldspawn_keys(entity, world)) {
      world_fail(err, WORLDSPAWN_MESSAGE);
      return false;
    }
  } else if (wall) {
    add_brushes(world, entity, id, CONTENTS_SOLID);
  } else if (water) {
    add_brushes(world, entity, id, CONTENTS_WATER);
  } else if (classname == "func_ladder") {
    add_brushes(world, entity, id, CONTENTS_LADDER);
  } else if (classname == "trigger_teleport") {
    for (const MapBrush& brush : entity.brushes) {
      // Trigger brushes get contents 0, so no masked query matches them; they live in teleports,
      // not in solid.
      world.teleports.push_back({make_brush_from_map(brush, 0, id), std::string(entity.value("target")),
                                 std::string(entity.value("message"))});
    }
  } else if (classname == "info_teleport_destination") {
    TeleportDestination dest;
    dest.targetname = entity.value("targetname");
    entity.vec3("origin", &dest.origin);
    dest.angle = entity.number("angle", 0.0f);
    dest.message = entity.value("message");
    world.destinations.push_back(std::move(dest));
  } else if (classname == "info_player_start") {
    world.starts.push_back(read_spawn(entity));
  } else if (classname == "info_player_hider") {
    world.hiders.push_back(read_spawn(entity));
  } else if (classname == "info_player_seeker") {
    world.seekers.push_back(read_spawn(entity));
  } else if (classname == "info_air_current") {
    AirCurrent current;
    if (!read_air_current(entity, &current)) {
      world_fail(err, air_current_message(index));
      return false;
    }
    world.solid.air_currents.push_back(std::move(current));
  } else if (classname == "func_soft_landing") {
    // With no weather key, the landing exists in every weather.
    uint8_t weathers = WEATHER_SET_ALL;
    std::string_view list = entity.value("weather");
    if (!list.empty() && !weather_set_from_list(list, &weathers)) {
      world_fail(err, weather_key_message("QM-MAP-04", classname, index));
      return false;
    }
    for (const MapBrush& brush : entity.brushes) {
      world.solid.soft_landings.push_back({make_brush_from_map(brush, 0, id), weathers});
    }
  } else if (classname == "func_illusionary") {
    // Only brushes marked as foliage by their first face stop anything, and
    // only the queries that ask about leaves.
    for (const MapBrush& brush : entity.brushes) {
      // Only the first face's texture decides; a brush with no faces is skipped.
      if (!brush.faces.empty() && brush.faces[0].texture == LEAVES_TEXTURE) {
        world.leaves.brushes.push_back(make_brush_from_map(brush, CONTENTS_SOLID, id));
      }
    }
  }
  // Unknown classnames fall through here and succeed without adding anything.
  return true;
}

}  // namespace

bool build_game_world(const MapFile& map, GameWorld* out, std::string* err) {
  GameWorld world;
  for (size_t i = 0; i < map.entities.size(); ++i) {
    // err already holds the message, and world is a local, so *out stays untouched on failure.
    if (!add_entity(world, map.entities[i], i, err)) return false;
  }
  // Called once every info_air_current has been read.
  join_air_currents(world.solid.air_currents);

  if (world.starts.empty()) {
    if (world.hiders.empty()) {
      world_fail(err, "map has no info_player_start");
      return false;
    }
    // With no start, the first hider spawn doubles as a start; a map with neither fails.
    world.starts.push_back(world.hiders.front());
  }

  float lowest = std::numeric_limits<float>::infinity();
  auto lower = [&lowest](const CollisionBrush& b) {
    // Only solid brushes with planes and a finite floor count, so water, ladders and plane-less
    // brushes are ignored. Example: a lowest mins.z of -512 gives a fall_out_z of -1536.
    if ((b.contents & CONTENTS_SOLID) != 0 && !b.planes.empty() && std::isfinite(b.mins.z)) {
      lowest = std::min(lowest, b.mins.z);
    }
  };
  for (const CollisionBrush& b : world.solid.brushes) lower(b);
  for (const GameWorld::WeatherSolid& w : world.weather_solids) lower(w.brush);
  // With no qualifying brush, fall_out_z keeps its minus-infinity default, so no fall ever counts
  // as out of the world.
  if (lowest != std::numeric_limits<float>::infinity()) world.fall_out_z = lowest - FALL_OUT_DEPTH;

  // Recorded before any weather brush is appended; set_world_weathers truncates solid back to this
  // count.
  world.base_brushes = world.solid.brushes.size();
  build_brush_grid(world.solid, world.base_brushes);
  // Foliage has no weather-bound brushes, so its grid covers all of them.
  build_brush_grid(world.leaves, world.leaves.brushes.size());

  // Room for every weather brush at once, so switching weathers never
  // reallocates while the server runs.
  world.solid.brushes.reserve(world.base_brushes + world.weather_solids.size());
  world.active_weather_solids.reserve(world.weather_solids.size());

  // Every new world starts in summer, which also moves summer's weather-bound brushes into solid.
  set_world_weathers(world, 1u << WEATHER_SUMMER);
  *out = std::move(world);
  return true;
}

void fit_teleport_destinations(GameWorld& world, std::vector<std::string>* warnings) {
  // Distances are tried nearest first; every direction of UNSTICK_OFFSETS is tried at one distance
  // before the next distance, and within a distance the earlier direction wins.
  constexpr std::array<float, 9> STEPS = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 24.0f, 32.0f, 48.0f, DESTINATION_REACH};
  const Vec3 half = HULL_HALF[HULL_STAND];
  // A zero-length sweep reports only whether the standing hull starts in solid; it uses solid as
  // it stands, so the weather-bound brushes active at call time count.
  auto free_at = [&](Vec3 p) { return !trace_box(world.solid, p, p, half, CONTENTS_SOLID).startsolid; };
  for (TeleportDestination& dest : world.destinations) {
    // A destination that is already free is left where it is.
    if (free_at(dest.origin)) continue;
    bool found = false;
    for (size_t s = 0; s < STEPS.size() && !found; ++s) {
      for (const Vec3& dir : UNSTICK_OFFSETS) {
        const Vec3 p{dest.origin.x + dir.x * STEPS[s], dest.origin.y + dir.y * STEPS[s],
                     dest.origin.z + dir.z * STEPS[s]};
        if (free_at(p)) {
          dest.origin = p;
          found = true;
          break;
        }
      }
    }
    // An unfitted destination keeps its origin, and no warning is produced when warnings is null.
    if (!found && warnings != nullptr) {
      char where[96];
      std::snprintf(where, sizeof where, "%.0f %.0f %.0f", static_cast<double>(dest.origin.x),
                    static_cast<double>(dest.origin.y), static_cast<double>(dest.origin.z));
      warnings->push_back("QM-MAP-07 teleport destination \"" + text_excerpt(dest.targetname) + "\" at " + where +
                          " is inside solid with no free spot within " +
                          std::to_string(static_cast<int>(DESTINATION_REACH)) + " units");
    }
  }
}

void set_world_weathers(GameWorld& world, uint8_t weathers) {
  world.solid.weathers = weathers;
  std::vector<CollisionBrush>& brushes = world.solid.brushes;

  // Lend the active brushes back before choosing again.
  for (size_t k = 0; k < world.active_weather_solids.size(); ++k) {
    const size_t at = world.base_brushes + k;
    if (at >= brushes.size()) break;
    world.weather_solids[world.active_weather_solids[k]].brush = std::move(brushes[at]);
  }
  // Drops back to the fixed brushes; the capacity reserved at build time remains, so the pushes
  // below do not allocate.
  brushes.resize(world.base_brushes);

  world.active_weather_solids.clear();
  for (size_t j = 0; j < world.weather_solids.size(); ++j) {
    GameWorld::WeatherSolid& ws = world.weather_solids[j];
    if ((ws.weathers & weathers) == 0) continue;
    // Ascending j keeps active_weather_solids ascending and pairs entry k with slot base_brushes +
    // k.
    world.active_weather_solids.push_back(static_cast<uint32_t>(j));
    brushes.push_back(std::move(ws.brush));
    // The moved-from brush is reset to an empty one, marking it as lent.
    ws.brush = CollisionBrush{};
  }
}

void set_world_weather(GameWorld& world, Weather weather) {
  // One weather as a one-bit set; for example, weather 2 gives 0b100.
  set_world_weathers(world, static_cast<uint8_t>(1u << weather));
}

const TeleportDestination* find_destination(const GameWorld& world, std::string_view name) {
  for (const TeleportDestination& dest : world.destinations) {
    // Exact match; with duplicate names, the one that comes first in the map wins.
    if (dest.targetname == name) return &dest;
  }
  return nullptr;
}

}  // namespace qm
