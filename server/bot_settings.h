// The bots' settings of one tick, read from the bot_ cvars. The tick reads
// them afresh every time, so a console change reaches the bots on the next
// tick.
//
//   BotSettings bs = bot_settings_from_cvars(cvars, &server.world.solid, hex_now);
//   const BotSenseWorld* senses = bot_notice_on(cvars) ? &sense_world : nullptr;
#pragma once

#include <cstdint>

#include "core/cvar.h"
#include "server/bot_senses.h"
#include "sim/collision.h"
#include "sim/hex.h"

namespace qm {

// The defaults are what a missing or non-numeric cvar reads as, and equal
// the registered defaults.
struct BotSettings {
  float turn_speed = 1080.0f;  // degrees a second the view turns while walking
  float melee_fov = 60.0f;     // degrees across in which a seeker swings at a Troll
  BotSenseSettings sense;
  float search_time = 6.0f;  // seconds a seeker looks round where it lost a Troll
  float calm_time = 3.0f;    // seconds unseen before a fleeing runner calms down
  bool use_items = true;     // shop, use items and answer fireworks
  float buy_wait = 5.0f;     // seconds after a spawn within which a bot shops
  float item_wait = 10.0f;   // seconds between a bot's smoke bombs and fireworks
  float smoke_range = 800.0f;
  float firework_range = 300.0f;  // a chased Troll nearer than this gets the stick, not a firework
  float firework_chase = 3.0f;    // seconds into a hunt before a firework (drawn up to twice this)
  float dance_chance = 0.25f;
  float dance_time = 8.0f;   // seconds
  float max_drop = 210.0f;   // largest drop a hop may risk
  const CollisionWorld* world = nullptr;  // the map's solid world
  // The Hex circle the bots must reach; none while hex_on is 0.
  uint8_t hex_on = 0;
  float hex_x = 0.0f;
  float hex_y = 0.0f;
  float hex_radius = 0.0f;
};

// The circle is the announced or closing next one when there is one, else
// the one in force once the Hex is active, else none.
BotSettings bot_settings_from_cvars(const CvarRegistry& registry, const CollisionWorld* world, const HexNow& hex);

// bot_notice: bots notice the other team unless it reads as the number 0.
bool bot_notice_on(const CvarRegistry& registry);

}  // namespace qm
