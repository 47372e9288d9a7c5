/*
 * Decides each round's weather and night flag and plans the Hex, writing every result onto the
 * LocalServer. apply_weather honours a one-shot tester request first; otherwise it draws from the
 * rotation, limits the draw by the cvar list and the map's own weather mask, narrows the world to
 * that single weather and prints the choice. plan_hex reads server.hex_bounds, which
 * measure_hex_bounds fills, to decide whether a level can be planned at all. apply_hex consumes
 * the hex request fields and hands its level to plan_hex, which resets every hex clock, so a new
 * plan never inherits time spent outside an older circle.
 */
#include "server/server_weather.h"

#include <algorithm>
#include <string>

#include "core/cvar.h"
#include "core/number.h"
#include "core/weather.h"
#include "sim/collision.h"
#include "sim/game_world.h"
#include "sim/hex.h"
#include "sim/weather_rotation.h"

namespace qm {
namespace {

// Off unless the cvar exists, parses as a number and that number is non-zero; a value that is only
// text counts as off.
bool cvar_on(const Cvar* cvar) { return cvar != nullptr && cvar->has_number && cvar->value != 0.0f; }

// The weathers the rotation may use; none for a missing or unreadable list.
uint8_t rotation_weathers(const CvarRegistry& cvars) {
  const Cvar* list = cvar_find(cvars, "mp_weather_list");
  // Starts at 0, so a missing list, or one that weather_set_from_list rejects, yields the empty
  // set.
  uint8_t set = 0;
  // An unknown word leaves the set untouched: no weathers.
  if (list != nullptr) weather_set_from_list(list->text, &set);
  return set;
}

// Grows the box b (min x, min y, max x, max y) to take in the point; the inverted starting box of
// huge mins and tiny maxs becomes the point itself on the first call.
void widen(std::array<float, 4>& b, float x, float y) {
  b[0] = std::min(b[0], x);
  b[1] = std::min(b[1], y);
  b[2] = std::max(b[2], x);
  b[3] = std::max(b[3], y);
}

}  // namespace

void apply_weather(LocalServer& server, int32_t round) {
  uint8_t weather = WEATHER_SUMMER;
  uint8_t night = 0;
  const char* reason = nullptr;
  // A request is one-shot: it is reset here, so the following round goes back to the rotation.
  if (server.weather_request == 1) {
    // Asked for by the tester: neither the map's weathers nor its night filter it.
    server.weather_request = 0;
    weather = server.weather_request_weather;
    // Only the low bit of the requested night counts.
    night = server.weather_request_night & 1;
    reason = "`weather`";
  } else {
    const CvarRegistry& cvars = server_cvars(server);
    // Each of these returns before anything is written, so server.weather, server.night and the
    // world's weathers stay as they were and nothing is printed.
    if ((server.weather_pinned & 1) != 0 || server.action_hook != nullptr ||
        !cvar_on(cvar_find(cvars, "mp_weather_rotation"))) {
      return;
    }
    const uint8_t weathers = rotation_weathers(cvars);
    const bool summer_night = cvar_on(cvar_find(cvars, "mp_weather_summer_night"));
    // The pick carries the weather in its low byte, read below, with WEATHER_PICK_NIGHT tested
    // separately.
    const uint16_t pick = weather_rotation_pick(round, static_cast<uint32_t>(server.weather_turn), weathers,
                                                summer_night);
    // weather_turn advances only when weather_rotation_is_special says so for this round;
    // otherwise the next round's pick sees the same turn.
    server.weather_turn += weather_rotation_is_special(round, weathers) ? 1 : 0;
    const uint8_t picked = static_cast<uint8_t>(pick & 0xFF);
    // Example: picked 3 on a map whose weathers mask is 0b0101 tests bit 3, finds it clear and
    // plays summer.
    weather = (server.world.weathers & (1u << picked)) != 0 ? picked : static_cast<uint8_t>(WEATHER_SUMMER);
    // A night pick stays night even when its weather fell back to summer.
    night = ((pick & WEATHER_PICK_NIGHT) != 0 || server.world.night != 0) ? 1 : 0;
    reason = "the rotation";
  }
  // A request can only hold a weather the command accepted; anything else
  // would switch no walls and name no weather, so it plays as summer.
  if (weather >= WEATHER_COUNT) weather = WEATHER_SUMMER;
  server.weather = weather;
  server.night = night;
  // The world is narrowed to exactly the chosen weather's bit, e.g. weather 2 gives mask 4; the
  // check above keeps the shift below WEATHER_COUNT.
  set_world_weathers(server.world, static_cast<uint8_t>(1u << weather));
  server_print(server, "round " + std::to_string(round) + ": " + weather_round_word(static_cast<Weather>(weather)) +
                           ", " + (night != 0 ? "night" : "day") + " (" + reason + ")");
}

// Only brushes with CONTENTS_SOLID count, and only their x and y, so the box is a flat footprint;
// the spawns of all three lists widen it too.
void measure_hex_bounds(LocalServer& server) {
  std::array<float, 4> b{1e30f, 1e30f, -1e30f, -1e30f};
  for (const CollisionBrush& brush : server.world.solid.brushes) {
    if ((brush.contents & CONTENTS_SOLID) == 0) continue;
    widen(b, brush.mins.x, brush.mins.y);
    widen(b, brush.maxs.x, brush.maxs.y);
  }
  for (const std::vector<SpawnPoint>* list : {&server.world.starts, &server.world.hiders, &server.world.seekers}) {
    for (const SpawnPoint& spawn : *list) widen(b, spawn.origin.x, spawn.origin.y);
  }
  // b[0] > b[2] means nothing widened the start box, so the 1e30 sentinels become zeros, which
  // plan_hex reads as having no area.
  if (b[0] > b[2]) b = {0.0f, 0.0f, 0.0f, 0.0f};
  server.hex_bounds = b;
}

void plan_hex(LocalServer& server, uint8_t level, const char* reason) {
  const std::array<float, 4>& b = server.hex_bounds;
  uint32_t seed = 0;
  // A seed is drawn from server.rng only for a non-zero level with area on both axes; a zero level
  // or a flat box leaves the generator untouched.
  if (level != 0) {
    if (b[2] > b[0] && b[3] > b[1]) {
      seed = xorshift32_next(server.rng);
    } else {
      server_print(server,
                   "QM-HEX-02 hex: the map has no bounds to close in on (no solids, no spawns): an ordinary round");
      // Demoted to 0 so that hex_plan below still runs and clears any earlier plan.
      level = 0;
    }
  }
  hex_plan(server.hex, hex_vars(server.hex_cvars), level, b[0], b[1], b[2], b[3], seed);
  // The player's clock and each bot's clock are reset whether or not a Hex is planned.
  server.player_hex_clock = HexClock{};
  for (ServerBot& bot : server.bots) bot.hex_clock = HexClock{};
  if (level == 0) return;

  // Index HEX_STAGES is read as the final circle; the message prints server.hex.level as hex_plan
  // stored it.
  const HexCircle& last = server.hex.circles[HEX_STAGES];
  server_print(server, "Hex level " + std::to_string(server.hex.level) + " (" + (reason != nullptr ? reason : "") +
                           "): the hex spreads to " + std::to_string(HEX_STAGES) + " circles, the last " +
                           format_whole(last.radius) + " u round (" + format_whole(last.x) + " " + format_whole(last.y) + ")");
}

void apply_hex(LocalServer& server, bool new_match) {
  uint8_t level = 0;
  const char* reason = "";
  // A request wins even while hex_off is set; with hex_off set and no request, the level stays 0
  // and the reason empty.
  if (server.hex_request == 1) {
    level = server.hex_request_level;
    reason = "`hex`";
  } else if ((server.hex_off & 1) == 0) {
    // A new match passes a streak of 0 to hex_level, whatever troll_streak holds.
    level = hex_level(new_match ? 0 : server.troll_streak, hex_vars(server.hex_cvars));
    reason = "the Trolls' streak";
  }
  // The request is cleared on every path, so it serves a single round start.
  server.hex_request_level = 0;
  server.hex_request = 0;
  plan_hex(server, level, reason);
}

}  // namespace qm
