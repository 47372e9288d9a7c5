/*
 * Builds a fresh BotSettings on every call: each bot_ cvar is read over its default field, and the
 * Hex circle is copied in from the given HexNow. Nothing is kept between calls, so the result
 * depends only on the registry and the arguments.
 */
#include "server/bot_settings.h"

#include "core/cvar_read.h"

namespace qm {
namespace {

// A switch is on unless its cvar reads as the number 0.
bool read_switch(const CvarRegistry& registry, const char* name) {
  const Cvar* c = cvar_find(registry, name);
  // An absent cvar, or one holding no number, leaves the switch on. So does any nonzero value,
  // such as 0.5.
  return c == nullptr || !c->has_number || c->value != 0.0f;
}

}  // namespace

BotSettings bot_settings_from_cvars(const CvarRegistry& registry, const CollisionWorld* world, const HexNow& hex) {
  BotSettings s;
  cvar_read_float(registry, "bot_turn_speed", &s.turn_speed);
  cvar_read_float(registry, "bot_melee_fov", &s.melee_fov);
  cvar_read_float(registry, "bot_sight_range", &s.sense.sight_range);
  cvar_read_float(registry, "bot_fov", &s.sense.fov);
  cvar_read_float(registry, "bot_sense_radius", &s.sense.sense_radius);
  cvar_read_float(registry, "bot_hear_range", &s.sense.hear_range);
  cvar_read_float(registry, "bot_search_time", &s.search_time);
  cvar_read_float(registry, "bot_calm_time", &s.calm_time);
  s.use_items = read_switch(registry, "bot_items");
  cvar_read_float(registry, "bot_buy_wait", &s.buy_wait);
  cvar_read_float(registry, "bot_item_wait", &s.item_wait);
  cvar_read_float(registry, "bot_smoke_range", &s.smoke_range);
  cvar_read_float(registry, "bot_firework_range", &s.firework_range);
  cvar_read_float(registry, "bot_firework_chase", &s.firework_chase);
  cvar_read_float(registry, "bot_dance_chance", &s.dance_chance);
  cvar_read_float(registry, "bot_dance_time", &s.dance_time);
  cvar_read_float(registry, "bot_max_drop", &s.max_drop);
  // Only the pointer is stored, so the settings stay usable only while that collision world lives.
  s.world = world;
  const HexCircle* circle = nullptr;
  if (hex.next_pending != 0) {
    circle = &hex.next;
  } else if (hex.active != 0) {
    circle = &hex.current;
  }
  // The circle's centre and radius are copied by value, so later changes to hex do not reach these
  // settings. With no circle, hex_on stays 0 and inside_hex accepts every position.
  if (circle != nullptr) {
    s.hex_on = 1;
    s.hex_x = circle->x;
    s.hex_y = circle->y;
    s.hex_radius = circle->radius;
  }
  return s;
}

// Reads bot_notice under the same rule as bot_items: only a numeric 0 turns it off.
bool bot_notice_on(const CvarRegistry& registry) { return read_switch(registry, "bot_notice"); }

}  // namespace qm
