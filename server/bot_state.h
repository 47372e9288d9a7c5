// What a bot keeps in its head between ticks: the path it follows, how it
// gets round trouble on the way, its mood and target, and its shopping, item
// and dance plans. One BotBrain lives inside every ServerBot; bot_init
// (server/bot_brain.h) resets it at every spawn.
//
//   ServerBot bot;                 // brain as constructed: nothing planned
//   bot_init(bot);                 // at a spawn: seeded generators, staggered start
//   if (bot.brain.mood == BOT_MOOD_CHASE) look_at(bot.brain.target_pos);
//
// Ticks are server ticks of 10 ms; nodes, links and spots are NavGrid
// indices with NAV_NO_SPOT (0xFFFFFFFF) for none.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/vec3.h"

namespace qm {

enum BotMood : uint8_t {
  BOT_MOOD_CALM = 0,
  BOT_MOOD_CHASE = 1,   // a seeker runs after a Troll it sees
  BOT_MOOD_SEARCH = 2,  // a seeker looks where it lost, heard or was called to a Troll
  BOT_MOOD_FLEE = 3,    // a runner gets away from a Hunter it sees
};

// Nodes a path may hold; reserved at every reset so the search never
// allocates.
constexpr size_t BOT_PATH_CAPACITY = 4096;

// Recently given-up links a bot keeps out of its own plans.
constexpr int BOT_AVOID_RING = 4;

struct BotBrain {
  std::vector<uint32_t> path;  // nodes still to visit; never grown past its reserve
  uint32_t path_step = 0;      // index of the next node in path
  uint32_t path_from = 0;      // the node last reached
  uint8_t on_path = 0;
  uint32_t link_ticks = 0;  // ticks on the current link
  int32_t wait_ticks = 0;   // ticks left to stand and look around
  uint8_t careful = 0;      // walk links at walking speed
  uint8_t wait_crouched = 0;
  Vec3 slow_check_pos;
  uint32_t slow_check_ticks = 0;
  uint32_t slow_count = 0;  // consecutive slow checks
  int32_t ladder_stuck_ticks = 0;
  uint8_t lined_up = 0;  // the line-up before the current link is over
  int32_t line_up_ticks = 0;
  uint8_t ladder_yaw_known = 0;  // ladder_yaw came from a ladder link
  uint8_t replan_requested = 0;  // drop the path once the current link is done
  uint8_t keep_progress = 0;     // the next set-off keeps the progress records
  float ladder_yaw = 0.0f;
  int32_t ladder_leave_ticks = 0;
  int32_t plan_failures = 0;
  int32_t home_walk_ticks = 0;
  int32_t stuck_jump_ticks = 0;
  uint8_t going_home = 0;     // the path leads to the area's exit
  uint8_t home_reported = 0;  // the dead end was reported in this stay
  std::array<uint32_t, BOT_AVOID_RING> avoid_links{};
  std::array<uint32_t, BOT_AVOID_RING> avoid_until{};
  uint8_t avoid_next = 0;  // next ring slot
  int32_t back_off_ticks = 0;
  float back_off_yaw = 0.0f;
  Vec3 avoid_dir;  // unit x/y direction of the last given-up link
  Vec3 progress_pos;
  uint32_t progress_tick = 0;
  int32_t wander_ticks = 0;  // ticks left of running blindly toward look_yaw
  uint8_t dead_end = 0;      // for the server to log once; it clears it
  int32_t failed_link = -1;  // given up this tick, -1 none; the server reports and clears it
  uint32_t failed_from = 0;  // the node that link starts from
  float look_yaw = 0.0f;     // centre of the look-round sweep; the heading while wandering
  float look_arc = 70.0f;    // degrees either side
  uint32_t spot = 0xFFFFFFFFu;  // the hiding spot held
  uint32_t plan_rng = 1;        // plans, spots, exits, wandering and sneaking
  uint8_t mood = BOT_MOOD_CALM;
  uint32_t next_sense_tick = 0;
  uint32_t target_id = 0;
  Vec3 target_pos;  // where the target was last sensed
  Vec3 target_vel;  // and how it moved then
  uint32_t target_tick = 0;
  uint8_t target_seen = 0;  // seen at the last sense step
  uint8_t charge = 0;       // a straight run at the target is possible
  uint32_t charge_after = 0;
  uint32_t replan_tick = 0;  // earliest chase or flee replan
  uint32_t calm_until = 0;   // a runner sneaks and shuns seekers' last places until then
  uint8_t searching_here = 0;
  uint32_t rng = 1;           // shopping and dancing
  float buy_moment = 1.0f;    // share of bot_buy_wait after the spawn at which the bot shops
  uint8_t bought = 0;
  uint8_t pending_item = 0;   // ItemType chosen for use
  uint8_t item_used = 0;      // its attack was pressed
  uint32_t use_at = 0;
  uint32_t item_wait_until = 0;  // no smoke or firework before then
  uint32_t firework_after = 0;
  uint32_t hunt_tick = 0;     // a seeker last saw a target
  uint32_t search_until = 0;  // a search still calls for a firework until then
  uint32_t firework_seen_tick = 0;  // launch tick of the newest firework answered or launched
  uint8_t dance_request = 0;  // the server starts a dance when the body allows
  uint32_t dance_until = 0;
  uint32_t next_frozen_thought = 0;
  uint8_t hex_on = 0;  // the Hex circle to reach, copied every tick
  float hex_x = 0.0f;
  float hex_y = 0.0f;
  float hex_radius = 0.0f;
  uint32_t hex_plan_tick = 0;  // next try to escape the Hex
};

}  // namespace qm
