// Where a bot goes next: the destination its mood asks for (a place inside
// the Hex, the Troll it chases, where it searches, somewhere away from the
// Hunter it flees, a free hiding spot, a random place in its area) and the
// path of links that gets it there. Also what happens when a link fails it.
//
//   uint32_t node = nav_nearest(grid, bot.move.origin);
//   if (plan_for_mood(bot, grid, node, senses, now)) follow(bot.brain.path);
//   else wait_and_try_again();
//   ...
//   give_up(bot, grid, link, now);  // the link did not work: avoid it for 30 s, back off
//
// Every random choice comes from the bot's plan generator, so a bot that
// meets the same grid in the same state chooses the same way.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "server/bot_senses.h"
#include "server/local_server.h"
#include "server/nav_grid.h"

namespace qm {

// Links a bot keeps out of its own plans for this long after giving one up.
constexpr uint32_t BOT_AVOID_TICKS = 3000;

// The links the bot still avoids at `now`, in ring order.
struct AvoidList {
  std::array<uint32_t, BOT_AVOID_RING> links{};
  uint32_t count = 0;
};
AvoidList avoid_list(const BotBrain& brain, uint32_t now);

// Whether an x/y position lies safely inside the Hex circle the bot must
// reach (64 units within its edge); always while there is no Hex.
bool inside_hex(const BotBrain& brain, float x, float y);

// The node at p, or failing that one within three cells.
uint32_t node_near(const NavGrid& grid, Vec3 p);

// Plans for the bot's mood from `node`: out of the Hex first, then toward
// the chased or searched Troll, away from the Hunter it flees, or calmly to
// a hiding spot or a random place. True when the bot has set off on a path.
// A chase or search whose target cannot be reached turns the bot calm.
bool plan_for_mood(ServerBot& bot, NavGrid& grid, uint32_t node, const BotSenseWorld* senses, uint32_t now);

// The calm plan: a runner takes a free hiding spot in its area, anyone else
// (or a runner that finds none) a random place. True when it set off.
bool plan(ServerBot& bot, NavGrid& grid, uint32_t node, uint32_t now);

// Searches a path from `from` to `to` past the avoided links and sets off on
// it at full speed. False when from is to or there is no path.
bool plan_to(ServerBot& bot, NavGrid& grid, uint32_t from, uint32_t to, uint32_t now);

// Starts following the bot's path from `node`. A calm runner goes carefully
// while it still sneaks, and now and then afterwards.
void set_off(ServerBot& bot, uint32_t node, uint32_t now);

// Abandons the current link (null: only the path): the link is reported to
// the server, avoided for BOT_AVOID_TICKS, and a bot on the ground backs off
// from it.
void give_up(ServerBot& bot, const NavGrid& grid, const NavLink* link, uint32_t now);

}  // namespace qm
